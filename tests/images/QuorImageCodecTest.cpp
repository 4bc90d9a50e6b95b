// The codec layer on real libvips: what headers declare (the sample layout the bounds are
// computed from) and that ancillary PNG chunks never reach libpng.
#include "images/QuorImageCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/ImageTestUtil.h"

namespace quor::test {
namespace {

// Width x Height zero pixels of Bands channels of Format, saved with Suffix and its options.
std::string SavedPicture(const char* Suffix, int Width, int Height, int Bands,
                         VipsBandFormat Format) {
  EXPECT_TRUE(InitImageCodecs());
  return EncodedPicture(
      vips::VImage::black(Width, Height, vips::VImage::option()->set("bands", Bands)).cast(Format),
      Suffix);
}

TEST(ImageCodec, HeadersDeclareTheirDecodedSampleLayout) {
  struct Row {
    const char* What;
    std::string Bytes;
    TImageFormat Format;
    int Width, Height, Bands, BytesPerBand;
    std::int64_t Held;  // 0: the decoded bytes
  } rows[] = {
      {"grey PNG", ZeroPng(7, 5, 8, 0), TImageFormat::ifPng, 7, 5, 1, 1, 0},
      {"1-bit grey PNG", ZeroPng(7, 5, 1, 0), TImageFormat::ifPng, 7, 5, 1, 1, 0},
      {"16-bit RGBA PNG", ZeroPng(7, 5, 16, 6), TImageFormat::ifPng, 7, 5, 4, 2, 0},
      {"palette PNG", ZeroPng(7, 5, 8, 3), TImageFormat::ifPng, 7, 5, 3, 1, 0},
      {"palette PNG with transparency", ZeroPng(7, 5, 8, 3, PngChunk("tRNS", std::string(1, '\0'))),
       TImageFormat::ifPng, 7, 5, 4, 1, 0},
      {"RGB JPEG", SavedPicture(".jpg", 16, 8, 3, VIPS_FORMAT_UCHAR), TImageFormat::ifJpeg, 16, 8,
       3, 1, 0},
      {"grey JPEG", SavedPicture(".jpg", 16, 8, 1, VIPS_FORMAT_UCHAR), TImageFormat::ifJpeg, 16, 8,
       1, 1, 0},
      // Progressive: two bytes a coefficient, chroma at a quarter at 4:2:0.
      {"progressive JPEG", SavedPicture(".jpg[interlace]", 16, 8, 3, VIPS_FORMAT_UCHAR),
       TImageFormat::ifJpeg, 16, 8, 3, 1, 16 * 8 * 3},
      {"progressive JPEG 4:4:4",
       SavedPicture(".jpg[interlace,no_subsample]", 16, 8, 3, VIPS_FORMAT_UCHAR),
       TImageFormat::ifJpeg, 16, 8, 3, 1, 16 * 8 * 6},
      {"progressive grey JPEG", SavedPicture(".jpg[interlace]", 16, 8, 1, VIPS_FORMAT_UCHAR),
       TImageFormat::ifJpeg, 16, 8, 1, 1, 16 * 8 * 2},
      {"float TIFF", SavedPicture(".tif", 3, 2, 2, VIPS_FORMAT_FLOAT), TImageFormat::ifTiff, 3, 2,
       2, 4, 0},
      {"many-band TIFF", SavedPicture(".tif", 3, 2, 12, VIPS_FORMAT_USHORT), TImageFormat::ifTiff,
       3, 2, 12, 2, 0},
  };
  for (const Row& row : rows) {
    RImageInfo info;
    std::string error;
    ASSERT_TRUE(ReadImageInfo(row.Bytes, info, error)) << row.What << ": " << error;
    EXPECT_EQ(info.Format, row.Format) << row.What;
    EXPECT_EQ(info.Width, row.Width) << row.What;
    EXPECT_EQ(info.Height, row.Height) << row.What;
    EXPECT_EQ(info.Bands, row.Bands) << row.What;
    EXPECT_EQ(info.BytesPerBand, row.BytesPerBand) << row.What;
    const std::int64_t decoded =
        std::int64_t{row.Width} * row.Height * row.Bands * row.BytesPerBand;
    EXPECT_EQ(info.DecodedBytes(), decoded) << row.What;
    EXPECT_EQ(info.HeldBytes, row.Held != 0 ? row.Held : decoded) << row.What;
  }
}

// Counts libvips' warnings while it lives (libpng's complaints about chunks it read come out
// as those); the newest handler of a log domain is the one GLib calls. The counter is not on the
// stack: a warning from one of libvips' workers may arrive while the handler is being removed.
class VipsWarnings {
 public:
  VipsWarnings()
      : Start_(Warnings_.load()),
        Handler_(g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, &VipsWarnings::Count, nullptr)) {}
  ~VipsWarnings() { g_log_remove_handler("VIPS", Handler_); }
  int Count() const { return Warnings_.load() - Start_; }

 private:
  static void Count(const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++Warnings_; }
  static inline std::atomic<int> Warnings_{0};
  const int Start_;
  guint Handler_;
};

// Text, profile and metadata chunks cost libpng an inflate each time a header is read, and
// libvips reads a PNG's header several times while it scales; a damaged one only makes the
// reading visible. None of them reaches libpng, and the picture still decodes and scales.
TEST(ImageCodec, AncillaryPngChunksAreNotRead) {
  ASSERT_TRUE(InitImageCodecs());
  const std::string not_zlib = "kein zlib-Strom";
  struct Row {
    const char* What;
    std::string Chunk;
  } rows[] = {
      {"damaged zTXt", PngChunk("zTXt", std::string("Comment\0\0", 9) + not_zlib)},
      // 64 MB of text in about 64 KB: libpng inflates it up to its limit and gives up there.
      {"huge zTXt", PngChunk("zTXt", std::string("Comment\0\0", 9) +
                                         Deflated(std::string(1 << 20, 'A'), 64, 9))},
      {"damaged iTXt", PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 23) + not_zlib)},
      {"damaged iCCP", PngChunk("iCCP", std::string("Profil\0\0", 8) + not_zlib)},
      {"damaged eXIf", PngChunk("eXIf", "MM\0*kaputt")},
  };
  for (const Row& row : rows) {
    const std::string png = ZeroPng(40, 30, 8, 2, row.Chunk);
    VipsWarnings warnings;
    RImageInfo info;
    std::string error, scaled;
    ASSERT_TRUE(ReadImageInfo(png, info, error)) << row.What << ": " << error;
    EXPECT_EQ(info.Width, 40) << row.What;
    ASSERT_TRUE(ScaleImage(png, 20, 15, TImageFormat::ifPng, scaled, error))
        << row.What << ": " << error;
    EXPECT_EQ(Decode(scaled).Width, 20) << row.What;
    EXPECT_EQ(warnings.Count(), 0) << row.What;
  }
  // The counter does count: a damaged pixel stream still warns.
  std::string damaged = ZeroPng(40, 30, 8, 2);
  damaged[damaged.size() - 20] ^= 0x55;
  VipsWarnings warnings;
  std::string error, scaled;
  (void)ScaleImage(damaged, 20, 15, TImageFormat::ifPng, scaled, error);
  EXPECT_GT(warnings.Count(), 0);
}

}  // namespace
}  // namespace quor::test
