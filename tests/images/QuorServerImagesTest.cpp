// Picture delivery against real codecs: pictures of every format are written into libraries,
// delivered at stored and requested sizes, and the answers decoded again.
#include "images/QuorServerImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "images/QuorImageCodec.h"
#include "library/QuorLibraries.h"
#include "library/QuorUtil.h"
#include "tests/support/ImageTestUtil.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Seed.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

// The stored pictures, made once (when the first test needs them).
struct TPictures {
  const std::string Jpeg = MakePicture(".jpg", 400, 300);
  const std::string Png = MakePicture(".png", 400, 300, Red, Blue, /*Alpha=*/true);
  const std::string Tiff = MakePicture(".tif", 400, 300);
  const std::string Gif = std::string("GIF89a\x01\x00\x01\x00", 10) + "never decoded";
  const std::string Icon = std::string("\x00\x00\x01\x00", 4) + "icon bytes";
  // 48 MB of grey in 47 KB: few pixels, but rows of 4 MB.
  const std::string Wide = ZeroPng(4'000'000, 12, 8, 0);
  // 36 megapixels of 16-bit RGBA, 288 MB decoded, declared by the header of a 1 x 1 picture.
  const std::string Deep = PngDeclaring(6000, 6000, ZeroPng(1, 1, 16, 6));
  const std::string Fine =
      JpegDeclaring(6000, 5000, MakePicture(".jpg[interlace,no_subsample]", 16, 16));
  const std::string Html = "<!DOCTYPE html><html><body><script>alert(1)</script></body></html>";
};
const TPictures& Pictures() {
  static const TPictures pictures;
  return pictures;
}

class ImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TPictures& p = Pictures();
    WriteEntriesLibrary(dir_ / "Literatur.quor",
                        {Picture("Bild.jpg", p.Jpeg, TLibMimeType::lmJpeg, 400, 300),
                         Picture("Bild.png", p.Png, TLibMimeType::lmPng, 400, 300),
                         Picture("Bild.tif", p.Tiff, TLibMimeType::lmTiff, 400, 300),
                         Picture("Bild.gif", p.Gif, TLibMimeType::lmGif, 1, 1),
                         Picture("Bild.ico", p.Icon, TLibMimeType::lmIcon, 16, 16),
                         Picture("Plan.svg.png", p.Png, TLibMimeType::lmPng, 400, 300),
                         // Named and typed as JPEG, but a PNG inside.
                         Picture("Falsch.jpg", MakePicture(".png", 400, 300), TLibMimeType::lmJpeg),
                         Picture("Kaputt.jpg", "\xFF\xD8\xFF kein JPEG", TLibMimeType::lmJpeg),
                         Picture("Hoch.png", MakePicture(".png", 100, 400), TLibMimeType::lmPng),
                         Picture("Riesig.png", PngDeclaring(10000, 6000), TLibMimeType::lmPng),
                         Picture("Breit.png", p.Wide, TLibMimeType::lmPng),
                         Picture("Tief.png", p.Deep, TLibMimeType::lmPng),
                         Picture("Fein.jpg", p.Fine, TLibMimeType::lmJpeg),
                         // Not pictures, under picture names and types.
                         Picture("Seite.png", p.Html, TLibMimeType::lmPng, 400, 300),
                         Picture("Seite.gif", p.Html, TLibMimeType::lmGif, 1, 1),
                         Picture("Seite.ico", p.Png, TLibMimeType::lmIcon, 16, 16),
                         Picture("Seite.tif", p.Jpeg, TLibMimeType::lmTiff, 400, 300)});
    // The encyclopedia's pictures, and a larger master of one of them on an image disc.
    WriteEntriesLibrary(
        dir_ / "Wikipedia.images.quor",
        {Picture("Gross.jpg", MakePicture(".jpg", 200, 150), TLibMimeType::lmJpeg, 200, 150),
         Picture("Scheibe.jpg", MakePicture(".jpg", 200, 150), TLibMimeType::lmJpeg, 200, 150)});
    WriteEntriesLibrary(dir_ / "Wikipedia.images.02.quor",
                        {Picture("Gross.jpg", MakePicture(".jpg", 800, 600, Green, Green),
                                 TLibMimeType::lmJpeg, 800, 600),
                         // A master on the disc that is no picture.
                         Picture("Scheibe.jpg", p.Html, TLibMimeType::lmJpeg, 800, 600)});
    // An older disc, so the date tells where a picture came from.
    std::filesystem::last_write_time(
        dir_ / "Wikipedia.images.02.quor",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    set_.DataDir = dir_.Path().string() + "/";
    ASSERT_TRUE(set_.OpenAll(false));
    images_ = std::make_unique<TQuorServerImages>(set_, 2);
    images_->BindExtraLibraries();
  }

  // Delivers FullName of LibName; the stream, with the log lines written meanwhile in Log.
  // Date is the picture's date; without it, the date must be that of the library itself.
  // ScaledFrom: the library whose entry was scaled, or null.
  bool Deliver(const std::string& LibName, const std::string& FullName, int W, int H,
               std::int32_t Vid, std::string& Stream, std::vector<std::string>* Log = nullptr,
               TDateTime* Date = nullptr, const TQuorLibrary** ScaledFrom = nullptr) {
    TQuorLibrary* library = set_.ByName(LibName);
    EXPECT_NE(library, nullptr) << LibName;
    int index = -1;
    EXPECT_TRUE(library->FindEntry(FullName, index)) << FullName;
    LogMark mark;
    TDateTime date{};
    Stream.clear();
    TQuorLibrary* from = nullptr;
    const bool ok =
        images_->DeliverImage(*library, index, FullName, W, H, Vid, Stream, date, &from);
    if (Log) *Log = mark.Lines();
    if (ScaledFrom) *ScaledFrom = from;
    if (Date) {
      *Date = date;
    } else {
      EXPECT_EQ(date, library->FileDate()) << FullName;
    }
    return ok;
  }

  static std::int32_t VidOf(const std::string& Name, int W, int H) {
    return ImageCheckValue(Name, W, H, DefaultImageCheckKey);
  }

  TTempDir dir_;
  TQuorLibraries set_;
  std::unique_ptr<TQuorServerImages> images_;
};

TEST_F(ImagesTest, StoredSizesAndUnscalableTypesAreSentAsStored) {
  const TPictures& p = Pictures();
  struct Row {
    std::string Name;
    int W, H;
    std::string Stored;
  } rows[] = {
      {"I/Bild.jpg", 0, 0, p.Jpeg},       // no size asked
      {"I/Bild.jpg", 400, 300, p.Jpeg},   // the stored size, whatever "vid" says
      {"I/Bild.png", 400, 300, p.Png},    //
      {"I/Bild.gif", 120, 90, p.Gif},     // GIF always as stored
      {"I/Bild.ico", 8, 8, p.Icon},       // no encoder for icons
      {"I/Plan.svg.png", 120, 90, p.Png}  // drawings have one rendering
  };
  for (const Row& row : rows) {
    std::string stream;
    std::vector<std::string> log;
    EXPECT_TRUE(Deliver("Literatur", row.Name, row.W, row.H, 12345, stream, &log)) << row.Name;
    EXPECT_EQ(stream, row.Stored) << row.Name;
    EXPECT_TRUE(log.empty()) << row.Name << ": " << log.front();
  }
}

TEST_F(ImagesTest, EveryFormatIsDecodedScaledAndEncodedAgain) {
  struct Row {
    std::string Name;
    int W, H;            // as requested
    int OutW, OutH;      // as delivered
    std::string Loader;  // decoder that reads the answer
    int Bands;
  } rows[] = {
      {"I/Bild.jpg", 120, 90, 120, 90, "VipsForeignLoadJpegBuffer", 3},
      {"I/Bild.jpg", 120, 0, 120, 90, "VipsForeignLoadJpegBuffer", 3},     // height derived
      {"I/Bild.jpg", 0, 45, 60, 45, "VipsForeignLoadJpegBuffer", 3},       // width derived
      {"I/Bild.jpg", 150, 150, 150, 150, "VipsForeignLoadJpegBuffer", 3},  // aspect not kept
      {"I/Bild.jpg", 800, 600, 800, 600, "VipsForeignLoadJpegBuffer", 3},  // enlarged
      {"I/Bild.png", 120, 90, 120, 90, "VipsForeignLoadPngBuffer", 4},     // alpha kept
      {"I/Bild.tif", 150, 112, 150, 112, "VipsForeignLoadTiffBuffer", 3},
      {"I/Falsch.jpg", 120, 90, 120, 90, "VipsForeignLoadJpegBuffer", 3},  // as its type says
      {"I/Hoch.png", 0, 4000, 1000, 4000, "VipsForeignLoadPngBuffer", 3},  // at the bound
  };
  for (const Row& row : rows) {
    const std::string name = row.Name.substr(2);
    std::string stream;
    std::vector<std::string> log;
    ASSERT_TRUE(
        Deliver("Literatur", row.Name, row.W, row.H, VidOf(name, row.W, row.H), stream, &log))
        << row.Name << " " << row.W << "x" << row.H << ": " << (log.empty() ? "" : log.front());
    const RDecoded out = Decode(stream);
    EXPECT_EQ(out.Loader, row.Loader) << row.Name;
    EXPECT_EQ(out.Width, row.OutW) << row.Name;
    EXPECT_EQ(out.Height, row.OutH) << row.Name;
    EXPECT_EQ(out.Bands, row.Bands) << row.Name;
    EXPECT_TRUE(Near(out.Left, Red)) << row.Name << " " << out.Left[0] << "," << out.Left[2];
    EXPECT_TRUE(Near(out.Right, Blue)) << row.Name << " " << out.Right[0] << "," << out.Right[2];
    EXPECT_TRUE(log.empty()) << row.Name;
  }
}

TEST_F(ImagesTest, CheckValueGuardsScaledSizesOutsideTheEncyclopedia) {
  std::string stream;
  std::vector<std::string> log;
  EXPECT_FALSE(
      Deliver("Literatur", "I/Bild.jpg", 120, 90, VidOf("Bild.jpg", 120, 91), stream, &log));
  EXPECT_EQ(stream, "");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], " Error 3: w=120 h=90 vid=" + std::to_string(VidOf("Bild.jpg", 120, 91)));
  EXPECT_FALSE(Deliver("Literatur", "I/Bild.jpg", 120, 90, 0, stream));
  EXPECT_TRUE(Deliver("Literatur", "I/Bild.jpg", 120, 90, VidOf("Bild.jpg", 120, 90), stream));
  // The value follows the set's key.
  const std::int32_t other_key = ImageCheckValue("Bild.jpg", 120, 90, 0x1234u);
  EXPECT_FALSE(Deliver("Literatur", "I/Bild.jpg", 120, 90, other_key, stream));
  set_.ImageCheckKey = 0x1234u;
  EXPECT_TRUE(Deliver("Literatur", "I/Bild.jpg", 120, 90, other_key, stream));
  EXPECT_FALSE(Deliver("Literatur", "I/Bild.jpg", 120, 90, VidOf("Bild.jpg", 120, 90), stream));
  set_.ImageCheckKey = DefaultImageCheckKey;
  // Encyclopedia pictures take any size without a check value.
  EXPECT_TRUE(Deliver("Wikipedia.images", "I/Gross.jpg", 100, 75, 0, stream));
  EXPECT_EQ(Decode(stream).Width, 100);
}

TEST_F(ImagesTest, FailuresAndBoundsAreLoggedAndRefused) {
  struct Row {
    std::string Name;
    int W, H;
    std::string Log;  // the line, or its beginning when it ends in "..."
  } rows[] = {
      {"I/Kaputt.jpg", 120, 90, " Error 5"},
      {"I/Riesig.png", 120, 90, " Error 4: picture of 10000 x 6000 pixels"},
      {"I/Bild.jpg", 4001, 90, " Error 4: w=4001 h=90"},
      {"I/Bild.jpg", 10000, 10000, " Error 4: w=10000 h=10000"},
      {"I/Hoch.png", 1001, 0, " Error 4: w=1001 h=4004"},  // the derived side is too large
      // Within 50 megapixels, but not within the bytes a decoder would hold.
      {"I/Breit.png", 120, 0, " Error 4: picture of 4000000 x 12 pixels, 4000000 bytes a row"},
      {"I/Tief.png", 120, 90, " Error 4: picture of 6000 x 6000 pixels, 288000000 bytes to decode"},
      // 30 megapixels, but a progressive JPEG holds its coefficients: 2 bytes each, 3 a pixel.
      {"I/Fein.jpg", 120, 90, " Error 4: picture of 6000 x 5000 pixels, 180000000 bytes to decode"},
  };
  for (const Row& row : rows) {
    const std::string name = row.Name.substr(2);
    std::string stream;
    std::vector<std::string> log;
    EXPECT_FALSE(
        Deliver("Literatur", row.Name, row.W, row.H, VidOf(name, row.W, row.H), stream, &log))
        << row.Name;
    EXPECT_EQ(stream, "") << row.Name;
    // A decoding failure has the decoder's message on a second line.
    ASSERT_EQ(log.size(), row.Log == " Error 5" ? 2u : 1u) << row.Name;
    if (row.Log.ends_with("...")) {
      EXPECT_TRUE(log[0].starts_with(row.Log.substr(0, row.Log.size() - 3))) << log[0];
    } else {
      EXPECT_EQ(log[0], row.Log);
    }
  }
}

// Stored bytes go out under the entry type's content type only when they are a picture of that
// type; scaled pictures are made by the encoder of the type, so they need no check.
TEST_F(ImagesTest, StoredBytesThatAreNoPictureOfTheirTypeAreRefused) {
  struct Row {
    std::string Library, Name;
    int W, H;
    std::string Log;
  } rows[] = {
      {"Literatur", "I/Seite.png", 0, 0, " Error 6: PNG entry holding no picture"},
      {"Literatur", "I/Seite.png", 400, 300, " Error 6: PNG entry holding no picture"},
      {"Literatur", "I/Seite.gif", 120, 90, " Error 6: GIF entry holding no picture"},
      {"Literatur", "I/Seite.ico", 0, 0, " Error 6: icon entry holding PNG"},
      {"Literatur", "I/Seite.tif", 0, 0, " Error 6: TIFF entry holding JPEG"},
      {"Literatur", "I/Falsch.jpg", 0, 0, " Error 6: JPEG entry holding PNG"},
      // The disc's master at the stored size of the library's own picture.
      {"Wikipedia.images", "I/Scheibe.jpg", 200, 150, " Error 6: JPEG entry holding no picture"},
  };
  for (const Row& row : rows) {
    std::string stream;
    std::vector<std::string> log;
    TDateTime date{};
    EXPECT_FALSE(Deliver(row.Library, row.Name, row.W, row.H, 0, stream, &log, &date)) << row.Name;
    EXPECT_EQ(stream, "") << row.Name;
    ASSERT_EQ(log.size(), 1u) << row.Name;
    EXPECT_EQ(log[0], row.Log);
  }
  // Scaled, the misnamed picture is a JPEG like its type, and the disc's damage is only a
  // decoding failure.
  std::string stream;
  EXPECT_TRUE(Deliver("Literatur", "I/Falsch.jpg", 120, 90, VidOf("Falsch.jpg", 120, 90), stream));
  EXPECT_EQ(SniffImageFormat(stream), TImageFormat::ifJpeg);
  std::vector<std::string> log;
  TDateTime date{};
  EXPECT_FALSE(Deliver("Wikipedia.images", "I/Scheibe.jpg", 400, 300, 0, stream, &log, &date));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], " Error 5");
  EXPECT_TRUE(log[1].starts_with("  ")) << log[1];
}

TEST_F(ImagesTest, EncyclopediaPicturesComeFromLargerMastersWhenNeeded) {
  const TQuorLibrary* disc = set_.ByName("Wikipedia.images.02");
  const TDateTime disc_date = disc->FileDate();
  ASSERT_NE(disc_date, set_.ByName("Wikipedia.images")->FileDate());
  std::string stream;
  TDateTime date{};
  const TQuorLibrary* from = nullptr;
  // Larger than stored: scaled down from the master (green), with the master's date.
  ASSERT_TRUE(
      Deliver("Wikipedia.images", "I/Gross.jpg", 400, 300, 0, stream, nullptr, &date, &from));
  RDecoded out = Decode(stream);
  EXPECT_EQ(out.Width, 400);
  EXPECT_TRUE(Near(out.Left, Green));
  EXPECT_EQ(date, disc_date);
  EXPECT_EQ(from, disc);
  // At the stored size: the master, unchanged, so nothing was scaled.
  ASSERT_TRUE(
      Deliver("Wikipedia.images", "I/Gross.jpg", 200, 150, 0, stream, nullptr, &date, &from));
  out = Decode(stream);
  EXPECT_EQ(out.Width, 800);
  EXPECT_TRUE(Near(out.Left, Green));
  EXPECT_EQ(date, disc_date);
  EXPECT_EQ(from, nullptr);
  // Smaller than stored: from the library's own picture (red and blue).
  ASSERT_TRUE(
      Deliver("Wikipedia.images", "I/Gross.jpg", 100, 75, 0, stream, nullptr, nullptr, &from));
  EXPECT_EQ(from, set_.ByName("Wikipedia.images"));
  out = Decode(stream);
  EXPECT_EQ(out.Width, 100);
  EXPECT_TRUE(Near(out.Left, Red));
  EXPECT_TRUE(Near(out.Right, Blue));
}

TEST_F(ImagesTest, ManyThreadsScaleAtOnce) {
  const test::TTestSeed seed;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(seed + t);
      for (int i = 0; i < 4; ++i) {
        const int w = 20 + static_cast<int>(random() % 200);
        const char* name = (random() % 2) ? "Bild.jpg" : "Bild.png";
        TQuorLibrary& library = *set_.ByName("Literatur");
        int index = -1;
        library.FindEntry(std::string("I/") + name, index);
        std::string stream;
        TDateTime date{};
        const bool ok =
            images_->DeliverImage(library, index, std::string("I/") + name, w, 0,
                                  ImageCheckValue(name, w, 0, DefaultImageCheckKey), stream, date);
        if (!ok || Decode(stream).Width != w) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quor::test
