/*
 * Covers the free string helpers: XML escaping, unescaping and repair of markup text; replacing,
 * removing and collapsing characters; cutting by count and by delimiters; FindText against
 * std::string::find; truncation at a word; StartsWith and LastPos; number formatting; StringHash;
 * the byte character sets; and GlobalLock. Each group runs its function over a table of inputs and
 * expected outputs. Where a pair of functions should be inverse, the same table is run both ways.
 */
#include "text/ZZZStrings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>

namespace quor {
namespace {

struct TUnaryCase {
  std::string In, Out;
};

TEST(Strings, MarkupEscaping) {
  const TUnaryCase Escape[] = {
      {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;"},
      {"\"q\" > p", "&quot;q&quot; &gt; p"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
      {"\xE4\x80\xFF", "\xE4\x80\xFF"},
  };
  for (const auto& c : Escape) {
    EXPECT_EQ(XmlEscape(c.In), c.Out) << c.In;
    // Each escaped result unescapes back to its input, so the pair is checked in both directions.
    EXPECT_EQ(XmlUnescape(c.Out), c.In) << c.Out;
  }
  // XmlEscapeText escapes '<', '>' and '&' but leaves both quote marks as they are.
  const TUnaryCase EscapeText[] = {
      {"a<b & 'c'", "a&lt;b &amp; 'c'"},
      {"\"q\" > p", "\"q\" &gt; p"},
      {"&lt;", "&amp;lt;"},
  };
  for (const auto& c : EscapeText) EXPECT_EQ(XmlEscapeText(c.In), c.Out) << c.In;
  // Only the five XML names are decoded, in exact case and with a closing ';'. The decoding is a
  // single pass, so "&amp;amp;" yields "&amp;", not "&".
  const TUnaryCase Unescape[] = {
      {"&amp;amp;", "&amp;"},  {"&amp;lt;", "&lt;"},     {"&nbsp;&lt;&gt;", "&nbsp;<>"},
      {"&quot;&apos;", "\"'"}, {"&LT;&amp", "&LT;&amp"},
  };
  for (const auto& c : Unescape) EXPECT_EQ(XmlUnescape(c.In), c.Out) << c.In;
  // A '&' that does not begin a complete, known reference becomes "&amp;", and '<' and '>' are
  // escaped. Numeric references to 0, a surrogate, 0xFFFE or a value past 0x10FFFF are treated as
  // broken, while "&#9;" is kept.
  const TUnaryCase Repair[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"Tom &amp; Jerry", "Tom &amp; Jerry"},
      {"&#352;koda &#x0160; &ouml;", "&#352;koda &#x0160; &ouml;"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"&;&", "&amp;;&amp;"},
      {"R&D;x &nbsp", "R&amp;D;x &amp;nbsp"},
      {"&bogus; &Auml; &#x41; &#65;", "&amp;bogus; &Auml; &#x41; &#65;"},
      {"&#0; &#xD800; &#xFFFE; &#x110000; &#9;",
       "&amp;#0; &amp;#xD800; &amp;#xFFFE; "
       "&amp;#x110000; &#9;"},
  };
  for (const auto& c : Repair) EXPECT_EQ(RepairMarkupText(c.In), c.Out) << c.In;
}

TEST(Strings, ReplacingAndRemoving) {
  struct {
    std::string s, Old, New, Out;
  } const Replace[] = {
      {"aaa", "aa", "b", "ba"},     {"abcabc", "bc", "X", "aXaX"},
      {"aaa", "a", "aa", "aaaaaa"}, {"abc", "", "X", "abc"},
      {"", "a", "b", ""},           {"Abc", "a", "x", "Abc"},
      {"a..b", ".", "", "ab"},      {"xyz", "xyz", "", ""},
  };
  // Per the table, ReplaceAll works left to right without overlaps ("aaa", "aa" to "ba"), does not
  // rescan what it inserted (one 'a' to "aa" doubles the text), leaves the text alone for an empty
  // Old, and matches case exactly.
  for (const auto& c : Replace) EXPECT_EQ(ReplaceAll(c.s, c.Old, c.New), c.Out) << c.s;

  EXPECT_EQ(ReplaceChar("a/b/c", '/', '\\'), "a\\b\\c");
  // \xE4 counts as a word byte, so it stays while '-' and '!' become blanks.
  EXPECT_EQ(ReplaceCharSet("a1-b\xE4!", NonWordChars, ' '), "a1 b\xE4 ");
  EXPECT_EQ(RemoveCharSet("Ab 12c\xDF", DigitChars), "Ab c\xDF");
  EXPECT_EQ(RemoveCharSet("Ab 12c\xDF", LetterChars), " 12");

  struct {
    std::string s;
    char Open, Close;
    std::string Out;
  } const Delimited[] = {
      {"a<b>c<d", '<', '>', "ac"}, {"a>b", '<', '>', "a>b"},      {"a<b<c>d>e", '<', '>', "ad>e"},
      {"<x>", '<', '>', ""},       {"a[b]c", '[', ']', "ac"},     {"", '<', '>', ""},
      {"a<>b", '<', '>', "ab"},    {"x>a<b>c", '<', '>', "x>ac"},
  };
  // Per the table, each Open starts a cut up to the first Close after it, with no nesting:
  // "a<b<c>d>e" gives "ad>e". An Open without a Close removes the rest of the text, and a Close
  // before any Open stays.
  for (const auto& c : Delimited) EXPECT_EQ(RemoveDelimited(c.s, c.Open, c.Close), c.Out) << c.s;

  const TUnaryCase Collapse[] = {
      {" \t  ", " \t "}, {"a  b   c", "a b c"}, {"a b", "a b"},
      {"  ", " "},       {"a\t\tb", "a\t\tb"},  {"", ""},
  };
  // Only runs of plain blanks shrink to one blank, and tabs are left alone.
  for (const auto& c : Collapse) EXPECT_EQ(CollapseSpaces(c.In), c.Out) << c.In;

  const TUnaryCase Trimmed[] = {
      {" \t a b\r\n", "a b"}, {"ab", "ab"}, {"  ", ""}, {"\xA0x\xA0", "\xA0x\xA0"}, {"", ""},
  };
  // ASCII whitespace, including "\r\n", is trimmed from both ends, but the byte \xA0 is kept.
  for (const auto& c : Trimmed) EXPECT_EQ(Trim(c.In), c.Out) << c.In;
}

TEST(Strings, CuttingByCount) {
  struct {
    std::string s;
    std::size_t n;
    std::string Left, Right, DropL, DropR;
  } const Cases[] = {
      {"abc", 0, "", "", "abc", "abc"}, {"abc", 1, "a", "c", "bc", "ab"},
      {"abc", 3, "abc", "abc", "", ""}, {"abc", 5, "abc", "abc", "", ""},
      {"", 2, "", "", "", ""},
  };
  // A count past the length takes or drops the whole string.
  for (const auto& c : Cases) {
    EXPECT_EQ(LeftStr(c.s, c.n), c.Left) << c.s << " " << c.n;
    EXPECT_EQ(RightStr(c.s, c.n), c.Right) << c.s << " " << c.n;
    EXPECT_EQ(DropLeft(c.s, c.n), c.DropL) << c.s << " " << c.n;
    EXPECT_EQ(DropRight(c.s, c.n), c.DropR) << c.s << " " << c.n;
  }
}

TEST(Strings, CuttingByDelimiters) {
  EXPECT_EQ(TextBefore("key=value=x", "="), "key");
  // Without the delimiter, the whole string is returned.
  EXPECT_EQ(TextBefore("novalue", "="), "novalue");
  EXPECT_EQ(TextBefore("=x", "="), "");

  struct {
    std::string s, Open, Close, Between, Rest, Inner, All;
  } const Cases[] = {
      {"x[1]y[2]", "[", "]", "1", "xy[2]", "1", "xy"},
      {"a[b", "[", "]", "", "a[b", "", "a[b"},
      {"k=<v>", "<", ">", "v", "k=", "v", "k="},
      {"k=<v", "<", ">", "", "k=<v", "", "k=<v"},
      {"a]b[c", "[", "]", "", "a]b[c", "", "a]b[c"},
      {"<!--x-->y<!---->z", "<!--", "-->", "x", "y<!---->z", "x", "yz"},
      {"[[a]]", "[", "]", "[a", "]", "[a", "]"},
      {"ab", "", "b", "a", "", "a", ""},
      {"no block", "{", "}", "", "no block", "", "no block"},
  };
  // Per the table, the block runs from the first Open to the first Close after it: "[[a]]" gives
  // "[a" inside and "]" as the rest. An empty Open starts the block at 0.
  for (const auto& c : Cases) {
    EXPECT_EQ(TextBetween(c.s, c.Open, c.Close), c.Between) << c.s;
    std::string Rest = "old", Inner = "old";
    // CutBetween reports true exactly when a block was cut. Otherwise it sets Rest to the input
    // and clears Inner, replacing the "old" values.
    EXPECT_EQ(CutBetween(c.s, c.Open, c.Close, Rest, Inner), c.Rest != c.s) << c.s;
    EXPECT_EQ(Rest, c.Rest) << c.s;
    EXPECT_EQ(Inner, c.Inner) << c.s;
    EXPECT_EQ(CutAllBetween(c.s, c.Open, c.Close), c.All) << c.s;
  }
  // Empty delimiters leave the text unchanged.
  EXPECT_EQ(CutAllBetween("abc", "", ""), "abc");
}

TEST(Strings, CutBetweenMayReadFromItsOwnOutput) {
  std::string Rest = "a(b)c(d)e", Inner;
  // Rest is both the input and the output here, so the result must be built before Rest is
  // overwritten.
  EXPECT_TRUE(CutBetween(Rest, "(", ")", Rest, Inner));
  EXPECT_EQ(Rest, "ac(d)e");
  EXPECT_EQ(Inner, "b");
  EXPECT_TRUE(CutBetween(Inner + "<x>", "<", ">", Rest, Inner));
  EXPECT_EQ(Rest, "b");
  EXPECT_EQ(Inner, "x");
  // The input is Rest itself, so Rest keeps its value while Inner is cleared.
  EXPECT_FALSE(CutBetween(Rest, "{", "}", Rest, Inner));  // nothing to cut: Rest stays
  EXPECT_EQ(Rest, "b");
  EXPECT_EQ(Inner, "");
}

// FindText answers as find does, for every start position, at the ends and beyond.
TEST(Strings, FindTextAgreesWithFind) {
  std::string markup;
  for (int i = 0; i < 50; ++i) markup += "<p>Absatz <b>" + std::to_string(i) + "</b></p>";
  markup += "<categories all=\"Lyrik\"/><";
  const std::string texts[] = {"", "a", "aaa", "abab", markup};
  // The 600-byte needle is longer than any of the texts, so it must never be found.
  const std::string needles[] = {"",      "a",
                                 "aa",    "ab",
                                 "ba",    "<",
                                 "</",    "<categories all=\"",
                                 "\"/>",  "<p>Absatz <b>49",
                                 "fehlt", std::string(600, 'a')};
  for (const std::string& s : texts) {
    for (const std::string& n : needles) {
      // Starting positions run one past the end, where find gives npos. ASSERT stops at the first
      // mismatch instead of flooding the output.
      for (std::size_t from = 0; from <= s.size() + 1; ++from)
        ASSERT_EQ(FindText(s, n, from), s.find(n, from))
            << s.substr(0, 20) << " / " << n << " @" << from;
    }
  }
}

TEST(Strings, TruncateAtWord) {
  struct {
    std::string s;
    std::size_t Max;
    std::string Out;
  } const Cases[] = {
      {"Die Geschichte der Stadt", 10, "Die ..."},
      {"Donaudampfschiff", 5, "Donau ..."},
      {"exactly10!", 10, "exactly10!"},
      {"short", 30, "short"},
      {"ab cdefgh", 3, "ab ..."},    // blank at position Max: cut before it
      {"a bcdefgh", 4, "a ..."},     // blank at position 2
      {" abcdefgh", 4, " abc ..."},  // a blank at position 1 does not count
      {"abc defgh", 9, "abc defgh"},
      {"abc defghi", 9, "abc ..."},
      {"ab", 0, " ..."},
  };
  // A string longer than Max is cut at its last blank at 1-based position 2 to Max and gets "
  // ...". With no such blank it keeps its first Max bytes: "Donaudampfschiff" and 5 give "Donau
  // ...". A string of exactly Max bytes is unchanged.
  for (const auto& c : Cases) EXPECT_EQ(TruncateAtWord(c.s, c.Max), c.Out) << c.s << " " << c.Max;
}

TEST(Strings, TestsAndPositions) {
  EXPECT_TRUE(StartsWith("Abc", ""));
  EXPECT_TRUE(StartsWith("Abc", "Ab"));
  EXPECT_TRUE(StartsWith("Abc", "Abc"));
  EXPECT_FALSE(StartsWith("Abc", "Abcd"));
  EXPECT_FALSE(StartsWith("Abc", "a"));
  EXPECT_FALSE(StartsWith("", "a"));

  struct {
    std::string Sub, s;
    int Pos;
  } const Cases[] = {
      {"/", "a/b/c", 4}, {"", "abc", 0},   {"a", "", 0},      {"abcd", "abc", 0}, {"x", "abc", 0},
      {"ab", "abab", 3}, {"aa", "aaa", 2}, {"abc", "abc", 1}, {"c", "abc", 3},
  };
  // LastPos gives the 1-based start of the last occurrence, or 0 when there is none or Sub is
  // empty. Overlaps count: "aa" in "aaa" is at 2.
  for (const auto& c : Cases) EXPECT_EQ(LastPos(c.Sub, c.s), c.Pos) << c.Sub << " in " << c.s;
}

TEST(Strings, Numbers) {
  struct {
    std::int64_t n;
    std::string Formatted32, Formatted64;
  } const Thousands[] = {
      {0, "0", "0"},
      {999, "999", "999"},
      {1000, "1.000", "1.000"},
      {999999, "999.999", "999.999"},
      {1234567, "1.234.567", "1.234.567"},
      {123456789, "123.456.789", "123.456.789"},
      {1234567890, "1234.567.890", "1.234.567.890"},
      {std::numeric_limits<std::int32_t>::max(), "2147.483.647", "2.147.483.647"},
  };
  for (const auto& c : Thousands) {
    // The 32-bit form inserts at most two dots, so 1234567890 becomes "1234.567.890". The 64-bit
    // form inserts at most three, as the 14-digit case below shows.
    EXPECT_EQ(FormatThousands(static_cast<std::int32_t>(c.n)), c.Formatted32) << c.n;
    EXPECT_EQ(FormatThousands64(c.n), c.Formatted64) << c.n;
  }
  EXPECT_EQ(FormatThousands64(12345678901234), "12345.678.901.234");

  EXPECT_EQ(ZeroPad(7, 3), "007");
  // ZeroPad pads to the given width but never shortens a longer number.
  EXPECT_EQ(ZeroPad(1234, 3), "1234");
  EXPECT_EQ(ZeroPad(0, 0), "0");
  EXPECT_EQ(ZeroPad(42, 2), "42");

  EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
  EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
}

TEST(Strings, StringHashTakesBytesFromLastToFirst) {
  EXPECT_EQ(StringHash(""), 0u);
  EXPECT_EQ(StringHash("a"), 97u);
  // "ab": 'b', then 'a' -> 98 * 31 + 97.
  EXPECT_EQ(StringHash("ab"), 98u * 31u + 97u);
  EXPECT_NE(StringHash("ab"), StringHash("ba"));
  // Bytes count as unsigned, and the arithmetic wraps modulo 2^32.
  EXPECT_EQ(StringHash("\xFF"), 255u);
  std::uint32_t Want = 0;
  const std::string Long(40, '\xE4');
  // All 40 bytes are equal, so this loop matches the hash whichever way the bytes are walked.
  for (int i = 0; i < 40; ++i) Want = Want * 31u + 0xE4u;
  EXPECT_EQ(StringHash(Long), Want);
}

TEST(Strings, CharacterClasses) {
  const std::string Words = "09AZaz\x8A\x8C\x9A\x9C\x9F\xC0\xD6\xD8\xF6\xF8\xFF";
  const std::string NonWords =
      std::string(1, '\0') + " -_/\x83\x8E\x9E\xAA\xB5\xBA\xD7\xF7\x80\xBF@[`{";
  for (char c : Words) {
    EXPECT_TRUE(WordChars.Contains(c)) << int(static_cast<unsigned char>(c));
    EXPECT_FALSE(NonWordChars.Contains(c)) << int(static_cast<unsigned char>(c));
  }
  for (char c : NonWords) {
    EXPECT_FALSE(WordChars.Contains(c)) << int(static_cast<unsigned char>(c));
    EXPECT_TRUE(NonWordChars.Contains(c)) << int(static_cast<unsigned char>(c));
  }
  int WordCount = 0;
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    const bool Digit = c >= '0' && c <= '9';
    WordCount += WordChars.Contains(b);
    EXPECT_EQ(DigitChars.Contains(b), Digit) << c;
    // The letters are exactly the word bytes without the digits.
    EXPECT_EQ(LetterChars.Contains(b), WordChars.Contains(b) && !Digit) << c;
    // Each byte is in exactly one of WordChars and NonWordChars.
    EXPECT_NE(NonWordChars.Contains(b), WordChars.Contains(b)) << c;
    // NonWordCharsNoNul is NonWordChars without the zero byte.
    EXPECT_EQ(NonWordCharsNoNul.Contains(b), c != 0 && NonWordChars.Contains(b)) << c;
  }
  // 10 digits, 52 ASCII letters, 5 from Windows-1252, 23 + 31 + 8 Latin-1 letters.
  EXPECT_EQ(WordCount, 129);
  static_assert(WordChars.Contains(static_cast<unsigned char>('x')), "usable at compile time");
}

TEST(Strings, GlobalLockIsOneMutex) {
  std::mutex& Lock = GlobalLock();
  EXPECT_EQ(&Lock, &GlobalLock());
  std::lock_guard Guard(Lock);
  bool OtherThreadGotIt = true;
  std::thread([&] {
    // The lock is held by this test, so try_lock from another thread must fail. It is released
    // right away in case it did succeed.
    OtherThreadGotIt = GlobalLock().try_lock();
    if (OtherThreadGotIt) GlobalLock().unlock();
  }).join();
  EXPECT_FALSE(OtherThreadGotIt);
}

}  // namespace
}  // namespace quor
