// Picture headers, as far as the size goes:
//
//   PNG   89 50 4E 47 0D 0A 1A 0A | length(4) "IHDR" | width(4, BE) height(4, BE) ...
//   GIF   "GIF87a" / "GIF89a" | width(2, LE) height(2, LE) ...
//   JPEG  FF D8 | segments FF xx length(2, BE, counts itself) ... up to a start-of-frame segment
//         (C0..CF without C4, C8, CC): precision(1) height(2, BE) width(2, BE) ...
//         Markers D0..D9 and 01 stand alone; FF bytes may pad between segments.

#include "builder/QuorPictureSize.h"

#include <cstddef>
#include <cstdint>

namespace quor {
namespace {

unsigned Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

unsigned Be16(std::string_view s, std::size_t i) { return Byte(s, i) << 8 | Byte(s, i + 1); }

std::optional<TPictureSize> Checked(std::uint64_t Width, std::uint64_t Height) {
  constexpr std::uint64_t Max = 1u << 30;
  if (Width == 0 || Height == 0 || Width > Max || Height > Max) return std::nullopt;
  return TPictureSize{static_cast<int>(Width), static_cast<int>(Height)};
}

std::optional<TPictureSize> JpegSize(std::string_view s) {
  std::size_t i = 2;
  while (i + 1 < s.size()) {
    if (Byte(s, i) != 0xFF) return std::nullopt;
    const unsigned Marker = Byte(s, i + 1);
    if (Marker == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    i += 2;
    if (Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD9)) continue;
    if (i + 2 > s.size()) return std::nullopt;
    const std::size_t Length = Be16(s, i);
    if (Length < 2) return std::nullopt;
    const bool Frame =
        Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
    if (Frame) {
      if (Length < 7 || i + 7 > s.size()) return std::nullopt;
      return Checked(Be16(s, i + 5), Be16(s, i + 3));
    }
    if (Length > s.size() - i) return std::nullopt;
    i += Length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TPictureSize> ReadPictureSize(std::string_view Bytes) {
  const std::string_view s = Bytes;
  if (s.size() >= 24 && s.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8) &&
      s.substr(12, 4) == "IHDR") {
    const auto Be32 = [&](std::size_t i) {
      return static_cast<std::uint64_t>(Byte(s, i)) << 24 | Byte(s, i + 1) << 16 |
             Byte(s, i + 2) << 8 | Byte(s, i + 3);
    };
    return Checked(Be32(16), Be32(20));
  }
  if (s.size() >= 10 && (s.substr(0, 6) == "GIF87a" || s.substr(0, 6) == "GIF89a"))
    return Checked(Byte(s, 6) | Byte(s, 7) << 8, Byte(s, 8) | Byte(s, 9) << 8);
  if (s.size() >= 4 && Byte(s, 0) == 0xFF && Byte(s, 1) == 0xD8) return JpegSize(s);
  return std::nullopt;
}

}  // namespace quor
