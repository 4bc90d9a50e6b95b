// Benchmark labels: the console shows them as they are, so bytes above 127 (Latin-1 letters in
// patterns) are written as \xHH.
#pragma once

#include <string>
#include <string_view>

namespace quor::bench {

inline std::string Printable(std::string_view s) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 128) {
      out += c;
    } else {
      out += "\\x";
      out += Hex[b >> 4];
      out += Hex[b & 15];
    }
  }
  return out;
}

}  // namespace quor::bench
