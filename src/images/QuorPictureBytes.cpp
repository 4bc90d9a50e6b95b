// Signatures of the picture formats the server sends, and the chunk layout of PNG
// (ISO/IEC 15948, section 5.3):
//
//   signature  89 50 4E 47 0D 0A 1A 0A
//   chunk      +0 u32 Length (big-endian, < 2^31)   +4 Type (4 letters; bit 5 of the first
//              letter set: ancillary)   +8 Data (Length bytes)   +8+Length u32 CRC
//
// The first chunk is IHDR, the last IEND.
#include "images/QuorPictureBytes.h"

#include <array>
#include <cstddef>

namespace quor {
namespace {

constexpr std::string_view PngSignature("\x89PNG\r\n\x1A\n", 8);
constexpr std::size_t ChunkFrame = 12;  // length, type and CRC around the data

bool StartsWith(std::string_view Bytes, std::string_view Prefix) {
  return Bytes.substr(0, Prefix.size()) == Prefix;
}

std::uint32_t LoadBE32(std::string_view Bytes, std::size_t Offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(Bytes[Offset + i]);
  return v;
}

bool KeepChunk(std::string_view Type) {
  const bool ancillary = (static_cast<std::uint8_t>(Type[0]) & 0x20) != 0;
  return !ancillary || Type == "tRNS";
}

}  // namespace

TImageFormat SniffImageFormat(std::string_view Bytes) {
  using namespace std::string_view_literals;
  if (StartsWith(Bytes, "\xFF\xD8\xFF"sv)) return TImageFormat::ifJpeg;
  if (StartsWith(Bytes, PngSignature)) return TImageFormat::ifPng;
  if (StartsWith(Bytes, "GIF87a"sv) || StartsWith(Bytes, "GIF89a"sv)) return TImageFormat::ifGif;
  constexpr std::array<std::string_view, 4> tiff = {"II\x2A\x00"sv, "MM\x00\x2A"sv, "II\x2B\x00"sv,
                                                    "MM\x00\x2B"sv};
  for (std::string_view signature : tiff) {
    if (StartsWith(Bytes, signature)) return TImageFormat::ifTiff;
  }
  // Reserved 0, type 1 (icon), then the image count: the 6-byte ICONDIR.
  if (Bytes.size() >= 6 && StartsWith(Bytes, "\x00\x00\x01\x00"sv)) return TImageFormat::ifIcon;
  return TImageFormat::ifUnknown;
}

std::string StripPngChunks(std::string_view Png) {
  std::string out;
  if (!StartsWith(Png, PngSignature)) return out;
  out.reserve(Png.size());
  out.append(PngSignature);
  std::size_t pos = PngSignature.size();
  while (Png.size() - pos >= 8) {
    const std::uint32_t length = LoadBE32(Png, pos);
    const std::string_view type = Png.substr(pos + 4, 4);
    const bool keep = KeepChunk(type);
    const std::size_t left = Png.size() - pos;
    if (left < ChunkFrame || length >= 0x80000000u || length > left - ChunkFrame) {
      if (keep) out.append(Png.substr(pos));
      return out;
    }
    const std::size_t whole = ChunkFrame + length;
    if (keep) out.append(Png.substr(pos, whole));
    pos += whole;
    if (type == "IEND") return out;
  }
  // A few bytes too short for a chunk's length and type: as truncated as they came.
  out.append(Png.substr(pos));
  return out;
}

}  // namespace quor
