// The category lists of a page: splitting the attribute values, duplicates across hits, member
// counts from the graph, the order of the rendered items and the three kinds of links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "categories/QuorCategories.h"
#include "categories/QuorServerCategories.h"

namespace quor {
namespace {

using Names = std::vector<std::string>;

Names NamesOf(const TServerCategoryList& List) {
  Names names;
  for (const TQuorServerCategoriesData& item : List.Items()) names.push_back(item.Name);
  return names;
}

// A graph whose member counts are already known, as after the first lookups of a running server.
class ServerCategoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(graph_.AddCatsFromString(
        "<defcat name=\"Lyrik\"/><defcat name=\"Drama\"/><defcat name=\"Epik\"/>"
        "<defcat name=\"&#352;koda\"/><defcat name=\"Tom &amp; Jerry\"/>"
        "<defcat name=\"Faust\" type=\"book\"/><defcat name=\"Leer\"/>"));
    SetCount("Lyrik", 40);
    SetCount("Drama", 40);
    SetCount("Epik", 7);
    SetCount("\x01\x60\x01koda", 12);  // U+0160 in packed text
    SetCount("Tom & Jerry", 3);
    SetCount("Faust", 5);
    SetCount("Leer", 0);
  }
  void SetCount(const std::string& Name, std::int32_t Count) {
    TQuorGeneratorCategory* c = graph_.FindCategory(Name);
    ASSERT_NE(c, nullptr) << Name;
    c->MemberCount = Count;
  }

  TQuorGeneratorCategories graph_;
};

TEST_F(ServerCategoriesTest, AttributesAreSplitIntoPairsByKind) {
  struct Row {
    std::vector<const char*> Attributes;  // one per hit
    Names Books, Categories, Licences;
  } rows[] = {
      {{"Faust\\b\\Lyrik\\k"}, {"Faust"}, {"Lyrik"}, {}},
      // An odd last part is ignored.
      {{"Lyrik\\k\\Drama"}, {}, {"Lyrik"}, {}},
      {{"Lyrik"}, {}, {}, {}},
      {{""}, {}, {}, {}},
      // "$" in front of a name is dropped; any kind but "b" and "l" is a category.
      {{"$Faust\\b\\$Lyrik\\x\\Epik\\\\Drama\\B"}, {"Faust"}, {"Drama", "Epik", "Lyrik"}, {}},
      {{"Lizenz: GFDL\\l\\Lizenz: CC\\l"}, {}, {}, {"Lizenz: CC", "Lizenz: GFDL"}},
      // Line ends separate parts as well; a separator at the end opens no part.
      {{"Lyrik\r\nk\nDrama\rk\\"}, {}, {"Drama", "Lyrik"}, {}},
      // The same names in several hits collapse; names are compared byte for byte.
      {{"Lyrik\\k\\Faust\\b", "Faust\\b\\Lyrik\\k\\lyrik\\k", "$Lyrik\\k"},
       {"Faust"},
       {"Lyrik", "lyrik"},
       {}},
      // A name may stand as a book and as a category; each list has it once.
      {{"Faust\\b\\Faust\\k"}, {"Faust"}, {"Faust"}, {}},
      // A bare "&" (an attribute escaped only once) is repaired into a reference, so the name is
      // well-formed markup and the same category as its escaped spelling.
      {{"Tom & Jerry\\k", "Tom &amp; Jerry\\k"}, {}, {"Tom &amp; Jerry"}, {}},
      // So is the "&" of a reference the pages do not know; known ones stay.
      {{"R&bogus;D\\k\\&Auml;pfel\\k"}, {}, {"&Auml;pfel", "R&amp;bogus;D"}, {}},
  };
  for (const Row& row : rows) {
    TQuorServerCategories cats(graph_);
    for (const char* a : row.Attributes) cats.AddFromAttribute(a);
    const std::string label = row.Attributes.front();
    EXPECT_EQ(NamesOf(cats.Books()), row.Books) << label;
    EXPECT_EQ(NamesOf(cats.CategoryItems()), row.Categories) << label;
    EXPECT_EQ(NamesOf(cats.Licences()), row.Licences) << label;
  }
}

TEST_F(ServerCategoriesTest, CountsComeFromTheGraphAndOrderTheItems) {
  TQuorServerCategories cats(graph_);
  // Two hits; unknown categories ("Zebra", "Alpha") count 0 and follow the counted ones by name.
  cats.AddFromAttribute("Zebra\\k\\Epik\\k\\Lyrik\\k\\&#x0160;koda\\k\\Leer\\k");
  cats.AddFromAttribute("Drama\\k\\Alpha\\k\\Lyrik\\k\\Tom &amp; Jerry\\k");
  struct Row {
    const char* Name;
    std::int32_t Count;
  } rows[] = {{"&#x0160;koda", 12}, {"Alpha", 0},  {"Drama", 40},          {"Epik", 7},
              {"Leer", 0},          {"Lyrik", 40}, {"Tom &amp; Jerry", 3}, {"Zebra", 0}};
  ASSERT_EQ(cats.CategoryItems().Count(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < cats.CategoryItems().Count(); ++i) {
    EXPECT_EQ(cats.CategoryItems().Get(i).Name, rows[i].Name);
    EXPECT_EQ(cats.CategoryItems().Get(i).Count, rows[i].Count) << rows[i].Name;
  }
  EXPECT_EQ(cats.CategoriesHtml(),
            "<li><a href=\"/Wikipedia/T/Drama\">Drama</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/Lyrik\">Lyrik</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/%C5%A0koda\">&#x0160;koda</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/Epik\">Epik</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/Tom+&amp;+Jerry\">Tom &amp; Jerry</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/Alpha\">Alpha</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/Leer\">Leer</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/Zebra\">Zebra</a></li>\r\n");
  // Rendering leaves the collection as it was: a later hit still collapses into it.
  cats.AddFromAttribute("Zebra\\k\\Lyrik\\k");
  EXPECT_EQ(cats.CategoryItems().Count(), 8);
  EXPECT_EQ(cats.BooksHtml(), "");
  EXPECT_EQ(cats.LicenceHtml(), "");

  cats.Clear();
  EXPECT_EQ(cats.CategoryItems().Count(), 0);
  EXPECT_EQ(cats.CategoriesHtml(), "");
}

TEST_F(ServerCategoriesTest, SearchQueryTurnsItemsIntoNarrowedSearches) {
  struct Row {
    const char* Query;
    const char* Attribute;
    const char* Books;
    const char* Categories;
  } rows[] = {
      {"", "Faust\\b\\Lyrik\\k", "<li><a href=\"/Wikipedia/T/Faust\">Faust</a></li>\r\n",
       "<li><a href=\"/Wikipedia/T/Lyrik\">Lyrik</a></li>\r\n"},
      {"q=Gretchen", "Faust\\b\\Lyrik\\k",
       "<li><a href=\"/Faust/0/Suche?q=Gretchen\">Faust</a></li>\r\n",
       "<li><a href=\"/Wikipedia/0/Suche?q=Gretchen&amp;k=Lyrik\">Lyrik</a></li>\r\n"},
      // The category name is decoded to UTF-8 and encoded for the URL, "&" included.
      {"q=Maus&amp;h=1", "&#x0160;koda\\k\\Tom &amp; Jerry\\k", "",
       "<li><a href=\"/Wikipedia/0/Suche?q=Maus&amp;h=1&amp;k=%C5%A0koda\">&#x0160;koda</a></li>"
       "\r\n"
       "<li><a href=\"/Wikipedia/0/Suche?q=Maus&amp;h=1&amp;k=Tom+%26+Jerry\">Tom &amp; Jerry</a>"
       "</li>\r\n"},
      // A book is a library; its name is the first path segment of the search.
      {"q=Tor", "Die R&#228;uber\\b",
       "<li><a href=\"/Die+R%C3%A4uber/0/Suche?q=Tor\">Die "
       "R&#228;uber</a></li>\r\n",
       ""},
  };
  for (const Row& row : rows) {
    TQuorServerCategories cats(graph_);
    cats.SearchQuery = row.Query;
    cats.AddFromAttribute(row.Attribute);
    EXPECT_EQ(cats.BooksHtml(), row.Books) << row.Attribute;
    EXPECT_EQ(cats.CategoriesHtml(), row.Categories) << row.Attribute;
  }
}

TEST_F(ServerCategoriesTest, LicenceLinksToItsEntryWithoutThePrefix) {
  struct Row {
    const char* Attribute;
    const char* Html;
  } rows[] = {
      {"Faust\\b\\Lyrik\\k", ""},
      {"Lizenz: GNU FDL\\l", "<a href=\"/Wikipedia/-/Lizenz%3A+GNU+FDL\">GNU FDL</a>"},
      // The first by name wins.
      {"Lizenz: Z\\l\\Lizenz: C&amp;C\\l",
       "<a href=\"/Wikipedia/-/Lizenz%3A+C&amp;C\">C&amp;C</a>"},
      {"Freie Lizenz\\l", "<a href=\"/Wikipedia/-/Freie+Lizenz\">Freie Lizenz</a>"},
  };
  for (const Row& row : rows) {
    TQuorServerCategories cats(graph_);
    cats.SearchQuery = "q=x";  // the licence link does not depend on the search
    cats.AddFromAttribute(row.Attribute);
    EXPECT_EQ(cats.LicenceHtml(), row.Html) << row.Attribute;
  }
}

}  // namespace
}  // namespace quor
