// Decoding, scaling and encoding of pictures, and the text and JPEG encoding of the captcha.
// libvips does the work and stays behind this header; callers pass and receive bytes only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "images/QuorPictureBytes.h"

namespace quor {

// Starts libvips once per process (later calls only report the first result): its operation
// cache off, since every request brings bytes of its own; one libvips thread per operation,
// since our worker pool already runs requests in parallel; its run-time compiled vector code
// off, the one part of it that crashed under many scaling threads at once; its warnings dropped
// (a refused picture gets a line in our log); and every loader blocked except those of JPEG, PNG
// and TIFF, so bytes from a library never reach a decoder of some other format. Thread-safe.
// False, with a log line, when libvips cannot start.
bool InitImageCodecs();

struct RImageInfo {
  TImageFormat Format = TImageFormat::ifUnknown;
  int Width = 0;
  int Height = 0;
  int Bands = 0;         // channels after decoding (a palette becomes three, or four with alpha)
  int BytesPerBand = 0;  // 1 for 8-bit samples, 2 for 16-bit, 4 or 8 for floating point
  // The bytes a decoder may hold for the whole picture at once: its decoded samples, or for a
  // progressive JPEG its coefficients, two bytes each (fewer where chroma is subsampled).
  std::int64_t HeldBytes = 0;

  // The bytes of one decoded row and of the whole decoded picture.
  std::int64_t RowBytes() const { return std::int64_t{Width} * Bands * BytesPerBand; }
  std::int64_t DecodedBytes() const { return RowBytes() * Height; }
};

// The format, size and sample layout the picture's header declares, without decoding its
// pixels; the ancillary chunks of a PNG are not read (StripPngChunks). False, with the reason in
// Error, when no allowed decoder recognises the bytes or the header is unreadable.
bool ReadImageInfo(std::string_view Bytes, RImageInfo& Info, std::string& Error);

// The picture scaled to exactly Width x Height (both >= 1) with the Lanczos-3 kernel, shrinking
// while decoding where the format allows, and encoded as Format (JPEG, PNG or TIFF) without
// metadata; transparency is flattened onto white for JPEG, and the ancillary chunks of a PNG are
// not read. False, with the reason in Error, when decoding or encoding fails. Thread-safe; call
// InitImageCodecs first. The caller bounds the work by the header (ReadImageInfo) beforehand.
bool ScaleImage(std::string_view Bytes, int Width, int Height, TImageFormat Format,
                std::string& Out, std::string& Error);

// The ink of Text set in Font (a Pango font description, e.g. "Arial 60px"): one coverage byte a
// pixel (0 none to 255 full), row by row, cropped to the ink, whose top left corner lies at
// (Left, Top) from the top left of the text's cell.
struct RTextMask {
  int Width = 0;
  int Height = 0;
  int Left = 0;
  int Top = 0;
  std::vector<std::uint8_t> Coverage;
};
bool RenderText(const char* Text, const std::string& Font, RTextMask& Mask, std::string& Error);

// Width x Height pixels of three bytes each (red, green, blue), row by row, encoded as JPEG at
// libvips' default quality. False, with the reason in Error, when Rgb is too short or encoding
// fails.
bool EncodeRgbAsJpeg(std::span<const std::uint8_t> Rgb, int Width, int Height, std::string& Out,
                     std::string& Error);

}  // namespace quor
