// Bounds-checked little-endian reads from on-disk bytes. Every read of library file data goes
// through these, so a damaged offset or length can fail but never read outside its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace quor {

using TBytes = std::span<const std::uint8_t>;

// Reads a T stored little-endian at Offset; false (Value untouched) when it does not fit.
template <typename T>
[[nodiscard]] bool ReadLE(TBytes Bytes, std::size_t Offset, T& Value) {
  static_assert(std::is_integral_v<T>);
  if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) return false;
  std::make_unsigned_t<T> v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    v |= static_cast<std::make_unsigned_t<T>>(Bytes[Offset + i]) << (8 * i);
  }
  Value = static_cast<T>(v);
  return true;
}

// The value at Offset, or 0 when it does not fit; for fields of records already known to be whole.
template <typename T>
T LoadLE(TBytes Bytes, std::size_t Offset) {
  T value = 0;
  (void)ReadLE(Bytes, Offset, value);
  return value;
}

}  // namespace quor
