/*
 * Tests TQuickString, an appending string builder that manages its own capacity. Text goes in at
 * the end through Add, AddLine (text plus CR LF), AddSpace and AddNewLine, and is read back
 * through GetText, View, TakeText and Length. The table-driven test pins the exact capacity chosen
 * on each growth. The other tests compare long append runs with a std::string model, append from
 * the builder's own text, hand the text over and shrink the capacity.
 */
#include "containers/ZZZQuickString.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

// GetText replaces its argument rather than appending to it, and a new builder holds no storage.
TEST(QuickString, FreshBuilderIsEmpty) {
  TQuickString Q;
  std::string Text = "old";
  Q.GetText(Text);
  EXPECT_EQ(Text, "");
  EXPECT_EQ(Q.Capacity(), 0);
}

// Each row: pre-size, one operation, the text and capacity afterwards.
TEST(QuickString, GrowthRules) {
  enum Op { kAdd, kAddLine, kAddSpace, kAddNewLine };
  struct Case {
    int Initial;
    std::string Before;
    Op Operation;
    std::string Arg;
    std::string Text;
    int Capacity;
  };
  // The rows show two growth formulas, and no growth happens while the result fits. Add and
  // AddLine grow to twice the new length plus 100. AddSpace and AddNewLine grow to twice the
  // current capacity plus 100, so capacity 6 with five bytes gives 6 * 2 + 100 = 112 for
  // AddNewLine.
  const Case Cases[] = {
      {0, "", kAdd, "abc", "abc", 106},        // first Add: 2 * 3 + 100
      {0, "", kAdd, "", "", 0},                // empty: no growth at all
      {0, "", kAddLine, "", "\r\n", 104},      // CR LF alone
      {0, "", kAddLine, "ab", "ab\r\n", 108},  // (0 + 4) * 2 + 100
      {0, "", kAddSpace, "", " ", 100},        // 0 * 2 + 100
      {0, "", kAddNewLine, "", "\r\n", 100},
      {5, "abcde", kAdd, "f", "abcdef", 112},        // (5 + 1) * 2 + 100
      {6, "abcde", kAdd, "f", "abcdef", 6},          // fits exactly
      {6, "abcde", kAddLine, "", "abcde\r\n", 114},  // (5 + 2) * 2 + 100
      {7, "abcde", kAddLine, "", "abcde\r\n", 7},
      {5, "abcde", kAddSpace, "", "abcde ", 110},  // full: 5 * 2 + 100
      {6, "abcde", kAddSpace, "", "abcde ", 6},
      {6, "abcde", kAddNewLine, "", "abcde\r\n", 112},  // one byte left is not enough
      {7, "abcde", kAddNewLine, "", "abcde\r\n", 7},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("row with capacity " + std::to_string(C.Initial) + ", arg '" + C.Arg + "'");
    TQuickString Q;
    // The builder is pre-sized and filled with Before, and the assertion below confirms that
    // filling it exactly did not grow it.
    Q.SetCapacity(C.Initial);
    Q.Add(C.Before);
    ASSERT_EQ(Q.Capacity(), C.Initial);
    switch (C.Operation) {
      case kAdd:
        Q.Add(C.Arg);
        break;
      case kAddLine:
        Q.AddLine(C.Arg);
        break;
      case kAddSpace:
        Q.AddSpace();
        break;
      case kAddNewLine:
        Q.AddNewLine();
        break;
    }
    std::string Text;
    Q.GetText(Text);
    EXPECT_EQ(Text, C.Text);
    EXPECT_EQ(Q.View(), C.Text);
    EXPECT_EQ(Q.Length(), static_cast<int>(C.Text.size()));
    EXPECT_EQ(Q.Capacity(), C.Capacity);
  }
}

TEST(QuickString, ManyAppendsKeepEverything) {
  TQuickString Q;
  std::string Model;
  for (int i = 0; i < 5000; ++i) {
    const std::string Piece = std::to_string(i * 7919);
    Q.Add(Piece);
    Q.AddSpace();
    if (i % 10 == 0) Q.AddLine("<br/>");
    if (i % 13 == 0) Q.AddNewLine();
    Model += Piece + " ";
    if (i % 10 == 0) Model += "<br/>\r\n";
    if (i % 13 == 0) Model += "\r\n";
  }
  // The builder must keep an embedded NUL byte and the byte after it, not stop at the NUL.
  Q.Add(std::string("\0x", 2));
  Model += std::string("\0x", 2);
  EXPECT_EQ(Q.View(), Model);
  EXPECT_GE(Q.Capacity(), Q.Length());
}

TEST(QuickString, AddOfItsOwnTextSurvivesGrowth) {
  TQuickString Q;
  Q.SetCapacity(4);
  Q.Add("abcd");
  // The argument views the builder's own buffer, which is full, so this append must grow while
  // reading from it. The expected text shows both appends still copy the old contents: abcd, then
  // abcd, then cdabcd and CR LF.
  Q.Add(Q.View());
  Q.AddLine(Q.View().substr(2));
  EXPECT_EQ(Q.View(), "abcdabcdcdabcd\r\n");
}

TEST(QuickString, TakeTextHandsOverTheTextAndEmpties) {
  TQuickString Q;
  Q.SetCapacity(100);
  Q.AddLine("abc");
  std::string s = "old";
  // TakeText leaves the builder with no length and no capacity, yet it accepts new text
  // afterwards.
  Q.TakeText(s);
  EXPECT_EQ(s, "abc\r\n");
  EXPECT_EQ(Q.Length(), 0);
  EXPECT_EQ(Q.Capacity(), 0);
  Q.Add("x");  // usable again
  Q.TakeText(s);
  EXPECT_EQ(s, "x");
}

TEST(QuickString, SetCapacityBelowLengthCutsTheText) {
  TQuickString Q;
  Q.Add("abcdef");
  // Shrinking below the length cuts the text to the new capacity, and a negative size acts like
  // zero.
  Q.SetCapacity(3);
  EXPECT_EQ(Q.View(), "abc");
  Q.SetCapacity(-1);
  EXPECT_EQ(Q.Length(), 0);
  EXPECT_EQ(Q.Capacity(), 0);
}

}  // namespace
}  // namespace quor
