// Decoding, scaling and encoding of pictures. libvips does the work and stays behind this header
// (and the captcha drawing); callers pass and receive encoded bytes only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

enum class TImageFormat : std::uint8_t { ifUnknown, ifJpeg, ifPng, ifTiff, ifGif };

// Starts libvips once per process (later calls only report the first result): its operation
// cache off, since every request brings bytes of its own; one libvips thread per operation,
// since our worker pool already runs requests in parallel; every loader blocked except those of
// JPEG, PNG and TIFF, so bytes from a library never reach a decoder of some other format.
// Thread-safe. False, with a log line, when libvips cannot start.
bool InitImageCodecs();

struct RImageInfo {
  TImageFormat Format = TImageFormat::ifUnknown;
  int Width = 0;
  int Height = 0;
};

// The format and size the picture's header declares, without decoding its pixels. False, with
// the reason in Error, when no allowed decoder recognises the bytes or the header is unreadable.
bool ReadImageInfo(std::string_view Bytes, RImageInfo& Info, std::string& Error);

// The picture scaled to exactly Width x Height (both >= 1) with the Lanczos-3 kernel, shrinking
// while decoding where the format allows, and encoded as Format (JPEG, PNG or TIFF) without
// metadata; transparency is flattened onto white for JPEG. False, with the reason in Error, when
// decoding or encoding fails. Thread-safe; call InitImageCodecs first.
bool ScaleImage(std::string_view Bytes, int Width, int Height, TImageFormat Format,
                std::string& Out, std::string& Error);

}  // namespace quor
