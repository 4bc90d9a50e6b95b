/*
 * Tests TXList, a vector-backed list with a three-way Compare, a Sorted flag and a Duplicates
 * mode. With Sorted set, Find and FindBy bisect and Add inserts in order, and dupIgnore, dupAccept
 * or dupError decides what happens to an equal item. Without it, Find and FindBy scan linearly and
 * Add appends. Random tests check Find, Add and Sort against std::lower_bound and std::sort on a
 * plain vector. The rest pin index errors and the results for missing keys.
 */
#include "containers/ZZZXList.h"
#include "tests/support/Seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace quor {
namespace {

// Three-way comparison by value, in the form Compare expects: negative, zero or positive.
int CompareInts(const std::int32_t& A, const std::int32_t& B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}

// Installs Items directly and sets Sorted without sorting, so callers must pass items already in
// order.
TXList<std::int32_t> SortedList(std::vector<std::int32_t> Items, TDuplicates Dup) {
  TXList<std::int32_t> List;
  List.Compare = CompareInts;
  List.Duplicates = Dup;
  List.Items() = std::move(Items);
  List.Sorted = true;
  return List;
}

// Item = (key, tag): Compare looks at the key only, so the tag tells equal items apart.
using TTagged = std::pair<int, int>;
// Subtracting the keys gives the three-way result; the keys used here stay small.
int CompareKeys(const TTagged& A, const TTagged& B) { return A.first - B.first; }

TEST(XListFind, EmptySortedListGivesFalseAndZero) {
  auto List = SortedList({}, TDuplicates::dupIgnore);
  int Index = 99;
  // With nothing to bisect, Find reports insertion point 0 and overwrites the caller's Index.
  EXPECT_FALSE(List.Find(5, Index));
  EXPECT_EQ(Index, 0);
}

TEST(XListFind, BisectionCases) {
  struct Case {
    std::vector<std::int32_t> Items;
    TDuplicates Dup;
    std::int32_t Key;
    bool Found;
    int Index;
  };
  // dupAccept finds the first of the equal items, like lower_bound. dupIgnore and dupError stop at
  // the first equal item the bisection probes, which is index 2, the middle of five. A missing key
  // yields its insertion point, from 0 to Count.
  const Case Cases[] = {
      {{1, 2, 2, 2, 3}, TDuplicates::dupAccept, 2, true, 1},  // first of the equal items
      {{1, 2, 2, 2, 3}, TDuplicates::dupIgnore, 2, true, 2},  // the equal item met first
      {{1, 2, 2, 2, 3}, TDuplicates::dupError, 2, true, 2},
      {{2, 2, 2, 2}, TDuplicates::dupAccept, 2, true, 0},
      {{1, 3, 5}, TDuplicates::dupIgnore, 0, false, 0},  // insertion points
      {{1, 3, 5}, TDuplicates::dupIgnore, 2, false, 1},
      {{1, 3, 5}, TDuplicates::dupIgnore, 4, false, 2},
      {{1, 3, 5}, TDuplicates::dupIgnore, 6, false, 3},
      {{1, 3, 5}, TDuplicates::dupAccept, 6, false, 3},
      {{7}, TDuplicates::dupIgnore, 7, true, 0},
  };
  for (const Case& C : Cases) {
    auto List = SortedList(C.Items, C.Dup);
    int Index = -5;
    EXPECT_EQ(List.Find(C.Key, Index), C.Found) << "key " << C.Key;
    EXPECT_EQ(Index, C.Index) << "key " << C.Key << " dup " << static_cast<int>(C.Dup);
  }
}

TEST(XListFind, UnsortedListComparesByEqualityAndIgnoresCompare) {
  TXList<std::int32_t> List;
  // A comparator that calls everything equal would match index 0 for any key. Finding 1 at index 3
  // and not finding 7 shows the unsorted path compares with ==, and a miss sets Index to -1.
  List.Compare = [](const std::int32_t&, const std::int32_t&) { return 0; };
  for (std::int32_t V : {5, 9, 5, 1}) List.Add(V);
  int Index = 0;
  EXPECT_TRUE(List.Find(5, Index));
  EXPECT_EQ(Index, 0);
  EXPECT_TRUE(List.Find(1, Index));
  EXPECT_EQ(Index, 3);
  EXPECT_FALSE(List.Find(7, Index));
  EXPECT_EQ(Index, -1);
}

TEST(XListAdd, EqualItemPerDuplicatesMode) {
  struct Case {
    TDuplicates Dup;
    int Result;
    std::vector<TTagged> After;
  };
  // The list starts from 3, 1, 2, sorted to 1, 2, 3. dupIgnore refuses the equal key and returns
  // -1, while dupAccept inserts it at index 1, in front of the existing (2, 0).
  const Case Cases[] = {
      {TDuplicates::dupIgnore, -1, {{1, 0}, {2, 0}, {3, 0}}},
      {TDuplicates::dupAccept, 1, {{1, 0}, {2, 1}, {2, 0}, {3, 0}}},  // before the existing one
  };
  for (const Case& C : Cases) {
    TXList<TTagged> List;
    List.Compare = CompareKeys;
    List.Duplicates = C.Dup;
    List.Sorted = true;
    for (int K : {3, 1, 2}) List.Add({K, 0});
    EXPECT_EQ(List.Add({2, 1}), C.Result);
    EXPECT_EQ(List.Items(), C.After);
  }
}

TEST(XListAdd, DuplicateWithErrorModeThrowsAndKeepsList) {
  auto List = SortedList({1, 2, 3}, TDuplicates::dupError);
  try {
    List.Add(2);
    FAIL() << "no exception";
  } catch (const EXListError& E) {
    EXPECT_STREQ(E.what(), "TXList: Duplicate added.");
  }
  // After the throw the list is unchanged and still accepts a new item, which sorts to the end at
  // index 3.
  EXPECT_EQ(List.Items(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(List.Add(4), 3);
}

TEST(XListAdd, UnsortedAppends) {
  TXList<std::int32_t> List;
  List.Compare = CompareInts;
  // Without Sorted, Add appends and returns the new index, even for an equal value.
  EXPECT_EQ(List.Add(5), 0);
  EXPECT_EQ(List.Add(1), 1);
  EXPECT_EQ(List.Add(5), 2);
  EXPECT_EQ(List.Items(), (std::vector<std::int32_t>{5, 1, 5}));
}

TEST(XListSort, WithoutCompareLeavesSortedFalse) {
  TXList<std::int32_t> List;
  for (std::int32_t V : {3, 1, 2}) List.Add(V);
  // Sort needs Compare; without it, the order and the flag stay as they were.
  List.Sort();
  EXPECT_FALSE(List.Sorted);
  EXPECT_EQ(List.Items(), (std::vector<std::int32_t>{3, 1, 2}));
}

TEST(XListSort, InconsistentCompareThrowsInsteadOfRunningOff) {
  TXList<std::int32_t> List;
  // A comparator that calls every item smaller than every other is inconsistent, and Sort reports
  // it with std::logic_error.
  List.Compare = [](const std::int32_t&, const std::int32_t&) { return -1; };
  for (std::int32_t V : {3, 1, 2, 8, 5}) List.Add(V);
  EXPECT_THROW(List.Sort(), std::logic_error);
}

TEST(XListIndex, BadPositionsThrowOutOfRange) {
  TXList<std::int32_t> List;
  for (std::int32_t V : {10, 20, 30}) List.Add(V);
  // Get, Put and Delete accept 0 to Count - 1. Insert also accepts Count, which appends.
  for (int Bad : {-1, 3, 1000}) {
    EXPECT_THROW(List.Get(Bad), std::out_of_range) << Bad;
    EXPECT_THROW(List.Put(Bad, 0), std::out_of_range) << Bad;
    EXPECT_THROW(List.Delete(Bad), std::out_of_range) << Bad;
  }
  for (int Bad : {-1, 4}) EXPECT_THROW(List.Insert(Bad, 0), std::out_of_range) << Bad;
  // Trace: 10 20 30, then 10 20 30 40, then 5 10 20 30 40, then 5 11 20 30 40, then 5 11 30 40.
  List.Insert(3, 40);
  List.Insert(0, 5);
  List.Put(1, 11);
  List.Delete(2);
  EXPECT_EQ(List.Items(), (std::vector<std::int32_t>{5, 11, 30, 40}));
  EXPECT_EQ(List.Get(3), 40);
  EXPECT_EQ(List.IndexOf(30), 2);
  EXPECT_EQ(List.IndexOf(20), -1);
  List.SetCapacity(100);
  EXPECT_GE(List.Capacity(), 100);
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

// Random adds and finds against a vector kept sorted by std::lower_bound/upper_bound.
TEST(XListModel, RandomAddsAndFindsMatchModel) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  for (TDuplicates Dup : {TDuplicates::dupIgnore, TDuplicates::dupAccept}) {
    TXList<TTagged> List;
    List.Compare = CompareKeys;
    List.Duplicates = Dup;
    List.Sorted = true;
    std::vector<TTagged> Model;
    const auto KeyLess = [](const TTagged& A, const TTagged& B) { return A.first < B.first; };
    for (int Step = 0; Step < 3000; ++Step) {
      // Keys below 500 repeat often over 3000 steps. The tag, the step number, makes Items()
      // comparisons sensitive to where equal keys land.
      const TTagged Item{static_cast<int>(Rng() % 500), Step};
      const auto Lower = std::lower_bound(Model.begin(), Model.end(), Item, KeyLess);
      const bool Present = Lower != Model.end() && Lower->first == Item.first;
      int Index = -1;
      ASSERT_EQ(List.Find(Item, Index), Present);
      // dupAccept must report the lower bound. dupIgnore may report any equal item, so only its
      // key is checked.
      if (!Present || Dup == TDuplicates::dupAccept) {
        ASSERT_EQ(Index, Lower - Model.begin());
      } else {
        ASSERT_EQ(List.Get(Index).first, Item.first);
      }
      // Add puts a new item at the lower bound, in front of any equal items, which is exactly
      // where Model.insert(Lower) places it.
      const int Pos = List.Add(Item);
      if (Present && Dup == TDuplicates::dupIgnore) {
        ASSERT_EQ(Pos, -1);
      } else {
        ASSERT_EQ(Pos, Lower - Model.begin());
        Model.insert(Lower, Item);
      }
      ASSERT_EQ(List.Count(), static_cast<int>(Model.size()));
    }
    EXPECT_EQ(List.Items(), Model);
  }
}

TEST(XListModel, RandomSortMatchesStdSortAndFindByAgrees) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  for (int Round = 0; Round < 50; ++Round) {
    TXList<std::int32_t> List;
    List.Compare = CompareInts;
    List.Duplicates = TDuplicates::dupAccept;
    const int N = static_cast<int>(Rng() % 400);
    const int Range = 1 + static_cast<int>(Rng() % 1000);  // small ranges give many duplicates
    std::vector<std::int32_t> Model;
    for (int i = 0; i < N; ++i) {
      Model.push_back(static_cast<std::int32_t>(Rng() % Range) - Range / 2);
      List.Add(Model.back());
    }
    List.Sort();
    std::sort(Model.begin(), Model.end());
    ASSERT_TRUE(List.Sorted);
    ASSERT_EQ(List.Items(), Model);
    for (int Probe = 0; Probe < 20; ++Probe) {
      // Keys run from one below the smallest possible value to one above the largest, so probes
      // fall before, inside and after the list.
      const auto Key =
          static_cast<std::int64_t>(static_cast<int>(Rng() % (Range + 2)) - Range / 2 - 1);
      int Index = -1;
      // FindBy takes a one-argument comparison of an item against the key. On this sorted
      // dupAccept list it returns the lower-bound index, found or not.
      const bool Found = List.FindBy(
          [Key](const std::int32_t& Item) { return Item < Key ? -1 : (Item > Key ? 1 : 0); },
          Index);
      const auto Lower = std::lower_bound(Model.begin(), Model.end(), Key);
      ASSERT_EQ(Found, Lower != Model.end() && *Lower == Key);
      ASSERT_EQ(Index, Lower - Model.begin());
    }
  }
}

TEST(XListFindBy, UnsortedScansForFirstMatch) {
  TXList<std::int32_t> List;
  for (std::int32_t V : {4, 8, 15, 8}) List.Add(V);
  int Index = 0;
  // Unsorted FindBy returns the first item the function reports as zero, here 8 at index 1, and -1
  // when none does.
  EXPECT_TRUE(List.FindBy([](const std::int32_t& V) { return V - 8; }, Index));
  EXPECT_EQ(Index, 1);
  EXPECT_FALSE(List.FindBy([](const std::int32_t& V) { return V - 9; }, Index));
  EXPECT_EQ(Index, -1);
}

}  // namespace
}  // namespace quor
