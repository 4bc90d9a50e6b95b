// The in-memory posting lists of the index builder: what goes in comes out, per key and stream.

#include "builder/QuorPostingTable.h"
#include "tests/support/Seed.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quor {
namespace {

using TRow = std::tuple<int, std::int32_t, std::int32_t, std::int32_t>;  // stream, doc, pos, end

std::vector<TRow> Rows(const TIndexStreams& s, bool WithEnd) {
  std::vector<TRow> r;
  for (int k = 0; k < 4; ++k)
    for (const TIndexPosting& p : s[static_cast<std::size_t>(k)])
      r.emplace_back(k, p.Doc, p.Pos, WithEnd ? p.EndPos : p.Pos);
  return r;
}

TEST(PostingTable, BoundaryValuesAndRepeats) {
  TPostingTable t(true);
  const std::int32_t Big = 2147483646;
  t.Add("a", 0, 0, 0, 0);
  t.Add("a", 0, 0, 0, 5);  // equal to the previous posting: dropped
  t.Add("a", 3, 0, 127, 128);
  t.Add("b", 2, 5, 1, 1);
  t.Add("a", 3, 127, 0, Big);
  t.Add("a", 1, 128, 16383, 16384);
  t.Add("a", 1, Big, Big, Big);
  ASSERT_EQ(t.KeyCount(), 2u);
  EXPECT_EQ(t.Key(0), "a");
  EXPECT_EQ(t.PostingCount(), 6u);
  TIndexStreams s;
  t.AppendTo(0, s);
  EXPECT_EQ(Rows(s, true), (std::vector<TRow>{{0, 0, 0, 0},
                                              {1, 128, 16383, 16384},
                                              {1, Big, Big, Big},
                                              {3, 0, 127, 128},
                                              {3, 127, 0, Big}}));
  t.Release(0);
  TIndexStreams Empty;
  t.AppendTo(0, Empty);
  EXPECT_TRUE(Rows(Empty, true).empty());
  TIndexStreams b;
  t.AppendTo(1, b);
  EXPECT_EQ(Rows(b, true), (std::vector<TRow>{{2, 5, 1, 1}}));
}

TEST(PostingTable, MatchesAModelOnGeneratedPostings) {
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  for (const bool WithEnd : {false, true}) {
    // Room for 8 keys at first: the table grows several times.
    TPostingTable t(WithEnd, 8);
    std::map<std::string, std::vector<TRow>> Model;
    std::int32_t Doc = 0;
    // The key's last posting: the document number may repeat across rounds, so this is kept
    // over the whole run, as the table keeps it.
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> Last;
    for (int d = 0; d < 300; ++d) {
      Doc += static_cast<std::int32_t>(Rng() % 3 == 0 ? Rng() % 100000 : Rng() % 3);
      std::int32_t Pos = static_cast<std::int32_t>(Rng() % 5);
      for (int w = 0; w < 20; ++w) {
        Pos += static_cast<std::int32_t>(Rng() % 300);
        // Short keys and long ones, which differ only after their first bytes.
        const unsigned n = Rng() % 200;
        const std::string Key = (n % 2 ? "langer-gemeinsamer-anfang-" : "k") + std::to_string(n);
        const auto Here = std::make_pair(Doc, Pos);
        if (Last.contains(Key) && Last[Key] == Here) continue;  // equal postings are dropped
        Last[Key] = Here;
        const int Stream = static_cast<int>(Rng() % 4);
        const std::int32_t End = Pos + static_cast<std::int32_t>(Rng() % 70000);
        t.Add(Key, Stream, Doc, Pos, End);
        Model[Key].emplace_back(Stream, Doc, Pos, WithEnd ? End : Pos);
      }
    }
    ASSERT_EQ(t.KeyCount(), Model.size());
    for (std::uint32_t Id = 0; Id < t.KeyCount(); ++Id) {
      std::vector<TRow> Expected = Model[std::string(t.Key(Id))];
      std::stable_sort(Expected.begin(), Expected.end(), [](const TRow& a, const TRow& b) {
        return std::get<0>(a) < std::get<0>(b);
      });
      TIndexStreams s;
      t.AppendTo(Id, s);
      EXPECT_EQ(Rows(s, WithEnd), Expected) << t.Key(Id);
    }
  }
}

}  // namespace
}  // namespace quor
