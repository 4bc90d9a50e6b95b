/*
 * Checks the namespace table that TLibNamespaces keys by a single letter. It covers each letter's
 * flag word and the predicates read from it, and lookups of other letters. It also covers entry
 * counts kept per namespace, summed over flag masks and cleared again.
 */
#include "library/QuorNamespaces.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

TEST(Namespaces, FlagsByLetter) {
  struct Row {
    char Letter;
    std::uint16_t Flags;
    bool Flat, Text, Image, Tree, Facsimile, PlusHtml;
  } rows[] = {
      {'-', 0x1101, true, false, false, false, false, false},
      {'A', 0x1003, true, true, false, false, false, false},
      {'F', 0x1003, true, true, false, false, false, false},
      {'G', 0x9003, true, true, false, false, false, true},
      {'I', 0x1005, true, false, true, false, false, false},
      {'K', 0x0021, true, false, false, false, true, false},
      {'M', 0x1010, false, false, false, true, false, false},
      {'T', 0, false, false, false, false, false, false},
      {'V', 0, false, false, false, false, false, false},
      {'Z', 0x0801, true, false, false, false, false, false},
  };
  TLibNamespaces spaces;
  for (const Row& row : rows) {
    const TLibNamespace& ns = spaces.ByLetter(row.Letter);
    EXPECT_EQ(ns.Letter(), row.Letter);
    EXPECT_EQ(ns.Flags(), row.Flags) << row.Letter;
    EXPECT_EQ(ns.IsFlat(), row.Flat) << row.Letter;
    EXPECT_EQ(ns.IsText(), row.Text) << row.Letter;
    EXPECT_EQ(ns.IsImage(), row.Image) << row.Letter;
    EXPECT_EQ(ns.IsTree(), row.Tree) << row.Letter;
    EXPECT_EQ(ns.IsFacsimile(), row.Facsimile) << row.Letter;
    EXPECT_EQ(ns.IsPlusHtml(), row.PlusHtml) << row.Letter;
  }
  // The top bit is ignored; letters outside "-".."Z" get a namespace without flags.
  EXPECT_EQ(&spaces.ByLetter(static_cast<char>('M' | 0x80)), &spaces.ByLetter('M'));
  EXPECT_EQ(spaces.ByLetter('a').Flags(), 0);
  EXPECT_EQ(spaces.ByLetter('\0').Flags(), 0);
}

TEST(Namespaces, CountsAndSums) {
  TLibNamespaces spaces;
  // Two AddEntry calls keep the first entry, 4, as First and raise Count to 2, while SetCounts on
  // M sets First 7 and Count 3 directly.
  spaces.ByLetter('A').AddEntry(4);
  spaces.ByLetter('A').AddEntry(5);
  spaces.ByLetter('M').SetCounts(7, 3);
  spaces.ByLetter('K').AddEntry(10);
  spaces.ByLetter('I').AddEntry(11);
  EXPECT_EQ(spaces.ByLetter('A').First(), 4);
  EXPECT_EQ(spaces.ByLetter('A').Count(), 2);
  EXPECT_EQ(spaces.SumCounts(0x12), 5);  // articles: A and M
  EXPECT_EQ(spaces.SumCounts(0x20), 1);  // pages: K only
  EXPECT_EQ(spaces.SumCounts(0x04), 1);  // images: I
  // ResetAll clears first entries as well as counts.
  spaces.ResetAll();
  EXPECT_EQ(spaces.SumCounts(0xFFFF), 0);
  EXPECT_EQ(spaces.ByLetter('M').First(), 0);
}

}  // namespace
}  // namespace quor
