// The demo's picture tool, run as a process: the formats it writes, with the sizes asked for,
// and the lines it refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/QuorPictureSize.h"
#include "containers/ZZZUtilFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

// Writes the list to pictures.list and runs the tool with that list and an "out" folder under Dir.
// Both paths are single-quoted, so names with blanks reach the tool as one argument each.
test::TRunResult DrawList(const test::TTempDir& Dir, const std::string& List) {
  test::WriteFile(Dir / "pictures.list", List);
  return test::RunTool(QUORBUILDPICTURES_PATH,
                       "'" + (Dir / "pictures.list") + "' '" + (Dir / "out") + "'");
}

TEST(QuorBuildPicturesTool, DrawsEachFormatAtItsSize) {
  test::TTempDir Dir;
  // The list holds a comment, a blank line and five pictures. One of them sits in a subfolder and
  // has blanks in its name. "Leer.png" lacks the closing " |" and is still drawn.
  const test::TRunResult r =
      DrawList(Dir,
               "# comment\n"
               "\n"
               "Orte/Haus am Markt.jpg | 64x48 haus #8fb8de #6b8e4e | Am Markt\n"
               "Obst.png | 30x20 obst #ffffff #c62828 |\n"
               "Muster.gif | 40x36 muster #ffffff #2d5da8 |\n"
               "Leer.png | 75x75 leer #f3f1ec #c9c3b6\n"
               "icon.ico | 32x32 symbol #2f4b66 #ffffff |\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // Five pictures are drawn, so the comment and blank lines are not counted.
  EXPECT_NE(r.Stdout.find("5 pictures drawn"), std::string::npos) << r.Stdout;
  // icon.ico is left out of this loop because it is checked by its header below.
  const std::vector<std::pair<std::string, TPictureSize>> Files = {
      {"Orte/Haus am Markt.jpg", {64, 48}},
      {"Obst.png", {30, 20}},
      {"Muster.gif", {40, 36}},
      {"Leer.png", {75, 75}}};
  for (const auto& [Name, Size] : Files) {
    std::string Bytes;
    ASSERT_TRUE(ReadFileToString(Dir / ("out/" + Name), Bytes)) << Name;
    const auto Read = ReadPictureSize(Bytes);
    ASSERT_TRUE(Read.has_value()) << Name;
    EXPECT_EQ(Read->Width, Size.Width) << Name;
    EXPECT_EQ(Read->Height, Size.Height) << Name;
  }
  // The icon: header, one directory entry pointing at a PNG right behind it.
  std::string Icon;
  ASSERT_TRUE(ReadFileToString(Dir / "out/icon.ico", Icon));
  // 22 bytes are the 6-byte icon header plus one 16-byte directory entry. The 24 bytes after them
  // are what ReadPictureSize needs for a PNG signature and its IHDR.
  ASSERT_GT(Icon.size(), 22u + 24u);
  // The header is reserved 0, type 1, one image, then the entry's width and height bytes, 0x20 =
  // 32.
  EXPECT_EQ(Icon.substr(0, 8), std::string("\0\0\1\0\1\0\x20\x20", 8));
  // Byte 18 is the low byte of the entry's image offset (6 + 12). A value of 22 puts the image
  // right after the directory.
  EXPECT_EQ(static_cast<unsigned char>(Icon[18]), 22);
  const auto Png = ReadPictureSize(std::string_view(Icon).substr(22));
  ASSERT_TRUE(Png.has_value());
  EXPECT_EQ(Png->Width, 32);
}

TEST(QuorBuildPicturesTool, RefusesBadLines) {
  // The lines are a 5x5 size where 10x10 passes, a three-digit colour, a path climbing out with
  // "..", and a line with no fields.
  for (const char* Line :
       {"zu klein.png | 5x5 leer #ffffff #000000 |", "farbe.png | 20x20 leer #fff #000000 |",
        "../draussen.png | 20x20 leer #ffffff #000000 |", "ohne Angaben.png"}) {
    test::TTempDir Dir;
    const test::TRunResult r =
        DrawList(Dir, std::string("ok.png | 10x10 leer #ffffff #000000 |\n") + Line + "\n");
    EXPECT_EQ(r.ExitCode, 1) << Line;
    EXPECT_NE(r.Stderr.find("pictures.list:2: expected"), std::string::npos) << Line << r.Stderr;
    // "out/../draussen.png" would land at Dir/draussen.png, so the refused path must not have
    // written it.
    EXPECT_FALSE(fs::exists(Dir / "draussen.png"));
  }
}

}  // namespace
}  // namespace quor
