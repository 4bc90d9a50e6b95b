/*
 * Exercises TBigString::ReplaceRegex, which searches the text for a pattern over raw bytes, hands
 * each match to OnReplace and splices the returned string in place of the match, returning the
 * number of matches. The text set with SetText is the input, and GetText and Length read the
 * result. The cases cover pattern syntax, leftmost-longest choice, empty matches, and invalid
 * patterns that throw ERegularExpression. They also show that replacements are not searched again
 * and that matches are deleted when there is no callback. Further cases cover how capacity grows
 * or cuts the text, that a throwing callback leaves the text as it was, nested use inside a
 * callback, and threads working side by side.
 */
#include "tests/support/Seed.h"
#include "text/ZZZRegExpr.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quor {
namespace {

// "{{", then any bytes other than '}', then "}}". The braces sit in brackets so they are literal.
// "{{a}b}}" has no match because 'b' follows the first '}', while "{{{a}}" matches whole because
// '{' is allowed inside.
const std::string Placeholder = "[{][{][^}]*[}][}]";

// The marker's name in upper case, as the page frame's tests use it.
std::string UpperName(std::string_view Match) {
  // Drops two braces at each end: "{{title}}" has size 9, so substr(2, 5) gives "title". Every
  // Placeholder match is at least 4 bytes, so the length never underflows.
  std::string r(Match.substr(2, Match.size() - 4));
  for (char& c : r) {
    // Only ASCII letters are raised, so a byte such as \xFC passes through unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

TEST(RegExpr, PlaceholderMarkers) {
  const struct {
    std::string In, Out;
    int Count;
    std::vector<std::string> Matches;
  } Cases[] = {
      {"no markers here", "no markers here", 0, {}},
      {"", "", 0, {}},
      {"a{{x}}b{{y}}c", "aXbYc", 2, {"{{x}}", "{{y}}"}},
      {"{{a}b}}", "{{a}b}}", 0, {}},
      {"{{a}}{{b}}", "AB", 2, {"{{a}}", "{{b}}"}},
      {"{{}}", "", 1, {"{{}}"}},
      {"{{{a}}", "{A", 1, {"{{{a}}"}},
      {"{x}} {{y} }}", "{x}} {{y} }}", 0, {}},
      {"{{a\r\nb}}!", "A\r\nB!", 1, {"{{a\r\nb}}"}},
      {"\xE4{{\xFC}}\xFF", "\xE4\xFC\xFF", 1, {"{{\xFC}}"}},
      {std::string("a\0{{x}}\0b", 9), std::string("a\0X\0b", 5), 1, {"{{x}}"}},
      {"{{title}} - {{title}}", "TITLE - TITLE", 2, {"{{title}}", "{{title}}"}},
  };
  for (const auto& c : Cases) {
    TBigString s;
    std::vector<std::string> Seen;
    s.OnReplace = [&](std::string_view m) {
      Seen.emplace_back(m);
      return UpperName(m);
    };
    // Leaves room beyond the input so the replacements are not limited by capacity.
    s.SetCapacity(c.In.size() * 2 + 100);
    s.SetText(c.In);
    EXPECT_EQ(s.ReplaceRegex(Placeholder), c.Count) << c.In;
    EXPECT_EQ(s.GetText(), c.Out) << c.In;
    EXPECT_EQ(s.Length(), c.Out.size()) << c.In;
    // The callback sees each match once, in text order, repeated markers included.
    EXPECT_EQ(Seen, c.Matches) << c.In;
  }
}

TEST(RegExpr, PatternSyntax) {
  const struct {
    std::string Pattern, In, Out;
    int Count;
  } Cases[] = {
      {"cat|dog", "a cat and a dog", "a [cat] and a [dog]", 2},
      {"cat\ndog", "a cat and a dog", "a [cat] and a [dog]", 2},  // a line break alternates
      {"[\n]", "a|b\nc", "a|b[\n]c", 1},                          // but not inside brackets
      {"(ab)+", "xababy", "x[abab]y", 1},
      {"\\x41", "BAB", "B[A]B", 1},
      {"\\(", "f(x)", "f[(]x)", 1},
      {"a|ab", "abc", "[ab]c", 1},  // the longest of the leftmost matches
      {"[\xC0-\xDE]+", "M\xDCLLER m\xFCller", "M[\xDC]LLER m\xFCller", 1},  // bytes, not UTF-8
      {".", "\xC3\xA4", "[\xC3][\xA4]", 2},
  };
  for (const auto& c : Cases) {
    TBigString s;
    // Brackets around each replacement make the boundaries of every match visible in the output.
    s.OnReplace = [](std::string_view m) { return "[" + std::string(m) + "]"; };
    s.SetText(c.In);
    EXPECT_EQ(s.ReplaceRegex(c.Pattern), c.Count) << c.Pattern;
    EXPECT_EQ(s.GetText(), c.Out) << c.Pattern;
  }
}

TEST(RegExpr, InvalidPatternThrowsAndKeepsTheText) {
  // Each of the five patterns is malformed, and the text must still be unchanged after the throw.
  for (const std::string Pattern : {"(", "[a", "a)", "x{2,1}", "\\"}) {
    TBigString s;
    s.SetText("a{{x}}b");
    EXPECT_THROW(s.ReplaceRegex(Pattern), ERegularExpression) << Pattern;
    EXPECT_EQ(s.GetText(), "a{{x}}b");
  }
  try {
    TBigString s;
    s.ReplaceRegex("(");
    FAIL() << "no exception";
  } catch (const ERegularExpression& e) {
    // The exception message quotes the offending pattern.
    EXPECT_NE(std::string(e.what()).find("\"(\""), std::string::npos) << e.what();
  }
}

// Per the cases, an empty match is counted before each byte but not at the end of the text. With
// "b*" on "abbc" that gives one empty match before 'a', the match "bb", and one empty match before
// 'c': "-a--c" and a count of 3.
TEST(RegExpr, EmptyMatchesEnd) {
  const struct {
    std::string Pattern, In, Out;
    int Count;
  } Cases[] = {
      {"x*", "abc", "-a-b-c", 3},
      {"x*", "", "", 0},
      {"()", "ab", "-a-b", 2},
      {"b*", "abbc", "-a--c", 3},
  };
  for (const auto& c : Cases) {
    TBigString s;
    s.OnReplace = [](std::string_view) { return std::string("-"); };
    s.SetText(c.In);
    EXPECT_EQ(s.ReplaceRegex(c.Pattern), c.Count) << c.Pattern << " on " << c.In;
    EXPECT_EQ(s.GetText(), c.Out) << c.Pattern << " on " << c.In;
  }
}

TEST(RegExpr, ReplacementsAreNotSearchedAgain) {
  TBigString s;
  s.OnReplace = [](std::string_view) { return std::string("{{y}}{{z}}"); };
  s.SetText("{{x}}");
  // The replacement holds two markers, yet only the one original match is counted and replaced.
  EXPECT_EQ(s.ReplaceRegex(Placeholder), 1);
  EXPECT_EQ(s.GetText(), "{{y}}{{z}}");
}

TEST(RegExpr, WithoutCallbackMatchesAreDeleted) {
  TBigString s;
  s.SetText("a{{x}}b{{y}}");
  // Without OnReplace each match is replaced by nothing.
  EXPECT_EQ(s.ReplaceRegex(Placeholder), 2);
  EXPECT_EQ(s.GetText(), "ab");
}

TEST(RegExpr, Capacity) {
  TBigString s;
  // A new string starts with no capacity, and SetText raises it to the text's length when it is
  // smaller.
  EXPECT_EQ(s.Capacity(), 0u);
  s.SetText("abc");  // grows to the text
  EXPECT_EQ(s.Capacity(), 3u);
  s.SetCapacity(100);
  s.SetText("hello");
  EXPECT_EQ(s.Capacity(), 100u);
  EXPECT_EQ(s.GetText(), "hello");
  s.SetCapacity(3);  // cuts the text
  EXPECT_EQ(s.GetText(), "hel");
  s.SetCapacity(0);
  EXPECT_EQ(s.GetText(), "");
  EXPECT_EQ(s.Length(), 0u);

  // Replacements longer than the room left grow the buffers instead of cutting the text.
  const std::string Long(100, 'L');
  s.OnReplace = [&](std::string_view) { return Long; };
  // The text is exactly the capacity, and each replacement is ten times longer.
  s.SetCapacity(10);
  s.SetText("{{a}}{{b}}");
  EXPECT_EQ(s.ReplaceRegex(Placeholder), 2);
  EXPECT_EQ(s.GetText(), Long + Long);
  EXPECT_GE(s.Capacity(), 200u);
  // After growing, a shorter replacement splices in normally.
  s.OnReplace = [](std::string_view) { return std::string("s"); };
  s.SetText("x{{L}}y");
  EXPECT_EQ(s.ReplaceRegex(Placeholder), 1);
  EXPECT_EQ(s.GetText(), "xsy");
}

TEST(RegExpr, CallbackExceptionLeavesTheText) {
  TBigString s;
  int Calls = 0;
  s.OnReplace = [&](std::string_view) -> std::string {
    // The second of three calls throws, and even the first replacement must not reach the text.
    if (++Calls == 2) throw std::runtime_error("stop");
    return "X";
  };
  s.SetText("{{a}}{{b}}{{c}}");
  EXPECT_THROW(s.ReplaceRegex(Placeholder), std::runtime_error);
  EXPECT_EQ(s.GetText(), "{{a}}{{b}}{{c}}");
}

TEST(RegExpr, CallbackMayReplaceWithOtherPatterns) {
  // Enough different patterns inside the callback to push the outer one out of the thread's cache.
  TBigString Outer;
  Outer.OnReplace = [](std::string_view m) {
    TBigString Inner;
    Inner.SetText(std::string(m));
    // Each pass compiles a different pattern with no callback, so every "z" is deleted: "{{zz}}"
    // becomes "{{}}" and "{{a}}" stays.
    for (int i = 0; i < 40; ++i) Inner.ReplaceRegex("q" + std::to_string(i) + "|z");
    return Inner.GetText();
  };
  Outer.SetText("{{z}}-{{zz}}-{{a}}");
  EXPECT_EQ(Outer.ReplaceRegex(Placeholder), 3);
  EXPECT_EQ(Outer.GetText(), "{{}}-{{}}-{{a}}");
}

// A large page with markers and stray braces, against the page assembled with the replacements.
TEST(RegExpr, LargePageMatchesDirectAssembly) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  std::string Page;
  std::string Expected;
  int Markers = 0;
  while (Page.size() < 300000) {
    // About one piece in eight is a marker, named from n0 to n999.
    if (Rng() % 8 == 0) {
      const std::string Name = "n" + std::to_string(Rng() % 1000);
      Page += "{{" + Name + "}}";
      Expected += "<" + Name + ">";
      ++Markers;
    } else {
      // A stray brace is always followed by other bytes, so it never joins a marker.
      const std::string Text =
          std::string(Rng() % 40, 'x') + (Rng() % 2 == 0 ? "{" : "}") + "\xE4 ";
      Page += Text;
      Expected += Text;
    }
  }
  TBigString s;
  // Double the page size gives room for every replacement.
  s.SetCapacity(Page.size() * 2 + 10000);
  s.SetText(Page);
  s.OnReplace = [](std::string_view m) {
    return "<" + std::string(m.substr(2, m.size() - 4)) + ">";
  };
  EXPECT_EQ(s.ReplaceRegex(Placeholder), Markers);
  EXPECT_EQ(s.GetText(), Expected);
}

TEST(RegExpr, ThreadsReplaceIndependently) {
  std::vector<std::string> Results(4);
  std::vector<std::thread> Threads;
  for (std::size_t t = 0; t < Results.size(); ++t) {
    Threads.emplace_back([t, &Results] {
      TBigString s;
      s.OnReplace = [t](std::string_view) { return std::to_string(t); };
      // Many rounds per thread make the threads' calls overlap.
      for (int i = 0; i < 200; ++i) {
        s.SetText("a{{x}}b{{y}}c");
        s.ReplaceRegex(Placeholder);
      }
      Results[t] = s.GetText();
    });
  }
  for (auto& Th : Threads) Th.join();
  for (std::size_t t = 0; t < Results.size(); ++t) {
    EXPECT_EQ(Results[t], "a" + std::to_string(t) + "b" + std::to_string(t) + "c");
  }
}

}  // namespace
}  // namespace quor
