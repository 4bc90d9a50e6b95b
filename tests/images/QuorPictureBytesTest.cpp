// Picture signatures and the PNG chunk filter, on bytes written by hand.
#include "images/QuorPictureBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/PngTestUtil.h"

namespace quor::test {
namespace {

using namespace std::string_literals;

const std::string Signature = "\x89PNG\r\n\x1A\n"s;

TEST(PictureBytes, SignaturesNameTheirFormatAndNothingElseDoes) {
  struct Row {
    std::string Bytes;
    TImageFormat Format;
  } rows[] = {
      {"\xFF\xD8\xFF\xE0 JFIF"s, TImageFormat::ifJpeg},
      {Signature + "rest", TImageFormat::ifPng},
      {"GIF87a..."s, TImageFormat::ifGif},
      {"GIF89a..."s, TImageFormat::ifGif},
      {"II\x2A\0...."s, TImageFormat::ifTiff},
      {"MM\0\x2A...."s, TImageFormat::ifTiff},
      {"II\x2B\0...."s, TImageFormat::ifTiff},  // BigTIFF
      {"MM\0\x2B...."s, TImageFormat::ifTiff},
      {"\0\0\1\0\1\0"s, TImageFormat::ifIcon},
      // Near misses and other content.
      {"<!DOCTYPE html><html><script>alert(1)</script></html>", TImageFormat::ifUnknown},
      {"\xFF\xD8\xFE"s, TImageFormat::ifUnknown},
      {"GIF88a..."s, TImageFormat::ifUnknown},
      {"\x89PNG\r\n\x1A\r"s, TImageFormat::ifUnknown},
      {"II\0\x2A...."s, TImageFormat::ifUnknown},  // byte order and magic disagree
      {"\0\0\2\0\1\0"s, TImageFormat::ifUnknown},  // a cursor
      {"RIFF\0\0\0\0WEBPVP8 "s, TImageFormat::ifUnknown},
      {"", TImageFormat::ifUnknown},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SniffImageFormat(row.Bytes), row.Format) << row.Bytes;
    // A signature cut short names nothing (the icon's header is six bytes).
    if (row.Format == TImageFormat::ifUnknown) continue;
    const std::size_t whole = row.Format == TImageFormat::ifIcon   ? 6
                              : row.Format == TImageFormat::ifJpeg ? 3
                              : row.Format == TImageFormat::ifPng  ? 8
                              : row.Format == TImageFormat::ifGif  ? 6
                                                                   : 4;
    for (std::size_t n = 0; n < whole; ++n) {
      EXPECT_EQ(SniffImageFormat(row.Bytes.substr(0, n)), TImageFormat::ifUnknown)
          << row.Bytes << " cut to " << n;
    }
  }
}

// A PNG of the chunks Types, each holding its own type name as data.
std::string PngOf(const std::vector<std::string>& Types) {
  std::string png = Signature;
  for (const std::string& type : Types) png += PngChunk(type, "data of " + type);
  return png;
}

TEST(PictureBytes, OnlyChunksThatShapePixelsAreKept) {
  struct Row {
    std::vector<std::string> In, Kept;
  } rows[] = {
      {{"IHDR", "IDAT", "IEND"}, {"IHDR", "IDAT", "IEND"}},
      {{"IHDR", "tEXt", "zTXt", "iTXt", "iCCP", "eXIf", "gAMA", "sRGB", "pHYs", "IDAT", "IEND"},
       {"IHDR", "IDAT", "IEND"}},
      {{"IHDR", "PLTE", "tRNS", "bKGD", "IDAT", "IDAT", "IEND"},
       {"IHDR", "PLTE", "tRNS", "IDAT", "IDAT", "IEND"}},
      // Unknown critical chunks stay, for libpng to refuse; unknown ancillary ones go.
      {{"IHDR", "ABCD", "abCD", "IDAT", "IEND"}, {"IHDR", "ABCD", "IDAT", "IEND"}},
      {{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "IEND"}, {"IHDR", "IDAT", "IEND"}},
      // Nothing after the end.
      {{"IHDR", "IDAT", "tEXt", "IEND", "IDAT", "zTXt"}, {"IHDR", "IDAT", "IEND"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StripPngChunks(PngOf(row.In)), PngOf(row.Kept)) << ::testing::PrintToString(row.In);
  }
  EXPECT_EQ(StripPngChunks("GIF89a and more"), "");
  // A length past the end: a text chunk is dropped there, a pixel chunk kept as far as it goes.
  const std::string head = PngOf({"IHDR"});
  const std::string text_overrun = "\xFF\xFF\xFF\xF0tEXtabc"s;
  const std::string pixel_overrun = "\x80\0\0\0IDATabc"s;
  EXPECT_EQ(StripPngChunks(head + text_overrun + PngChunk("IEND", "")), head);
  EXPECT_EQ(StripPngChunks(head + pixel_overrun + PngChunk("IEND", "")),
            head + pixel_overrun + PngChunk("IEND", ""));
}

// Every prefix of a picture, compared with a model: whole chunks are kept or dropped by type,
// the chunk that is cut keeps what is there when its type would be kept (or cannot be read yet).
TEST(PictureBytes, TruncatedPngsStayTruncated) {
  const std::vector<std::string> types = {"IHDR", "zTXt", "PLTE", "tEXt", "IDAT", "IEND"};
  const std::string png = PngOf(types);
  for (std::size_t n = 0; n <= png.size(); ++n) {
    const std::string cut = png.substr(0, n);
    std::string expected;
    if (n >= Signature.size()) {
      expected = Signature;
      std::size_t start = Signature.size();
      for (const std::string& type : types) {
        if (start >= n) break;
        const std::size_t whole = 12 + ("data of " + type).size();
        const bool keep = type != "zTXt" && type != "tEXt";
        const std::size_t present = n - start;
        if (present < 8 || (present < whole && keep)) expected += cut.substr(start);
        if (present < whole) break;
        if (keep) expected += cut.substr(start, whole);
        start += whole;
      }
    }
    EXPECT_EQ(StripPngChunks(cut), expected) << "cut to " << n;
  }
}

}  // namespace
}  // namespace quor::test
