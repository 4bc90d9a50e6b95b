// The article page on libraries written by our own writer: previous/next labels, headline and
// content classes, hierarchy and children boxes, the meta boxes moved into the footer, the source
// line of encyclopedia libraries, search-word marking, failures, and well-formed XHTML.
#include "render/QuorServerArticle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "builder/QuorLibraryWriter.h"
#include "categories/QuorCategories.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "render/QuorXHTMLParser.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"

namespace quor {
namespace {

// One entry for MakeLibrary: namespace letter, name without the namespace, and content.
// MakeLibrary joins Ns and Name with "/" into the full name that IndexOf looks up and that the
// Zlib list is matched against.
struct Entry {
  char Ns;
  std::string Name;
  std::string Content;
};

// Text of an entry when a test does not care.
std::string Plain(const std::string& Name) { return "<p>Text " + Name + "</p>"; }

// Writes the entries (plus "-/RootData") and the reading order as FileName in Folder and opens
// the file. Contents are stored, except those of Zlib entries.
std::unique_ptr<TQuorLibrary> MakeLibrary(const test::TTempDir& Folder, const std::string& FileName,
                                          const std::vector<Entry>& Entries,
                                          const std::vector<TWriterTreeItem>& Tree,
                                          const std::vector<std::string>& Zlib = {}) {
  // The root entry "-/RootData" goes in before the test entries and gets no content.
  TQuorLibraryWriter writer;
  TWriterEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void. A failure is recorded, the helper carries on, and the test then fails on the later
  // lookups.
  EXPECT_TRUE(writer.AddEntry(root)) << writer.Error();
  for (const Entry& e : Entries) {
    TWriterEntry w;
    w.Namespace = e.Ns;
    w.Name = e.Name;
    w.Content = e.Content;
    // For example, Ns 'A' and Name "Kaputt" give "A/Kaputt", the form the Zlib list uses.
    const std::string full = std::string(1, e.Ns) + "/" + e.Name;
    // Only names listed in Zlib are compressed; every other entry is stored as it is.
    w.Compression = std::find(Zlib.begin(), Zlib.end(), full) != Zlib.end()
                        ? TEntryCompression::Zlib
                        : TEntryCompression::Stored;
    EXPECT_TRUE(writer.AddEntry(w)) << writer.Error();
  }
  // Libraries without a reading order pass an empty tree, and then SetTree is not called at all.
  if (!Tree.empty()) {
    EXPECT_TRUE(writer.SetTree(Tree)) << writer.Error();
  }
  const std::string path = Folder / FileName;
  EXPECT_TRUE(writer.WriteToFile(path)) << writer.Error();
  auto lib = std::make_unique<TQuorLibrary>();
  EXPECT_TRUE(lib->Open(path, false)) << path;
  // The caller owns the library. It is returned even when writing or opening failed.
  return lib;
}

// Returns -1 after a recorded failure when the name is unknown. Build and the fixture pass this
// index on unchanged.
int IndexOf(TQuorLibrary& Library, const std::string& FullName) {
  int index = -1;
  EXPECT_TRUE(Library.FindEntry(FullName, index)) << FullName;
  return index;
}

// The articles here name categories the graph does not know; their member counts read 0.
TQuorGeneratorCategories& NoCategories() {
  // A function-local static, built on first use and shared by every test. The TQuorServerArticle
  // objects take it by reference, so it must outlive them.
  static TQuorGeneratorCategories graph;
  return graph;
}

// Gathers BuildArticle's return value and its four out-parameters, so one call yields everything a
// test checks.
struct Page {
  bool Ok = false;
  std::string Body, ContentClass, CategoryItems;
  // Value-initialised, so the comparison with FileDate compares defined values.
  TDateTime LastModified{};
};

// A fresh TQuorServerArticle for each call, so nothing carries over from one page to the next. An
// empty Highlight means no search word is marked.
Page Build(TQuorLibrary& Library, const std::string& FullName, const std::string& Highlight = "") {
  Page p;
  // The lock is held across IndexOf and BuildArticle and is released when p is returned.
  TQuorLibraryLock lock(Library);
  p.Ok = TQuorServerArticle(NoCategories())
             .BuildArticle(Library, IndexOf(Library, FullName), Highlight, p.Body, p.ContentClass,
                           p.CategoryItems, p.LastModified);
  return p;
}

// The search resumes one byte after each hit, so overlapping hits count too: "aaa" holds "aa"
// twice.
int Occurrences(const std::string& Text, const std::string& Sub) {
  int n = 0;
  for (std::size_t at = Text.find(Sub); at != std::string::npos; at = Text.find(Sub, at + 1)) ++n;
  return n;
}

// A name of four Greek capitals with no blank. The D row checks that its label is cut between
// character references.
const std::string kGreek = Utf8ToPacked("ΑΒΓΔ");
// Longer than the 30-byte label limit, with blanks to cut at and one non-ASCII letter. The href
// shows that letter percent-encoded; the title keeps it raw.
const std::string kLong = "Eine sehr lange Bezeichnung f\xFCr einen Artikel";

// "Buch": a book with text, sigla, facsimile, image and tree namespaces.
std::vector<Entry> BookEntries() {
  // "M" is the namespace with a reading order. "M/Lose" sits in it but is missing from BookTree.
  // "A/Omega" and "M/Buch/Kapitel 2" carry the "<notoc/>" marker, one outside the tree namespace
  // and one inside.
  std::vector<Entry> e = {
      {'A', "Alpha", Plain("Alpha")},
      {'A', "Beta", Plain("Beta")},
      {'A', kLong, Plain("lang")},
      {'A', "Omega", "<p>Ende</p><notoc/>"},
      {'C', "Krieg & Frieden & Mehr & Wut", Plain("Krieg")},
      {'C', "Mitte", Plain("Mitte")},
      {'D', "Anfang", Plain("Anfang")},
      {'D', kGreek, Plain("Griechisch")},
      {'B', "Erster", Plain("Erster")},
      {'B', "Zweiter", Plain("Zweiter")},
      {'K', "Anhang-0.jpg", "<p>ohne Nummer</p>"},
      {'K', "Faust-010.jpg", "<p>Seite 10</p>"},
      {'K', "Faust-011.jpg", "<p>Seite 11</p>"},
      {'K', "Faust-012.jpg", "<p>Seite 12</p>"},
      {'K', "Titelblatt.jpg", "<p>Titel</p>"},
      {'L', "ABC", Plain("ABC")},
      {'L', "DEF", Plain("DEF")},
      {'I', "Bild.jpg", "<p>Ein Bild</p>"},
      {'J', "Stil.jpg", "<p>Ein Stil</p>"},
      {'N', "Ohne", "<p>ohne Flaggen</p>"},
      {'M', "Buch", "<p>Vorwort</p>"},
      {'M', "Buch/Kapitel 1", "<p>Kapitel eins</p>"},
      {'M', "Buch/Kapitel 1/Abschnitt a", Plain("a")},
      {'M', "Buch/Kapitel 1/Abschnitt b", Plain("b")},
      {'M', "Buch/Kapitel 1/Abschnitt c", Plain("c")},
      {'M', "Buch/Kapitel 2", "<p>Kapitel zwei</p><notoc/><p>Schluss</p>"},
      {'M', "Buch/Kapitel 2/Abschnitt x", Plain("x")},
      {'M', "Anhang", Plain("Anhang")},
      {'M', "Lose", Plain("nicht im Baum")},
  };
  return e;
}

// Full name and depth, starting at 1, listed in reading order. Prev/next follows this list across
// levels: Buch, Kapitel 1, a, b, c, Kapitel 2, x, Anhang.
std::vector<TWriterTreeItem> BookTree() {
  return {{"M/Buch", 1},
          {"M/Buch/Kapitel 1", 2},
          {"M/Buch/Kapitel 1/Abschnitt a", 3},
          {"M/Buch/Kapitel 1/Abschnitt b", 3},
          {"M/Buch/Kapitel 1/Abschnitt c", 3},
          {"M/Buch/Kapitel 2", 2},
          {"M/Buch/Kapitel 2/Abschnitt x", 3},
          {"M/Anhang", 1}};
}

// One library file serves the whole suite. It is written once in SetUpTestSuite, and the tests
// only read it.
class ArticleBookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TTempDir;
    // release hands ownership to the static pointer, which TearDownTestSuite deletes.
    book_ = MakeLibrary(*folder_, "Buch.quor", BookEntries(), BookTree()).release();
  }
  static void TearDownTestSuite() {
    // The library is deleted before the folder, so it is closed before the directory holding its
    // file goes away.
    delete book_;
    delete folder_;
  }
  // Builds only the navigation line. Unlike Build, it takes no library lock.
  std::string PrevNext(const std::string& FullName) {
    return TQuorServerArticle(NoCategories()).BuildPrevNext(*book_, IndexOf(*book_, FullName));
  }

  static test::TTempDir* folder_;
  static TQuorLibrary* book_;
};
// Both stay null until SetUpTestSuite runs.
test::TTempDir* ArticleBookTest::folder_ = nullptr;
TQuorLibrary* ArticleBookTest::book_ = nullptr;

TEST_F(ArticleBookTest, PrevNextLinks) {
  // Greek capitals sort before the Latin letters; the table relies on it.
  ASSERT_LT(IndexOf(*book_, "D/" + kGreek), IndexOf(*book_, "D/Anfang"));
  // Layout the rows pin down: a prev link is followed by CR LF. A next link is preceded by four
  // blanks, and by " |" as well when a prev link came first. With neither link the result is "".
  struct Row {
    std::string Entry;
    std::string Html;
  } rows[] = {
      // The first entry of a namespace: next link only, no separator.
      {"A/Alpha", "    <a href=\"/Buch/A/Beta\"  title=\"Beta\" rel=\"next\">Beta &gt;&gt;</a>"},
      // Both links: CR LF, " | ", four blanks; a long label is cut at a word and gets " ...".
      {"A/Beta",
       "<a href=\"/Buch/A/Alpha\"  title=\"Alpha\" rel=\"prev\">&lt;&lt; Alpha</a>\r\n"
       " |     <a href=\"/Buch/A/Eine+sehr+lange+Bezeichnung+f%C3%BCr+einen+Artikel\"  "
       "title=\"Eine sehr lange Bezeichnung f\xFCr einen Artikel\" rel=\"next\">Eine sehr lange "
       "Bezeichnung ... &gt;&gt;</a>"},
      {"A/Omega",
       "<a href=\"/Buch/A/Eine+sehr+lange+Bezeichnung+f%C3%BCr+einen+Artikel\"  "
       "title=\"Eine sehr lange Bezeichnung f\xFCr einen Artikel\" rel=\"prev\">&lt;&lt; Eine "
       "sehr lange Bezeichnung ...</a>\r\n"},
      // Escaped first, then cut: the escapes count towards the 30 bytes. The title is escaped
      // once.
      {"C/Mitte",
       "<a href=\"/Buch/C/Krieg+&amp;+Frieden+&amp;+Mehr+&amp;+Wut\"  title=\"Krieg &amp; "
       "Frieden &amp; Mehr &amp; Wut\" rel=\"prev\">&lt;&lt; Krieg &amp; Frieden &amp; "
       "...</a>\r\n"},
      // Without a blank the cut never splits a character reference.
      {"D/Anfang",
       "<a href=\"/Buch/D/%CE%91%CE%92%CE%93%CE%94\"  title=\"&#x0391;&#x0392;&#x0393;&#x0394;\" "
       "rel=\"prev\">&lt;&lt; &#x0391;&#x0392;&#x0393; ...</a>\r\n"},
      // "B" and "M" have fixed labels.
      {"B/Zweiter",
       "<a href=\"/Buch/B/Erster\"  title=\"Erster\" rel=\"prev\">&lt;&lt; Zur\xFC"
       "ck</a>\r\n"},
      {"M/Buch/Kapitel 1",
       "<a href=\"/Buch/M/Buch\"  title=\"Buch\" rel=\"prev\">&lt;&lt; Zur\xFC"
       "ck</a>\r\n |     <a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+a\"  title=\"Abschnitt a\" "
       "rel=\"next\">Vorw\xE4rts &gt;&gt;</a>"},
      // Reading order of a tree runs across levels; the last node has no next entry.
      {"M/Buch/Kapitel 2/Abschnitt x",
       "<a href=\"/Buch/M/Buch/Kapitel+2\"  title=\"Kapitel 2\" rel=\"prev\">&lt;&lt; Zur\xFC"
       "ck</a>\r\n |     <a href=\"/Buch/M/Anhang\"  title=\"Anhang\" rel=\"next\">Vorw\xE4rts "
       "&gt;&gt;</a>"},
      {"M/Buch",
       "    <a href=\"/Buch/M/Buch/Kapitel+1\"  title=\"Kapitel 1\" rel=\"next\">Vorw\xE4"
       "rts &gt;&gt;</a>"},
      {"M/Anhang",
       "<a href=\"/Buch/M/Buch/Kapitel+2/Abschnitt+x\"  title=\"Abschnitt x\" "
       "rel=\"prev\">&lt;&lt; Zur\xFC"
       "ck</a>\r\n"},
      // Facsimile pages are labelled with page numbers; a neighbour without one is not linked.
      {"K/Faust-011.jpg",
       "<a href=\"/Buch/K/Faust-010.jpg\"  title=\"Faust-010.jpg\" rel=\"prev\">&lt;&lt; "
       "10</a>\r\n |     <a href=\"/Buch/K/Faust-012.jpg\"  title=\"Faust-012.jpg\" "
       "rel=\"next\">12 &gt;&gt;</a>"},
      {"K/Faust-010.jpg",
       "    <a href=\"/Buch/K/Faust-011.jpg\"  title=\"Faust-011.jpg\" rel=\"next\">11 "
       "&gt;&gt;</a>"},
      {"K/Faust-012.jpg",
       "<a href=\"/Buch/K/Faust-011.jpg\"  title=\"Faust-011.jpg\" rel=\"prev\">&lt;&lt; "
       "11</a>\r\n"},
      {"K/Titelblatt.jpg",
       "<a href=\"/Buch/K/Faust-012.jpg\"  title=\"Faust-012.jpg\" rel=\"prev\">&lt;&lt; "
       "12</a>\r\n"},
      {"L/ABC", "    <a href=\"/Buch/L/DEF\"  title=\"DEF\" rel=\"next\">DEF &gt;&gt;</a>"},
      // Namespaces without reading order.
      {"I/Bild.jpg", ""},
      {"J/Stil.jpg", ""},
      {"N/Ohne", ""},
  };
  // Each failure names its entry, since all rows share one test.
  for (const Row& row : rows) EXPECT_EQ(PrevNext(row.Entry), row.Html) << row.Entry;
}

TEST_F(ArticleBookTest, ContentClassesAndHeadings) {
  struct Row {
    const char* Entry;
    const char* Class;
    const char* Heading;  // nullptr: none
  } rows[] = {
      {"A/Alpha", "quorCOText", "Alpha"},
      {"C/Krieg & Frieden & Mehr & Wut", "quorCOText", "Krieg &amp; Frieden &amp; Mehr &amp; Wut"},
      {"I/Bild.jpg", "quorCOImage", "Bild.jpg"},
      {"J/Stil.jpg", "quorCOImage", nullptr},
      {"K/Faust-011.jpg", "quorCOFacsimile", nullptr},
      {"L/ABC", "quorCOSigel", nullptr},
      {"M/Buch/Kapitel 1", "quorCOText", nullptr},
      {"N/Ohne", "quorCOText", nullptr},
  };
  for (const Row& row : rows) {
    const Page p = Build(*book_, row.Entry);
    ASSERT_TRUE(p.Ok) << row.Entry;
    EXPECT_EQ(p.ContentClass, row.Class) << row.Entry;
    if (row.Heading != nullptr) {
      // The heading must come directly after the opening of the main div, escaped the same way as
      // in the prev/next title.
      EXPECT_NE(p.Body.find("<div class=\"quorCOMain\">\r\n  <h2 class=\"quorTXul\">" +
                            std::string(row.Heading) + "</h2>\r\n"),
                std::string::npos)
          << row.Entry;
    } else {
      // Checks that no h2 appears anywhere in the body, not just in the main div.
      EXPECT_EQ(p.Body.find("<h2"), std::string::npos) << row.Entry;
    }
    // LastModified is the file date for every entry, whatever its namespace.
    EXPECT_EQ(p.LastModified, book_->FileDate()) << row.Entry;
  }
}

TEST_F(ArticleBookTest, PagesWithoutTreeNode) {
  // An image in an ordinary library: no navigation, so an empty paragraph in the headline.
  EXPECT_EQ(Build(*book_, "I/Bild.jpg").Body,
            "<div class=\"quorCOHeadline\">\r\n"
            "<div class=\"quorCOHeader\">\r\n"
            "<p></p>\r\n"
            "</div>\r\n"
            "<h1>&nbsp;</h1>\r\n"
            "</div>\r\n"
            "<div class=\"quorCOMain\">\r\n"
            "  <h2 class=\"quorTXul\">Bild.jpg</h2>\r\n"
            "<p>Ein Bild</p>\r\n"
            "</div>\r\n");
  // "<notoc/>" only means something in a tree namespace; elsewhere it stays in the text.
  EXPECT_EQ(Build(*book_, "A/Omega").Body,
            "<div class=\"quorCOHeadline\">\r\n"
            "<div class=\"quorCOHeader\">\r\n"
            "<p>" +
                PrevNext("A/Omega") +
                "</p>\r\n"
                "</div>\r\n"
                "<h1>&nbsp;</h1>\r\n"
                "</div>\r\n"
                "<div class=\"quorCOMain\">\r\n"
                "  <h2 class=\"quorTXul\">Omega</h2>\r\n"
                "<p>Ende</p><notoc/>\r\n"
                "</div>\r\n");
  // A tree namespace entry outside the reading order gets no hierarchy and no children box.
  const Page loose = Build(*book_, "M/Lose");
  // Compare TreeEntryPage: for a tree node, the header div holding the hierarchy follows the
  // headline instead of wrapping the navigation paragraph.
  EXPECT_EQ(loose.Body.find("quorHEParents"), std::string::npos);
  // "M/Lose" has no children in the tree, so this also shows that the box is not drawn from name
  // prefixes.
  EXPECT_EQ(loose.Body.find("quorTRNavBottom"), std::string::npos);
}

// For a tree node, the navigation paragraph sits directly in the headline. A separate header div
// carries the hierarchy, the children box follows the text inside the main div, and there is no
// h2.
TEST_F(ArticleBookTest, TreeEntryPage) {
  const Page p = Build(*book_, "M/Buch/Kapitel 1");
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Body,
            "<div class=\"quorCOHeadline\">\r\n"
            "<p>" +
                PrevNext("M/Buch/Kapitel 1") +
                "</p>\r\n"
                "<h1>&nbsp;</h1>\r\n"
                "</div>\r\n"
                "<div class=\"quorCOHeader\">\r\n"
                "<div class=\"quorHEParents\">\r\n"
                "<ul><li>  <ul><li><a href=\"/Buch/M/Buch\">Buch</a><ul class=\"quorHELeaf\">"
                "<li>Kapitel 1</li>\r\n"
                "<li class=\"quorHESibling\"><a href=\"/Buch/M/Buch/Kapitel+2\">Kapitel 2</a>"
                "</li>\r\n"
                "</ul></li></ul>\r\n"
                "</li></ul>\r\n"
                "</div>\r\n"
                "</div>\r\n"
                "<div class=\"quorCOMain\">\r\n"
                "<p>Kapitel eins</p>\r\n"
                "<div class=\"quorTRNavBottom\">\r\n"
                "  <ul>\r\n"
                "    <li><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+a\">Abschnitt a</a></li>\r\n"
                "    <li><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+b\">Abschnitt b</a></li>\r\n"
                "    <li><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+c\">Abschnitt c</a></li>\r\n"
                "  </ul>\r\n"
                "</div>\r\n"
                "</div>\r\n");
  // No categories element in the text gives an empty item list.
  EXPECT_EQ(p.CategoryItems, "");
}

// Each ancestor opens one nested ul/li holding its link, outermost first. The entry itself is
// unlinked text in the "quorHELeaf" list, between at most one linked sibling on each side.
TEST_F(ArticleBookTest, HierarchyNestsAncestorsOutermostFirst) {
  struct Row {
    const char* Entry;
    std::string Html;
  } rows[] = {
      {"M/Buch/Kapitel 1/Abschnitt b",
       "<div class=\"quorHEParents\">\r\n"
       "<ul><li>  <ul><li><a href=\"/Buch/M/Buch\">Buch</a>"
       "  <ul><li><a href=\"/Buch/M/Buch/Kapitel+1\">Kapitel 1</a><ul class=\"quorHELeaf\">"
       "<li class=\"quorHESibling\"><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+a\">Abschnitt "
       "a</a></li>\r\n"
       "<li>Abschnitt b</li>\r\n"
       "<li class=\"quorHESibling\"><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+c\">Abschnitt "
       "c</a></li>\r\n"
       "</ul></li></ul>\r\n"
       "</li></ul>\r\n"
       "</li></ul>\r\n"
       "</div>"},
      // Only one sibling is shown on each side, the neighbours in the tree.
      {"M/Buch/Kapitel 1/Abschnitt c",
       "<div class=\"quorHEParents\">\r\n"
       "<ul><li>  <ul><li><a href=\"/Buch/M/Buch\">Buch</a>"
       "  <ul><li><a href=\"/Buch/M/Buch/Kapitel+1\">Kapitel 1</a><ul class=\"quorHELeaf\">"
       "<li class=\"quorHESibling\"><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+b\">Abschnitt "
       "b</a></li>\r\n"
       "<li>Abschnitt c</li>\r\n"
       "</ul></li></ul>\r\n"
       "</li></ul>\r\n"
       "</li></ul>\r\n"
       "</div>"},
      // A top-level entry has no ancestors.
      {"M/Anhang",
       "<div class=\"quorHEParents\">\r\n"
       "<ul><li><ul class=\"quorHELeaf\">"
       "<li class=\"quorHESibling\"><a href=\"/Buch/M/Buch\">Buch</a></li>\r\n"
       "<li>Anhang</li>\r\n"
       "</ul></li></ul>\r\n"
       "</div>"},
  };
  // Calls BuildHierarchyBox directly, so no headline or main div surrounds the box.
  for (const Row& row : rows) {
    EXPECT_EQ(
        TQuorServerArticle(NoCategories()).BuildHierarchyBox(*book_, IndexOf(*book_, row.Entry)),
        row.Html)
        << row.Entry;
  }
}

// Kapitel 2 also gets bold and a sub-list: it has one grandchild, not three.
TEST_F(ArticleBookTest, ChildrenBoxWithGrandchildrenAndNoToc) {
  // Three grandchildren: listed, and the children in bold; a child without any gets no sub-list.
  EXPECT_EQ(TQuorServerArticle(NoCategories()).BuildChildrenBox(*book_, IndexOf(*book_, "M/Buch")),
            "<div class=\"quorTRNavBottom\">\r\n"
            "  <ul>\r\n"
            "    <li><b><a href=\"/Buch/M/Buch/Kapitel+1\">Kapitel 1</a></b>\r\n"
            "      <ul>\r\n"
            "        <li><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+a\">Abschnitt a</a></li>\r\n"
            "        <li><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+b\">Abschnitt b</a></li>\r\n"
            "        <li><a href=\"/Buch/M/Buch/Kapitel+1/Abschnitt+c\">Abschnitt c</a></li>\r\n"
            "      </ul>\r\n"
            "</li>\r\n"
            "    <li><b><a href=\"/Buch/M/Buch/Kapitel+2\">Kapitel 2</a></b>\r\n"
            "      <ul>\r\n"
            "        <li><a href=\"/Buch/M/Buch/Kapitel+2/Abschnitt+x\">Abschnitt x</a></li>\r\n"
            "      </ul>\r\n"
            "</li>\r\n"
            "  </ul>\r\n"
            "</div>\r\n");
  // "M/Anhang" is a tree node without children, so its box is empty rather than an empty list.
  EXPECT_EQ(
      TQuorServerArticle(NoCategories()).BuildChildrenBox(*book_, IndexOf(*book_, "M/Anhang")), "");
  // Not in the tree at all: also empty, with no failure.
  EXPECT_EQ(TQuorServerArticle(NoCategories()).BuildChildrenBox(*book_, IndexOf(*book_, "M/Lose")),
            "");

  // "<notoc/>" in a tree entry: no children box, and the marker itself is gone.
  const Page p = Build(*book_, "M/Buch/Kapitel 2");
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Body.find("quorTRNavBottom"), std::string::npos);
  EXPECT_EQ(p.Body.find("notoc"), std::string::npos);
  // The text on both sides of the removed marker is joined directly, with nothing put in its
  // place.
  EXPECT_NE(p.Body.find("<div class=\"quorCOMain\">\r\n<p>Kapitel zwei</p><p>Schluss</p>\r\n"
                        "</div>\r\n"),
            std::string::npos);
}

TEST_F(ArticleBookTest, HighlightMarksTheMainText) {
  const Page plain = Build(*book_, "M/Buch/Kapitel 1");
  // The search word is lower case while the text has "Kapitel". The class check below shows the
  // text is marked all the same.
  const Page marked = Build(*book_, "M/Buch/Kapitel 1", "kapitel");
  ASSERT_TRUE(marked.Ok);
  std::string expected;
  // The expected block comes from the same parser, word and mode, so the test checks where the
  // marked text goes, not how it is marked.
  TQuorXHTMLParser().Render("<p>Kapitel eins</p>", "kapitel", expected,
                            THighlightMode::hmHighlight);
  // Keeps the comparison from passing trivially if the rendering left the text unmarked.
  EXPECT_NE(expected.find("quorTXHighlight0"), std::string::npos) << expected;
  EXPECT_NE(marked.Body.find("<div class=\"quorCOMain\">\r\n" + expected + "\r\n"),
            std::string::npos)
      << marked.Body;
  // Only the text changes: navigation, hierarchy and children box stay as they were.
  std::string unmarked = marked.Body;
  // Swapping the plain paragraph back in must give exactly the unmarked page.
  unmarked.replace(unmarked.find(expected), expected.size(), "<p>Kapitel eins</p>");
  EXPECT_EQ(unmarked, plain.Body);
}

// Out-of-range indices below, at and past the end of the library must all fail.
TEST_F(ArticleBookTest, FailuresGiveFalse) {
  TQuorServerArticle article(NoCategories());
  // Starting from "alt" shows that a failed call clears the body. Class and items are not checked.
  std::string body = "alt", cls = "alt", items = "alt";
  TDateTime date{};
  // One lock for all three calls, as Build would take for each.
  TQuorLibraryLock lock(*book_);
  for (const int index : {-1, book_->Count(), book_->Count() + 100}) {
    EXPECT_FALSE(article.BuildArticle(*book_, index, "", body, cls, items, date)) << index;
    EXPECT_EQ(body, "");
  }
}

// Damage to one compressed entry must fail only that page, leaving the rest of the library
// readable.
TEST(ArticleDamageTest, UnreadableContentGivesFalse) {
  test::TTempDir folder;
  std::string text;
  // Two hundred paragraphs make a long text whose compressed bytes can be found in the file below.
  for (int i = 0; i < 200; ++i) text += "<p>Absatz " + std::to_string(i) + "</p>";
  auto lib = MakeLibrary(folder, "Kaputt.quor", {{'A', "Heil", text}, {'A', "Kaputt", text}}, {},
                         {"A/Kaputt"});
  // The entry reads well before the damage, so the later failure comes from the changed byte.
  ASSERT_TRUE(Build(*lib, "A/Kaputt").Ok);
  // The library is closed before its file is read and rewritten.
  lib.reset();
  // Find the entry's zlib stream (compressed as the writer does) and turn its first block header
  // into an invalid block type.
  std::string packed(compressBound(text.size()), '\0');
  uLongf length = packed.size();
  // The text is compressed again at the level the writer uses, so the same byte run can be
  // searched for in the file.
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                      reinterpret_cast<const Bytef*>(text.data()), text.size(), Z_BEST_COMPRESSION),
            Z_OK);
  packed.resize(length);
  std::string bytes;
  ASSERT_TRUE(ReadFileToString(folder / "Kaputt.quor", bytes));
  const std::size_t at = bytes.find(packed);
  ASSERT_NE(at, std::string::npos);
  // A zlib stream starts with a two-byte header, so at + 2 is the first deflate block header. 0xFF
  // sets its block-type bits to the reserved value 3, which inflate rejects.
  bytes[at + 2] = '\xFF';
  ASSERT_TRUE(WriteStringToFile(folder / "Kaputt.quor", bytes));
  TQuorLibrary damaged;
  // Opening still succeeds; the damage only shows when the content is inflated.
  ASSERT_TRUE(damaged.Open(folder / "Kaputt.quor", false));
  // The stored entry next to it still builds.
  EXPECT_TRUE(Build(damaged, "A/Heil").Ok);
  const Page p = Build(damaged, "A/Kaputt");
  EXPECT_FALSE(p.Ok);
  // On this failure the body is empty too, as with bad indices.
  EXPECT_EQ(p.Body, "");
}

TEST(ArticleFooterTest, MetaBoxesMoveIntoTheFooterInOrder) {
  test::TTempDir folder;
  // The attribute lists names, each followed by a backslash code: "\k" for a category, "\b" for a
  // book, "\l" for a licence. The boxes come in a different order from the footer's.
  const std::string text =
      "<p>Vorne</p>"
      "<div class=\"quorTXFacsimiles\"><a href=\"/Buch/K/S-1.jpg\">1</a></div>"
      "<categories all=\"Lyrik\\k\\Faust\\b\\Lizenz: GNU FDL\\l\\Tom &amp;amp; Jerry\\k\"/>"
      "<div class=\"quorTXCite\">Goethe, Faust (1808)</div>"
      "<p>Mitte</p>"
      "<div class=\"quorTXPermalink\">http://example.org/faust</div>"
      "<p>Hinten</p>";
  auto lib =
      MakeLibrary(folder, "Buch.quor", {{'A', "Faust", text}, {'A', "Leer", "<p>nichts</p>"}}, {});
  const Page p = Build(*lib, "A/Faust");
  ASSERT_TRUE(p.Ok);
  // Every box and the categories element leave the text, and the paragraphs around them join up.
  EXPECT_NE(p.Body.find("<p>Vorne</p><p>Mitte</p><p>Hinten</p>\r\n</div>\r\n"), std::string::npos);
  // The footer runs to the end of the body in a fixed order: source, permalink, facsimiles,
  // licence. This does not follow their order in the text. The licence label drops "Lizenz: ", and
  // its link carries the full name encoded.
  EXPECT_EQ(p.Body.substr(p.Body.find("<div class=\"quorCOFooter\">")),
            "<div class=\"quorCOFooter\">\r\n" +
                TQuorServerArticle::FooterLine("Quelle:", "Goethe, Faust (1808)") +
                TQuorServerArticle::FooterLine("Permalink:", "http://example.org/faust") +
                TQuorServerArticle::FooterLine("Faksimiles:", "<a href=\"/Buch/K/S-1.jpg\">1</a>") +
                TQuorServerArticle::FooterLine(
                    "Lizenz:", "<a href=\"/Wikipedia/-/Lizenz%3A+GNU+FDL\">GNU FDL</a>") +
                "</div>\r\n");
  // The page still closes with a div after the footer.
  EXPECT_TRUE(p.Body.ends_with("</div>\r\n")) << p.Body;
  // Categories only (no books); the stored names are markup and are written as they stand.
  EXPECT_EQ(p.CategoryItems,
            "<li><a href=\"/Wikipedia/T/Lyrik\">Lyrik</a></li>\r\n"
            "<li><a href=\"/Wikipedia/T/Tom+&amp;+Jerry\">Tom &amp; Jerry</a></li>\r\n");
  // The categories element itself is gone from the body.
  EXPECT_EQ(p.Body.find("categories"), std::string::npos);

  // Layout of one footer line: label in the left div, value in the right, with two- and four-blank
  // indents and CR LF after each line.
  EXPECT_EQ(TQuorServerArticle::FooterLine("L:", "V"),
            "  <div class=\"quorCOFooterLine\">\r\n"
            "    <div class=\"quorCOFooterLineLeft\">L:</div>\r\n"
            "    <div class=\"quorCOFooterLineRight\">V</div>\r\n"
            "  </div>\r\n");
  // No boxes, no footer.
  EXPECT_EQ(Build(*lib, "A/Leer").Body.find("quorCOFooter"), std::string::npos);
}

TEST(ArticleWikipediaTest, SourceLineInsteadOfBoxes) {
  test::TTempDir folder;
  const std::string cite = "<div class=\"quorTXCite\">Zitat</div>";
  auto lib =
      MakeLibrary(folder, "Wikipedia.quor",
                  {{'A', "Foo Bar", "<p>Foo</p>" + cite + "<categories all=\"Lizenz: GFDL\\l\"/>"},
                   {'A', "Tom & Jerry", "<p>Katz und Maus</p>"},
                   {'B', "Portal:Foo", "<p>Portal</p>"},
                   {'I', "Mein Bild.jpg", "<p>Bild</p>"},
                   {'N', "Sonst", cite}},
                  {});
  // Guards the premise: every row below needs the library taken as an encyclopedia.
  ASSERT_TRUE(lib->IsWikipedia());
  // The middle part shared by every source line, between the article link and the history link.
  const std::string tail =
      " aus der freien Enzyklop\xE4"
      "die Wikipedia mit dieser ";
  struct Row {
    const char* Entry;
    std::string Source;
  } rows[] = {
      {"A/Foo Bar", "Artikel <a href=\"https://de.wikipedia.org/wiki/Foo_Bar\">Foo Bar</a>" + tail +
                        "<a href=\"/Wikipedia/Q/Foo+Bar\">Versionsgeschichte</a>"},
      {"A/Tom & Jerry",
       "Artikel <a href=\"https://de.wikipedia.org/wiki/Tom_&amp;_Jerry\">Tom &amp; Jerry</a>" +
           tail + "<a href=\"/Wikipedia/Q/Tom+&amp;+Jerry\">Versionsgeschichte</a>"},
      {"B/Portal:Foo",
       "Artikel <a href=\"https://de.wikipedia.org/wiki/Portal%3AFoo\">Portal:Foo</a>" + tail +
           "<a href=\"/Wikipedia/Q/Portal%3AFoo\">Versionsgeschichte</a>"},
      // Images keep their blanks, which the URL encoding writes as "+".
      {"I/Mein Bild.jpg",
       "<a href=\"https://de.wikipedia.org/wiki/Bild:Mein+Bild.jpg\">Mein Bild.jpg</a>" + tail +
           "<a href=\"/Wikipedia/Q/Mein+Bild.jpg\">Versionsgeschichte</a>"},
      {"N/Sonst", ""},
  };
  // WikipediaSource is called directly, without a lock or page.
  for (const Row& row : rows) {
    EXPECT_EQ(TQuorServerArticle(NoCategories()).WikipediaSource(*lib, IndexOf(*lib, row.Entry)),
              row.Source)
        << row.Entry;
  }

  // The citation box stays in the text; the footer has the source and the licence only.
  const Page foo = Build(*lib, "A/Foo Bar");
  ASSERT_TRUE(foo.Ok);
  EXPECT_NE(foo.Body.find("<p>Foo</p>" + cite + "\r\n</div>\r\n"), std::string::npos);
  EXPECT_TRUE(
      foo.Body.ends_with("<div class=\"quorCOFooter\">\r\n" +
                         TQuorServerArticle::FooterLine("Quelle:", rows[0].Source) +
                         TQuorServerArticle::FooterLine(
                             "Lizenz:", "<a href=\"/Wikipedia/-/Lizenz%3A+GFDL\">GFDL</a>") +
                         "</div>\r\n"))
      << foo.Body;
  // No source outside "A", "B" and "I", and nothing else: no footer; the box stays.
  const Page other = Build(*lib, "N/Sonst");
  EXPECT_EQ(other.Body.find("quorCOFooter"), std::string::npos);
  EXPECT_NE(other.Body.find(cite), std::string::npos);
}

// Children and grandchildren counts decide whether grandchildren are listed.
TEST(ArticleChildrenTest, GrandchildrenThresholds) {
  // The rows bracket the limits. With 3 children, 199 grandchildren are listed and 200 are not.
  // With 300 children, 250 are listed and 300 are not. None at all means no list and no bold.
  struct Row {
    int Children;
    int Grandchildren;
    bool Shown;
  } rows[] = {{3, 150, true}, {3, 250, false}, {300, 250, true}, {300, 300, false},
              {3, 0, false},  {3, 199, true},  {3, 200, false}};
  for (const Row& row : rows) {
    // Each row builds its own library in its own folder, which goes away at the end of the
    // iteration.
    test::TTempDir folder;
    std::vector<Entry> entries = {{'M', "W", "<p>Wurzel</p>"}};
    std::vector<TWriterTreeItem> tree = {{"M/W", 1}};
    for (int c = 0; c < row.Children; ++c) {
      char child[16];
      // Zero padding keeps the names in the same order as c when compared as strings, e.g. K009
      // before K010.
      std::snprintf(child, sizeof child, "W/K%03d", c);
      // Contents are empty, since only the tree shape matters here.
      entries.push_back({'M', child, ""});
      tree.push_back({std::string("M/") + child, 2});
      // Grandchildren spread over the first children.
      const int mine = row.Grandchildren / row.Children + (c < row.Grandchildren % row.Children);
      for (int g = 0; g < mine; ++g) {
        const std::string name = std::string(child) + "/G" + std::to_string(g);
        entries.push_back({'M', name, ""});
        tree.push_back({"M/" + name, 3});
      }
    }
    auto lib = MakeLibrary(folder, "Baum.quor", entries, tree);
    const std::string box =
        TQuorServerArticle(NoCategories()).BuildChildrenBox(*lib, IndexOf(*lib, "M/W"));
    const std::string label =
        std::to_string(row.Children) + "/" + std::to_string(row.Grandchildren);
    // Child items have four blanks of indent and grandchild items eight. Eight blanks before
    // "<li>" do not end in "\r\n    <li>", so the two counts stay apart.
    EXPECT_EQ(Occurrences(box, "\r\n    <li>"), row.Children) << label;
    EXPECT_EQ(Occurrences(box, "<b>"), row.Shown ? row.Children : 0) << label;
    EXPECT_EQ(Occurrences(box, "\r\n        <li>"), row.Shown ? row.Grandchildren : 0) << label;
    // Each grandchild's href holds "/G" once, while the children's names never do.
    EXPECT_EQ(Occurrences(box, "/G"), row.Shown ? row.Grandchildren : 0) << label;
  }
}

// Wraps a body in an XHTML 1.0 Strict page and returns xmllint's complaints ("" when valid).
std::string ValidationErrors(const test::TTempDir& Folder, const std::string& Body) {
  const std::string page = Folder / "page.xhtml";
  {
    std::ofstream out(page, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Test</title></head>\n"
           "<body><div class=\"quorCO\" id=\"quorCOText\">\n"
        << Body << "</div></body></html>\n";
  }
  std::string errors;
  // "--nonet" stops xmllint from fetching the DTD over the network, so validation needs a local
  // copy. Its output on both streams is captured.
  const int rc = test::RunCommand("xmllint --noout --nonet --valid '" + page + "' 2>&1", errors);
  // A non-zero exit with no output still returns a non-empty string, so the test fails.
  if (rc != 0 && errors.empty()) errors = "xmllint failed with " + std::to_string(rc);
  return errors;
}

// The entries cover one-sided and two-sided navigation, escaped and cut labels, the image page,
// the tree pages with hierarchy and children boxes, and the marker case.
TEST_F(ArticleBookTest, PagesAreValidXhtml) {
  test::TTempDir folder;
  for (const char* entry :
       {"A/Beta", "A/Omega", "C/Mitte", "D/Anfang", "I/Bild.jpg", "K/Faust-011.jpg", "M/Buch",
        "M/Buch/Kapitel 1", "M/Buch/Kapitel 1/Abschnitt b", "M/Buch/Kapitel 2"}) {
    const Page p = Build(*book_, entry);
    ASSERT_TRUE(p.Ok) << entry;
    std::string body = p.Body;
    // "<notoc/>" outside a tree namespace is the library's own markup, unknown to XHTML.
    if (std::string(entry) == "A/Omega") body.erase(body.find("<notoc/>"), 8);
    EXPECT_EQ(ValidationErrors(folder, body), "") << entry << "\n" << body;
  }
}

TEST(ArticleValidityTest, FooterAndSourcePagesAreValidXhtml) {
  test::TTempDir folder;
  // The licence name holds an escaped "&", and a category uses a character reference, so escaping
  // in the footer and the item list gets tested.
  auto wiki = MakeLibrary(
      folder, "Wikipedia.quor",
      {{'A', "Tom & Jerry",
        "<p>Katz &amp; Maus</p><categories all=\"Lizenz: C&amp;amp;C\\l\\&#x0160;koda\\k\"/>"},
       {'I', "Mein Bild.jpg", "<p>Bild</p>"}},
      {});
  // The permalink box holds a link whose query carries "&amp;". It must stay well-formed once
  // moved into the footer.
  auto book = MakeLibrary(
      folder, "Buch.quor",
      {{'A', "Faust",
        "<p>Text</p><div class=\"quorTXCite\">Goethe &amp; Co</div>"
        "<div class=\"quorTXPermalink\"><a href=\"http://example.org/?a=1&amp;b=2\">x</a></div>"
        "<div class=\"quorTXFacsimiles\"><a href=\"/Buch/K/S-1.jpg\">1</a></div>"
        "<categories all=\"Lizenz: GNU FDL\\l\"/>"}},
      {});
  const Page pages[] = {Build(*wiki, "A/Tom & Jerry"), Build(*wiki, "I/Mein Bild.jpg"),
                        Build(*book, "A/Faust")};
  for (const Page& p : pages) {
    ASSERT_TRUE(p.Ok);
    EXPECT_NE(p.Body.find("quorCOFooter"), std::string::npos);
    EXPECT_EQ(ValidationErrors(folder, p.Body), "") << p.Body;
    // The category items go into a list of the page frame.
    EXPECT_EQ(ValidationErrors(folder, "<ul>" + p.CategoryItems + "<li>x</li></ul>"), "")
        << p.CategoryItems;
  }
}

}  // namespace
}  // namespace quor
