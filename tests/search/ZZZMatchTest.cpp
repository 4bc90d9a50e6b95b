#include "search/ZZZMatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Seed.h"
#include "text/ZZZCharsets.h"

namespace quor {
namespace {

// A copy of s in a heap block of exactly its size, so that a read past the end of a word is
// caught by the address sanitizer.
class TExactBuffer {
 public:
  explicit TExactBuffer(std::string_view s) : Size(s.size()), Data(new char[s.size() + 1]) {
    if (Size != 0) std::memcpy(Data.get(), s.data(), Size);
  }
  std::string_view View() const { return {Data.get(), Size}; }

 private:
  std::size_t Size;
  std::unique_ptr<char[]> Data;
};

bool Matches(std::string_view Pattern, std::string_view Word) {
  TMatchExpression e;
  EXPECT_TRUE(e.Compile(Pattern)) << Pattern;
  const TExactBuffer Buf(Word);
  return e.Matches(Buf.View());
}

// ---------------------------------------------------------------------------------------------
// Compiling

struct TCompileCase {
  const char* Pattern;
  bool Accepted;
};

TEST(MatchCompile, AcceptsAndRejects) {
  const TCompileCase Cases[] = {
      {"haus", true},
      {"h?us", true},
      {"*", true},
      {"**", true},
      {"[abc]", true},
      {"[a-z]", true},
      {"[z-a]", true},  // empty range
      {"[]", true},     // empty set
      {"[!]", true},    // every literal
      {"[!aeiou]", true},
      {"[^a^#]", true},
      {"^a", true},
      {"^#", true},
      {"^]", true},  // the class of any other character is the character itself
      {"a%", true},
      {"a@", true},
      {"a%%", true},
      {"a{1;2}", true},
      {"a{1,2}", true},
      {"a{;2}", true},
      {"a{3}", true},
      {"a{}", true},
      {"a{0;0}", true},
      {"a{255;255}", true},
      {"a{1;2;9}", true},  // text after the second
                           // separator is ignored
      {"*%", true},
      {"[a]{2}", true},
      {"\xE4\xDF", true},  // Latin-1 letters are literals
      {"", false},
      {"%abc", false},
      {"@a", false},
      {"{2}a", false},
      {"[a-", false},
      {"[a", false},
      {"a]", false},
      {"a}", false},
      {"^", false},
      {"ab^", false},
      {"[^]", false},  // the "]" closes the set, so "^"
                       // has no character
      {"[a-b-]", false},
      {"[a!b]", false},
      {"[\xD7]", false},  // multiplication sign: no
                          // letter
      {"a{", false},
      {"a{1;2", false},
      {"a{x}", false},
      {"a{1;y}", false},
      {"a{-1}", false},
      {"a{3;2}", false},
      {"a{256}", false},
      {"a{0;256}", false},
      {"a-b", false},  // "-" is no literal by default
      {"a b", false},
      {"!a", false},
      {"a.b", false},
  };
  for (const auto& c : Cases) {
    TMatchExpression e;
    EXPECT_EQ(e.Compile(c.Pattern), c.Accepted) << c.Pattern;
    if (!c.Accepted) {
      EXPECT_EQ(e.Count, 0) << c.Pattern;
    } else {
      EXPECT_GT(e.Count, 0) << c.Pattern;
    }
  }
}

TEST(MatchCompile, BuildsElements) {
  TMatchExpression e;
  ASSERT_TRUE(e.Compile("haus%"));
  ASSERT_EQ(e.Count, 4);
  EXPECT_EQ(e.Elements[0].Chars, TCharSet().Add('h'));
  EXPECT_EQ(e.Elements[2].MinCount, 1);
  EXPECT_EQ(e.Elements[2].MaxCount, 1);
  EXPECT_EQ(e.Elements[3].Chars, TCharSet().Add('s'));
  EXPECT_EQ(e.Elements[3].MinCount, 0);
  EXPECT_EQ(e.Elements[3].MaxCount, 1);

  struct TCountCase {
    const char* Pattern;
    int Min, Max;
  };
  const TCountCase Counts[] = {{"a{1;2}", 1, 2},   {"a{;2}", 0, 2},  {"a{3}", 3, 255},
                               {"a{}", 0, 255},    {"a{2,4}", 2, 4}, {"a@", 1, 255},
                               {"a%@", 1, 255},    {"a@%", 0, 1},    {"a{1;2;9}", 1, 2},
                               {"a{007}", 7, 255}, {"a{4;}", 4, 255}};
  for (const auto& c : Counts) {
    ASSERT_TRUE(e.Compile(c.Pattern)) << c.Pattern;
    ASSERT_EQ(e.Count, 1) << c.Pattern;
    EXPECT_EQ(e.Elements[0].MinCount, c.Min) << c.Pattern;
    EXPECT_EQ(e.Elements[0].MaxCount, c.Max) << c.Pattern;
  }

  ASSERT_TRUE(e.Compile("?*[!aeiou]^a"));
  ASSERT_EQ(e.Count, 4);
  EXPECT_EQ(e.Elements[0].Chars, WordChars);
  EXPECT_TRUE(e.Elements[1].Star);
  EXPECT_EQ(e.Elements[2].Chars,
            WordChars.Without(TCharSet().Add('a').Add('e').Add('i').Add('o').Add('u')));
  TCharSet A = TCharSet().Add('A').Add('a').AddRange(192, 198).AddRange(224, 230);
  EXPECT_EQ(e.Elements[3].Chars, A);

  // A failed compile leaves nothing of the previous pattern behind.
  ASSERT_TRUE(e.Compile("abc"));
  EXPECT_FALSE(e.Compile("abc{"));
  EXPECT_EQ(e.Count, 0);
  EXPECT_FALSE(e.Matches("abc"));
}

TEST(MatchCompile, ClassTable) {
  struct TClassCase {
    unsigned char C;
    std::vector<unsigned> Members;
  };
  auto Range = [](unsigned a, unsigned b, std::vector<unsigned> v) {
    for (unsigned x = a; x <= b; ++x) v.push_back(x);
    return v;
  };
  const std::vector<TClassCase> Cases = {
      {'a', Range(224, 230, Range(192, 198, {'A', 'a'}))},
      {'C', {'C', 'c', 199, 231}},
      {'e', Range(232, 235, Range(200, 203, {'E', 'e'}))},
      {'I', Range(236, 239, Range(204, 207, {'I', 'i'}))},
      {'n', {'N', 'n', 209, 241}},
      {'o', Range(242, 246, Range(210, 214, {'O', 'o', 140, 156, 216, 248}))},
      {'s', {'S', 's', 138, 154, 199, 223, 231}},
      {223, {'S', 's', 138, 154, 199, 223, 231}},
      {'U', Range(249, 252, Range(217, 220, {'U', 'u'}))},
      {'y', {'Y', 'y', 159, 221, 255}},
      {'b', {'b'}},
      {'-', {'-'}},
  };
  for (const auto& c : Cases) {
    TCharSet Expected;
    for (unsigned m : c.Members) Expected.Add(static_cast<unsigned char>(m));
    TMatchExpression e;
    ASSERT_TRUE(e.Compile(std::string("^") + static_cast<char>(c.C))) << int(c.C);
    EXPECT_EQ(e.Elements[0].Chars, Expected) << int(c.C);
    ASSERT_TRUE(e.Compile(std::string("[^") + static_cast<char>(c.C) + "]")) << int(c.C);
    EXPECT_EQ(e.Elements[0].Chars, Expected) << int(c.C);
  }
  TMatchExpression e;
  ASSERT_TRUE(e.Compile("^#"));
  EXPECT_EQ(e.Elements[0].Chars, DigitChars);
  ASSERT_TRUE(e.Compile("^$"));
  EXPECT_EQ(e.Elements[0].Chars, LetterChars);
}

// ---------------------------------------------------------------------------------------------
// Matching whole words

struct TMatchCase {
  const char* Pattern;
  const char* Word;
  bool Match;
};

TEST(MatchWords, Table) {
  const TMatchCase Cases[] = {
      {"haus", "haus", true},
      {"haus", "Haus", false},
      {"haus", "hau", false},
      {"haus", "hausx", false},
      {"haus%", "hau", true},
      {"haus%", "haus", true},
      {"haus%", "hause", false},
      {"haus%", "ha", false},
      {"x{3}", "xxx", true},
      {"x{3}", "xxxxx", true},
      {"x{3}", "xx", false},
      {"a{2;3}", "a", false},
      {"a{2;3}", "aa", true},
      {"a{2;3}", "aaa", true},
      {"a{2;3}", "aaaa", false},
      {"a{;2}b", "b", true},
      {"a{;2}b", "aab", true},
      {"a{;2}b", "aaab", false},
      {"a{0;0}b", "b", true},
      {"a{0;0}b", "ab", false},
      {"a@", "aaaa", true},
      {"a@b", "ab", true},
      {"a@b", "aaab", true},
      {"a@b", "b", false},
      {"[!aeiou]", "b", true},
      {"[!aeiou]", "B", true},
      {"[!aeiou]", "\xE4", true},
      {"[!aeiou]", "e", false},
      {"[!aeiou]", "bc", false},
      {"[!aeiou]", "-", false},  // not a literal
      {"^ahn", "ahn", true},
      {"^ahn", "\xE4hn", true},
      {"^ahn", "Ahn", true},
      {"^ahn", "ohn", false},
      {"^s", "\xDF", true},
      {"^s", "\x8A", true},
      {"^s", "\xE7", true},
      {"^#^#", "42", true},
      {"^#", "x", false},
      {"^$@",
       "Stra\xDF"
       "e",
       true},
      {"^$@", "b4", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[c-a]", "c", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[^a]x", "\xC4x", true},
      {"[!^a]", "\xE4", false},
      {"[!^a]", "b", true},
      {"[]", "a", false},
      {"[]%a", "a", true},
      {"?", "-", false},
      {"???", "a1\xFC", true},
      {"*", "a", true},
      {"*", "anything", true},
      {"*", "", false},
      {"**", "ab", true},
      {"a*", "a", true},
      {"a*", "abc", true},
      {"a*", "ba", false},
      {"*a", "a", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      {"ha*s", "haus", true},
      {"ha*s", "has", true},
      {"ha*s", "hat", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "acb", false},
      // No backtracking into counts: what an optional or repeated element took stays taken.
      {"a%a", "a", false},
      {"a%a", "aa", true},
      {"a@a", "aaa", false},
      {"a{1;3}ab", "aaab", false},
      {"[ab]%b", "b", false},
      // A star tries the rest of the pattern only at positions that still have a character:
      // "b%" would need to match the empty end of "ax" and is never tried there.
      {"a*b%", "ax", false},
      {"a*b%", "a", true},
      {"a*b%", "axb", true},
      {"a*?%", "ab", true},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(Matches(c.Pattern, c.Word), c.Match) << c.Pattern << " / " << c.Word;
  // The word ends at a NUL.
  EXPECT_TRUE(Matches("ab", std::string_view("ab\0cd", 5)));
  EXPECT_FALSE(Matches("ab*", std::string_view("\0ab", 3)));
}

TEST(MatchWords, LiteralsDecideWhatStandsForItself) {
  TMatchExpression e;
  e.Literals = TCharSet(WordChars).Add('-');
  ASSERT_TRUE(e.Compile("a-b"));
  EXPECT_TRUE(e.Matches("a-b"));
  ASSERT_TRUE(e.Compile("?"));
  EXPECT_TRUE(e.Matches("-"));
  ASSERT_TRUE(e.Compile("[x-]"));  // no second end: "x" and "-" alone
  EXPECT_TRUE(e.Matches("-"));
  EXPECT_FALSE(e.Matches("y"));
  ASSERT_TRUE(e.Compile("[!-]@"));
  EXPECT_TRUE(e.Matches("ab"));
  EXPECT_FALSE(e.Matches("a-b"));

  e.Literals = TCharSet().AddRange('a', 'c');
  EXPECT_FALSE(e.Compile("d"));
  ASSERT_TRUE(e.Compile("??"));
  EXPECT_TRUE(e.Matches("ca"));
  EXPECT_FALSE(e.Matches("cd"));
}

// Patterns with many stars over a word that almost matches: every (star, position) pair is
// tried once, so this finishes, and the answers stay those of the plain walk.
TEST(MatchWords, ManyStars) {
  std::string Pattern;
  for (int k = 0; k < 30; ++k) Pattern += "*a";
  EXPECT_FALSE(Matches(Pattern + "*b", std::string(80, 'a')));
  EXPECT_TRUE(Matches(Pattern + "*b", std::string(80, 'a') + "b"));
  EXPECT_TRUE(Matches(Pattern, std::string(300, 'a')));  // longer than the remembered stretch
  EXPECT_FALSE(Matches(Pattern + "b", std::string(29, 'a') + "b"));
  // Beyond the stretch remembered on the stack the failures are remembered as well: without that
  // these words would take longer than the age of the universe.
  const std::string Six = "*a*a*a*a*a*b";
  EXPECT_FALSE(Matches(Six, std::string(1500, 'a')));
  EXPECT_TRUE(Matches(Six, std::string(1500, 'a') + "b"));
  EXPECT_FALSE(Matches("******" + std::string(6, '\xFF'), std::string(700, 'x') + "\xFF"));
}

// ---------------------------------------------------------------------------------------------
// The element table's limit

TEST(MatchLimit, AtMostMaxElements) {
  TMatchExpression e;
  const std::string Full(TMatchExpression::MaxElements, 'a');
  ASSERT_TRUE(e.Compile(Full));
  EXPECT_EQ(e.Count, TMatchExpression::MaxElements);
  EXPECT_TRUE(e.Matches(Full));
  EXPECT_FALSE(e.Matches(Full + "a"));

  // Operators change the last element instead of opening one, so they fit after the 128th.
  std::string Decorated;
  for (int k = 1; k < TMatchExpression::MaxElements; ++k) Decorated += "a%";
  Decorated += "b";
  ASSERT_TRUE(e.Compile(Decorated + "{1;2}"));
  EXPECT_EQ(e.Count, TMatchExpression::MaxElements);
  EXPECT_EQ(e.Elements[TMatchExpression::MaxElements - 1].MaxCount, 2);
  EXPECT_TRUE(e.Matches("aabb"));
  EXPECT_FALSE(e.Matches("abbb"));

  std::string Stars;
  for (int k = 0; k < TMatchExpression::MaxElements; ++k) Stars += '*';
  ASSERT_TRUE(e.Compile(Stars));
  EXPECT_TRUE(e.Matches("xyz"));

  for (const std::string& Over : {Full + "a", Full + "?", Full + "*", Full + "[ab]", Full + "^a",
                                  Decorated + "a", Stars + "*"}) {
    EXPECT_FALSE(e.Compile(Over)) << Over.size();
    EXPECT_EQ(e.Count, 0);
  }
  ASSERT_TRUE(e.Compile(Full + "%"));
}

TEST(MatchLimit, TolerantRewriteMustFit) {
  TMatchExpression e;
  // "b" rewrites to itself: one element per character.
  const std::string Fits(TMatchExpression::MaxElements, 'b');
  EXPECT_EQ(e.ToTolerant(Fits), Fits);
  EXPECT_EQ(e.Count, 0);
  EXPECT_EQ(e.ToTolerant(Fits + "b"), "");
  EXPECT_EQ(e.Count, 0);
  // A final "a" takes two elements (a, h%).
  EXPECT_EQ(e.ToTolerant(std::string(126, 'x') + "a"), std::string(126, 'x') + "ah%");
  EXPECT_EQ(e.ToTolerant(std::string(127, 'x') + "a"), "");
  EXPECT_EQ(e.ToTolerant(std::string(126, 'x') + "a%"), std::string(126, 'x') + "ah%");
  EXPECT_EQ(e.ToTolerant(std::string(126, 'x') + "?a"), "");
  // A word of 61 letters rewrites to 81 elements; twice as long, it is beyond the table.
  const std::string Long = "donaudampfschifffahrtsgesellschaftskapitaensmuetzenabzeichen";
  EXPECT_FALSE(e.ToTolerant(Long).empty());
  EXPECT_EQ(e.ToTolerant(Long + Long), "");
}

// ---------------------------------------------------------------------------------------------
// Spelling-tolerant rewriting

struct TTolerantCase {
  const char* Word;
  const char* Pattern;
};

TEST(MatchTolerant, RuleTable) {
  // One row per rule; "b", "r" and "x" are not in the table and stand for themselves.
  const TTolerantCase Cases[] = {
      {"ay", "[ae][yi]"},
      {"ai", "[ae][yi]"},
      {"ae", "ae%"},
      {"aa", "a[ah]%"},
      {"ab", "ah%b"},
      {"a", "ah%"},
      {"ci", "[czk]%^i"},
      {"ce", "[czk]%^e"},
      {"cy", "[czk]%^y"},
      {"ckl", "[ck]{1;2}e%l"},
      {"ccl", "[ck]{1;2}e%l"},
      {"ck", "[ck]{1;2}"},
      {"cc", "[ck]{1;2}"},
      {"ch", "[ck]{1;2}h%"},
      {"cb", "[ck]{1;2}b"},
      {"c", "[ck]{1;2}"},
      {"ei", "[ae][yiu]h%"},
      {"ey", "[ae][yiu]h%"},
      {"elf", "ei%lf"},
      {"ee", "[e\xE4]{1;2}h%"},
      {"el", "[e\xE4]h%l{1;2}"},
      {"e", "[e\xE4]h%"},
      {"fa", "[fp]f%h%ah%"},
      {"fl", "[fp]f%h%l{1;2}"},
      {"fy", "[fp]f%h%[ijyu]"},
      {"ff", "f{1;2}"},
      {"fr", "f{1;2}r"},
      {"f", "f{1;2}"},
      {"hn", "h%e%n"},
      {"hen", "h%e%n"},
      {"he", "h%[e\xE4]h%"},
      {"hb", "h%b"},
      {"ie", "[i\xFCy][eh]%"},
      {"ig", "[i\xFCy][cgeh]%"},
      {"ib", "[i\xFCy][eh]%b"},
      {"j", "[ij]"},
      {"kk", "[ck]{1;2}"},
      {"kc", "k[ck]{1;2}"},
      {"kb", "[ck]{1;2}h%b"},
      {"ll", "l{1;2}"},
      {"lb", "l{1;2}b"},
      {"mm", "m{1;2}"},
      {"mb", "m{1;2}b"},
      {"nn", "n{1;2}"},
      {"nb", "n{1;2}b"},
      {"oe", "oe%h%"},
      {"oo", "o{1;2}h%"},
      {"ou", "o%uh%"},
      {"ob", "oh%b"},
      {"ph", "[pf]h%"},
      {"pp", "p{1;2}"},
      {"pb", "pb"},
      {"ss", "s{1;2}"},
      {"sc", "s[ck]%"},
      {"sz", "s[zc]h%"},
      {"sb", "s{1;2}b"},
      {"th", "th%"},
      {"tie", "[tz]^i[eh]%"},
      {"ti", "[tz]^i"},
      {"tt", "t{1;2}h%"},
      {"tz", "t%z"},
      {"tb", "th%b"},
      {"ue", "ue%h%"},
      {"ub", "[uv]h%b"},
      {"y", "[ijyu]"},
      {"z", "t%[zc]"},
      {"brx9", "brx9"},
      {"\xE4", "\xE4"},
      // Worked words.
      {"meier", "m{1;2}[ae][yiu]h%[e\xE4]h%r"},
      {"philipp", "[pf]h%[i\xFCy][eh]%l{1;2}[i\xFCy][eh]%p{1;2}"},
  };
  TMatchExpression e;
  for (const auto& c : Cases) {
    EXPECT_EQ(e.ToTolerant(c.Word), c.Pattern) << c.Word;
    EXPECT_EQ(e.Count, 0);
    EXPECT_TRUE(e.Compile(c.Pattern)) << c.Pattern;
    EXPECT_TRUE(e.Matches(c.Word)) << c.Word;  // a word always matches its own tolerant form
  }
}

TEST(MatchTolerant, PatternWords) {
  const TTolerantCase Cases[] = {
      {"a?b", "ah%?b"},
      {"a*", "ah%*"},
      {"*b", "*b"},
      {"[abc]x", "[abc]x"},
      {"x[!^a]", "x[!^a]"},
      {"x[a-c]b", "x[a-c]b"},
      {"x[]", "x[]"},
      {"^ab", "^ab"},
      {"r^a", "r^a"},
      // The run before "%", "@" or "{" is cut before its last character, which is rewritten on
      // its own; the operator itself is dropped, braces are kept.
      {"haus%", "h%ah%[uv]h%s{1;2}"},
      {"ai%", "ah%[i\xFCy][eh]%"},
      {"ai@x", "ah%[i\xFCy][eh]%x"},
      {"ai{2}", "ah%[i\xFCy][eh]%{2}"},
      {"b{1;3}r", "b{1;3}r"},
      {"?%", "?"},
      {"b%%", "b"},
      {"?{2}", "?{2}"},
      // Failures: the empty word.
      {"", ""},
      {"%ab", ""},
      {"@ab", ""},
      {"{2}ab", ""},
      {"ab{x}", ""},
      {"ab{2", ""},
      {"ab{3;1}", ""},
      {"[ab", ""},
      {"x[a-", ""},
      {"x[a.b]", ""},
      {"ab^", ""},
      {"a-b", ""},
      {"ab]", ""},
      {"a b", ""},
      {"Ab", "Ab"},  // upper-case letters are literals without rules
  };
  TMatchExpression e;
  for (const auto& c : Cases) {
    EXPECT_EQ(e.ToTolerant(c.Word), c.Pattern) << c.Word;
    EXPECT_EQ(e.Count, 0);
  }
  // With "-" among the literals it is a plain character of the run.
  e.Literals.Add('-');
  EXPECT_EQ(e.ToTolerant("a-b"), "ah%-b");
}

TEST(MatchTolerant, WhatTheRewrittenWordsMatch) {
  struct TCase {
    const char* Word;
    std::vector<const char*> Yes, No;
  };
  const TCase Cases[] = {
      {"meier", {"meier", "mayer", "maier", "meyer", "mmeyher", "meuer"}, {"mayr", "meir", "mier"}},
      {"philipp", {"filip", "philipp", "phillip", "fylyp", "phielipp"}, {"philippp", "pilipo"}},
      {"schmidt", {"schmidt", "smidt", "skhmidt", "schmmidth"}, {"schmitt", "schmid", "chmidt"}},
      {"photo", {"foto", "photo", "fotho"}, {"fotto", "phooto"}},
      {"haus%", {"haus", "aus", "hauss", "havs"}, {"hau", "hhaus"}},
  };
  TMatchExpression e;
  for (const auto& c : Cases) {
    const std::string Pattern = e.ToTolerant(c.Word);
    ASSERT_FALSE(Pattern.empty()) << c.Word;
    ASSERT_TRUE(e.Compile(Pattern)) << Pattern;
    for (const char* w : c.Yes) EXPECT_TRUE(e.Matches(w)) << Pattern << " / " << w;
    for (const char* w : c.No) EXPECT_FALSE(e.Matches(w)) << Pattern << " / " << w;
  }
}

// ---------------------------------------------------------------------------------------------
// Highlighting in running text

TEST(MatchHighlight, CaseInsensitiveForm) {
  const TTolerantCase Cases[] = {
      {"haus", "[hH][aA][uU][sS]"},
      {"HaUs", "[Hh][aA][Uu][sS]"},
      {"\xE4"
       "\xC4",
       "[\xE4\xC4][\xC4\xE4]"},
      {"\xDF", "\xDF"},        // no other-case partner
      {"\xFF", "[\xFF\xDF]"},  // the last Latin-1 letter pairs with 223
      {"42", "42"},
      {"a?*%@", "[aA]?*%@"},
      {"x{2;3}", "[xX]{2;3}"},
      {"^a^#", "^a^#"},
      {"[ab]", "[aAbB]"},
      {"[ab1]", "[aAbB1]"},
      {"[!a]", "[!aA]"},
      {"[a-c]", "[a-cA-C]"},
      {"[A-C]", "[A-Ca-c]"},
      {"[!a-cx]", "[!a-cA-CxX]"},
      {"[0-9]", "[0-9]"},
      {"[A-z]", "[A-z]"},  // the partners lie inside the range already
      {"[\xE0-\xE4]", "[\xE0-\xE4\xC0-\xC4]"},
      {"[a-b]", "[a-bA-B]"},
      {"[^a]", "[^a]"},
      {"[]", "[]"},
      {"[ab", "[ab"},  // unterminated: left for the compiler to refuse
  };
  const TMatchExpressionList List;
  for (const auto& c : Cases) EXPECT_EQ(List.CaseInsensitiveForm(c.Word), c.Pattern) << c.Word;
}

// The list as the renderer sets it up: "-" is a literal, every non-word character separates.
TMatchExpressionList RendererList() {
  TMatchExpressionList List;
  List.Literals = TCharSet(WordChars).Add('-');
  List.Separators = NonWordChars;
  return List;
}

TEST(MatchHighlight, BuildSplitsAndCompiles) {
  TMatchExpressionList List = RendererList();
  ASSERT_TRUE(List.Build("  rot   blau "));
  ASSERT_EQ(List.Expressions.size(), 2u);
  EXPECT_EQ(List.Expressions[0]->Literals, List.Literals);
  EXPECT_EQ(List.Expressions[0]->Separators, List.Separators);
  EXPECT_TRUE(List.Expressions[1]->Matches("BLAU"));
  EXPECT_TRUE(List.Expressions[1]->Matches("blau"));

  ASSERT_TRUE(List.Build(""));
  EXPECT_TRUE(List.Expressions.empty());
  EXPECT_FALSE(List.MatchText("ROT"));

  EXPECT_FALSE(List.Build("rot %x blau"));
  EXPECT_FALSE(List.Build("[a"));
  ASSERT_TRUE(List.Build("a-b"));  // "-" is a literal here
  EXPECT_TRUE(List.Expressions[0]->Matches("A-B"));
  EXPECT_FALSE(List.MatchText("A-B"));  // but it separates words in the text
}

// A highlight pattern finds in folded text what the search pattern found in folded lower-case
// index words: sets keep their ranges, digits and negation.
TEST(MatchHighlight, SearchAndHighlightAgree) {
  const char* Patterns[] = {"[a-c]x",   "[!a-c]x", "[0-9]@",  "[!0-9]@", "x[a1]",   "[^a]b",
                            "[!^a]b",   "h?us",    "ha*",     "^a@",     "[!ab-]@", "[a-b-]%",
                            "[x-z]{2}", "[!x]%y",  "1[!a-z]", "*"};
  // Text words never hold "-": the renderer's words are runs of word characters.
  const char* Words[] = {"ax", "bx", "cx", "dx",   "1x",  "123", "abc", "xa", "x1",
                         "xb", "ab", "bb", "haus", "hus", "aaa", "yy",  "zz", "xy",
                         "y",  "12", "1b", "19",   "ha",  "ba",  "x9",  "9x"};
  for (const char* Pattern : Patterns) {
    TMatchExpressionList List = RendererList();
    ASSERT_TRUE(List.Build(Pattern)) << Pattern;
    TMatchExpression Search;
    Search.Literals = List.Literals;
    ASSERT_TRUE(Search.Compile(Pattern)) << Pattern;
    for (const char* Word : Words) {
      // Index words are folded to lower case, the text words of the renderer to upper case.
      std::string Upper = Word;
      for (char& ch : Upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      EXPECT_EQ(List.MatchText(Upper), Search.Matches(Word)) << Pattern << " / " << Upper;
    }
  }
}

TEST(MatchHighlight, MatchTextOverPackedText) {
  const std::string Sh = Utf8ToPacked("\xC5\xA0");  // U+0160, Š
  ASSERT_EQ(Sh, std::string("\x01\x60\x01", 3));

  struct TCase {
    const char* Query;
    std::string Text;  // UTF-8, packed before matching
    bool Default;      // with the list's initial separators {NUL, blank}
    bool Renderer;     // with every non-word character separating
    int Index;         // MatchedIndex when found with the renderer's separators
  };
  const TCase Cases[] = {
      {"skoda", "Škoda", true, true, 0},
      {"skoda", "Das Škoda-Werk", false, true, 0},
      // After a word that did not match, literals are skipped, and "-" is one for the renderer.
      {"werk", "Das Škoda-Werk", true, false, -1},
      {"koda", "Škoda", false, false, -1},  // a word never starts inside Š
      {"s?oda", "ŠKODA", true, true, 0},
      {"sko", "Škoda", false, false, -1},
      {"sko*", "Škoda", true, true, 0},
      {"l", "Ł", true, true, 0},  // U+0141: 1, 'A', 1 in packed form
      {"a", "Ł", false, false, -1},
      {"haus", "Haus—Dach", false, true, 0},  // the dash folds to "-", a separator
      {"dach", "Haus—Dach", true, false, -1},
      {"haus dach", "Das Dach", true, true, 1},
      {"dach haus", "Das Haus am Dach", true, true, 1},  // the first matching word decides
      {"muller", "Herr Müller.", false, true, 0},
      {"strase", "Straße", true, true, 0},
      {"grose", "Größe", true, true, 0},
      {"x", "", false, false, -1},
      {"x", " . ; ", false, false, -1},
  };
  for (const auto& c : Cases) {
    const std::string Packed = Utf8ToPacked(c.Text);
    const TExactBuffer Buf(Packed);
    TMatchExpressionList Default;
    ASSERT_TRUE(Default.Build(c.Query));
    EXPECT_EQ(Default.MatchText(Buf.View()), c.Default) << c.Query << " / " << c.Text;
    TMatchExpressionList Renderer = RendererList();
    ASSERT_TRUE(Renderer.Build(c.Query));
    EXPECT_EQ(Renderer.MatchText(Buf.View()), c.Renderer) << c.Query << " / " << c.Text;
    if (c.Renderer) {
      EXPECT_EQ(Renderer.MatchedIndex, c.Index) << c.Query << " / " << c.Text;
    }
  }
}

TEST(MatchHighlight, MatchTextStopsAtTheEnd) {
  TMatchExpressionList List;
  ASSERT_TRUE(List.Build("haus ab"));
  // NUL ends the text.
  EXPECT_FALSE(List.MatchText(std::string_view("xy\0haus", 7)));
  // A truncated three-byte sequence ends the text and the word before it.
  for (const std::string& Tail : {std::string("\x01"), std::string("\x01\x41"),
                                  std::string("\x02\x01"), std::string("\x01\x00\x41", 3)}) {
    const TExactBuffer Buf("Haus" + Tail);
    EXPECT_TRUE(List.MatchText(Buf.View()));
    EXPECT_EQ(List.MatchedIndex, 0);
    const TExactBuffer Lone("x " + Tail);
    EXPECT_FALSE(List.MatchText(Lone.View()));
  }
  // 1, 'B', end: a truncated sequence, so "B" is never read as a character of its own.
  const TExactBuffer Cut(
      "x A\x01"
      "B");
  EXPECT_FALSE(List.MatchText(Cut.View()));
  // MatchesAt reads one word from its start.
  TMatchExpression e;
  ASSERT_TRUE(e.Compile("SKODA"));
  const std::string Text = "Der " + Utf8ToPacked("\xC5\xA0koda") + " f\xE4hrt";
  EXPECT_TRUE(e.MatchesAt(Text, 4));
  EXPECT_FALSE(e.MatchesAt(Text, 5));
  EXPECT_FALSE(e.MatchesAt(Text, 0));
  EXPECT_FALSE(e.MatchesAt(Text, Text.size()));
  EXPECT_FALSE(e.MatchesAt(Text, Text.size() + 10));
}

// ---------------------------------------------------------------------------------------------
// The matcher against a plain reference walk on random patterns over a tiny alphabet

struct TRefElement {
  std::string Chars;  // the characters of the alphabet it matches
  int Min = 1, Max = 1;
  bool Star = false;
};

// The same greedy, count-keeping walk, written over substrings with no state of its own.
bool RefMatch(const std::vector<TRefElement>& Els, std::size_t k, const std::string& w) {
  if (k == Els.size()) return w.empty();
  const TRefElement& e = Els[k];
  if (e.Star) {
    if (w.empty()) return RefMatch(Els, k + 1, w);
    for (std::size_t j = 0; j < w.size(); ++j)
      if (RefMatch(Els, k + 1, w.substr(j))) return true;
    return k + 1 == Els.size();
  }
  int n = 0;
  while (n < e.Max && static_cast<std::size_t>(n) < w.size() &&
         e.Chars.find(w[n]) != std::string::npos)
    ++n;
  if (n < e.Min) return false;
  return RefMatch(Els, k + 1, w.substr(n));
}

TEST(MatchRandom, AgreesWithReference) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  auto Pick = [&](int n) { return static_cast<int>(Rng() % static_cast<unsigned>(n)); };
  const char Alphabet[] = "abc";

  for (int Round = 0; Round < 20000; ++Round) {
    std::string Pattern;
    std::vector<TRefElement> Els;
    const int Length = 1 + Pick(6);
    for (int k = 0; k < Length; ++k) {
      TRefElement e;
      switch (Pick(7)) {
        case 0:
          Pattern += "a", e.Chars = "a";
          break;
        case 1:
          Pattern += "b", e.Chars = "b";
          break;
        case 2:
          Pattern += "?", e.Chars = "abc";
          break;
        case 3:
          Pattern += "[ab]", e.Chars = "ab";
          break;
        case 4:
          Pattern += "[!a]", e.Chars = "bc";
          break;
        case 5:
          Pattern += "[a-b]", e.Chars = "ab";
          break;
        default:
          Pattern += "*", e.Star = true;
      }
      switch (Pick(8)) {
        case 0:
          Pattern += "%", e.Min = 0, e.Max = 1;
          break;
        case 1:
          Pattern += "@", e.Min = 1, e.Max = 255;
          break;
        case 2: {
          const int m = Pick(3), n = m + Pick(3);
          Pattern += "{" + std::to_string(m) + ";" + std::to_string(n) + "}";
          e.Min = m, e.Max = n;
          break;
        }
        case 3: {
          const int m = Pick(3);
          Pattern += "{" + std::to_string(m) + "}";
          e.Min = m, e.Max = 255;
          break;
        }
        default:
          break;
      }
      Els.push_back(e);
    }
    TMatchExpression Expr;
    ASSERT_TRUE(Expr.Compile(Pattern)) << Pattern;
    ASSERT_EQ(Expr.Count, static_cast<int>(Els.size())) << Pattern;
    // The same pattern in upper case, matched over packed text up to a blank.
    std::string UpperPattern = Pattern;
    for (char& ch : UpperPattern)
      if (ch >= 'a' && ch <= 'c') ch = static_cast<char>(ch - 32);
    TMatchExpression Upper;
    ASSERT_TRUE(Upper.Compile(UpperPattern)) << UpperPattern;

    for (int w = 0; w < 8; ++w) {
      std::string Word;
      const int WordLength = Pick(8);
      for (int i = 0; i < WordLength; ++i) Word += Alphabet[Pick(3)];
      const bool Expected = !Word.empty() && RefMatch(Els, 0, Word);
      const TExactBuffer Buf(Word);
      ASSERT_EQ(Expr.Matches(Buf.View()), Expected) << Pattern << " / " << Word;

      std::string UpperWord = Word;
      for (char& ch : UpperWord) ch = static_cast<char>(ch - 32);
      const TExactBuffer Text("x " + UpperWord + " y");
      ASSERT_EQ(Upper.MatchesAt(Text.View(), 2), Expected) << UpperPattern << " / " << UpperWord;
    }
  }
}

}  // namespace
}  // namespace quor
