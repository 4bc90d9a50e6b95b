// The random article over an index fixture in both index forms: the weights of candidates and the
// choice between the list's first article and the one at a random byte.
#include <gtest/gtest.h>
#include <algorithm>

#include <deque>
#include <optional>

#include "library/QuorLibraries.h"
#include "server/QuorServerRandomArticle.h"
#include "tests/support/IndexFixture.h"

namespace quor::test {
namespace {

TWriterEntry Entry(char Namespace, const std::string& Name, std::size_t Size) {
  TWriterEntry e;
  e.Namespace = Namespace;
  e.Name = Name;
  e.Content = std::string(Size, 'x');
  e.Compression = TEntryCompression::Stored;  // the stored size is the content's
  return e;
}

class RandomArticleTest : public ::testing::TestWithParam<bool> {
 protected:
  // Directory order within a library: "-/RootData", then by namespace letter. Global numbers:
  // Wikipedia 0 RootData, 1 A/Kurz, 2 A/Lang, 3 K/Seite; Buch 4 RootData, 5 A/Kapitel,
  // 6 M/Winzig. The list of articles holds 1, 2, 3, 5, 6 (or nothing).
  using TNames = std::vector<std::pair<const char*, const char*>>;
  void Build(bool EmptyList = false) {
    Build(EmptyList ? TNames{}
                    : TNames{{"Wikipedia", "A/Kurz"},
                             {"Wikipedia", "A/Lang"},
                             {"Wikipedia", "K/Seite"},
                             {"Buch", "A/Kapitel"},
                             {"Buch", "M/Winzig"}});
  }
  // The list of articles as given, in global number order.
  void Build(const TNames& Names) {
    f_.AddLibrary("Wikipedia",
                  {Entry('A', "Kurz", 400), Entry('A', "Lang", 40000), Entry('K', "Seite", 40000)});
    f_.AddLibrary("Buch", {Entry('A', "Kapitel", 8000), Entry('M', "Winzig", 5)});
    std::vector<TIndexPosting> list;
    for (const auto& [lib, name] : Names) list.push_back({f_.Doc(lib, name), 0, 0});
    f_.AddIndexEntry('W', "lexikalischer-artikel", Streams(list));
    f_.Open();
  }
  // Random answers from a script; the bound of every call is recorded.
  TQuorServerRandomArticle Article(std::deque<std::int64_t> Answers) {
    TQuorServerRandomArticle article(f_.Set());
    article.Random = [this, answers = std::move(Answers)](std::int64_t Bound) mutable {
      bounds_.push_back(Bound);
      const std::int64_t r = answers.empty() ? 0 : answers.front();
      if (!answers.empty()) answers.pop_front();
      return r;
    };
    return article;
  }
  std::int64_t Size(const std::string& Lib, const std::string& Name) {
    TQuorLibrary& library = *f_.Set().ByName(Lib);
    int index = -1;
    EXPECT_TRUE(library.FindEntry(Name, index));
    return library.EntrySize(index);
  }

  TIndexFixture f_{GetParam()};
  std::vector<std::int64_t> bounds_;
};

TEST_P(RandomArticleTest, ScoreWeighsArticlesBySize) {
  Build();
  TQuorServerRandomArticle article = Article({7, 7, 7, 7, 7});
  EXPECT_EQ(article.Score(f_.Doc("Wikipedia", "A/Lang")), Size("Wikipedia", "A/Lang") / 4 + 7);
  EXPECT_EQ(article.Score(f_.Doc("Buch", "A/Kapitel")), Size("Buch", "A/Kapitel") + 7);
  EXPECT_EQ(article.Score(f_.Doc("Buch", "M/Winzig")), 5 + 7);
  EXPECT_EQ(article.Score(f_.Doc("Wikipedia", "K/Seite")), 0);  // no article namespace
  EXPECT_EQ(article.Score(f_.DocCount() + 5), 0);               // no entry
  EXPECT_EQ(article.Score(-1), 0);
  EXPECT_EQ(bounds_, (std::vector<std::int64_t>{10000, 10000, 10000}));
}

TEST_P(RandomArticleTest, ChallengerAtTheRandomByteAgainstTheFirstArticle) {
  Build();
  ASSERT_EQ(Size("Wikipedia", "A/Kurz"), 400);  // the first article's score / 10 is 10
  // The list after its first document: one byte per small delta, or four per plain number.
  const std::int64_t b = GetParam() ? 1 : 4;
  struct Row {
    std::int64_t Target;  // the random byte
    std::string Expected;
  };
  std::vector<Row> rows = {
      {0, "Wikipedia A/Lang"},        // the first document read: longer, it wins
      {b, "Wikipedia A/Lang"},        // its last byte
      {b + 1, "Wikipedia A/Kurz"},    // K/Seite is no article: the first one stays
      {2 * b + 1, "Buch A/Kapitel"},  // another library
  };
  // M/Winzig, 5 bytes, is not above 10. (In the compressed list the last document ends at the
  // list's last byte, which no target passes.)
  if (b > 1) rows.push_back({3 * b + 1, "Wikipedia A/Kurz"});
  for (const Row& row : rows) {
    bounds_.clear();
    // Random(list bytes), then the first article's Random(10000), then the challenger's.
    TQuorServerRandomArticle article = Article({row.Target, 0, 0});
    const std::optional<TRandomPick> pick = article.PickRandom();
    ASSERT_TRUE(pick.has_value()) << row.Target;
    EXPECT_EQ(pick->LibraryName + " " + pick->EntryPath, row.Expected) << row.Target;
    EXPECT_EQ(bounds_.front(), 4 * b);
  }
}

// A list that begins with entries that are no articles (a book's tree data, say) never gives one:
// the challenger is drawn again until it is an article.
TEST_P(RandomArticleTest, NoArticleIsNeverPicked) {
  Build({{"Wikipedia", "K/Seite"}, {"Buch", "-/RootData"}, {"Buch", "M/Winzig"}});
  const std::int64_t b = GetParam() ? 1 : 4;
  // Random(list bytes) lands on the tree data, then on M/Winzig, taken whatever its size.
  const std::optional<TRandomPick> pick = Article({0, b + 1, 0}).PickRandom();
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(pick->LibraryName + " " + pick->EntryPath, "Buch M/Winzig");
}

TEST_P(RandomArticleTest, AListWithoutArticlesGivesNoPick) {
  Build({{"Wikipedia", "K/Seite"}, {"Buch", "-/RootData"}});
  EXPECT_FALSE(Article({}).PickRandom().has_value());
  EXPECT_EQ(std::count(bounds_.begin(), bounds_.end(), 10000), 0);
}

TEST_P(RandomArticleTest, NoListNoPick) {
  Build(/*EmptyList=*/true);
  EXPECT_FALSE(Article({}).PickRandom().has_value());
  const TQuorLibraries none;
  EXPECT_FALSE(TQuorServerRandomArticle(none).PickRandom().has_value());
}

INSTANTIATE_TEST_SUITE_P(IndexForms, RandomArticleTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Compressed" : "Plain";
                         });

}  // namespace
}  // namespace quor::test
