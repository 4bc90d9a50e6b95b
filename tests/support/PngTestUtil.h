// PNG files written byte by byte with zlib, without libvips: chunks with their CRC, zlib streams
// that stand for more bytes than memory should hold, and all-black pictures of any layout.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quor::test {

// One PNG chunk: length, type, data and the CRC of type and data.
inline std::string PngChunk(std::string_view Type, std::string_view Data) {
  std::string chunk;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) chunk += static_cast<char>(v >> (24 - 8 * i));
  };
  put32(static_cast<std::uint32_t>(Data.size()));
  chunk.append(Type).append(Data);
  put32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), Type.size() + Data.size())));
  return chunk;
}

// Bytes deflated as a zlib stream; only a Piece at a time is held uncompressed, so the stream
// may stand for far more than memory should hold (Piece repeated Times).
inline std::string Deflated(std::string_view Piece, std::int64_t Times = 1, int Level = 6) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Level), Z_OK);
  std::string out;
  char buffer[65536];
  for (std::int64_t i = 0; i <= Times; ++i) {
    const bool last = i == Times;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(last ? "" : Piece.data()));
    z.avail_in = last ? 0 : static_cast<uInt>(Piece.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (z.avail_in > 0));
  }
  deflateEnd(&z);
  return out;
}

// A PNG of Width x Height black (all-zero) pixels of the given bit depth and colour type (0 grey,
// 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA), not interlaced, with the chunks Extra (whole, see
// PngChunk) between the header and the pixel data. The pixel data is deflated a row at a time.
inline std::string ZeroPng(std::uint32_t Width, std::uint32_t Height, int Depth, int ColourType,
                           std::string_view Extra = {}) {
  const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const std::size_t row_bytes =
      (static_cast<std::size_t>(Width) * channels[ColourType] * Depth + 7) / 8;
  std::string header;
  for (std::uint32_t v : {Width, Height}) {
    for (int i = 0; i < 4; ++i) header += static_cast<char>(v >> (24 - 8 * i));
  }
  header += static_cast<char>(Depth);
  header += static_cast<char>(ColourType);
  header.append(3, '\0');  // deflate, adaptive filtering, no interlace
  std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header);
  if (ColourType == 3) png += PngChunk("PLTE", std::string(3, '\0'));
  png.append(Extra);
  // Each row: filter type 0, then the samples.
  png += PngChunk("IDAT", Deflated(std::string(1 + row_bytes, '\0'), Height, 9));
  return png + PngChunk("IEND", "");
}

}  // namespace quor::test
