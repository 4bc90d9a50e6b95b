// Title suggestions: the prefix walk over a written library in both directory modes, and the
// JSON answer.
#include <gtest/gtest.h>

#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibrary.h"
#include "search/QuorServerSuggest.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"

namespace quor::test {
namespace {

// Each test runs twice, once per directory mode: the bool parameter goes through ModeOptions into
// Open.
class SuggestTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TQuorLibraryWriter writer;
    // An ASSERT inside this lambda returns only from the lambda, so SetUp goes on adding entries
    // after a failed AddEntry.
    auto add = [&](char Namespace, const std::string& NameUtf8) {
      TWriterEntry e;
      e.Namespace = Namespace;
      e.Name = Utf8ToPacked(NameUtf8);
      e.Content = "<p>x</p>";
      ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
    };
    // Entries in namespaces '-' and 'I' are never expected in any row, while 'B' and 'M' names
    // are, so suggestions cover more than namespace 'A'.
    add('-', "RootData");
    add('-', "Goethe-Haus");  // no article namespace
    for (const char* name : {"G\xC3\xB6"
                             "bel",
                             "Goethe", "goethe", "Goethe-Institut", "Gold", "Apfel", "\xC3\x84pfel",
                             "C#?&x y", "Zeta"}) {
      add('A', name);
    }
    add('B', "Goethe (Begriffskl\xC3\xA4rung)");
    add('I', "Goethe.jpg");  // pictures are no articles
    add('M', "Goethe Werke/Faust");
    // The zero padding keeps "Band 01".."Band 15" in number order; with fifteen matches the "Band"
    // row expects ten, the default limit.
    for (int i = 1; i <= 15; ++i)
      add('A', "Band " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    ASSERT_TRUE(writer.WriteToFile(dir_ / "Wikipedia.quor")) << writer.Error();
    ASSERT_TRUE(library_.Open(dir_ / "Wikipedia.quor", false, ModeOptions(GetParam())));
  }

  std::string Titles(const std::string& Prefix) {
    std::string titles;
    // Each title gets a trailing "|", so no suggestions give "" and the order of the results can
    // be compared as one string.
    for (const TSuggestion& s : SuggestTitles(library_, Prefix)) titles += s.Title + "|";
    return titles;
  }

  TTempDir dir_;
  TQuorLibrary library_;
};

TEST_P(SuggestTest, NamesThatBeginWithThePrefix) {
  const struct {
    std::string Prefix, Titles;
  } rows[] = {
      {"goe", "Goethe|goethe|Goethe-Institut|Goethe (Begriffskl\xC3\xA4rung)|Goethe Werke/Faust|"},
      // An exact name sorts after its capitalised twin, which is found all the same.
      {"goethe",
       "Goethe|goethe|Goethe-Institut|Goethe (Begriffskl\xC3\xA4rung)|Goethe Werke/Faust|"},
      {"GOETHE-", "Goethe-Institut|"},
      {"go",
       "G\xC3\xB6"
       "bel|Goethe|goethe|Goethe-Institut|Gold|Goethe (Begriffskl\xC3\xA4rung)|"
       "Goethe Werke/Faust|"},
      {"\xC3\xA4p", "Apfel|\xC3\x84pfel|"},  // accents fold to their base letters
      {"apfel", "Apfel|\xC3\x84pfel|"},
      {"zeta", "Zeta|"},
      {"zz", ""},
      {"x", ""},
      {"", ""},
      {"Band", "Band 01|Band 02|Band 03|Band 04|Band 05|Band 06|Band 07|Band 08|Band 09|Band 10|"},
  };
  for (const auto& row : rows) EXPECT_EQ(Titles(row.Prefix), row.Titles) << row.Prefix;
  // The third argument lowers the limit: three of the fifteen "Band" names.
  EXPECT_EQ(SuggestTitles(library_, "Band", 3).size(), 3u);
}

TEST_P(SuggestTest, AddressesAndJson) {
  const std::vector<TSuggestion> odd = SuggestTitles(library_, "C#");
  ASSERT_EQ(odd.size(), 1u);
  // The address is the library's file stem, the namespace and the name: '#', '?' and '&' are
  // percent-encoded and the blank becomes '+'.
  EXPECT_EQ(odd[0].Url, "/Wikipedia/A/C%23%3F%26x+y");
  const std::vector<TSuggestion> apples = SuggestTitles(library_, "\xC3\xA4p");
  EXPECT_EQ(SuggestionsJson(apples),
            "[{\"title\":\"Apfel\",\"url\":\"/Wikipedia/A/Apfel\"},"
            "{\"title\":\"\xC3\x84pfel\",\"url\":\"/Wikipedia/A/%C3%84pfel\"}]");
  EXPECT_EQ(SuggestionsJson({}), "[]");
}

// ModeName turns each bool into the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Modes, SuggestTest, ::testing::Bool(), ModeName);

TEST(Suggest, JsonStringEscapes) {
  const struct {
    std::string In, Out;
  } rows[] = {
      {"Goethe", "\"Goethe\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\r\n\t\x01", "\"\\u000D\\u000A\\u0009\\u0001\""},
      {"</script>&", "\"\\u003C/script\\u003E\\u0026\""},
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA6", "\"\\u2028\\u2029\xE2\x80\xA6\""},
      {"\xC3\xA4", "\"\xC3\xA4\""},
      {"", "\"\""},
  };
  for (const auto& row : rows) EXPECT_EQ(JsonString(row.In), row.Out) << row.In;
}

}  // namespace
}  // namespace quor::test
