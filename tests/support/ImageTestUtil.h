// Test pictures made and read back with libvips: a picture whose left half is one colour and
// whose right half is another, encoded in a given format; libraries holding such pictures; and
// the decoded format, size and colours of what the server answers.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/QuorLibraryWriter.h"
#include "images/QuorImageCodec.h"
#include "library/QuorLibrary.h"
#include "tests/support/PngTestUtil.h"

namespace quor::test {

using TRgb = std::array<int, 3>;

inline constexpr TRgb Red = {220, 30, 30};
inline constexpr TRgb Blue = {30, 30, 220};
inline constexpr TRgb Green = {30, 200, 30};

// Image encoded with the libvips saver of Suffix (".jpg", ".png", ".tif", with its options).
inline std::string EncodedPicture(const vips::VImage& Image, const char* Suffix) {
  void* buffer = nullptr;
  std::size_t length = 0;
  Image.write_to_buffer(Suffix, &buffer, &length);
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

// Width x Height pixels, the left half Left, the right half Right, encoded with the libvips
// saver of Suffix (".jpg", ".png", ".tif"). Alpha adds a half-transparent alpha channel.
inline std::string MakePicture(const char* Suffix, int Width, int Height, TRgb Left = Red,
                               TRgb Right = Blue, bool Alpha = false) {
  EXPECT_TRUE(InitImageCodecs());
  const int bands = Alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Width) * Height * bands);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * Width + x) * bands];
      const TRgb& c = x < Width / 2 ? Left : Right;
      for (int b = 0; b < 3; ++b) p[b] = static_cast<std::uint8_t>(c[b]);
      if (Alpha) p[3] = 128;
    }
  }
  return EncodedPicture(vips::VImage::new_from_memory(pixels.data(), pixels.size(), Width, Height,
                                                      bands, VIPS_FORMAT_UCHAR),
                        Suffix);
}

// A PNG whose header declares Width x Height; the pixel data is that of Png (by default a 1 x 1
// picture), so only a decoder that trusts the header would allocate for the declared size.
inline std::string PngDeclaring(std::uint32_t Width, std::uint32_t Height, std::string Png = {}) {
  std::string png = Png.empty() ? MakePicture(".png", 1, 1) : std::move(Png);
  // Signature (8), IHDR length and type (8), then width and height, big-endian.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(Width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(Height >> (24 - 8 * i));
  }
  const std::uint32_t crc =
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// A JPEG whose frame header (baseline or progressive) declares Width x Height; the scans are
// those of Jpeg, a small picture of ours (whose first such marker is its frame header).
inline std::string JpegDeclaring(std::uint16_t Width, std::uint16_t Height, std::string Jpeg) {
  std::size_t sof = std::string::npos;
  for (const char* marker : {"\xFF\xC0", "\xFF\xC2"}) sof = std::min(sof, Jpeg.find(marker, 2));
  EXPECT_NE(sof, std::string::npos);
  if (sof == std::string::npos) return Jpeg;
  // Marker (2), length (2), precision (1), then height and width, big-endian.
  Jpeg[sof + 5] = static_cast<char>(Height >> 8);
  Jpeg[sof + 6] = static_cast<char>(Height);
  Jpeg[sof + 7] = static_cast<char>(Width >> 8);
  Jpeg[sof + 8] = static_cast<char>(Width);
  return Jpeg;
}

struct RDecoded {
  std::string Loader;  // libvips loader class, e.g. "VipsForeignLoadJpegBuffer"; empty: unreadable
  int Width = 0;
  int Height = 0;
  int Bands = 0;
  TRgb Left{};   // colour at a quarter of the width, half the height
  TRgb Right{};  // ... at three quarters of the width
};

// Decodes Bytes completely (not only the header), so truncated or damaged output fails here.
inline RDecoded Decode(std::string_view Bytes) {
  RDecoded d;
  EXPECT_TRUE(InitImageCodecs());
  const char* loader = vips_foreign_find_load_buffer(Bytes.data(), Bytes.size());
  if (loader == nullptr) {
    vips_error_clear();
    return d;
  }
  try {
    vips::VImage image = vips::VImage::new_from_buffer(
        Bytes.data(), Bytes.size(), "", vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
    image = image.copy_memory();
    d.Width = image.width();
    d.Height = image.height();
    d.Bands = image.bands();
    const auto pick = [&](int x) {
      const std::vector<double> v = image.getpoint(x, image.height() / 2);
      return TRgb{static_cast<int>(v.at(0)), static_cast<int>(v.at(v.size() > 2 ? 1 : 0)),
                  static_cast<int>(v.at(v.size() > 2 ? 2 : 0))};
    };
    d.Left = pick(image.width() / 4);
    d.Right = pick(image.width() * 3 / 4);
    d.Loader = loader;
  } catch (const vips::VError&) {
    vips_error_clear();
  }
  return d;
}

// A picture entry of namespace "I", stored uncompressed, with the stored size as the properties
// "w" and "h" when W > 0.
inline TWriterEntry Picture(const std::string& Name, std::string Bytes, TLibMimeType Kind,
                            int W = 0, int H = 0) {
  TWriterEntry e;
  e.Namespace = 'I';
  e.Name = Name;
  e.Content = std::move(Bytes);
  e.MimeType = static_cast<std::uint8_t>(Kind);
  // Pictures are stored as they are; compressing them gains nothing.
  e.Compression = TEntryCompression::Stored;
  if (W > 0) e.Properties = {{"w", std::to_string(W)}, {"h", std::to_string(H)}};
  return e;
}

// Whether two colours differ by at most Tolerance in every channel (lossy codecs and resampling
// move colours a little).
inline bool Near(const TRgb& a, const TRgb& b, int Tolerance = 40) {
  for (int i = 0; i < 3; ++i) {
    if (a[i] - b[i] > Tolerance || b[i] - a[i] > Tolerance) return false;
  }
  return true;
}

}  // namespace quor::test
