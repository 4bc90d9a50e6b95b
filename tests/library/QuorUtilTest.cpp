/*
 * Checks the helpers that links and pages are built from: URL encoding and decoding, entry, search
 * and image links with HTML escaping, and the image check value and size fitting. It also covers
 * HTTP dates, MIME types by extension, index keys, query normalization, request parameters, HTML
 * tables and the executable's directory and date. Most tests run a table of inputs and expected
 * outputs through one function and stream the input into the failure message. The encoders are
 * also checked together: every byte they encode must decode back to itself.
 */
#include "library/QuorUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/DateTestSupport.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

using namespace std::chrono;
using test::TFarTimeZone;
using test::Utc;

// An input and the exact string the function under test must return, shared by the tables of the
// one-argument text functions.
struct TTextCase {
  std::string In, Out;
};

TEST(QuorUtil, UrlEncodeKeepsOnlyTheSafeBytes) {
  // Letters, digits and the listed punctuation pass through and a space becomes '+'; every other
  // byte, '%' and '+' included, becomes '%' with two uppercase hex digits, so a literal plus is
  // never read back as a space.
  const TTextCase Cases[] = {
      {"a b", "a+b"},
      {"\xE4", "%E4"},
      {"|", "%7C"},
      {"&;=?/", "&;=?/"},
      {"!#(),-._{}~", "!#(),-._{}~"},
      {"Az09", "Az09"},
      {"%", "%25"},
      {"+", "%2B"},
      {"\"<>'", "%22%3C%3E%27"},
      {std::string("\0\x1F\x7F\xFF", 4), "%00%1F%7F%FF"},
      {"", ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(UrlEncode(c.In), c.Out) << c.In;
}

TEST(QuorUtil, UrlEncodeParamAlsoEncodesTheSeparators) {
  // Unlike UrlEncode, '&' and '#' are escaped so a value can't end its parameter or start a
  // fragment, while '=', ';', '?' and '/' still pass.
  const TTextCase Cases[] = {
      {"a b", "a+b"},         {"a&b#c", "a%26b%23c"},
      {"x=1;y?/", "x=1;y?/"}, {"\"<>'", "%22%3C%3E%27"},
      {"\xC3\x97", "%C3%97"}, {"~", "~"},
  };
  for (const auto& c : Cases) EXPECT_EQ(UrlEncodeParam(c.In), c.Out) << c.In;
}

TEST(QuorUtil, PathEncodingKeepsQueryAndFragmentCharactersInTheName) {
  // Path encoding escapes '#', '?' and '+' but leaves '&', ';', '=' and the slashes between
  // segments.
  const TTextCase Paths[] = {
      {"C#", "C%23"},
      {"Was?", "Was%3F"},
      {"/G\xC3\xB6 the/M/C++", "/G%C3%B6+the/M/C%2B%2B"},
      {"a&b;c=d", "a&b;c=d"},
  };
  for (const auto& c : Paths) EXPECT_EQ(UrlEncodePath(c.In), c.Out) << c.In;

  // A visitor's local URL: only the first "?" starts the query.
  const TTextCase Local[] = {
      {"/Wikipedia/A/C#", "/Wikipedia/A/C%23"},
      {"/Wikipedia/A/K\xC3\xA4se?hl=a b", "/Wikipedia/A/K%C3%A4se?hl=a+b"},
      {"/x?a=1?b", "/x?a=1?b"},
      {"/", "/"},
  };
  // Only the part before the first '?' is path-encoded; after it '=' and a second '?' stay, and
  // the space becomes '+'.
  for (const auto& c : Local) EXPECT_EQ(UrlEncodeLocalUrl(c.In), c.Out) << c.In;

  // A library segment is path-encoded and then HTML-escaped: '#' becomes %23 while '&' becomes
  // &amp;.
  EXPECT_EQ(LibraryUrlSegment("G\xC3\xB6 the"), "G%C3%B6+the");
  EXPECT_EQ(LibraryUrlSegment("A&B#1"), "A&amp;B%231");
}

// Every byte comes back from each of the encodings.
TEST(QuorUtil, EveryEncodingDecodesToItsBytes) {
  // Three encoders times all 256 single-byte strings, 768 round trips, each failure reported with
  // its byte value.
  for (const auto Encode : {UrlEncode, UrlEncodeParam, UrlEncodePath}) {
    for (int b = 0; b < 256; ++b) {
      const std::string One(1, static_cast<char>(b));
      EXPECT_EQ(UrlDecode(Encode(One)), One) << b;
    }
  }
}

TEST(QuorUtil, UrlDecode) {
  // A '%' with fewer than two characters after it stays literal; otherwise a pair that isn't two
  // hex digits gives one '_' and consumes all three characters, so "%%41" yields '_' for "%%4" and
  // then '1'. Lowercase hex digits are accepted.
  const TTextCase Cases[] = {
      {"a+b", "a b"},
      {"%41", "A"},
      {"%e4%C3", "\xE4\xC3"},
      {"%4", "%4"},
      {"%", "%"},
      {"x%", "x%"},
      {"%zz", "_"},
      {"%4zq", "_q"},
      {"%%41", "_1"},
      {"%00", std::string(1, '\0')},
      {"a&b;c", "a&b;c"},
      {"100%25", "100%"},
      {"", ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(UrlDecode(c.In), c.Out) << c.In;
}

TEST(QuorUtil, EntryUrlsAndLinks) {
  // Packed names: Latin-1 bytes, and 1, low, high for characters above U+00FF (here U+0160).
  EXPECT_EQ(EntryUrl("Wikipedia", 'A', "Goethe"), "/Wikipedia/A/Goethe");
  // '&' and '<' in a name are HTML-escaped, not percent-encoded.
  EXPECT_EQ(EntryUrl("Wikipedia", 'A', "A&B"), "/Wikipedia/A/A&amp;B");
  // A Latin-1 byte of the name is written as UTF-8 before path encoding, and the space becomes
  // '+'.
  EXPECT_EQ(EntryUrl("Wikipedia", 'A', "K\xE4se Brot"), "/Wikipedia/A/K%C3%A4se+Brot");
  // The bytes 1, 0x60, 0x01 give 0x0160, which comes out as two escaped UTF-8 bytes.
  EXPECT_EQ(EntryUrl("Wikipedia", 'A', "\x01\x60\x01koda"), "/Wikipedia/A/%C5%A0koda");
  EXPECT_EQ(EntryUrl("Wikipedia", 'A', "a<b"), "/Wikipedia/A/a&lt;b");
  // The query follows a '?' and is encoded as a parameter: the space and '|' change, '=' stays.
  EXPECT_EQ(EntryUrl("Lib", 'I', "x", "hl=faust goethe|k"), "/Lib/I/x?hl=faust+goethe%7Ck");
  // The library segment is encoded here, the same way for every link.
  EXPECT_EQ(EntryUrl("G\xC3\xB6 the", 'M', "C#"), "/G%C3%B6+the/M/C%23");
  EXPECT_EQ(EntryUrl("Lib", 'M', "Was?"), "/Lib/M/Was%3F");

  EXPECT_EQ(EntryLink("Wikipedia", 'A', "Goethe", "", "<b>G</b>"),
            "<a href=\"/Wikipedia/A/Goethe\"><b>G</b></a>");
  // Extra attributes follow href after one blank, and the query goes inside href.
  EXPECT_EQ(EntryLink("Wikipedia", 'A', "Goethe", "class=\"x\"", "G", "hl=a"),
            "<a href=\"/Wikipedia/A/Goethe?hl=a\" class=\"x\">G</a>");
  // The query text is used as given, so an already escaped &amp; is not escaped again; an empty
  // query adds no '?'.
  EXPECT_EQ(SearchLink("Wikipedia", "q=a&amp;s=1", "Suche"),
            "<a href=\"/Wikipedia/0/Suche?q=a&amp;s=1\">Suche</a>");
  EXPECT_EQ(SearchLink("Wikipedia", "", "Suche"), "<a href=\"/Wikipedia/0/Suche\">Suche</a>");
  EXPECT_EQ(Link("http://x/?a=1", "X"), "<a href=\"http://x/?a=1\">X</a>");
  EXPECT_EQ(HomeLink("Start"), "<a href=\"/\">Start</a>");
  EXPECT_EQ(LibraryLink("Quor/0/Info", "Info"), "<a href=\"/Quor/0/Info\">Info</a>");
}

TEST(QuorUtil, ImageTag) {
  constexpr std::uint32_t Key = 0x13579BDFu;
  // The vid values are computed with the same key and the requested size, so the cases check where
  // the value goes rather than the value itself.
  const std::string Vid150x112 = std::to_string(ImageCheckValue("Bild.jpg", 150, 112, Key));
  const std::string Vid0x80 = std::to_string(ImageCheckValue("Bild.jpg", 0, 80, Key));
  const std::string VidAmp = std::to_string(ImageCheckValue("A&B.png", 20, 10, Key));
  struct {
    std::string Lib, Name, Class, Alt;
    int W, H, OrigW, OrigH;
    bool NoSize, NoQuery;
    std::string Out;
  } const Cases[] = {
      {"Wikipedia.images", "Bild.jpg", "", "", 150, 112, 400, 300, false, false,
       "<img src=\"/Wikipedia.images/I/Bild.jpg?w=150&amp;h=112&amp;vid=" + Vid150x112 +
           "\" width=\"150\" height=\"112\"/>"},
      // The stored size needs no query, but keeps its size attributes.
      {"Wikipedia.images", "Bild.jpg", "", "", 400, 300, 400, 300, false, false,
       "<img src=\"/Wikipedia.images/I/Bild.jpg\" width=\"400\" height=\"300\"/>"},
      {"Wikipedia.images", "Bild.jpg", "", "", 400, 300, 400, 300, true, false,
       "<img src=\"/Wikipedia.images/I/Bild.jpg\"/>"},
      {"Wikipedia.images", "Bild.jpg", "", "", 0, 80, 400, 300, false, false,
       "<img src=\"/Wikipedia.images/I/Bild.jpg?&amp;h=80&amp;vid=" + Vid0x80 +
           "\" height=\"80\"/>"},
      {"Wikipedia.images", "Bild.jpg", "thumb", "Ein Bild", 150, 112, 400, 300, true, true,
       "<img src=\"/Wikipedia.images/I/Bild.jpg\" class=\"thumb\" alt=\"Ein Bild\"/>"},
      {"Wikipedia.images", "Bild.jpg", "", "", 0, 0, 400, 300, false, false,
       "<img src=\"/Wikipedia.images/I/Bild.jpg\"/>"},
      // A "&" of the name is escaped in src as in every attribute of the page.
      {"Lib", "A&B.png", "", "", 20, 10, 40, 20, true, false,
       "<img src=\"/Lib/I/A&amp;B.png?w=20&amp;h=10&amp;vid=" + VidAmp + "\"/>"},
      {"", "K\xE4se.png", "", "", 0, 0, 0, 0, false, false, "<img src=\"/K%C3%A4se.png\"/>"},
  };
  // A query with w, h and vid appears only when the requested size differs from the stored one and
  // NoQuery is false. A zero width is left out but keeps its &amp; separator, and a 0 by 0 request
  // adds neither query nor size. NoSize drops width and height, and an empty library leaves only
  // '/' before the name.
  for (const auto& c : Cases) {
    EXPECT_EQ(ImageTag(c.Lib, 'I', c.Name, c.Class, c.Alt, c.W, c.H, c.OrigW, c.OrigH, c.NoSize,
                       c.NoQuery, Key),
              c.Out);
  }
}

TEST(QuorUtil, ImageCheckValueHashesNameAndSize) {
  const std::string Names[] = {"", "Bild.jpg", "K\xE4se.png", "\x01\x60\x01koda.gif", "zz"};
  for (const auto& Name : Names) {
    for (int w : {0, 1, 150, 10000}) {
      for (int h : {0, 7, 112, 10000}) {
        // The value must be non-negative and repeatable. Against another value it must differ by
        // the XOR of the keys, or of the hashed texts, shifted right by one.
        const std::int32_t v = ImageCheckValue(Name, w, h, DefaultImageCheckKey);
        EXPECT_GE(v, 0);
        EXPECT_EQ(v, ImageCheckValue(Name, w, h, DefaultImageCheckKey));
        // Another key changes the value by that key's bits, and by nothing else.
        EXPECT_EQ(static_cast<std::uint32_t>(v ^ ImageCheckValue(Name, w, h, 0x1234u)),
                  (DefaultImageCheckKey ^ 0x1234u) >> 1);
        // The fixed constant cancels between two values, leaving the hashes of the texts.
        const std::uint32_t Other =
            static_cast<std::uint32_t>(ImageCheckValue("x", 1, 2, DefaultImageCheckKey));
        // Text joins the name with the decimal width and height, so "Bild.jpg", 150, 112 gives
        // "Bild.jpg150112". Likewise "ab", 1, 23 and "ab1", 2, 3 both give "ab123".
        const std::string Text = Name + std::to_string(w) + std::to_string(h);
        EXPECT_EQ(static_cast<std::uint32_t>(v) ^ Other,
                  (StringHash(Text) ^ StringHash("x12")) >> 1)
            << Text;
      }
    }
  }
  // Name and numbers are joined without separators.
  EXPECT_EQ(ImageCheckValue("ab", 1, 23, 7), ImageCheckValue("ab1", 2, 3, 7));
  EXPECT_NE(ImageCheckValue("Bild.jpg", 150, 112, 7), ImageCheckValue("Bild.jpg", 150, 113, 7));
}

// Both sides are scaled by one factor to fit MaxW by MaxH, halves rounding to even. Enlarging
// happens only with Force, and a zero or negative side gives 0 by 0. For 300 by 600 into 200 by
// 150 the height limits: 150/600 = 0.25, so the width is 75. A height of 2000000000 scales a width
// of 1 to 0.
TEST(QuorUtil, FitImageSize) {
  struct {
    int W, H, MaxW, MaxH;
    bool Force;
    RImageSize Out;
  } const Cases[] = {
      {400, 300, 150, 150, false, {150, 112}},  // 112.5 rounds to the even 112
      {300, 400, 150, 150, false, {112, 150}},
      {400, 100, 150, 150, false, {150, 38}},  // 37.5 rounds to the even 38
      {100, 100, 150, 150, false, {100, 100}},
      {100, 100, 150, 150, true, {150, 150}},
      {150, 150, 150, 150, false, {150, 150}},
      {300, 600, 200, 150, false, {75, 150}},
      {100, 200, 50, 150, true, {50, 100}},  // tall, but the width limits
      {200, 100, 150, 50, true, {100, 50}},  // wide, but the height limits
      {1, 2000000000, 100, 100, false, {0, 100}},
      {0, 100, 150, 150, false, {0, 0}},
      {100, -1, 150, 150, true, {0, 0}},
  };
  for (const auto& c : Cases) {
    const RImageSize s = FitImageSize(c.W, c.H, c.MaxW, c.MaxH, c.Force);
    EXPECT_EQ(s, c.Out) << c.W << "x" << c.H << " into " << c.MaxW << "x" << c.MaxH << " -> "
                        << s.Width << "x" << s.Height;
  }
}

// Times print in GMT with a weekday and an unpadded day, and fractions of a second are dropped
// downward. 500 ms before the epoch is still the last second of 1969, not the epoch itself.
TEST_F(TFarTimeZone, FormatHttpDate) {
  const struct {
    TDateTime t;
    std::string Out;
  } Cases[] = {
      {Utc(2008, 3, 5, 14, 7, 9), "Wed, 5 Mar 2008 14:07:09 GMT"},
      {Utc(2008, 3, 5, 14, 7, 9) + milliseconds(999), "Wed, 5 Mar 2008 14:07:09 GMT"},
      // 00:30 on a Monday one hour ahead of UTC.
      {Utc(2008, 3, 3, 0, 30, 0) - hours(1), "Sun, 2 Mar 2008 23:30:00 GMT"},
      {TDateTime{}, "Thu, 1 Jan 1970 00:00:00 GMT"},
      {TDateTime{} - milliseconds(500), "Wed, 31 Dec 1969 23:59:59 GMT"},
      {Utc(2000, 2, 29, 23, 59, 59), "Tue, 29 Feb 2000 23:59:59 GMT"},
      {Utc(2038, 1, 19, 3, 14, 8), "Tue, 19 Jan 2038 03:14:08 GMT"},
      {Utc(2024, 12, 31, 0, 0, 0), "Tue, 31 Dec 2024 00:00:00 GMT"},
  };
  // The 2038 case lies one second past the largest signed 32-bit count of seconds since the epoch.
  for (const auto& c : Cases) EXPECT_EQ(FormatHttpDate(c.t), c.Out);
}

TEST(QuorUtil, MimeTypeOfExtension) {
  using enum TLibMimeType;
  // Extensions are matched with their leading dot and without regard to case. Anything else falls
  // back to lmHtml: an unlisted one, an empty string, a missing dot, a trailing blank or a
  // non-ASCII byte.
  const struct {
    std::string Ext;
    TLibMimeType Type;
  } Cases[] = {
      {".htm", lmHtml},  {".html", lmHtml},   {".txt", lmText},      {".jpg", lmJpeg},
      {".jpeg", lmJpeg}, {".png", lmPng},     {".tif", lmTiff},      {".tiff", lmTiff},
      {".css", lmCss},   {".gif", lmGif},     {".js", lmJavaScript}, {".ico", lmIcon},
      {".xml", lmXml},   {".JPG", lmJpeg},    {".Tiff", lmTiff},     {".HTML", lmHtml},
      {".svg", lmHtml},  {".idx", lmHtml},    {"", lmHtml},          {"jpg", lmHtml},
      {".jpg ", lmHtml}, {".j\xC4g", lmHtml},
  };
  for (const auto& c : Cases) EXPECT_EQ(MimeTypeOfExtension(c.Ext), c.Type) << c.Ext;
}

TEST(QuorUtil, IndexKey) {
  // Each run of characters other than letters and digits becomes one '-', a trailing '-' is
  // dropped and a leading one kept. So "  lexikalischer artikel  " gives "-lexikalischer-artikel",
  // and a key of only dashes ends empty.
  const TTextCase Cases[] = {
      {"goethe, johann wolfgang", "goethe-johann-wolfgang"},
      {"  lexikalischer artikel  ", "-lexikalischer-artikel"},
      {"a--b", "a-b"},
      {"m\xFCller 1848", "m\xFCller-1848"},
      {"a\xD7"
       "b",
       "a-b"},  // the multiplication sign is no letter
      {"---", ""},
      {"-", ""},
      {"", ""},
      {"abc", "abc"},
  };
  for (const auto& c : Cases) EXPECT_EQ(IndexKey(c.In), c.Out) << c.In;
}

TEST(QuorUtil, NormalizeQuery) {
  // Uppercase UND and ODER become '&' and '|' wherever they occur, other cases stay words, and
  // blanks around an operator vanish. Other blank runs shrink to one, the ends lose blanks, tabs
  // and CR LF, and runs of '*' shrink to one.
  const TTextCase Cases[] = {
      {"Goethe  UND  Schiller", "Goethe&Schiller"},
      {"  Goethe ODER Schiller \r\n", "Goethe|Schiller"},
      {"HUNDE", "H&E"},  // also inside words
      {"Und oder", "Und oder"},
      {"a    b", "a b"},
      {"a & b | c", "a&b|c"},
      {"a  &  b", "a&b"},
      {"faus***", "faus*"},
      {"a** b**", "a* b*"},
      {"\t", ""},
      {"", ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(NormalizeQuery(c.In), c.Out) << c.In;
}

TEST(QuorUtil, RequestParameters) {
  const struct {
    std::string s;
    int Default, Min, Max, Out;
  } Clamped[] = {
      {"42", 0, 0, 100, 42},
      {"abc", 7, 0, 100, 7},
      {"", 5, 0, 100, 5},
      {"-5", 0, 0, 10, 0},
      {"20000", 0, 0, 10000, 10000},
      {"12x", 3, 0, 100, 3},
      {" 12", 3, 0, 100, 3},
      {"+8", 0, 0, 100, 8},
      {"+-8", 1, -10, 100, 1},
      {"-", 2, 0, 100, 2},
      {"99999999999", 4, 0, 10, 4},
      {"x", -1, 0, 10, 0},
      {"5", 0, 10, 3, 3},  // raised to Min first, then lowered to Max
      {"-2147483648", 0, -2147483647 - 1, 0, -2147483647 - 1},
  };
  for (const auto& c : Clamped) {
    EXPECT_EQ(ClampedIntParam(c.s, c.Default, c.Min, c.Max), c.Out) << c.s;
  }

  const struct {
    std::string s;
    int Out;
  } Flags[] = {{"", 0}, {"0", 0}, {"00", 1}, {"1", 1}, {"nein", 1}, {" ", 1}};
  for (const auto& c : Flags) EXPECT_EQ(FlagParam(c.s), c.Out) << c.s;

  // The digits after the last '-' and before the extension come back without leading zeros, and no
  // digits, other characters or a number too large give "0". In "x.y-3" the extension starts at
  // the dot, leaving no '-'. In "dir.v/S-5" the dot lies in a directory and "5" is found.
  const TTextCase Suffix[] = {
      {"Seite-12.jpg", "12"},
      {"Seite-012.png", "12"},
      {"Seite.jpg", "0"},
      {"Seite-abc.jpg", "0"},
      {"a-b-7", "7"},
      {"x.y-3", "0"},
      {"dir.v/S-5", "5"},
      {"S-", "0"},
      {"", "0"},
      {"S-99999999999", "0"},
  };
  for (const auto& c : Suffix) EXPECT_EQ(NumberSuffix(c.In), c.Out) << c.In;

  // The string splits at its first '/', which belongs to neither part; with no slash all of it is
  // the head.
  const struct {
    std::string s, Head, Tail;
  } Split[] = {
      {"Wikipedia/A/Goethe", "Wikipedia", "A/Goethe"},
      {"Wikipedia", "Wikipedia", ""},
      {"/x", "", "x"},
      {"a/", "a", ""},
      {"", "", ""},
  };
  for (const auto& c : Split) {
    const auto [Head, Tail] = SplitFirstSegment(c.s);
    EXPECT_EQ(Head, c.Head) << c.s;
    EXPECT_EQ(Tail, c.Tail) << c.s;
  }
}

// Builds the exact markup of one table row, with CR LF after each tag and each cell's text; a null
// pointer gives an empty cell.
std::string Row(std::initializer_list<const char*> Cells) {
  std::string r = "<tr>\r\n";
  for (const char* Cell : Cells) {
    r += "<td>\r\n";
    if (Cell != nullptr) r += std::string(Cell) + "\r\n";
    r += "</td>\r\n";
  }
  return r + "</tr>\r\n";
}

// With true the items fill columns top to bottom. Five items in two columns take ceil(5/2) = 3
// rows, with item i at row i % 3 and column i / 3. With false they fill rows left to right. Cells
// past the items are empty, zero columns act as one, and no items give no table at all.
TEST(QuorUtil, HtmlTable) {
  const std::vector<std::string> Five = {"0", "1", "2", "3", "4"};
  const std::string Open = "<table>\r\n";
  const std::string Close = "</table>\r\n";
  EXPECT_EQ(HtmlTable(Five, 2, true),
            Open + Row({"0", "3"}) + Row({"1", "4"}) + Row({"2", nullptr}) + Close);
  EXPECT_EQ(HtmlTable(Five, 2, false),
            Open + Row({"0", "1"}) + Row({"2", "3"}) + Row({"4", nullptr}) + Close);
  EXPECT_EQ(HtmlTable(Five, 4, true),
            Open + Row({"0", "2", "4", nullptr}) + Row({"1", "3", nullptr, nullptr}) + Close);
  EXPECT_EQ(HtmlTable(Five, 7, false),
            Open + Row({"0", "1", "2", "3", "4", nullptr, nullptr}) + Close);
  EXPECT_EQ(HtmlTable({"a"}, 0, false), Open + Row({"a"}) + Close);
  EXPECT_EQ(HtmlTable({}, 3, false), "");

  // Past the builder's initial size.
  const std::vector<std::string> Long(3, std::string(30000, 'x'));
  const std::string Cell = "<td>\r\n" + Long[0] + "\r\n</td>\r\n";
  EXPECT_EQ(HtmlTable(Long, 3, false),
            Open + "<tr>\r\n" + Cell + Cell + Cell + "</tr>\r\n" + Close);
}

TEST(QuorUtil, ExePaths) {
  // The expected directory and date come from the target of /proc/self/exe, so the test relies on
  // that Linux link.
  InitExePaths(nullptr);
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe");
  ASSERT_FALSE(ExeDir().empty());
  EXPECT_EQ(ExeDir().back(), '/');
  EXPECT_EQ(ExeDir(), Exe.parent_path().string() + "/");
  EXPECT_EQ(ExeDate(), FileDate(Exe.string()));
  EXPECT_NE(ExeDate(), TDateTime{});
}

}  // namespace
}  // namespace quor
