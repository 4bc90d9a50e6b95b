// Command-line numbers of the benchmark clients.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace quor {

// A whole non-negative decimal number, nothing else.
inline std::optional<long> ParseCount(std::string_view s) {
  long v = 0;
  const auto [End, Ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (Ec != std::errc() || End != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

}  // namespace quor
