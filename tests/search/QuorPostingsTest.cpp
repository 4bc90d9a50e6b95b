// Postings: index entries written by MakeIndexEntry and read back through PostingStream and
// TPositions in both index forms; the stream-table cases of the format; damaged tables built
// byte by byte.
#include "search/QuorPostings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <tuple>

#include "builder/QuorIndexWriter.h"
#include "library/QuorBytes.h"
#include "tests/support/HandLibrary.h"
#include "tests/support/IndexFixture.h"
#include "tests/support/Seed.h"

namespace quor::test {
namespace {

// The largest value the variable coding takes, cast to int32 so it can stand as a document or a
// position.
constexpr std::int32_t kMaxVar = static_cast<std::int32_t>(kMaxVariableInteger);
// Values the file treats as boundaries of the variable coding, in ascending order and ending at
// its maximum; the cases use them directly, as running sums so that each difference is one of
// them, and reversed.
const std::vector<std::int32_t> kBoundaries = {0, 63, 64, 16447, 16448, 4210751, 4210752, kMaxVar};

// Every posting of one stream: the first, then what Next reads.
std::vector<TPosting> ReadStream(TQuorLibrary& Lib, int Index, int StreamNo) {
  // The cursor takes the entry's namespace as its kind, so it reads the stream in the form that
  // kind is written in.
  TPositions Cursor(Lib, Lib.EntryNamespace(Index));
  Cursor.Open(PostingStream(Lib, Index, StreamNo));
  std::vector<TPosting> All;
  // Open puts the first posting into Current; an empty stream opens already exhausted and gives an
  // empty list.
  if (Cursor.Current.Doc == PostingEndValue) return All;
  All.push_back(Cursor.Current);
  while (Cursor.Next()) All.push_back(Cursor.Current);
  // Once Next returns false the cursor must rest on PostingEnd, which is how later SkipTo calls
  // see an exhausted stream.
  EXPECT_EQ(Cursor.Current, PostingEnd);
  return All;
}

// What a cursor reports for a written posting (EndPos only matters for Z).
void ExpectSame(char Kind, const std::vector<TIndexPosting>& Written,
                const std::vector<TPosting>& Read) {
  // An ASSERT here ends only this helper; the calling test goes on with its next stream.
  ASSERT_EQ(Written.size(), Read.size());
  for (std::size_t i = 0; i < Written.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Read[i].Doc, Written[i].Doc);
    // No kind written through MakeIndexEntry carries an end document of its own; EndDoc always
    // echoes Doc.
    EXPECT_EQ(Read[i].EndDoc, Written[i].Doc);
    // Only X and Z keep positions; for V, W and Y any written Pos is dropped and reads back as 0,
    // which the random test relies on because it writes positions for every kind.
    if (Kind == 'X' || Kind == 'Z') {
      EXPECT_EQ(Read[i].Pos, Written[i].Pos);
    } else {
      EXPECT_EQ(Read[i].Pos, 0);
    }
    if (Kind == 'Z') {
      EXPECT_EQ(Read[i].EndPos, Written[i].EndPos);
    }
  }
}

// One index entry to write: Kind is its namespace, Key its name, and Postings its four streams,
// any of which may be empty.
struct TEntryCase {
  char Kind;
  std::string Key;
  TIndexStreams Postings;
};

// Boundary values of the variable coding as documents, positions and differences.
std::vector<TEntryCase> BoundaryCases() {
  std::vector<TEntryCase> Cases;
  std::vector<TIndexPosting> V;
  // V is the listing kind, so its documents go in descending here, and a repeated 63 follows.
  for (auto It = kBoundaries.rbegin(); It != kBoundaries.rend(); ++It) V.push_back({*It, 0, 0});
  V.push_back({63, 0, 0});  // listing order allows repeats and any order
  Cases.push_back({'V', "listing", Streams(V)});

  // Running sum: documents 0, 63, 127, … so each step between neighbours is one boundary value,
  // the first step being 0.
  std::vector<TIndexPosting> W;
  std::int32_t Doc = 0;
  for (std::int32_t b : kBoundaries) {
    Doc += b;
    W.push_back({Doc, 0, 0});
  }
  Cases.push_back({'W', "ascending", Streams(W)});
  // W takes a repeated document, and the jump from 0 straight to kMaxVar tests the largest first
  // difference.
  Cases.push_back({'W', "from-zero", Streams({{0, 0, 0}, {0, 0, 0}, {kMaxVar, 0, 0}})});

  // X: same-document runs with every position difference, then every document difference.
  std::vector<TIndexPosting> X{{0, 0, 0}};
  // Stream 0 stays in document 0 while the positions grow by each boundary value in turn,
  // including a step of 0.
  std::int32_t Pos = 0;
  for (std::int32_t b : kBoundaries) {
    Pos += b;
    X.push_back({0, Pos, 0});
  }
  // Then each nonzero boundary moves to a new document with two postings: the first at position b,
  // which starts afresh in that document, and the second 64 further on.
  Doc = 0;
  for (std::int32_t b : kBoundaries) {
    if (b == 0) continue;
    Doc += b;
    X.push_back({Doc, b, 0});
    X.push_back({Doc, b + 64, 0});
  }
  // The other streams: stream 1 holds one posting at the limits, stream 2 is empty, and stream 3
  // has a duplicate and a document step that returns the position to 0.
  Cases.push_back({'X', "boundaries",
                   Streams(X, {{kMaxVar, kMaxVar, 0}}, {}, {{5, 7, 0}, {5, 7, 0}, {6, 0, 0}})});
  // The first posting in the table, the second in the same document.
  Cases.push_back({'X', "same-doc", Streams({{16448, 64, 0}, {16448, 64, 0}, {16448, 16511, 0}})});

  // Y documents climb up to 2147483646, the largest one MakeIndexEntry accepts.
  Cases.push_back(
      {'Y', "links",
       Streams({{0, 0, 0}, {63, 0, 0}, {64, 0, 0}, {16448, 0, 0}, {2147483646, 0, 0}})});
  // A stream of one posting has nothing behind its table entry.
  Cases.push_back({'Y', "single", Streams({{77, 0, 0}})});
  // Z accepts an end position below the position, as in {64, 100, 90}, and a repeated document.
  Cases.push_back(
      {'Z', "marked",
       Streams({{0, 0, 0}, {64, 63, 16448}, {64, 100, 90}, {2147483646, 2147483646, 0}})});
  Cases.push_back({'Z', "single", Streams({{3, 4, 5}})});
  return Cases;
}

// The parameters are (Compressed, Windowed): the form the index is written in and how the fixture
// opens it.
class PostingsRoundTrip : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(PostingsRoundTrip, BoundaryValuesOfEveryKind) {
  const auto [Compressed, Windowed] = GetParam();
  TIndexFixture Fixture(Compressed);
  const std::vector<TEntryCase> Cases = BoundaryCases();
  for (const TEntryCase& c : Cases) Fixture.AddIndexEntry(c.Kind, c.Key, c.Postings);
  Fixture.Open(Windowed);
  TQuorLibrary& Lib = Fixture.Index();
  // The library must report the same form the fixture wrote.
  ASSERT_EQ(Lib.CompressedIndex(), Compressed);
  for (const TEntryCase& c : Cases) {
    SCOPED_TRACE(std::string(1, c.Kind) + "/" + c.Key);
    int Index = -1;
    ASSERT_TRUE(Lib.FindEntry(std::string(1, c.Kind) + "/" + c.Key, Index));
    EXPECT_EQ(Lib.EntryMimeType(Index), 7);
    // All four streams are read for every kind; for the kinds with one stream, streams 1 to 3 must
    // read back empty.
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      ExpectSame(c.Kind, c.Postings[s], ReadStream(Lib, Index, s));
    }
    // PostingCount is checked for the plain form only; the first posting of each nonempty stream
    // lives in the table, so "same-doc", with three postings in one stream, counts 2.
    if (!Compressed) {
      const std::size_t n =
          c.Postings[0].size() + c.Postings[1].size() + c.Postings[2].size() + c.Postings[3].size();
      // Without the first postings, which stand in the table.
      std::size_t Stored = n;
      for (const auto& s : c.Postings) Stored -= s.empty() ? 0 : 1;
      EXPECT_EQ(PostingCount(Lib, Index), static_cast<std::int32_t>(Stored));
    }
  }
}

// Random entries of every kind; the cursor's SkipTo and Reset against the written list.
TEST_P(PostingsRoundTrip, RandomEntriesAndSkipTo) {
  const auto [Compressed, Windowed] = GetParam();
  const test::TTestSeed Seed;
  std::mt19937 Rng(Seed);
  TIndexFixture Fixture(Compressed);
  std::vector<TEntryCase> Cases;
  const std::string Kinds = "VWXYZ";
  // Sixty entries cycling through V, W, X, Y and Z, twelve of each; only X gets four streams.
  for (int e = 0; e < 60; ++e) {
    TEntryCase c{Kinds[e % 5], "k" + std::to_string(e), {}};
    const int StreamCount = c.Kind == 'X' ? 4 : 1;
    for (int s = 0; s < StreamCount; ++s) {
      // About a third of the streams are forced empty, and the rest hold 0 to 299 postings.
      const int n = Rng() % 3 == 0 ? 0 : static_cast<int>(Rng() % 300);
      std::vector<TIndexPosting>& P = c.Postings[s];
      // The first document is 0 to 4, so a stream does not always begin at 0.
      std::int32_t Doc = static_cast<std::int32_t>(Rng() % 5);
      std::int32_t Pos = 0;
      for (int i = 0; i < n; ++i) {
        // V documents are random, in any order and possibly repeated.
        if (c.Kind == 'V') {
          P.push_back({static_cast<std::int32_t>(Rng() % 100000), 0, 0});
          continue;
        }
        // One posting in three moves to a later document by at least 1 and restarts the position;
        // steps mix small and large sizes.
        if (Rng() % 3 == 0) {
          Doc += 1 + static_cast<std::int32_t>(Rng() % (Rng() % 2 ? 70 : 20000));
          Pos = 0;
        }
        // The position never falls and may repeat, since a step can be 0.
        Pos += static_cast<std::int32_t>(Rng() % (Rng() % 2 ? 70 : 20000));
        P.push_back({Doc, Pos, Pos + static_cast<std::int32_t>(Rng() % 50)});
      }
    }
    Fixture.AddIndexEntry(c.Kind, c.Key, c.Postings);
    Cases.push_back(std::move(c));
  }
  Fixture.Open(Windowed);
  TQuorLibrary& Lib = Fixture.Index();
  for (const TEntryCase& c : Cases) {
    SCOPED_TRACE(std::string(1, c.Kind) + "/" + c.Key);
    int Index = -1;
    ASSERT_TRUE(Lib.FindEntry(std::string(1, c.Kind) + "/" + c.Key, Index));
    for (int s = 0; s < 4; ++s) {
      const std::vector<TIndexPosting>& P = c.Postings[s];
      ExpectSame(c.Kind, P, ReadStream(Lib, Index, s));
      // V is skipped because its list has no order for a "first at or after" model to follow.
      if (c.Kind == 'V' || P.empty()) continue;
      TPositions Cursor(Lib, c.Kind);
      Cursor.Open(PostingStream(Lib, Index, s));
      // Two rounds with a Reset between them show that a rewound cursor answers the same keys
      // again.
      for (int Round = 0; Round < 2; ++Round) {
        // The key starts below every posting and, through std::max, only ever grows, because one
        // cursor only moves forward; the random offset of -1 to +1 aims just before, at or just
        // after a real posting.
        TPostingKey Key{-1, -1};
        for (int k = 0; k < 20; ++k) {
          const TIndexPosting& Near = P[Rng() % P.size()];
          Key = std::max(Key, TPostingKey{Near.Doc, Near.Pos + static_cast<int>(Rng() % 3) - 1},
                         [](const TPostingKey& a, const TPostingKey& b) {
                           return a.Doc < b.Doc || (a.Doc == b.Doc && a.Pos < b.Pos);
                         });
          // The model: the first posting at or after Key.
          const bool PosMatters = c.Kind == 'X' || c.Kind == 'Z';
          // Kinds without positions compare as position 0; so for Y with a posting in document 5,
          // the key {5, 1} passes document 5 and lands on the next document.
          auto It = std::find_if(P.begin(), P.end(), [&](const TIndexPosting& p) {
            const std::int32_t PostingPos = PosMatters ? p.Pos : 0;
            return p.Doc > Key.Doc || (p.Doc == Key.Doc && PostingPos >= Key.Pos);
          });
          const bool Found = Cursor.SkipTo(Key);
          ASSERT_EQ(Found, It != P.end());
          if (Found) {
            EXPECT_EQ(Cursor.Current.Doc, It->Doc);
            if (PosMatters) {
              EXPECT_EQ(Cursor.Current.Pos, It->Pos);
            }
          } else {
            EXPECT_EQ(Cursor.Current, PostingEnd);
          }
        }
        // Reset must bring the cursor back to the posting it opened on.
        Cursor.Reset();
        EXPECT_EQ(Cursor.Current, Cursor.FirstPosting);
      }
    }
  }
}

// Four instances, named for example CompressedWindowed or PlainFull.
INSTANTIATE_TEST_SUITE_P(Forms, PostingsRoundTrip,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param) ? "Compressed" : "Plain") +
                                  (std::get<1>(Info.param) ? "Windowed" : "Full");
                         });

TEST(MakeIndexEntry, RefusesWhatCannotBeRead) {
  struct Row {
    const char* What;
    char Kind;
    TIndexStreams Postings;
    bool Compressed;
    const char* Reason;
  };
  const std::vector<Row> Rows = {
      {"no index kind", 'A', Streams({{1, 0, 0}}), true, "is not one of"},
      {"stream 1 of W", 'W', Streams({{1, 0, 0}}, {{2, 0, 0}}), false, "only X entries"},
      {"W descending", 'W', Streams({{5, 0, 0}, {4, 0, 0}}), true, "out of order"},
      {"X positions descending", 'X', Streams({{5, 9, 0}, {5, 8, 0}}), false, "out of order"},
      {"Y descending", 'Y', Streams({{5, 0, 0}, {4, 0, 0}}), false, "out of order"},
      {"negative document", 'V', Streams({{-1, 0, 0}}), false, "outside 0..2147483646"},
      {"the exhausted cursor's document", 'Y', Streams({{2147483647, 0, 0}}), false,
       "outside 0..2147483646"},
      {"negative position", 'X', Streams({{1, -3, 0}}), true, "negative"},
      {"negative end position", 'Z', Streams({{1, 3, -1}}), false, "negative"},
      {"V document above the coding", 'V', Streams({{0, 0, 0}, {kMaxVar + 1, 0, 0}}), true,
       "variable coding"},
      {"first posting above the coding", 'W', Streams({{kMaxVar + 1, 0, 0}}), true,
       "variable coding"},
      {"X document step above the coding", 'X',
       Streams({{0, 0, 0}, {0, 1, 0}, {kMaxVar + 5, 0, 0}}), true, "variable coding"},
      {"X position step above the coding", 'X',
       Streams({{3, 0, 0}, {3, 1, 0}, {3, kMaxVar + 2, 0}}), true, "variable coding"},
  };
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.What);
    std::string Error;
    // Each refusal returns no value and must name its reason in Error.
    EXPECT_FALSE(MakeIndexEntry(r.Kind, "k", r.Postings, r.Compressed, 0, Error).has_value());
    EXPECT_NE(Error.find(r.Reason), std::string::npos) << Error;
  }
  // The same values fit where the coding is not involved.
  std::string Error;
  // kMaxVar + 1 is refused only where the variable coding stores the value; a plain V entry and a
  // compressed Y entry take it.
  EXPECT_TRUE(MakeIndexEntry('V', "k", Streams({{0, 0, 0}, {kMaxVar + 1, 0, 0}}), false, 0, Error))
      << Error;
  EXPECT_TRUE(MakeIndexEntry('Y', "k", Streams({{0, 0, 0}, {kMaxVar + 1, 0, 0}}), true, 0, Error))
      << Error;
}

// The start of an entry's stored bytes, from its directory record.
std::int64_t EntryPosition(TQuorLibrary& Lib, int Index) {
  // The first eight bytes of the directory record, little-endian, give where the entry's data
  // starts.
  const std::string Record = Lib.EntryRecord(Index);
  return LoadLE<std::int64_t>(
      TBytes(reinterpret_cast<const std::uint8_t*>(Record.data()), Record.size()), 0);
}

TEST(PostingStream, TableCasesOfTheFormat) {
  for (const bool Compressed : {true, false}) {
    SCOPED_TRACE(Compressed ? "compressed" : "plain");
    TIndexFixture Fixture(Compressed);
    // A word whose only postings are in stream 2.
    Fixture.AddIndexEntry('X', "only-two", Streams({}, {}, {{4, 1, 0}, {9, 2, 0}}));
    Fixture.AddIndexEntry('X', "none", Streams({}));
    Fixture.AddIndexEntry(
        'X', "counts",
        Streams({{1, 1, 0}, {2, 2, 0}, {3, 3, 0}}, {{7, 7, 0}}, {{8, 8, 0}, {9, 9, 0}}));
    Fixture.AddIndexEntry('Y', "one", Streams({{6, 0, 0}, {8, 0, 0}}));
    Fixture.Open();
    TQuorLibrary& Lib = Fixture.Index();
    int Index = -1;

    // A word present only in stream 2.
    ASSERT_TRUE(Lib.FindEntry("X/only-two", Index));
    // In the compressed record the table follows the fixed part and the NUL-ended name; its first
    // byte is the length, and the next is expected to be the stream mask 4 shifted left by two
    // bits.
    if (Compressed) {
      const std::string Record = Lib.EntryRecord(Index);
      const std::size_t Tail = QuorRecordFixedSize + std::string("only-two").size() + 1;
      EXPECT_EQ(static_cast<unsigned char>(Record.at(Tail + 1)), 4u << 2);  // the mask, 4
    }
    // An empty stream reports PostingEnd and no bytes, while stream 2's first posting comes from
    // the table, with the end fields copying Doc and Pos.
    EXPECT_EQ(PostingStream(Lib, Index, 0).First, PostingEnd);
    EXPECT_EQ(PostingStream(Lib, Index, 0).ByteLength, 0);
    EXPECT_EQ(PostingStream(Lib, Index, 2).First, (TPosting{4, 1, 4, 1}));

    // No stream at all.
    ASSERT_TRUE(Lib.FindEntry("X/none", Index));
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(PostingStream(Lib, Index, s).First, PostingEnd);
      EXPECT_EQ(PostingStream(Lib, Index, s).ByteLength, 0);
    }

    // Counts 3, 1, 2, 0: stream 0 at Position, stream 2 behind it, streams 1 and 3 without data.
    ASSERT_TRUE(Lib.FindEntry("X/counts", Index));
    // Stream 1's only posting lives in the table, so it has a First but no bytes, and stream 2's
    // data begins right after stream 0's.
    const std::int64_t Position = EntryPosition(Lib, Index);
    const auto S = PostingStreams(Lib, Index);
    EXPECT_EQ(S[0].Offset, Position);
    EXPECT_EQ(S[0].First, (TPosting{1, 1, 1, 1}));
    EXPECT_EQ(S[1].ByteLength, 0);
    EXPECT_EQ(S[1].First, (TPosting{7, 7, 7, 7}));
    EXPECT_EQ(S[2].Offset, Position + S[0].ByteLength);
    EXPECT_EQ(S[3].First, PostingEnd);
    if (!Compressed) {
      // In plain form each stored posting takes 8 bytes: stream 0 stores two of its three postings
      // (16 bytes) and stream 2 one of its two (8 bytes).
      EXPECT_EQ(S[0].ByteLength, 16);
      EXPECT_EQ(S[2].ByteLength, 8);
    }
    // Stream numbers outside 0 to 3 give an empty stream rather than failing.
    EXPECT_EQ(PostingStream(Lib, Index, 4).First, PostingEnd);
    EXPECT_EQ(PostingStream(Lib, Index, -1).First, PostingEnd);

    // Y: the first posting comes from the data in a compressed index, from the table otherwise.
    ASSERT_TRUE(Lib.FindEntry("Y/one", Index));
    // Both forms store 4 bytes; in the compressed form the stream starts 4 bytes into the data,
    // past the first posting read from there.
    const TPostingStreamInfo Y = PostingStream(Lib, Index, 0);
    EXPECT_EQ(Y.First.Doc, 6);
    EXPECT_EQ(Y.ByteLength, 4);
    EXPECT_EQ(Y.Offset, EntryPosition(Lib, Index) + (Compressed ? 4 : 0));
  }
}

TEST(TPositions, SkipToStopsAtOrAfterTheKey) {
  TIndexFixture Fixture(true);
  Fixture.AddIndexEntry('X', "w", Streams({{1, 5, 0}, {1, 9, 0}, {3, 0, 0}, {7, 2, 0}}));
  Fixture.Open();
  int Index = -1;
  ASSERT_TRUE(Fixture.Index().FindEntry("X/w", Index));
  struct Row {
    TPostingKey Key;
    bool Found;
    TPosting At;
  };
  // One cursor walks the rows in order, as evaluation does.
  const std::vector<Row> Rows = {
      {{-1, -1}, true, {1, 5, 1, 5}}, {{1, 5}, true, {1, 5, 1, 5}}, {{1, 6}, true, {1, 9, 1, 9}},
      {{0, 0}, true, {1, 9, 1, 9}},   {{2, 0}, true, {3, 0, 3, 0}}, {{7, 2}, true, {7, 2, 7, 2}},
      {{7, 3}, false, PostingEnd},    {{0, 0}, false, PostingEnd},
  };
  // The rows show that SkipTo never moves back: the key {0, 0} after {1, 9} leaves the cursor
  // where it is, and once exhausted it stays exhausted.
  TPositions Cursor(Fixture.Index(), 'X');
  Cursor.Open(PostingStream(Fixture.Index(), Index, 0));
  for (const Row& r : Rows) {
    SCOPED_TRACE(std::to_string(r.Key.Doc) + "," + std::to_string(r.Key.Pos));
    EXPECT_EQ(Cursor.SkipTo(r.Key), r.Found);
    EXPECT_EQ(Cursor.Current, r.At);
  }
  // A spent budget ends the stream.
  Cursor.Reset();
  // A deadline already past makes Check fail, and SkipTo then ends the stream even though {3, 0}
  // exists.
  TStepBudget Budget;
  Budget.Deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(Budget.Check());
  EXPECT_FALSE(Cursor.SkipTo({3, 0}, &Budget));
  EXPECT_EQ(Cursor.Current, PostingEnd);
}

// Index entries whose stream tables are built byte by byte, many of them damaged.
struct TDamageRow {
  const char* What;
  bool Compressed;
  char Kind;
  std::string Tail;     // bytes after the name's NUL
  std::string Content;  // the entry's stored bytes
  // Per stream: the first posting's document, or -1 for an empty stream.
  std::array<std::int32_t, 4> FirstDoc;
};

// Concatenates the variable codes of the values; a value that cannot be coded fails the test.
std::string Var(std::initializer_list<std::uint32_t> Values) {
  std::string s;
  for (std::uint32_t v : Values) EXPECT_TRUE(AppendVariableInteger(s, v));
  return s;
}

// Prefixes a table with its length in one byte, which is enough for the short tables used here.
std::string WithLength(const std::string& Table) {
  return std::string(1, static_cast<char>(Table.size())) + Table;
}

// Builds a plain-form stream table: for each stream, six little-endian 4-byte words, namely Doc,
// 0, Doc, 0, Count, 0.
std::string Descriptors(std::initializer_list<std::array<std::int32_t, 2>> DocAndCount) {
  std::string s;
  for (const auto& [Doc, Count] : DocAndCount) {
    for (std::int32_t v : {Doc, 0, Doc, 0, Count, 0}) PutLE(s, static_cast<std::uint32_t>(v), 4);
  }
  return s;
}

TEST(PostingStream, DamagedTablesGiveEmptyStreams) {
  // The row names give the table lengths: a 101-byte table is still read, while one byte more
  // makes every stream empty.
  const std::string Padded101 = Var({1, 0, 5}) + std::string(98, '\0');
  // Damage ends at the broken stream: streams before it keep their data, so "second stream past
  // the entry" keeps stream 0, and a count of 0 or below makes only its own stream empty.
  const std::vector<TDamageRow> Rows = {
      {"table of 101 bytes", true, 'W', std::string(1, '\x65') + Padded101, "", {5, -1, -1, -1}},
      {"table of 102 bytes",
       true,
       'W',
       std::string(1, '\x66') + Padded101 + '\0',
       "",
       {-1, -1, -1, -1}},
      {"no table", true, 'W', "", "", {-1, -1, -1, -1}},
      {"table longer than the record", true, 'W', "\x05" + Var({1, 0, 5}), "", {-1, -1, -1, -1}},
      {"integer cut by the table's end",
       true,
       'W',
       WithLength(Var({1}) + "\x01"),
       "",
       {-1, -1, -1, -1}},
      {"first posting missing", true, 'W', WithLength(Var({1, 0})), "", {-1, -1, -1, -1}},
      {"stream past the entry",
       true,
       'W',
       WithLength(Var({1, 8, 5})),
       "\x04\x04\x04\x04",
       {-1, -1, -1, -1}},
      {"second stream past the entry",
       true,
       'X',
       WithLength(Var({3, 2, 1, 1, 9, 2, 2})),
       "\x04\x04\x04",
       {1, -1, -1, -1}},
      {"Y shorter than one posting",
       true,
       'Y',
       WithLength(Var({1, 3})),
       std::string("\x04\x00\x00", 3),
       {-1, -1, -1, -1}},
      {"Y whole",
       true,
       'Y',
       WithLength(Var({1, 4})),
       std::string("\x09\x00\x00\x00", 4),
       {9, -1, -1, -1}},
      {"plain table whole",
       false,
       'X',
       Descriptors({{3, 2}, {4, 1}, {0, 0}, {0, -5}}),
       std::string(8, '\0'),
       {3, 4, -1, -1}},
      {"plain table cut short",
       false,
       'X',
       Descriptors({{3, 2}, {4, 1}}),
       std::string(8, '\0'),
       {-1, -1, -1, -1}},
      {"plain count past the entry",
       false,
       'X',
       Descriptors({{3, 2}, {4, 3}, {5, 1}, {0, 0}}),
       std::string(8, '\0'),
       {3, -1, 5, -1}},
      {"plain count at the int32 limit",
       false,
       'Z',
       Descriptors({{3, 2147483647}, {0, 0}, {0, 0}, {0, 0}}),
       std::string(12, '\0'),
       {-1, -1, -1, -1}},
  };
  // Each row becomes a file holding the root, the damaged entry and a neighbour, so a stream that
  // overruns its entry would reach bytes that exist.
  for (const TDamageRow& r : Rows) {
    SCOPED_TRACE(r.What);
    HandFile File;
    File.CompressedIndex = r.Compressed ? 1 : 0;
    HandEntry Root;
    Root.Namespace = '-';
    Root.Name = "RootData";
    HandEntry e;
    e.Namespace = r.Kind;
    e.Name = "k";
    e.Tail = r.Tail;
    e.Content = r.Content;
    // A neighbour whose bytes a stream running past its entry would reach.
    HandEntry Neighbour;
    Neighbour.Namespace = 'Z';
    Neighbour.Name = "zz";
    Neighbour.Content = std::string(64, '\x04');
    File.Entries = {Root, e, Neighbour};
    TTempDir Dir;
    TQuorLibrary Lib;
    ASSERT_TRUE(Lib.Open(WriteFile(Dir / "hand.quor", File.Build()), false));
    int Index = -1;
    ASSERT_TRUE(Lib.FindEntry(std::string(1, r.Kind) + "/k", Index));
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      const TPostingStreamInfo Info = PostingStream(Lib, Index, s);
      // An empty stream must come back fully zeroed, with offset 0 as well as no first posting and
      // no length.
      if (r.FirstDoc[s] < 0) {
        EXPECT_EQ(Info.First, PostingEnd);
        EXPECT_EQ(Info.ByteLength, 0);
        EXPECT_EQ(Info.Offset, 0);
      } else {
        EXPECT_EQ(Info.First.Doc, r.FirstDoc[s]);
        EXPECT_GE(Info.Offset, 320);
      }
      // Whatever the table says, a cursor stays inside the entry's bytes.
      const std::string Record = Lib.EntryRecord(Index);
      // The bound is taken from the record itself, not from what PostingStream reports.
      const TBytes Bytes(reinterpret_cast<const std::uint8_t*>(Record.data()), Record.size());
      const std::int64_t Position = LoadLE<std::int64_t>(Bytes, 0);
      // Any stream that reports bytes lies wholly inside the entry's own content.
      if (Info.ByteLength > 0) {
        EXPECT_GE(Info.Offset, Position);
        EXPECT_LE(Info.Offset + Info.ByteLength,
                  Position + static_cast<std::int64_t>(r.Content.size()));
      }
    }
  }
}

TEST(IndexKeys, QueryWordsFoldLikeWordsOfText) {
  struct Row {
    std::string Word;  // Windows-1252 / Latin-1 bytes
    std::string Key;
  };
  const std::vector<Row> Rows = {
      {"Goethe", "goethe"},
      {"STRA\xDF"
       "E",
       "strase"},
      {"stra\xDF"
       "e",
       "strase"},
      {"\xC4rger", "arger"},
      {"\xE4rger", "arger"},
      {"\x8Akoda", "skoda"},
      {"\x9Akoda", "skoda"},
      {"\x8C"
       "uvre",
       "ouvre"},
      {"\x9C"
       "uvre",
       "ouvre"},
      {"M\xFCller", "muller"},
      {"1848", "1848"},
  };
  // Word keys lower the case, drop the marks on letters, turn ß into a single s and keep digits.
  for (const Row& r : Rows) EXPECT_EQ(WordKey(r.Word), r.Key) << r.Word;
  // Category keys also fold, and turn runs of blanks and punctuation into one hyphen, leaving none
  // at the end.
  EXPECT_EQ(CategoryKey(Utf8ToPacked("Deutscher Dichter (18. Jh.)")), "deutscher-dichter-18-jh");
  EXPECT_EQ(CategoryKey(Utf8ToPacked("Škoda")), "skoda");
}

}  // namespace
}  // namespace quor::test
