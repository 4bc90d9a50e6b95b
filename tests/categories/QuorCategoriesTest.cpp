// The category graph: loading the definition markup, lookups by decoded name, member counts from
// a written index library, and the super/sub-category block of the category page.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "builder/QuorLibraryWriter.h"
#include "categories/QuorCategories.h"
#include "library/QuorLibraries.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"

namespace quor {
namespace {

// Names of the categories in the list, in list order.
std::vector<std::string> NamesOf(const TCategoryList* List) {
  std::vector<std::string> names;
  // A null list means nothing was linked on that side yet; it becomes an empty vector here, so a
  // row with no parents or children compares equal to {} without a separate null check.
  if (List == nullptr) return names;
  for (const TQuorGeneratorCategory* c : List->Items()) names.push_back(c->Name);
  return names;
}

using Names = std::vector<std::string>;

// One load exercises duplicates, a redefinition, untyped and empty-named children, a stray child,
// case-mismatched and unknown tags and a malformed tag. It checks the resulting graph and every
// complaint logged on the way.
TEST(CategoriesLoadTest, DefinitionsBuildTheGraph) {
  test::LogMark log;
  TQuorGeneratorCategories cats;
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<!-- Kategorien -->\n"
      "<doc><defcats>\n"
      "<defcat name=\"Wissenschaft\">\n"
      "  <defchild name=\"Physik\" type=\"book\"/>\n"
      "  <defchild name=\"  Chemie\t\" type=\"Book\"></defchild>\n"  // trimmed; kind is exact
      "  <defchild name=\"Physik\"/>\n"                              // linked once only
      "</defcat>\n"
      "<defcat name=\"Physik\" type=\"image\">\n"  // known: kind replaced, no second object
      "  <defchild name=\"Optik\" type=\"licence\"/>\n"
      "</defcat>\n"
      "<defcat name=\"Natur\">\n"
      "  <defchild name=\"Physik\"/>\n"  // no type: the kind stays
      "  <defchild name=\"\"/>\n"        // an empty name defines nothing
      "  <defchild name=\"&#196;pfel &amp; Birnen\" type=\"image\"/>\n"
      "</defcat>\n"
      "<defcat name=\"Einzeln\"/>\n"
      "<defchild name=\"Verwaist\"/>\n"  // the empty-element defcat left no scope
      "<DefCat name=\"Gross\"/>\n"       // element names are case-sensitive
      "<kategorie name=\"x\">Text <b>zwischen</b> Tags</kategorie>\n"
      "<defcat name=Ohne>\n"  // refused by the tag parser
      "</defcats></doc>\n";
  // Refused and unknown tags are only logged: the load as a whole still succeeds.
  ASSERT_TRUE(cats.AddCatsFromString(xml));

  // Index order puts the umlaut name first, before Chemie, so the graph is not in byte order (0xC4
  // would follow every ASCII letter). None of the refused names ("Verwaist", "Gross", "x", "Ohne")
  // became a category.
  Names all;
  for (int i = 0; i < cats.Count(); ++i) all.push_back(cats.Category(i)->Name);
  EXPECT_EQ(all, (Names{"\xC4pfel & Birnen", "Chemie", "Einzeln", "Natur", "Optik", "Physik",
                        "Wissenschaft"}));

  // Parent and child lists come out sorted by name, not in linking order: Wissenschaft linked
  // Physik before Chemie but lists Chemie first. Physik shows the kind rule: created as book by
  // its first child tag, switched to image by its own defcat, kept by Natur's untyped child.
  // Chemie's type "Book" matched no kind.
  struct Row {
    const char* Name;
    TCategoryKind Kind;
    Names Parents, Children;
  } rows[] = {
      {"Wissenschaft", TCategoryKind::ckNone, {}, {"Chemie", "Physik"}},
      {"Physik", TCategoryKind::ckImage, {"Natur", "Wissenschaft"}, {"Optik"}},
      {"Chemie", TCategoryKind::ckNone, {"Wissenschaft"}, {}},
      {"Optik", TCategoryKind::ckLicence, {"Physik"}, {}},
      {"Natur", TCategoryKind::ckNone, {}, {"\xC4pfel & Birnen", "Physik"}},
      {"\xC4pfel & Birnen", TCategoryKind::ckImage, {"Natur"}, {}},
      {"Einzeln", TCategoryKind::ckNone, {}, {}},
  };
  for (const Row& row : rows) {
    TQuorGeneratorCategory* c = cats.FindCategory(row.Name);
    ASSERT_NE(c, nullptr) << row.Name;
    // Each category points back to the collection that created it.
    EXPECT_EQ(c->Owner, &cats);
    EXPECT_EQ(c->Kind, row.Kind) << row.Name;
    EXPECT_EQ(NamesOf(c->Parents.get()), row.Parents) << row.Name;
    EXPECT_EQ(NamesOf(c->Children.get()), row.Children) << row.Name;
    EXPECT_EQ(c->MemberCount, 0);  // not counted yet
  }
  // Lists exist only once something was linked.
  EXPECT_EQ(cats.FindCategory("Einzeln")->Children, nullptr);
  // A category never named as a child has no parent list at all, not an empty one.
  EXPECT_EQ(cats.FindCategory("Wissenschaft")->Parents, nullptr);
  // A defchild outside any defcat is only logged; it creates no category.
  EXPECT_EQ(cats.FindCategory("Verwaist"), nullptr);
  EXPECT_EQ(cats.FindCategory("Gross"), nullptr);
  EXPECT_EQ(cats.FindCategory("physik"), nullptr);  // exact names

  // Unknown tags are reported for the opening and the closing tag alike, in document order:
  // kategorie, b, b, kategorie. An unquoted attribute makes the whole tag text the reported name.
  // The declaration, the comment, doc and defcats pass silently.
  EXPECT_EQ(
      log.Lines(),
      (Names{"! LoadGlobalCats: <defchild> \"Verwaist\" not surrounded by <defcat>",
             "! LoadGlobalCats: unknown tag \"DefCat\"",
             "! LoadGlobalCats: unknown tag \"kategorie\"", "! LoadGlobalCats: unknown tag \"b\"",
             "! LoadGlobalCats: unknown tag \"b\"", "! LoadGlobalCats: unknown tag \"kategorie\"",
             "! LoadGlobalCats: unknown tag \"defcat name=Ohne\""}));
}

// Loading again merges into existing categories, and a prefix is put before every name read in
// that load.
TEST(CategoriesLoadTest, SecondLoadMergesAndPrefixesNames) {
  test::LogMark log;
  TQuorGeneratorCategories cats;
  ASSERT_TRUE(cats.AddCatsFromString("<defcat name=\"A\"><defchild name=\"B\"/></defcat>"));
  TQuorGeneratorCategory* a = cats.FindCategory("A");
  ASSERT_TRUE(cats.AddCatsFromString(
      "<defcat name=\"A\" type=\"book\"><defchild name=\"C\"/><defchild name=\"B\"/></defcat>"));
  EXPECT_EQ(cats.FindCategory("A"), a);  // the same object, merged
  EXPECT_EQ(a->Kind, TCategoryKind::ckBook);
  // The second load added C and set the kind; B, named again, is not linked twice.
  EXPECT_EQ(NamesOf(a->Children.get()), (Names{"B", "C"}));

  // The name is trimmed before the prefix goes on, so " A " becomes "P:A", and its child becomes
  // "P:B".
  ASSERT_TRUE(cats.AddCatsFromString(
      "<defcat name=\" A \"><defchild name=\"B\"/></defcat><defchild name=\"D\"/>", "P:"));
  TQuorGeneratorCategory* pa = cats.FindCategory("P:A");
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(NamesOf(pa->Children.get()), (Names{"P:B"}));
  // Five categories: A, B, C, P:A and P:B; the stray "P:D" was only logged.
  EXPECT_EQ(cats.Count(), 5);
  EXPECT_EQ(log.Lines(),
            (Names{"! LoadGlobalCats: <defchild> \"P:D\" not surrounded by <defcat>"}));

  cats.Clear();
  EXPECT_EQ(cats.Count(), 0);
  EXPECT_EQ(cats.FindCategory("A"), nullptr);
  // After Clear an unknown name gives an empty links block rather than failing.
  EXPECT_EQ(cats.CategoryLinksHtml("A"), "");
}

TEST(CategoriesLoadTest, NamesAreFoundByTheirDecodedForm) {
  TQuorGeneratorCategories cats;
  // The decimal and hexadecimal references decode to the same name, so they make one category; the
  // second tag's type sets its kind to book.
  ASSERT_TRUE(cats.AddCatsFromString(
      "<defcat name=\"Tom &amp; Jerry\"><defchild name=\"&#352;koda\"/>"
      "<defchild name=\"&#x160;koda\" type=\"book\"/><defchild name=\"Caf&eacute;\"/></defcat>"));
  TQuorGeneratorCategory* tom = cats.FindCategory("Tom & Jerry");
  ASSERT_NE(tom, nullptr);
  EXPECT_EQ(cats.FindCategory("Tom &amp; Jerry"), nullptr);  // FindCategory does not decode
  TQuorGeneratorCategory* skoda = cats.FindCategory(Utf8ToPacked("Škoda"));
  ASSERT_NE(skoda, nullptr);
  EXPECT_EQ(skoda->Kind, TCategoryKind::ckBook);
  EXPECT_EQ(NamesOf(tom->Children.get()), (Names{"Caf\xE9", Utf8ToPacked("Škoda")}));
  EXPECT_EQ(cats.CategoryNameHtml(*tom), "Tom &amp; Jerry");
  // Going back to markup, & is escaped by name and a character beyond Latin-1 becomes a four-digit
  // hex reference.
  EXPECT_EQ(cats.CategoryNameHtml(*skoda), "&#x0160;koda");

  // FindOrAddCategory decodes; a name that decodes to nothing is refused.
  EXPECT_EQ(cats.FindOrAddCategory("Tom &amp; Jerry", TCategoryKind::ckNone), tom);
  EXPECT_EQ(tom->Kind, TCategoryKind::ckNone);
  // A decimal reference to & finds the same category, and the kind passed in replaces the stored
  // one.
  EXPECT_EQ(cats.FindOrAddCategory("Tom &#38; Jerry", TCategoryKind::ckLicence), tom);
  EXPECT_EQ(tom->Kind, TCategoryKind::ckLicence);
  EXPECT_EQ(cats.FindOrAddCategory("", TCategoryKind::ckBook), nullptr);
  EXPECT_EQ(cats.FindOrAddCategory("&#1;", TCategoryKind::ckBook), nullptr);
  // A refused child name adds neither a category nor a link.
  EXPECT_EQ(cats.AddChildCategory(tom, "&#2;", TCategoryKind::ckBook), nullptr);
  EXPECT_EQ(tom->Children->Count(), 2);
  const int before = cats.Count();
  // Adding an existing name as child returns the existing object; no category is created and no
  // second link appears.
  EXPECT_EQ(cats.AddChildCategory(tom, "Caf&#233;", TCategoryKind::ckNone),
            cats.FindCategory("Caf\xE9"));
  EXPECT_EQ(cats.Count(), before);
  EXPECT_EQ(tom->Children->Count(), 2);
}

// An index library with "V/" entries for the member counts, opened as the running server does.
const char* kGraph =
    "<defcats>"
    "<defcat name=\"Wissenschaft\"><defchild name=\"Physik\"/><defchild name=\"Chemie\"/>"
    "<defchild name=\"Leer\"/><defchild name=\"Null\"/></defcat>"
    "<defcat name=\"Physik\"><defchild name=\"Optik\"/></defcat>"
    "<defcat name=\"Natur\"><defchild name=\"Physik\"/></defcat>"
    "<defcat name=\"Obst\"><defchild name=\"&#196;pfel &amp; Birnen\"/></defcat>"
    "<defcat name=\"Sammlung\"><defchild name=\"Leer\"/><defchild name=\"Null\"/></defcat>"
    "<defcat name=\"Allein\"/>"
    "</defcats>";

// Key (as the index stores it) -> member count; "Leer" has no entry.
const std::vector<std::pair<std::string, std::int32_t>> kCounts = {
    {"wissenschaft", 20}, {"physik", 12}, {"chemie", 3},       {"null", 0},
    {"optik", 4},         {"natur", 7},   {"apfel-birnen", 2}, {"obst", 9},
};

// A "V" entry named by the key as the index stores it, with the member count in MemberCount and a
// one-stream posting table, stored without compression.
TWriterEntry MemberEntry(const std::string& Key, std::int32_t Count) {
  TWriterEntry e;
  e.Namespace = 'V';
  e.Name = Key;
  e.Compression = TEntryCompression::Stored;
  e.MemberCount = Count;
  TPostingStreamTable table;
  table.Streams[0] = TWriterStream{true, {1, 0, 1, 0}, 1, 0};
  e.Streams = table;
  return e;
}

// RootData is required for the write to succeed; AllCategories carries the graph markup that
// opening hands to the category loader. The filler keys "f100000" onward all have seven
// characters, so they sort in numeric order. They also sort between "chemie" and "natur", so
// successive lookups have to cross them.
void WriteIndexLibrary(const std::string& Path, int Fillers) {
  TQuorLibraryWriter writer;
  TWriterEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  root.Properties = {{"libs", "0"}};
  ASSERT_TRUE(writer.AddEntry(root)) << writer.Error();
  TWriterEntry all;
  all.Namespace = '-';
  all.Name = "AllCategories";
  all.Content = kGraph;
  ASSERT_TRUE(writer.AddEntry(all)) << writer.Error();
  for (const auto& [key, count] : kCounts)
    ASSERT_TRUE(writer.AddEntry(MemberEntry(key, count))) << writer.Error();
  // Enough further records that a windowed directory has to move its window between lookups.
  for (int i = 0; i < Fillers; ++i) {
    ASSERT_TRUE(writer.AddEntry(MemberEntry("f" + std::to_string(100000 + i), i + 100)))
        << writer.Error();
  }
  ASSERT_TRUE(writer.WriteToFile(Path)) << writer.Error();
}

// The parameter picks the directory mode, windowed or full, so every test runs against both.
class CategoriesIndexTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    WriteIndexLibrary(dir_ / "quor.index.quor", 3000);
    set_.DataDir = dir_.Path().string() + "/";
    set_.Options = test::ModeOptions(GetParam());
    // cats_ gets its graph only through this loader, called with the markup stored in the library
    // while it is opened.
    set_.CategoryLoader = [this](const std::string& Xml) { cats_.AddCatsFromString(Xml); };
    test::LogMark quiet;
    ASSERT_TRUE(set_.OpenAll(false));
    ASSERT_NE(set_.IndexLibrary(), nullptr);
    // Confirms the mode option really took effect before anything is counted.
    ASSERT_EQ(set_.IndexLibrary()->Windowed(), GetParam());
    // Counting needs the graph already loaded by OpenAll; categories without a "V" entry stay at
    // 0.
    cats_.CountAllMembers(set_.IndexLibrary());
  }

  test::TTempDir dir_;
  TQuorLibraries set_;
  TQuorGeneratorCategories cats_;
};

TEST_P(CategoriesIndexTest, MemberCountsAreReadFromTheIndex) {
  struct Row {
    const char* Name;
    std::int32_t Count;
  } rows[] = {
      {"Wissenschaft", 20},
      {"Physik", 12},
      {"Chemie", 3},
      {"Null", 0},
      {"Leer", 0},               // no "V/leer" entry
      {"\xC4pfel & Birnen", 2},  // folded key "apfel-birnen"
      {"Allein", 0},
      {"Optik", 4},
  };
  for (const Row& row : rows) {
    TQuorGeneratorCategory* c = cats_.FindCategory(row.Name);
    ASSERT_NE(c, nullptr) << row.Name;
    EXPECT_EQ(cats_.GetMemberCount(*c), row.Count) << row.Name;
  }
  // Without an index library every count is 0.
  cats_.CountAllMembers(nullptr);
  for (const Row& row : rows) EXPECT_EQ(cats_.GetMemberCount(*cats_.FindCategory(row.Name)), 0);
}

// Parents are listed whatever their count, children only when they have members, and a heading
// appears only above a non-empty list. Link targets carry the name percent-encoded as UTF-8 with
// spaces as '+'; link texts are HTML-escaped.
TEST_P(CategoriesIndexTest, LinksBlockListsParentsAndChildrenWithMembers) {
  struct Row {
    const char* Name;
    const char* Html;
  } rows[] = {
      {"Physik",
       "<p>Oberkategorien</p>\r\n<ul>\r\n"
       "<li><a href=\"/Wikipedia/T/Natur\">Natur</a></li>\r\n"
       "<li><a href=\"/Wikipedia/T/Wissenschaft\">Wissenschaft</a></li>\r\n"
       "</ul>\r\n"
       "<p>Unterkategorien</p>\r\n<ul>\r\n"
       "<li><a href=\"/Wikipedia/T/Optik\">Optik</a></li>\r\n"
       "</ul>\r\n"},
      // "Leer" (no entry) and "Null" (no members) are left out.
      {"Wissenschaft",
       "<p>Unterkategorien</p>\r\n<ul>\r\n"
       "<li><a href=\"/Wikipedia/T/Chemie\">Chemie</a></li>\r\n"
       "<li><a href=\"/Wikipedia/T/Physik\">Physik</a></li>\r\n"
       "</ul>\r\n"},
      // Parents are shown whatever their member count.
      {"Leer",
       "<p>Oberkategorien</p>\r\n<ul>\r\n"
       "<li><a href=\"/Wikipedia/T/Sammlung\">Sammlung</a></li>\r\n"
       "<li><a href=\"/Wikipedia/T/Wissenschaft\">Wissenschaft</a></li>\r\n"
       "</ul>\r\n"},
      // No sub-category with members: no heading and no empty list.
      {"Sammlung", ""},
      {"Obst",
       "<p>Unterkategorien</p>\r\n<ul>\r\n"
       "<li><a href=\"/Wikipedia/T/%C3%84pfel+&amp;+Birnen\">\xC4pfel &amp; Birnen</a></li>\r\n"
       "</ul>\r\n"},
      {"&#196;pfel &amp; Birnen",  // decoded before the lookup
       "<p>Oberkategorien</p>\r\n<ul>\r\n"
       "<li><a href=\"/Wikipedia/T/Obst\">Obst</a></li>\r\n"
       "</ul>\r\n"},
      {"Allein", ""},
      {"Unbekannt", ""},
      {"", ""},
  };
  // Unknown and empty names yield an empty block rather than an error.
  for (const Row& row : rows) EXPECT_EQ(cats_.CategoryLinksHtml(row.Name), row.Html) << row.Name;
}

// Several graphs count at the same time from the one index library (its directory lock in
// windowed mode), while others render from a counted graph.
TEST_P(CategoriesIndexTest, ConcurrentCountsAgree) {
  // Each thread loads its own graph and counts it twenty times against the shared index library
  // while reading the shared, already counted cats_. Any disagreement is tallied rather than
  // asserted inside the thread.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      TQuorGeneratorCategories mine;
      mine.AddCatsFromString(kGraph);
      for (int round = 0; round < 20; ++round) {
        mine.CountAllMembers(set_.IndexLibrary());
        if (mine.CategoryLinksHtml("Physik") != cats_.CategoryLinksHtml("Physik")) ++wrong;
        if (mine.GetMemberCount(*mine.FindCategory("Wissenschaft")) != 20) ++wrong;
        if (mine.GetMemberCount(*mine.FindCategory("Optik")) != 4) ++wrong;
        if (mine.GetMemberCount(*mine.FindCategory("Leer")) != 0) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Test names end in "Windowed" or "Full" instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(Modes, CategoriesIndexTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Windowed" : "Full";
                         });

}  // namespace
}  // namespace quor
