/*
 * Tests the conversions of packed text, where each byte from 3 up is one character and a 1 or 2
 * starts a three-byte character, to and from UTF-8, UTF-16, XHTML references, Windows-1252 and
 * folded forms, and the order ComparePacked gives. Table cases pin exact outputs; a loop over
 * every BMP character and loops seeded by TTestSeed check round trips, safe reading of broken
 * bytes and a total order. Inputs go through TExactBuffer so that a read past a view's end is
 * caught.
 */
#include "text/ZZZCharsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Seed.h"
#include "text/ZZZUnicodeSort2.h"

namespace quor {
namespace {

// Builds a string from byte values; unlike a literal, a 0 byte is kept and a hex escape cannot
// swallow the letter after it.
std::string B(std::initializer_list<unsigned> Bytes) {
  std::string s;
  for (unsigned b : Bytes) s += static_cast<char>(b);
  return s;
}

// A copy of s in a heap block of exactly its size, so that a read past the end is caught by the
// address sanitizer (a std::string would have its terminator and spare capacity behind it).
class TExactBuffer {
 public:
  // memcpy is skipped for an empty view, whose data() may be null.
  explicit TExactBuffer(std::string_view s) : Size(s.size()), Data(new char[s.size()]) {
    if (Size != 0) std::memcpy(Data.get(), s.data(), Size);
  }
  // Valid only while the object lives; the tests call View() on a temporary only within one full
  // expression.
  std::string_view View() const { return {Data.get(), Size}; }

 private:
  std::size_t Size;
  std::unique_ptr<char[]> Data;
};

std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The reference that PackedToXhtml and Utf8ToXhtml must write for a character from U+0100 up, with
// at least four upper-case hex digits, e.g. 0x161 gives &#x0161;.
std::string Hex4(unsigned u) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "&#x%04X;", u);
  return Buf;
}

// ComparePacked returns differences of any size, so results are reduced to -1, 0 or 1 before
// comparing.
int Sign(int v) { return (v > 0) - (v < 0); }

const std::string Sh = B({1, 0x60, 0x01});       // U+0160 Š
const std::string sh = B({1, 0x61, 0x01});       // U+0161 š
const std::string EnQuad = B({2, 0x01, 0x20});   // U+2000
const std::string Hangul = B({1, 0x61, 0x31});   // U+3161
const std::string NonChar = B({1, 0xFF, 0xFF});  // U+FFFF

// Characters from U+0100 become hex references and markup characters named entities; other bytes,
// controls and 0x80 to 0xFF included, pass unchanged, and a NUL ends the output.
TEST(Charsets, PackedToXhtml) {
  struct {
    std::string In, Out;
  } const Cases[] = {
      {sh, "&#x0161;"},
      {EnQuad, "&#x2000;"},
      {B({2, 0x07, 0x30}), "&#x3000;"},  // the reader masks the low byte
      {B({1, 0xAC, 0x20}), "&#x20AC;"},
      {NonChar, "&#xFFFF;"},
      {"AT&T", "AT&amp;T"},
      {"\xE4", "\xE4"},
      {"<a href=\"x\">'", "&lt;a href=&quot;x&quot;&gt;&apos;"},
      {"\x03\x1F\x80\xFF", "\x03\x1F\x80\xFF"},
      {std::string("ab\0cd", 5), "ab"},
      {"a" + Sh + "b", "a&#x0160;b"},
  };
  for (const auto& c : Cases) EXPECT_EQ(PackedToXhtml(TExactBuffer(c.In).View()), c.Out) << c.In;
}

// A bad or unknown entity is dropped with what it spans; names are case-sensitive, and the end of
// input ends a name as ';' does, so "&amp" still gives "&". Numbers below 3 or above U+FFFF have
// no packed form and are dropped.
TEST(Charsets, EntitiesToPacked) {
  struct {
    std::string In, Out;
  } const Cases[] = {
      {"Gr&ouml;&szlig;e",
       "Gr\xF6\xDF"
       "e"},
      {"a&bogus;b", "ab"},
      {"&#x161;", sh},
      {"&#228;", "\xE4"},
      {"&#x100;", B({2, 1, 0x01})},
      {"&#x3000;", B({2, 1, 0x30})},
      {"&euro;", B({1, 0xAC, 0x20})},
      {"&nbsp;", "\xA0"},
      {"&amp;&lt;&gt;&quot;", "&<>\""},
      {"&amp", "&"},
      {"&#65;x", "Ax"},
      {"&#65x;y", "y"},  // "#65x" is no number
      {"a&", "a"},
      {"a& b", "ab"},  // empty name; the blank that ends it goes too
      {"x&&y", "xy"},
      {"&ampx;", ""},
      {"&apos;", ""},
      {"&AUML;", ""},
      // Not representable: dropped, never a NUL or a lone marker byte.
      {"&#0;x", "x"},
      {"&#1;x", "x"},
      {"&#2;x", "x"},
      {"&#x1F600;x", "x"},
      {"&#x10000;x", "x"},
      {"&#3;", "\x03"},
      {"&#xFFFF;", NonChar},
      {"plain \xE4", "plain \xE4"},
  };
  for (const auto& c : Cases) EXPECT_EQ(EntitiesToPacked(TExactBuffer(c.In).View()), c.Out) << c.In;
}

// Folding keeps one byte per input byte: accents go, ß gives one S rather than two, and the tab
// becomes 0x1F.
TEST(Charsets, FoldedForms) {
  EXPECT_EQ(FoldText("M\xFCller-Stra\xDF"
                     "e 1\t\x8A"),
            "MULLER-STRASE 1\x1FS");
  EXPECT_EQ(FoldTextLower("M\xFCller-Stra\xDF"
                          "e 1\t\x8A"),
            "muller-strase 1\x1Fs");
  EXPECT_EQ(FoldTextLower("\xD7\xA0[]"), "\xD7\xA0[]");
  struct {
    std::string In, Out;
  } const Packed[] = {
      {"S" + sh + "x" + EnQuad + "\xC9", "ssx-e"},
      {B({'a', 1, 0x61}), "a"},
      {"ab" + std::string(1, '\0') + "c", "ab"},
      {"a" + NonChar + "b", std::string("a\0b", 3)},
      {"\x80", "e"},
  };
  for (const auto& c : Packed)
    EXPECT_EQ(PackedToFoldedLower(TExactBuffer(c.In).View()), c.Out) << c.In;
}

// Each pair is checked both ways; a character above U+FFFF travels as two three-byte surrogate
// characters and is joined again by PackedToUtf8.
TEST(Charsets, Utf8AndPackedConversions) {
  struct {
    std::string Utf8, Packed;
  } const Cases[] = {
      {"\xC5\xA1", sh},
      {"\xC3\xA4", "\xE4"},
      {"\xC4\x80", B({2, 1, 0x01})},
      {"\xE2\x80\x80", EnQuad},
      {"\xE3\x80\x80", B({2, 1, 0x30})},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "Gr\xF6\xDF"
       "e"},
      {"\xE2\x82\xAC", B({1, 0xAC, 0x20})},
      {"\xF0\x9F\x98\x80", B({1, 0x3D, 0xD8, 2, 1, 0xDE})},  // surrogates unit by unit
      {"", ""},
  };
  for (const auto& c : Cases) {
    EXPECT_EQ(Utf8ToPacked(c.Utf8), c.Packed) << c.Utf8;
    EXPECT_EQ(PackedToUtf8(TExactBuffer(c.Packed).View()), c.Utf8) << c.Utf8;
  }
  // Units that packed text cannot hold are left out.
  EXPECT_EQ(Utf8ToPacked(std::string("a\0\x01\x02"
                                     "b",
                                     5)),
            "ab");
  // Windows-1252 input reaches the packed form through the tolerant decoder.
  EXPECT_EQ(Utf8ToPacked("\x80"), B({1, 0xAC, 0x20}));
  EXPECT_EQ(PackedToWide(sh + "a" + EnQuad), u"\u0161a\u2000");
  // A lone surrogate has no UTF-8 form.
  EXPECT_EQ(PackedToUtf8(B({1, 0x3D, 0xD8, 'a'})),
            "\xEF\xBF\xBD"
            "a");
}

TEST(Charsets, EveryBmpCharacterRoundTrips) {
  // Starts at 3 because 0 to 2 have no packed form, and skips surrogates, which have no UTF-8
  // form.
  for (char32_t c = 3; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string Utf8 = Utf8Of(c);
    const std::string Packed = Utf8ToPacked(Utf8);
    ASSERT_EQ(Packed.size(), c < 0x100 ? 1u : 3u) << std::hex << "U+" << unsigned(c);
    ASSERT_EQ(Packed.find('\0'), std::string::npos) << std::hex << "U+" << unsigned(c);
    ASSERT_EQ(PackedToWide(Packed), std::u16string(1, static_cast<char16_t>(c)));
    ASSERT_EQ(PackedToUtf8(Packed), Utf8) << std::hex << "U+" << unsigned(c);
    // Below U+0100 the XHTML forms are raw bytes, so only the higher characters are compared with
    // references.
    if (c >= 0x100) {
      ASSERT_EQ(PackedToXhtml(Packed), Hex4(c));
      ASSERT_EQ(Utf8ToXhtml(Utf8), Hex4(c));
      ASSERT_EQ(XhtmlToUtf8(Hex4(c)), Utf8);
    }
  }
}

// Unlike PackedToXhtml, WideToXhtml and Utf8ToXhtml leave '<' and '&' as they are and write
// characters below U+0100 as single bytes; a byte that is not UTF-8 passes as it is.
TEST(Charsets, MarkupConversions) {
  EXPECT_EQ(WideToXhtml(u"\u20AC"), "&#x20AC;");
  EXPECT_EQ(WideToXhtml(u"a<\u00E4\u0100"), "a<\xE4&#x0100;");
  EXPECT_EQ(Utf8ToXhtml("\xC5\xA1 & \xC3\xA4"), "&#x0161; & \xE4");
  EXPECT_EQ(Utf8ToXhtml("Stra\xDF"
                        "e"),
            "Stra\xDF"
            "e");

  // In XhtmlToWide a name ends at ';', which is consumed, at a blank or control, which is kept, or
  // one byte before the end of input; an unknown name gives U+FFFF and an empty one leaves the
  // '&'. So "x&amp" reads the name "am", gives U+FFFF, then the final "p".
  struct {
    std::string In;
    std::u16string Out;
  } const ToWide[] = {
      {"x&amp;y", u"x&y"},
      {"a & b", u"a & b"},
      {"&bogus;", u"\uFFFF"},
      {"end&", u"end&"},
      {"&auml;&Auml;", u"\u00E4\u00C4"},
      {"&#x161;&#353;", u"\u0161\u0161"},
      {"&#x1F600;", u"\uF600"},  // low 16 bits
      {"&lt;p&gt;", u"<p>"},
      {"&;", u"&"},
      {"&x", u"&x"},
      {"x&amp", u"x\uFFFFp"},  // the last byte never belongs to the name
      {"a&\tb", u"a&\tb"},
      {"&amp\n", u"&\n"},
      {"&#65 x", u"A x"},
      {"&amp;&amp;", u"&&"},
      {"\xE4\x80", u"\u00E4\u0080"},
      {"", u""},
  };
  for (const auto& c : ToWide) EXPECT_EQ(XhtmlToWide(c.In), c.Out) << c.In;

  EXPECT_EQ(XhtmlToUtf8("Gr&ouml;&szlig;e"),
            "Gr\xC3\xB6\xC3\x9F"
            "e");
  EXPECT_EQ(XhtmlToUtf8("a&#x20AC;"), "a\xE2\x82\xAC");
  // A lone surrogate reference becomes U+FFFD's bytes, while the pair on the next line is joined
  // into one four-byte character.
  EXPECT_EQ(XhtmlToUtf8("&#xD800;"), "\xEF\xBF\xBD");
  EXPECT_EQ(XhtmlToUtf8("&#xD83D;&#xDE00;"), "\xF0\x9F\x98\x80");
}

// Characters the code page lacks are replaced by one byte, a letter or 0x7F as the cases show; the
// loop then sends every byte from 1 to 255 through UTF-8 and back.
TEST(Charsets, WindowsCodePage) {
  const struct {
    std::string Utf8, Cp1252;
  } Cases[] = {
      {"Goethe", "Goethe"},
      {"\xC3\xA4rger \xC3\x97", "\xE4rger \xD7"},                        // Latin-1 part
      {"\xC5\xA0koda \xE2\x82\xAC \xE2\x80\x9E", "\x8Akoda \x80 \x84"},  // the 0x80 row
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "L\xF3"
       "dZ"},                                  // letters outside: base letters
      {"\xCE\x94 \xE2\x98\x83", "\x7F \x7F"},  // no letter of the code page
      {"", ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(Utf8ToCp1252(c.Utf8), c.Cp1252) << c.Utf8;
  // Every byte of the code page comes back.
  for (int b = 1; b < 256; ++b) {
    const std::string One(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(One)), One) << b;
  }
  EXPECT_EQ(Cp1252ToUtf8("\x8A\xE4\x7F"), "\xC5\xA0\xC3\xA4\x7F");
}

// Valid UTF-8 is decoded; a byte that does not start a complete, shortest, non-surrogate sequence
// up to U+10FFFF is read alone as Windows-1252, so mixed Latin-1 and UTF-8 text both decode. Bytes
// such as 0x81 map to the unit of the same number.
TEST(Charsets, Utf8DecodeTolerant) {
  struct {
    std::string In;
    std::u16string Out;
  } const Cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       u"Gr\u00F6\u00DFe"},
      {"Stra\xDF"
       "e",
       u"Stra\u00DFe"},
      {"\xC3\xA4 und \xE4", u"\u00E4 und \u00E4"},
      {"x\xE4y\xC3\xA4z", u"x\u00E4y\u00E4z"},
      {"\x80\x93", u"\u20AC\u201C"},
      {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {"a\xC3", u"a\u00C3"},
      {"\xC0\xAF", u"\u00C0\u00AF"},            // overlong
      {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},  // encoded surrogate
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF0\x9F", u"\u00F0\u0178"},
      {"\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},  // above U+10FFFF
      {"\xE2\x82\xAC\xE2\x82", u"\u00E2\u201A\u00AC\u00E2\u201A"},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(Utf8DecodeTolerant(TExactBuffer(c.In).View()), c.Out) << c.In;
}

// Unlike the tolerant decoder, any cut, overlong, surrogate, out-of-range or stray byte makes the
// text invalid; control bytes are allowed.
TEST(Charsets, IsValidUtf8IsStrict) {
  const struct {
    std::string In;
    bool Valid;
  } Cases[] = {
      {"", true},
      {"abc\x01", true},
      {"Gr\xC3\xB6\xC3\x9F", true},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
      {"Stra\xDF"
       "e",
       false},                      // Latin-1
      {"a\xC3", false},             // cut
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // encoded surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // stray continuation byte
  };
  for (const auto& c : Cases) EXPECT_EQ(IsValidUtf8(TExactBuffer(c.In).View()), c.Valid) << c.In;
}

TEST(Charsets, Utf8PrefixEndsOnACharacterBoundary) {
  // "a", U+00E4 (2 bytes), U+20AC (3 bytes), U+1F600 (4 bytes), "b".
  const std::string Text =
      "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"
      "b";
  const std::size_t Ends[] = {0, 1, 3, 6, 10, 11};  // byte offsets after each whole character
  for (std::size_t Max = 0; Max <= Text.size() + 1; ++Max) {
    // The largest boundary not above Max: upper_bound finds the first one above it and one step
    // back gives it, e.g. Max 5 gives 3, leaving out the first two bytes of U+20AC. Max runs one
    // past the size to cover a limit longer than the text.
    const std::size_t Whole = *(std::upper_bound(std::begin(Ends), std::end(Ends), Max) - 1);
    EXPECT_EQ(Utf8Prefix(Text, Max), Text.substr(0, Whole)) << Max;
    EXPECT_TRUE(IsValidUtf8(Utf8Prefix(Text, Max))) << Max;
  }
  // Windows-1252 text is cut where asked, but before bytes that look like continuations.
  EXPECT_EQ(Utf8Prefix("\xE4\xF6\xFC", 2), "\xE4\xF6");
  EXPECT_EQ(Utf8Prefix("ab\x80\x80\x80\x80\x80", 4), "a");
  EXPECT_EQ(Utf8Prefix("\x80\x80\x80", 1), "");
}

TEST(Charsets, Utf8DecodeTolerantOnRandomBytes) {
  // A failure prints the seed; setting QUOR_TEST_SEED to it repeats the same strings.
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  const unsigned char Alphabet[] = {'a',  ' ',  0x80, 0x9F, 0xBF, 0xC3, 0xA4, 0xE2, 0x82,
                                    0xAC, 0xF0, 0x9F, 0x98, 0xED, 0xFF, 0x00, 0x01};
  for (int Round = 0; Round < 5000; ++Round) {
    std::string s(Rng() % 24, '\0');
    for (char& c : s) c = static_cast<char>(Alphabet[Rng() % std::size(Alphabet)]);
    const std::u16string Wide = Utf8DecodeTolerant(TExactBuffer(s).View());
    // Non-empty input must decode to something, and never to more units than it has bytes.
    ASSERT_EQ(Wide.empty(), s.empty()) << testing::PrintToString(s);
    ASSERT_LE(Wide.size(), s.size()) << testing::PrintToString(s);
    // Utf8ToPacked keeps every unit the packed form can hold, each as one character.
    std::u16string Kept;
    // Utf8ToPacked drops units 0 to 2, as the "a\0\x01\x02b" case shows, and must keep every other
    // unit in order.
    for (char16_t u : Wide)
      if (u >= 3) Kept += u;
    ASSERT_EQ(PackedToWide(Utf8ToPacked(s)), Kept) << testing::PrintToString(s);
  }
}

// The exact value is checked: the first differing fold decides, then length, then the first
// differing raw code; e.g. "MULLER" and "Muller" fold and measure alike, so the result is 'U' -
// 'u' = -32.
TEST(Charsets, ComparePackedCases) {
  struct {
    std::string a, b;
    int Result;
  } const Cases[] = {
      {"MULLER", "Muller", 'U' - 'u'},
      {"Muller", "M\xFCller", 'u' - 0xFC},
      {"M\xFCller", "muller", 'M' - 'm'},
      {"Abend", "abend", 'A' - 'a'},
      {"abend",
       "\xC4"
       "bend",
       'a' - 0xC4},
      {"Aber",
       "\xC4"
       "bend",
       'R' - 'N'},
      {"abc", "abc", 0},
      {"abc", "abcd", -1},
      {"", "", 0},
      {"", "a", -1},
      {"Stra\xDF"
       "e",
       "Strasse", 'E' - 'S'},
      {"S", Sh, 'S' - 0x160},
      {sh, "T", 'S' - 'T'},
      {Sh, sh, -1},
      {"z", EnQuad, 'Z' - '-'},
      {"-", Hangul, '-' - 0x3161},
      {"a" + NonChar, "a\t", 0 - 31},
      {"\x80", "E", 0x80 - 'E'},
      {"\xFF", "y", 0xFF - 'y'},
      {"a" + Sh + "b", "a" + sh + "a", 'B' - 'A'},  // the fold of a later character decides first
      // NUL and truncated sequences end the text.
      {std::string("a\0b", 3), "a", 0},
      {"a\x01", "a", 0},
      {"a\x02\x01", "a\x01", 0},
      {B({'a', 1, 0, 0x20}), "a", 0},
      {B({'a', 1, 0x41, 0}), "a", 0},
      {"a\x01", "ab", -1},
      {B({2, 5, 0x20}), EnQuad, 0},  // the low byte of a 2 sequence is masked
  };
  for (const auto& c : Cases) {
    const TExactBuffer a(c.a), b(c.b);
    EXPECT_EQ(ComparePacked(a.View(), b.View()), c.Result)
        << testing::PrintToString(c.a) << " " << testing::PrintToString(c.b);
    // Swapping the arguments must negate the exact value, not only its sign.
    EXPECT_EQ(ComparePacked(b.View(), a.View()), -c.Result)
        << testing::PrintToString(c.b) << " " << testing::PrintToString(c.a);
  }
}

// The collation written out plainly: folds first, then length, then code points.
int ReferenceCompare(const std::string& a, const std::string& b) {
  // Decodes to UTF-16 first, so a NUL or cut sequence ends the text as in ComparePacked; FoldTable
  // is indexed by the unit.
  const std::u16string wa = PackedToWide(a), wb = PackedToWide(b);
  for (std::size_t i = 0; i < wa.size() && i < wb.size(); ++i)
    if (FoldTable[wa[i]] != FoldTable[wb[i]]) return Sign(FoldTable[wa[i]] - FoldTable[wb[i]]);
  if (wa.size() != wb.size()) return wa.size() > wb.size() ? 1 : -1;
  // Equal folds and length: the raw units, compared lexicographically, break the tie.
  return wa < wb ? -1 : wa > wb ? 1 : 0;
}

TEST(Charsets, ComparePackedIsATotalOrder) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  const std::string Pieces[] = {"a",    "A", "b",     "B",  "\xE4", "\xC4", "\xDF",
                                "s",    "S", Sh,      sh,   EnQuad, Hangul, "-",
                                "\x80", "E", NonChar, "\t", "e",    "\xFF", "y"};
  // 250 strings of 0 to 4 pieces give 62,500 ordered pairs; repeats are likely and test the equal
  // case.
  std::vector<std::string> Set(250);
  for (std::string& s : Set) {
    const unsigned Count = Rng() % 5;
    for (unsigned i = 0; i < Count; ++i) s += Pieces[Rng() % std::size(Pieces)];
  }
  for (const std::string& a : Set) {
    for (const std::string& b : Set) {
      const int ab = ComparePacked(a, b);
      ASSERT_EQ(Sign(ab), -Sign(ComparePacked(b, a)))
          << testing::PrintToString(a) << " " << testing::PrintToString(b);
      ASSERT_EQ(Sign(ab), ReferenceCompare(a, b))
          << testing::PrintToString(a) << " " << testing::PrintToString(b);
      // The pieces hold no NUL or cut sequence, so only identical strings may compare equal.
      ASSERT_EQ(ab == 0, a == b) << testing::PrintToString(a) << " " << testing::PrintToString(b);
    }
  }
  // After sorting by ComparePacked, no earlier string may compare above a later one, which fails
  // if the order is not transitive.
  std::sort(Set.begin(), Set.end(),
            [](const std::string& a, const std::string& b) { return ComparePacked(a, b) < 0; });
  for (std::size_t i = 0; i < Set.size(); ++i)
    for (std::size_t j = i + 1; j < Set.size(); ++j)
      ASSERT_LE(ComparePacked(Set[i], Set[j]), 0)
          << testing::PrintToString(Set[i]) << " " << testing::PrintToString(Set[j]);
}

TEST(Charsets, TruncatedPackedTextEndsAtTheLastWholeCharacter) {
  const std::string Full = "a" + Sh + "b" + EnQuad + "c" + Hangul;
  const std::size_t Ends[] = {0, 1, 4, 5, 8, 9, 12};  // byte offsets after each whole character
  // Every cut, including one inside a three-byte character, must read like the text up to its last
  // whole character, e.g. length 3 ends inside Š and must match "a".
  for (std::size_t Len = 0; Len <= Full.size(); ++Len) {
    const std::size_t Whole = *(std::upper_bound(std::begin(Ends), std::end(Ends), Len) - 1);
    const std::string Expected = Full.substr(0, Whole);
    // The cut sits in an exact-size block, so a reader that looks for a cut character's missing
    // bytes reads past it and the sanitizer reports it.
    const TExactBuffer Cut(std::string_view(Full).substr(0, Len));
    SCOPED_TRACE(testing::Message() << "length " << Len);
    EXPECT_EQ(PackedToWide(Cut.View()), PackedToWide(Expected));
    EXPECT_EQ(PackedToUtf8(Cut.View()), PackedToUtf8(Expected));
    EXPECT_EQ(PackedToXhtml(Cut.View()), PackedToXhtml(Expected));
    EXPECT_EQ(PackedToFoldedLower(Cut.View()), PackedToFoldedLower(Expected));
    EXPECT_EQ(ComparePacked(Cut.View(), Expected), 0);
    EXPECT_EQ(ComparePacked(Expected, Cut.View()), 0);
    EXPECT_EQ(ComparePacked(Cut.View(), Cut.View()), 0);
  }
}

TEST(Charsets, BrokenPackedBytesAreReadSafely) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  const unsigned char Alphabet[] = {0, 1, 2, 1, 2, 3, 'a', '&', '<', ' ', 0x80, 0xFF, 0x20, 0xD8};
  for (int Round = 0; Round < 5000; ++Round) {
    // Strings of 0 to 11 bytes drawn from Alphabet, seeded as in the tests above.
    std::string s(Rng() % 12, '\0');
    for (char& c : s) c = static_cast<char>(Alphabet[Rng() % std::size(Alphabet)]);
    const TExactBuffer Buf(s);
    const std::u16string Wide = PackedToWide(Buf.View());
    // PackedToFoldedLower writes one byte per character, so its length must equal the unit count.
    ASSERT_EQ(PackedToFoldedLower(Buf.View()).size(), Wide.size()) << testing::PrintToString(s);
    // Escaping to XHTML and parsing back must give the same units, so the two agree on every
    // escape.
    ASSERT_EQ(XhtmlToWide(PackedToXhtml(Buf.View())), Wide) << testing::PrintToString(s);
    ASSERT_EQ(ComparePacked(Buf.View(), Buf.View()), 0) << testing::PrintToString(s);
    // Re-encoding what was read gives well-formed text that compares equal to the original
    // (lone surrogates excepted: UTF-8 replaces them).
    const bool Surrogates = std::any_of(Wide.begin(), Wide.end(),
                                        [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
    // A lone surrogate comes back from UTF-8 as U+FFFD, which compares differently, so such
    // strings skip this check.
    if (!Surrogates) {
      ASSERT_EQ(ComparePacked(Buf.View(), Utf8ToPacked(PackedToUtf8(Buf.View()))), 0)
          << testing::PrintToString(s);
    }
  }
}

}  // namespace
}  // namespace quor
