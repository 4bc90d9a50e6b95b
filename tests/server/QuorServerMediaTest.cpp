// Pictures, captcha pictures and the send-a-link form over HTTP: a real quorserver process with
// the real codecs (and, for the form, a real SMTP server).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ServerProcess.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorUtil.h"
#include "tests/images/ImageTestUtil.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

class MediaTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t ImageKey = 4660;

  static void SetUpTestSuite() {
    dir_ = ::testing::TempDir() + "quorserver-media-" + std::to_string(::getpid()) + "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "data");
    picture_ = MakePicture(".jpg", 400, 300);
    WritePictureLibrary(dir_ + "data/Literatur.quor",
                        {Picture("Bild.jpg", picture_, TLibMimeType::lmJpeg, 400, 300)});
    WritePictureLibrary(
        dir_ + "data/Wikipedia.quor",
        {Picture("Foto.png", MakePicture(".png", 300, 200), TLibMimeType::lmPng, 300, 200)});
    WriteStringToFile(dir_ + "QuorServer.ini", "[Main]\r\nImageKey=" + std::to_string(ImageKey) +
                                                   "\r\n[Caching]\r\nImagesMaxAge=77\r\n");
    server_ = new TServerProcess({"--data", dir_ + "data", "--config", dir_ + "QuorServer.ini"});
    ASSERT_NE(server_->Port(), 0) << server_->Log();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    delete server_;
    fs::remove_all(dir_);
  }
  static int Port() { return server_->Port(); }

  // The "vid" the server expects, under the configured key.
  static std::int32_t Vid(const std::string& Name, int W, int H) {
    const std::uint32_t saved = ImageCheckKey;
    ImageCheckKey = ImageKey;
    const std::int32_t vid = ImageCheckValue(Name, W, H);
    ImageCheckKey = saved;
    return vid;
  }

  static std::string dir_, picture_;
  static TServerProcess* server_;
};
std::string MediaTest::dir_, MediaTest::picture_;
TServerProcess* MediaTest::server_ = nullptr;

TEST_F(MediaTest, PicturesAreScaledToTheRequestedSize) {
  const THttpReply scaled = Fetch(
      Port(), "/Literatur/I/Bild.jpg?w=120&h=90&vid=" + std::to_string(Vid("Bild.jpg", 120, 90)));
  ASSERT_EQ(scaled.Status, 200) << server_->Log();
  EXPECT_EQ(scaled.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(scaled.Header("Cache-Control"), "max-age=77, s-maxage=300");
  EXPECT_FALSE(scaled.Header("Last-Modified").empty());
  const RDecoded out = Decode(scaled.Body);
  EXPECT_EQ(out.Loader, "VipsForeignLoadJpegBuffer");
  EXPECT_EQ(out.Width, 120);
  EXPECT_EQ(out.Height, 90);
  EXPECT_TRUE(Near(out.Left, Red));

  // The encyclopedia's pictures need no check value; "h" alone derives the width.
  const RDecoded photo = Decode(Fetch(Port(), "/Wikipedia/I/Foto.png?h=100").Body);
  EXPECT_EQ(photo.Loader, "VipsForeignLoadPngBuffer");
  EXPECT_EQ(photo.Width, 150);
  EXPECT_EQ(photo.Height, 100);

  const THttpReply stored = Fetch(Port(), "/Literatur/I/Bild.jpg");
  EXPECT_EQ(stored.Status, 200);
  EXPECT_EQ(stored.Body, picture_);
  EXPECT_EQ(stored.Header("Cache-Control"), "max-age=77, s-maxage=300");
}

TEST_F(MediaTest, RefusedPicturesAnswer404WithTheirType) {
  struct Row {
    std::string Target;
    std::string Log;
  } rows[] = {
      // A check value made with the default key, not the configured one.
      {"/Literatur/I/Bild.jpg?w=120&h=90&vid=" +
           std::to_string(ImageCheckValue("Bild.jpg", 120, 90)),
       " Error 3: w=120 h=90 vid="},
      // Parameters are clamped to 0..10000 before the size bound refuses them.
      {"/Wikipedia/I/Foto.png?w=-5&h=99999", " Error 4: w=0 h=10000"},
  };
  for (const Row& row : rows) {
    const THttpReply reply = Fetch(Port(), row.Target);
    EXPECT_EQ(reply.Status, 404) << row.Target;
    EXPECT_EQ(reply.Header("Content-Type"),
              row.Target.find(".png") != std::string::npos ? "image/png" : "image/jpeg");
    EXPECT_EQ(reply.Body, "") << row.Target;
    EXPECT_NE(server_->Log().find(row.Log), std::string::npos) << row.Log;
  }
}

TEST_F(MediaTest, CaptchaPicturesAreJpegsOf200x80) {
  // Any library may stand before "0/Captcha"; a key that is no number reads as key 0.
  for (const char* target : {"/Literatur/0/Captcha?key=12345", "/Wikipedia/0/Captcha?key=abc",
                             "/Literatur/0/Captcha?key=-7&mode=1", "/Literatur/0/Captcha"}) {
    const THttpReply reply = Fetch(Port(), target);
    ASSERT_EQ(reply.Status, 200) << target;
    EXPECT_EQ(reply.Header("Content-Type"), "image/jpeg") << target;
    EXPECT_EQ(reply.Header("Cache-Control"), "max-age=77, s-maxage=300") << target;
    const RDecoded picture = Decode(reply.Body);
    EXPECT_EQ(picture.Loader, "VipsForeignLoadJpegBuffer") << target;
    EXPECT_EQ(picture.Width, 200) << target;
    EXPECT_EQ(picture.Height, 80) << target;
  }
  EXPECT_EQ(Fetch(Port(), "/Literatur/0/Captcha2").Status, 404);
}

}  // namespace
}  // namespace quor::test
