// The library set over real folders of written library files: discovery, sorting and numbers,
// lookups by name, index and images binding, totals, refusals and the log of a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "builder/QuorLibraryWriter.h"
#include "library/QuorInflateBudget.h"
#include "library/QuorLibraries.h"
#include "tests/support/HandLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

// Namespace letter -> number of entries; every library also gets its "-/RootData".
struct LibraryContents {
  std::map<char, int> Entries;
  std::vector<std::pair<std::string, std::string>> RootProperties;
  std::string AllCategories;  // written as "-/AllCategories" when not empty
};

void WriteLibrary(const std::string& Path, const LibraryContents& Contents) {
  TQuorLibraryWriter writer;
  TWriterEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  root.Properties = Contents.RootProperties;
  ASSERT_TRUE(writer.AddEntry(root)) << writer.Error();
  if (!Contents.AllCategories.empty()) {
    TWriterEntry cats;
    cats.Namespace = '-';
    cats.Name = "AllCategories";
    cats.Content = Contents.AllCategories;
    ASSERT_TRUE(writer.AddEntry(cats)) << writer.Error();
  }
  for (const auto& [letter, count] : Contents.Entries) {
    for (int i = 0; i < count; ++i) {
      TWriterEntry e;
      e.Namespace = letter;
      e.Name = "Eintrag " + std::to_string(i);
      e.Content = "x";
      ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
    }
  }
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  ASSERT_TRUE(writer.WriteToFile(Path)) << writer.Error();
}

std::vector<std::string> Names(const TQuorLibraries& Set) {
  std::vector<std::string> names;
  for (int i = 0; i < Set.Count(); ++i) names.push_back(Set.Library(i)->Name());
  return names;
}

const LibraryContents kWikipedia{{{'A', 5}, {'M', 2}, {'K', 3}}, {}, ""};
const LibraryContents kBuch{{{'A', 2}, {'K', 1}}, {}, ""};
const LibraryContents kWikiImages{{{'I', 7}, {'K', 4}}, {}, ""};
const LibraryContents kFremdImages{{{'I', 1}}, {}, ""};
const LibraryContents kQuor{{{'A', 1}}, {}, ""};
const std::string kCategories = "<defcats><defcat name=\"Physik\"/></defcats>";
const LibraryContents kIndex{{},
                             {{"libs", "3"},
                              {"libn0", "buch"},
                              {"libo0", "3"},
                              {"libn1", "Fehlt"},
                              {"libo1", "5"},
                              {"libn2", "Wikipedia"},
                              {"libo2", "12"}},
                             kCategories};

// A data folder and an image folder with every kind of item the discovery meets.
class LibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_ / "daten/";
    extra_ = dir_ / "bilder/";
    WriteLibrary(data_ + "Wikipedia.quor", kWikipedia);
    WriteLibrary(data_ + "buch.quor", kBuch);
    WriteLibrary(data_ + "Quor.quor", kQuor);
    WriteLibrary(data_ + "quor.index.quor", kIndex);
    WriteLibrary(data_ + ".Versteckt.quor", kBuch);  // hidden files count
    WriteLibrary(dir_ / "woanders/Ziel.quor", kBuch);
    std::filesystem::create_symlink(dir_ / "woanders/Ziel.quor", data_ + "Verweis.quor");
    WriteFile(data_ + "Kaputt.quor", std::string(400, 'x'));  // refused by the library
    WriteFile(data_ + "Notiz.txt", "keine Bibliothek");
    std::filesystem::create_directories(data_ + "Ordner.quor");  // folders never count
    WriteLibrary(extra_ + "Wikipedia.images.quor", kWikiImages);
    WriteLibrary(extra_ + "Fremd.images.quor", kFremdImages);
    WriteLibrary(extra_ + "Wikipedia.quor", kWikipedia);  // same base name as in the data folder
  }

  void Open(TQuorLibraries& Set, bool WithExtra = true) {
    Set.DataDir = data_;
    if (WithExtra) Set.ExtraDir = extra_;
    Set.CategoryLoader = [this](const std::string& Xml) { loaded_.push_back(Xml); };
    ASSERT_TRUE(Set.OpenAll(false));
  }

  TTempDir dir_;
  std::string data_, extra_;
  std::vector<std::string> loaded_;
};

TEST_F(LibrariesTest, OpensSortsAndNumbersEveryLibraryFile) {
  LogMark log;
  TQuorLibraries set;
  Open(set);
  const std::vector<std::string> expected = {".Versteckt", "buch",       "Fremd.images",
                                             "Quor",       "quor.index", "Verweis",
                                             "Wikipedia",  "Wikipedia",  "Wikipedia.images"};
  EXPECT_EQ(Names(set), expected);
  ASSERT_EQ(set.Count(), 9);
  // Equal names keep the order they were opened in: the data folder first.
  EXPECT_EQ(set.Library(6)->FileName(), data_ + "Wikipedia.quor");
  EXPECT_EQ(set.Library(7)->FileName(), extra_ + "Wikipedia.quor");
  EXPECT_EQ(set.Library(-1), nullptr);
  EXPECT_EQ(set.Library(9), nullptr);

  ASSERT_NE(set.MainLibrary(), nullptr);
  EXPECT_EQ(set.MainLibrary()->Name(), "Quor");
  EXPECT_EQ(set.MainLibrary()->Kind(), TLibraryKind::lkMain);
  // Each "Wikipedia" opened takes the reference over: the image folder's comes last.
  EXPECT_EQ(set.WikipediaLibrary(), set.Library(7));
  EXPECT_EQ(set.IndexLibrary(), set.Library(4));
  EXPECT_EQ(loaded_, std::vector<std::string>{kCategories});

  const std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "  Searching libraries...");
  EXPECT_EQ(lines.back(), "  Searching libraries done");
  // The folder order is the file system's, so the lines in between are compared as a set.
  std::vector<std::string> middle(lines.begin() + 1, lines.end() - 1);
  std::vector<std::string> want = {
      "  " + data_ + "Wikipedia.quor (11)",
      "  " + data_ + "buch.quor (4)",
      "  " + data_ + "Quor.quor (2)",
      "  " + data_ + "quor.index.quor (2)",
      "  " + data_ + ".Versteckt.quor (4)",
      "  " + data_ + "Verweis.quor (4)",
      "! Library " + data_ + "Kaputt.quor not opened.",
      "  " + extra_ + "Wikipedia.images.quor (12)",
      "  " + extra_ + "Fremd.images.quor (2)",
      "  " + extra_ + "Wikipedia.quor (11)",
      "! Data library Fehlt for index library quor.index not found",
  };
  std::sort(middle.begin(), middle.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(middle, want);
}

TEST_F(LibrariesTest, LooksLibrariesUpByNameWithoutRegardToCase) {
  TQuorLibraries set;
  Open(set);
  struct Row {
    const char* Name;
    int Number;
  } rows[] = {
      {"wikipedia", 6},  // the first of the two in list order
      {"WIKIPEDIA", 6}, {"Wikipedia", 6},  {"wikipedia.IMAGES", 8}, {"BUCH", 1},
      {"quor", 3},      {".versteckt", 0}, {"Wikipedi", -1},        {"Wikipediaa", -1},
      {"", -1},         {"Kaputt", -1},    {"Notiz", -1},           {"Ordner", -1},
  };
  for (const Row& row : rows) {
    int number = 42;
    EXPECT_EQ(set.FindLibrary(row.Name, number), row.Number >= 0) << row.Name;
    EXPECT_EQ(number, row.Number) << row.Name;
    EXPECT_EQ(set.ByName(row.Name), row.Number >= 0 ? set.Library(row.Number) : nullptr)
        << row.Name;
  }
}

// Names on disk are UTF-8; case is ignored for the Latin-1 letters too, not for their base
// letters.
TEST(LibraryNames, IgnoreCaseOfLatinLetters) {
  TTempDir dir;
  const std::string data = dir / "daten/";
  WriteLibrary(data +
                   "B\xC3\xBC"
                   "cher \xC3\x84.quor",
               kBuch);
  WriteLibrary(data + "\xC3\x96l.quor", kBuch);
  WriteLibrary(data + "Zoo.quor", kBuch);
  TQuorLibraries set;
  set.DataDir = data;
  LogMark log;
  ASSERT_TRUE(set.OpenAll(false));
  ASSERT_EQ(set.Count(), 3);
  const struct {
    const char* Name;
    const char* Found;  // nullptr: none
  } rows[] = {
      {"b\xC3\xBC"
       "cher \xC3\xA4",
       "B\xC3\xBC"
       "cher \xC3\x84"},
      {"B\xC3\x9C"
       "CHER \xC3\x84",
       "B\xC3\xBC"
       "cher \xC3\x84"},
      {"\xC3\xB6L", "\xC3\x96l"},
      {"zoo", "Zoo"},
      {"Bucher A", nullptr},
      {"b\xC3\xBC"
       "cher",
       nullptr},
      {"\xC3\x97", nullptr},
  };
  for (const auto& row : rows) {
    const TQuorLibrary* lib = set.ByName(row.Name);
    if (!row.Found) {
      EXPECT_EQ(lib, nullptr) << row.Name;
    } else {
      ASSERT_NE(lib, nullptr) << row.Name;
      EXPECT_EQ(lib->Name(), row.Found) << row.Name;
    }
  }
}

TEST_F(LibrariesTest, BindsIndexAndImagesLibraries) {
  TQuorLibraries set;
  Open(set);
  TQuorLibrary& index = *set.IndexLibrary();
  ASSERT_TRUE(index.GlobalIndexBuilt());
  // Data library 0 is "buch" (number 1), 1 is missing and stays unbound (0), 2 is "Wikipedia".
  struct Row {
    std::int32_t Global, Library, Local;
  } rows[] = {{0, 1, 0}, {2, 1, 2}, {3, 0, 0}, {4, 0, 1}, {5, 6, 0}, {11, 6, 6}, {12, -1, -1}};
  for (const Row& row : rows) {
    std::int32_t library = -2, local = -1;
    RMapCache cache;
    index.MapGlobalDocument(row.Global, library, cache, local);
    EXPECT_EQ(library, row.Library) << row.Global;
    if (row.Library >= 0) {
      EXPECT_EQ(local, row.Local) << row.Global;
    }
  }

  // "Wikipedia.images" (number 8) holds the pictures of both "Wikipedia"; "Fremd.images" has no
  // library of its own and is bound to nothing, but counted.
  for (int i = 0; i < set.Count(); ++i) {
    const int expected = set.Library(i)->Name() == "Wikipedia" ? 8 : -1;
    EXPECT_EQ(set.Library(i)->ImagesLibraryNumber, expected) << set.Library(i)->Name();
  }
}

TEST_F(LibrariesTest, SumsTheTotalsOverAllLibraries) {
  TQuorLibraries set;
  Open(set);
  // Data libraries: two Wikipedia (7 articles, 3 pages each), buch, .Versteckt and Verweis (2
  // articles, 1 page each). Images libraries: 7 + 1 pictures, 4 facsimiles. "Quor" is no data
  // library, so its article does not count.
  EXPECT_EQ(set.DataLibraryCount(), 5);
  EXPECT_EQ(set.ArticleTotal(), 2 * 7 + 3 * 2);
  EXPECT_EQ(set.PageTotal(), 2 * 3 + 3 * 1);
  EXPECT_EQ(set.ImageTotal(), 8);
  EXPECT_EQ(set.FacsimileTotal(), 4);

  set.CloseAll();
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.MainLibrary(), nullptr);
  EXPECT_EQ(set.WikipediaLibrary(), nullptr);
  EXPECT_EQ(set.IndexLibrary(), nullptr);
  EXPECT_EQ(set.ByName("buch"), nullptr);
  EXPECT_EQ(set.ArticleTotal() + set.PageTotal() + set.ImageTotal() + set.FacsimileTotal() +
                set.DataLibraryCount(),
            0);
}

TEST_F(LibrariesTest, WithoutImageFolderOnlyTheDataFolderIsSearched) {
  TQuorLibraries set;
  Open(set, false);
  EXPECT_EQ(set.Count(), 6);
  EXPECT_EQ(set.ByName("Wikipedia.images"), nullptr);
  EXPECT_EQ(set.WikipediaLibrary()->FileName(), data_ + "Wikipedia.quor");
  EXPECT_EQ(set.WikipediaLibrary()->ImagesLibraryNumber, -1);
}

// Two sets of the same files side by side, each library with its own set's options.
TEST_F(LibrariesTest, EveryLibraryOpensWithItsSetsOptions) {
  TQuorLibraries windowed, whole;
  windowed.Options.WindowedDirectory = true;
  windowed.Options.MaxInflatedSize = 4096;
  windowed.Options.InflateBudget = std::make_shared<TInflateBudget>(1 << 20);
  Open(windowed);
  Open(whole);
  ASSERT_EQ(windowed.Count(), whole.Count());
  for (int i = 0; i < whole.Count(); ++i) {
    const TQuorLibraryOptions& w = windowed.Library(i)->Options();
    EXPECT_TRUE(w.WindowedDirectory);
    EXPECT_EQ(w.MaxInflatedSize, 4096);
    EXPECT_EQ(w.InflateBudget, windowed.Options.InflateBudget);
    const TQuorLibraryOptions& f = whole.Library(i)->Options();
    EXPECT_FALSE(f.WindowedDirectory);
    EXPECT_EQ(f.MaxInflatedSize, DefaultMaxInflatedSize);
    EXPECT_EQ(f.InflateBudget, nullptr);
  }
}

TEST_F(LibrariesTest, OpenLibraryAfterTheStartKeepsTheListSorted) {
  TQuorLibraries set;
  Open(set);
  const std::string extra_buch = dir_ / "spaeter/BUCH.quor";
  WriteLibrary(extra_buch, kBuch);
  ASSERT_TRUE(set.OpenLibrary(extra_buch, false));
  EXPECT_EQ(set.Count(), 10);
  EXPECT_EQ(set.Library(2)->FileName(), extra_buch);  // after the equal name already numbered
  int number = -1;
  EXPECT_TRUE(set.FindLibrary("buch", number));
  EXPECT_EQ(number, 1);

  LogMark log;
  EXPECT_FALSE(set.OpenLibrary(data_ + "Kaputt.quor", false));
  EXPECT_FALSE(set.OpenLibrary(dir_ / "fehlt.quor", false));
  EXPECT_EQ(set.Count(), 10);
  const std::vector<std::string> lines = {"! Library " + data_ + "Kaputt.quor not opened.",
                                          "! Library " + (dir_ / "fehlt.quor") + " not opened."};
  EXPECT_EQ(log.Lines(), lines);
}

// The index file is opened exclusively only when asked, and recognised in any case of letters.
TEST(LibrariesIndexTest, IndexFileInCapitalsIsOpenedExclusivelyWhenAsked) {
  for (const bool exclusive : {false, true}) {
    TTempDir dir;
    const std::string data = dir / "daten/";
    const std::string extra = dir / "bilder/";
    WriteLibrary(data + "QUOR.INDEX.QUOR", kIndex);
    WriteLibrary(data + "buch.quor", kBuch);
    WriteLibrary(extra + "quor.index.quor", kIndex);
    LogMark log;
    TQuorLibraries set;
    set.DataDir = data;
    set.ExtraDir = extra;
    ASSERT_TRUE(set.OpenAll(exclusive));
    ASSERT_EQ(set.Count(), 3);
    // Both are index libraries; the last in list order is the one kept.
    EXPECT_EQ(set.Library(1)->Kind(), TLibraryKind::lkIndex);
    EXPECT_EQ(set.Library(2)->Kind(), TLibraryKind::lkIndex);
    EXPECT_EQ(set.IndexLibrary(), set.Library(2));
    // Without a loader the category text goes nowhere, and binding still happens.
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "! Data library Fehlt for index library QUOR.INDEX not found"),
              1);

    TQuorLibrary probe;
    EXPECT_EQ(probe.Open(data + "QUOR.INDEX.QUOR", false), !exclusive);
    EXPECT_TRUE(probe.Open(extra + "quor.index.quor", false));  // never exclusive
    EXPECT_TRUE(probe.Open(data + "buch.quor", false));
    probe.Close();
  }
}

TEST(LibrariesEmptyTest, FolderWithoutLibrariesGivesAnEmptySet) {
  TTempDir dir;
  WriteFile(dir / "leer/liesmich.txt", "nichts");
  for (const std::string& data : {dir / "leer/", dir / "fehlt/"}) {
    LogMark log;
    TQuorLibraries set;
    set.DataDir = data;
    set.ExtraDir = dir / "auch-fehlt/";
    EXPECT_TRUE(set.OpenAll(false));
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.IndexLibrary(), nullptr);
    EXPECT_EQ(set.ByName("Wikipedia"), nullptr);
    EXPECT_EQ(set.ArticleTotal(), 0);
    const std::vector<std::string> lines = {"  Searching libraries...",
                                            "  Searching libraries done"};
    EXPECT_EQ(log.Lines(), lines);
  }
}

TEST(LibrariesTreeErrorTest, TreeErrorEndsOpenAll) {
  TTempDir dir;
  HandFile f;
  f.Add('-', "RootData");
  f.Add('M', "Buch").TreeNode = 2;
  f.Add('M', "Buch/Teil").TreeNode = 3;
  f.Tree = {{1, 1}, {2, 3}};  // a jump of two levels
  WriteFile(dir / "daten/Baum.quor", f.Build());
  WriteLibrary(dir / "daten/buch.quor", kBuch);

  LogMark log;
  TQuorLibraries set;
  set.DataDir = dir / "daten/";
  EXPECT_THROW(set.OpenAll(false), EQuorTreeError);
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Searching libraries done"), 0);
}

TEST(LibrariesCategoriesTest, MissingCategoriesEntryCallsNoLoader) {
  TTempDir dir;
  LibraryContents index = kIndex;
  index.AllCategories.clear();
  WriteLibrary(dir / "daten/x.index.quor", index);
  TQuorLibraries set;
  set.DataDir = dir / "daten/";
  int calls = 0;
  set.CategoryLoader = [&](const std::string&) { ++calls; };
  LogMark log;
  ASSERT_TRUE(set.OpenAll(false));
  EXPECT_EQ(calls, 0);
  ASSERT_NE(set.IndexLibrary(), nullptr);
  EXPECT_TRUE(set.IndexLibrary()->GlobalIndexBuilt());
}

}  // namespace
}  // namespace quor::test
