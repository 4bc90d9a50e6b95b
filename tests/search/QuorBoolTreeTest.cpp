// Query evaluation over small index libraries: scores, passes and their hit limits, phrases,
// categories, patterns, ranking, the category listing and the time budget.
#include "search/QuorBoolTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "tests/support/IndexFixture.h"

namespace quor::test {
namespace {

std::vector<std::int32_t> Docs(const TBoolTree& Tree) {
  std::vector<std::int32_t> d;
  for (const TQuorHit& h : Tree.Hits) d.push_back(h.Doc);
  return d;
}

// Parses and evaluates Query; the hits in the order collected.
std::vector<std::int32_t> Search(TIndexFixture& f, const std::string& Query, int MaxPass = 3,
                                 bool Tolerant = false) {
  TBoolTree Tree(f.Index(), f.Set());
  EXPECT_TRUE(Tree.Parse(Query, "", static_cast<std::uint8_t>(MaxPass), Tolerant)) << Query;
  Tree.Evaluate();
  return Docs(Tree);
}

class BoolTreeTest : public ::testing::TestWithParam<bool> {};

TEST_P(BoolTreeTest, ScoresOfStreamsAndOperators) {
  TIndexFixture f(GetParam());
  // "a" in the title (stream 0) and in the text (stream 2) of documents 7 and 8: in 7 the title
  // occurrence comes first, in 8 the text one. "b" only in the text. So "a b" matches in pass 2,
  // where both streams of "a" stand on the document.
  f.AddIndexEntry('X', "a", Streams({{7, 1}, {8, 5}}, {}, {{7, 5}, {8, 1}}));
  f.AddIndexEntry('X', "b", Streams({}, {}, {{7, 9}, {8, 9}}));
  f.AddIndexEntry('X', "c", Streams({}, {{7, 2}}));
  f.Open();
  struct Row {
    std::string Query;
    std::vector<std::pair<std::int32_t, std::int32_t>> DocScore;  // by document
  };
  const std::vector<Row> Rows = {
      {"a", {{7, 40}, {8, 40}}},
      {"a b", {{7, 40 + 20 / 3 + 20}, {8, 20 + 40 / 3 + 20}}},  // 46 + 20 and 33 + 20
      {"a|b", {{7, 40}, {8, 40}}},
      {"b", {{7, 20}, {8, 20}}},
      {"a c", {{7, 40 + 30}}},
      {"\"a c\"", {{7, 70}}},
  };
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.Query);
    TBoolTree Tree(f.Index(), f.Set());
    ASSERT_TRUE(Tree.Parse(r.Query, "", 3, false));
    Tree.Evaluate();
    std::vector<std::pair<std::int32_t, std::int32_t>> Got;
    for (const TQuorHit& h : Tree.Hits) Got.emplace_back(h.Doc, h.Score);
    EXPECT_EQ(Got, r.DocScore);
  }
}

TEST_P(BoolTreeTest, PassesKeepTheFirstScoreAndTitlesOnlyUseStreamZero) {
  TIndexFixture f(GetParam());
  f.AddIndexEntry('X', "w", Streams({{5, 0}}, {{5, 3}, {6, 2}}, {}, {{9, 4}}));
  f.Open();
  TBoolTree Tree(f.Index(), f.Set());
  ASSERT_TRUE(Tree.Parse("w", "", 3, false));
  Tree.Evaluate();
  std::vector<std::pair<std::int32_t, std::int32_t>> Got;
  for (const TQuorHit& h : Tree.Hits) Got.emplace_back(h.Doc, h.Score);
  // Document 5 was found in the title pass with 40; the second pass would have given 50.
  EXPECT_EQ(Got, (std::vector<std::pair<std::int32_t, std::int32_t>>{{5, 40}, {6, 30}, {9, 10}}));
  EXPECT_EQ(Search(f, "w", 0), std::vector<std::int32_t>{5});
}

TEST_P(BoolTreeTest, HitLimitsOfThePasses) {
  TIndexFixture f(GetParam());
  std::vector<TIndexPosting> Title, Text, Many;
  for (std::int32_t d = 0; d < 400; ++d) Title.push_back({d, 0});
  for (std::int32_t d = 400; d < 410; ++d) Text.push_back({d, 0});
  for (std::int32_t d = 0; d < 900; ++d) Many.push_back({d, 0});
  f.AddIndexEntry('X', "vierhundert", Streams(Title, Text));
  f.AddIndexEntry('X', "viele", Streams(Many, Text));
  f.Open();
  TBoolTree Tree(f.Index(), f.Set());
  ASSERT_TRUE(Tree.Parse("vierhundert", "", 3, false));
  Tree.Evaluate();
  // 400 after the title pass; the next pass adds one more document and stops.
  EXPECT_EQ(Tree.Hits.size(), 401u);
  Tree.SortByRank();
  EXPECT_EQ(Tree.Hits.size(), 400u);
  EXPECT_EQ(Search(f, "viele").size(), 800u);
  EXPECT_EQ(Search(f, "vierhundert", 0).size(), 400u);
}

TEST_P(BoolTreeTest, PhrasesAndCategories) {
  TIndexFixture f(GetParam());
  // Document 1: "faust gretchen", 2: "gretchen faust", 3: "faust und gretchen", 4: "faust faust".
  f.AddIndexEntry('X', "faust", Streams({{1, 0}, {2, 1}, {3, 0}, {4, 0}, {4, 1}}));
  f.AddIndexEntry('X', "gretchen", Streams({{1, 1}, {2, 0}, {3, 2}}));
  f.AddIndexEntry('X', "und", Streams({{3, 1}}));
  f.AddIndexEntry('W', "roman", Streams({{1}, {2}, {5}}));
  f.AddIndexEntry('W', "drama", Streams({{2}, {3}, {5}, {6}}));
  f.Open();
  EXPECT_EQ(Search(f, "\"faust gretchen\""), std::vector<std::int32_t>{1});
  EXPECT_EQ(Search(f, "\"gretchen faust\""), std::vector<std::int32_t>{2});
  EXPECT_EQ(Search(f, "\"faust und gretchen\""), std::vector<std::int32_t>{3});
  EXPECT_EQ(Search(f, "\"faust faust\""), std::vector<std::int32_t>{4});
  EXPECT_EQ(Search(f, "faust gretchen"), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Search(f, "cat:roman|cat:drama"), (std::vector<std::int32_t>{1, 2, 3, 5, 6}));
  EXPECT_EQ(Search(f, "cat:roman cat:drama"), (std::vector<std::int32_t>{2, 5}));
  EXPECT_EQ(Search(f, "Cat:Roman faust"), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(Search(f, "cat:krimi|faust"), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Search(f, "cat:krimi faust"), std::vector<std::int32_t>{});
  TBoolTree Tree(f.Index(), f.Set());
  ASSERT_TRUE(Tree.Parse("faust", "cat:drama", 3, false));
  Tree.Evaluate();
  EXPECT_EQ(Docs(Tree), (std::vector<std::int32_t>{2, 3}));
}

TEST_P(BoolTreeTest, WordsFoldPatternsExpandAndHighlight) {
  TIndexFixture f(GetParam());
  f.AddIndexEntry('X', "strase", Streams({{1, 0}}));
  f.AddIndexEntry('X', "skoda", Streams({{2, 0}}));
  f.AddIndexEntry('X', "arger", Streams({{3, 0}}));
  f.AddIndexEntry('X', "maier", Streams({{4, 0}}));
  f.AddIndexEntry('X', "mayer", Streams({{5, 0}}));
  f.AddIndexEntry('X', "meyer", Streams({{6, 0}}));
  f.AddIndexEntry('X', "leer", Streams({}));  // no stream at all
  // 1500 entries that one pattern matches.
  for (int i = 0; i < 1500; ++i) {
    char Name[16];
    std::snprintf(Name, sizeof Name, "zahl%04d", i);
    f.AddIndexEntry('X', Name, Streams({{1000 + i, 0}}));
  }
  f.Open();
  EXPECT_EQ(Search(f,
                   "STRA\xDF"
                   "E"),
            std::vector<std::int32_t>{1});
  EXPECT_EQ(Search(f, "\x8Akoda"), std::vector<std::int32_t>{2});
  EXPECT_EQ(Search(f, "\xC4rger"), std::vector<std::int32_t>{3});
  EXPECT_EQ(Search(f, "m?yer"), (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(Search(f, "meier"), std::vector<std::int32_t>{});
  EXPECT_EQ(Search(f, "meier", 3, true), (std::vector<std::int32_t>{4, 5, 6}));
  EXPECT_EQ(Search(f, "leer|skoda"), std::vector<std::int32_t>{2});
  EXPECT_EQ(Search(f, "fehlt|skoda"), std::vector<std::int32_t>{2});
  EXPECT_EQ(Search(f, "[xy]*|skoda"), std::vector<std::int32_t>{2});

  TBoolTree Tree(f.Index(), f.Set());
  ASSERT_TRUE(
      Tree.Parse("zahl* Stra\xDF"
                 "e",
                 "", 3, false));
  EXPECT_EQ(Tree.HighlightWords, "zahl* strase");
  ASSERT_EQ(Tree.Expressions.size(), 2u);
  // The first 1000 entries in directory order.
  EXPECT_EQ(Tree.Expressions[0].Items.size(), 1000u);
  EXPECT_EQ(Tree.Expressions[0].Items.front().first, "zahl0000");
  EXPECT_EQ(Tree.Expressions[0].Items.back().first, "zahl0999");
  EXPECT_EQ(Tree.Expressions[1].Key, "strase");
  ASSERT_TRUE(Tree.Parse("zahl*", "", 3, false));
  Tree.Evaluate();
  EXPECT_EQ(Tree.Hits.size(), 800u);
  EXPECT_EQ(Tree.Hits.back().Doc, 1799);
  ASSERT_TRUE(Tree.Parse("zahl1*", "", 3, false));
  Tree.Evaluate();
  EXPECT_EQ(Tree.Hits.size(), 500u);
  EXPECT_EQ(Tree.Hits.back().Doc, 2499);
  ASSERT_TRUE(Tree.Parse("lem:zahl*", "", 3, false));
  EXPECT_EQ(Tree.HighlightWords, "");
  EXPECT_EQ(Tree.TreeShape(), "((-))");
}

TEST_P(BoolTreeTest, WordsPhrasesAndMissingWordsCombineAndFailures) {
  TIndexFixture f(GetParam());
  // "a" in the title of 1 and in stream 3 of 2; "b" right after "a" in 1; "c" in 2 only.
  f.AddIndexEntry('X', "a", Streams({{1, 0}}, {}, {}, {{2, 0}}));
  f.AddIndexEntry('X', "b", Streams({}, {{1, 1}}));
  f.AddIndexEntry('X', "c", Streams({{2, 5}}));
  f.Open();
  // Every stream of a word counts, a phrase needs its words in order, a word the index lacks
  // matches nowhere, so that a conjunction with it finds nothing and an alternative leaves the
  // other side.
  const std::vector<std::pair<std::string, std::vector<std::int32_t>>> Rows = {
      {"a", {1, 2}},        {"\"a b\"", {1}},        {"\"b a\"", {}},
      {"a \"a b\"", {1}},   {"a \"a b\" fehlt", {}}, {"(a \"a b\")|fehlt", {1}},
      {"fehlt|(a c)", {2}}, {"(a b)|c", {1, 2}},
  };
  for (const auto& [Query, Want] : Rows) {
    std::vector<std::int32_t> Got = Search(f, Query);
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, Want) << Query;
  }
  TBoolTree Tree(f.Index(), f.Set());
  ASSERT_TRUE(Tree.Parse("UND", "", 3, false));
  EXPECT_THROW(Tree.Evaluate(), std::runtime_error);
  EXPECT_FALSE(Tree.Parse("a.b", "", 3, false));
  EXPECT_EQ(Tree.Warnings, std::vector<std::string>{"Ungültiges Zeichen im Suchausdruck:"});
  EXPECT_FALSE(Tree.Parse("", "", 3, false));
  EXPECT_TRUE(Tree.Warnings.empty());
}

// The deepest tree the parser builds is walked by every pass, shape, score and destructor like a
// flat one; deeper texts are refused before any tree exists.
TEST_P(BoolTreeTest, DeepestNestingEvaluatesLikeTheBareWords) {
  TIndexFixture f(GetParam());
  f.AddIndexEntry('X', "a", Streams({{1, 0}}, {}, {{3, 4}}, {{2, 0}}));
  f.AddIndexEntry('X', "b", Streams({}, {{1, 1}, {4, 0}}));
  f.Open();
  const auto Deep = [](int Depth, const std::string& Inner) {
    return std::string(static_cast<std::size_t>(Depth), '(') + Inner +
           std::string(static_cast<std::size_t>(Depth), ')');
  };
  for (const std::string Inner : {"a", "a|b", "a b", "\"a b\""}) {
    SCOPED_TRACE(Inner);
    const auto Hits = [&](const std::string& Query) {
      TBoolTree Tree(f.Index(), f.Set());
      EXPECT_TRUE(Tree.Parse(Query, "", 3, false)) << Query;
      Tree.Evaluate();
      std::vector<std::pair<std::int32_t, std::int32_t>> Got;
      for (const TQuorHit& h : Tree.Hits) Got.emplace_back(h.Doc, h.Score);
      return Got;
    };
    const std::vector<std::pair<std::int32_t, std::int32_t>> Want = Hits(Inner);
    ASSERT_FALSE(Want.empty());
    // Quotation marks are one level of their own.
    const int Depth = Inner.front() == '"' ? 99 : 100;
    EXPECT_EQ(Hits(Deep(Depth, Inner)), Want);
    // Deep on one side of an operator only, the other side at the top: the operator still
    // joins the two.
    EXPECT_EQ(Hits(Deep(Depth - 1, Inner) + "|fehlt"), Want);
    EXPECT_EQ(Hits("fehlt " + Deep(Depth - 1, Inner)),
              (std::vector<std::pair<std::int32_t, std::int32_t>>{}));
  }
  // An alternative half way down whose second word lies at the limit.
  std::vector<std::int32_t> Got = Search(f, Deep(50, "a|" + Deep(50, "b"))),
                            Want = Search(f, "a|b");
  std::sort(Got.begin(), Got.end());
  std::sort(Want.begin(), Want.end());
  EXPECT_EQ(Got, Want);
  TBoolTree Tree(f.Index(), f.Set());
  for (const int Depth : {101, 30000}) {
    EXPECT_FALSE(Tree.Parse(Deep(Depth, "a"), "", 3, false));
    EXPECT_EQ(Tree.Warnings,
              std::vector<std::string>{
                  "Im Suchausdruck dürfen Klammern höchstens 100 Ebenen tief verschachtelt sein."});
    EXPECT_EQ(Tree.TreeShape(), "");
  }
}

TEST_P(BoolTreeTest, DeadlineEndsTheSearchWithTheHitsSoFar) {
  TIndexFixture f(GetParam());
  std::vector<TIndexPosting> Many;
  for (std::int32_t d = 0; d < 5000; ++d) Many.push_back({d * 2, 0});
  f.AddIndexEntry('X', "a", Streams(Many));
  f.AddIndexEntry('X', "b", Streams({{9999, 0}}));
  f.Open();
  TBoolTree Tree(f.Index(), f.Set());
  Tree.Deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(Tree.Parse("a|b", "", 3, false));
  Tree.Evaluate();
  EXPECT_TRUE(Tree.TimedOut);
  EXPECT_LE(Tree.Hits.size(), 1u);
  Tree.Deadline = std::chrono::steady_clock::time_point::max();
  ASSERT_TRUE(Tree.Parse("a b", "", 3, false));
  Tree.Evaluate();
  EXPECT_FALSE(Tree.TimedOut);
  EXPECT_TRUE(Tree.Hits.empty());
}

TEST_P(BoolTreeTest, SortByRankOrdersByScoreTitleSizeAndDocument) {
  TIndexFixture f(GetParam());
  auto Stored = [](const std::string& Name, std::size_t Size) {
    TWriterEntry e = Article(Name, std::string(Size, 'x'));
    e.Compression = TEntryCompression::Stored;
    return e;
  };
  f.AddLibrary("Wikipedia", {Stored("Bank", 100), Stored("Bank [2]", 300), Stored("Bankhaus", 900),
                             Stored("Bahn", 100), Stored("Bonn", 100)});
  const auto Doc = [&](const char* Name) { return f.Doc("Wikipedia", std::string("A/") + Name); };
  // "Bahn" and "Bonn" only in the text; the others in the title.
  std::vector<std::pair<std::int32_t, int>> Occurrences = {{Doc("Bank"), 0},
                                                           {Doc("Bank [2]"), 0},
                                                           {Doc("Bankhaus"), 0},
                                                           {Doc("Bahn"), 3},
                                                           {Doc("Bonn"), 3}};
  std::sort(Occurrences.begin(), Occurrences.end());
  TIndexStreams S;
  for (const auto& [d, s] : Occurrences) S[s].push_back({d, 0});
  f.AddIndexEntry('X', "bank", S);
  f.Open();
  TBoolTree Tree(f.Index(), f.Set());
  ASSERT_TRUE(Tree.Parse("bank", "", 3, false));
  Tree.Evaluate();
  Tree.SortByRank();
  std::vector<std::string> Titles;
  for (const TQuorHit& h : Tree.Hits) {
    ASSERT_EQ(h.LibraryNo, f.LibraryNo("Wikipedia"));
    Titles.push_back(f.Set().Library(h.LibraryNo)->EntryName(h.EntryIndex));
  }
  // Score first; "Bank" and "Bank [2]" tie on title length and the larger entry wins; "Bahn"
  // and "Bonn" tie on everything but the document number.
  EXPECT_EQ(Titles, (std::vector<std::string>{"Bank [2]", "Bank", "Bankhaus", "Bahn", "Bonn"}));
}

TEST_P(BoolTreeTest, ListCategoryPagesAndFromText) {
  TIndexFixture f(GetParam());
  std::vector<TWriterEntry> Articles;
  for (int i = 0; i < 30; ++i) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "Artikel %02d", i);
    Articles.push_back(Article(Name));
  }
  TWriterEntry Picture;
  Picture.Namespace = 'I';
  Picture.Name = "Artikel 00.jpg";
  Picture.MimeType = 2;
  Articles.push_back(Picture);
  f.AddLibrary("Wikipedia", Articles);
  // Listing order: titles, with pictures ("~" first) behind the articles.
  std::vector<TIndexPosting> Members;
  for (int i = 0; i < 30; ++i) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "A/Artikel %02d", i);
    Members.push_back({f.Doc("Wikipedia", Name)});
  }
  Members.push_back({f.Doc("Wikipedia", "I/Artikel 00.jpg")});
  f.AddIndexEntry('V', "deutsche-dichter", Streams(Members), 31);
  f.AddIndexEntry('V', "leer", Streams({}), 0);
  f.Open();
  const auto Listed = [&](const TBoolTree& Tree) {
    std::vector<std::string> Names;
    for (const TQuorHit& h : Tree.Hits)
      Names.push_back(f.Set().Library(h.LibraryNo)->EntryName(h.EntryIndex));
    return Names;
  };
  TBoolTree Tree(f.Index(), f.Set());
  std::int32_t Total = -1;
  int Start = 3;
  ASSERT_TRUE(Tree.ListCategory("Deutsche Dichter", "", Total, 20, Start));
  EXPECT_EQ(Total, 31);
  EXPECT_EQ(Start, 3);
  std::vector<std::string> Names = Listed(Tree);
  ASSERT_EQ(Names.size(), 20u);
  EXPECT_EQ(Names.front(), "Artikel 03");
  EXPECT_EQ(Names.back(), "Artikel 22");

  struct Row {
    std::string FromText;
    int Start;
    std::string First;
    std::size_t Count;
  };
  const std::vector<Row> Rows = {
      {"artikel 1", 10, "Artikel 10", 20},
      {"Artikel 25", 25, "Artikel 25", 6},
      {"a", 0, "Artikel 00", 20},
      {"b", 30, "Artikel 00.jpg", 1},
      {"~", 30, "Artikel 00.jpg", 1},
      {"\xC3\xBC", 30, "Artikel 00.jpg", 1},  // "Ü" folds to U, before "~"
      {"~z", 31, "", 0},
  };
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.FromText);
    Start = 0;
    ASSERT_TRUE(Tree.ListCategory("deutsche dichter", r.FromText, Total, 20, Start));
    EXPECT_EQ(Start, r.Start);
    Names = Listed(Tree);
    EXPECT_EQ(Names.size(), r.Count);
    if (!Names.empty()) {
      EXPECT_EQ(Names.front(), r.First);
    }
  }
  // A category without members lists as empty, not as a hit for document 2147483647.
  Start = 0;
  EXPECT_TRUE(Tree.ListCategory("Leer", "", Total, 20, Start));
  EXPECT_TRUE(Tree.Hits.empty());
  EXPECT_TRUE(Tree.ListCategory("Leer", "x", Total, 20, Start));
  EXPECT_TRUE(Tree.Hits.empty());
  EXPECT_FALSE(Tree.ListCategory("Unbekannt", "", Total, 20, Start));
}

INSTANTIATE_TEST_SUITE_P(Forms, BoolTreeTest, ::testing::Bool(), [](const auto& Info) {
  return std::string(Info.param ? "Compressed" : "Plain");
});

}  // namespace
}  // namespace quor::test
