// quorbuild --html on a small folder of pages written here: a table of contents with nested lists,
// pages in HTML 5, HTML 4 (Latin-1) and broken markup, a page that is no HTML at all, a dangling
// link, a picture and a style sheet. The library is read back with the reader and one of its pages
// is fetched from a real quorserver.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/QuorLibrary.h"
#include "tests/support/Process.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xhtml.h"
#include "text/ZZZCharsets.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

// A PNG header of a 3 x 2 picture; only the size is read.
const std::string Png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x03\0\0\0\x02", 24) +
                        std::string("\x08\x02\0\0\0", 5);

class QuorHtmlImport : public ::testing::Test {
 protected:
  void SetUp() override {
    Src = Dir.Path() / "site";
    Put("index.html",
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Handbuch</title>"
        "<link rel=\"stylesheet\" href=\"stil/haupt.css\"></head><body><h1>Handbuch</h1>"
        "<ul><li><a href=\"kap1.html\">Erstes Kapitel</a>"
        "<ul><li><a href=\"teil/abschnitt.htm#oben\">Abschnitt</a></li>"
        "<li><a href=\"kap1.html#mitte\">Mitte von Kapitel 1</a></li></ul></li>"
        "<li><a href=\"kap2.html\">Zweites Kapitel</a></li>"
        "<li><a href=\"https://example.org/\">Anderswo</a></li></ul></body></html>");
    // HTML 5 without a declared encoding, UTF-8 text with a character above U+00FF.
    Put("kap1.html",
        "<!DOCTYPE html><html><head><title>Erstes Kapitel</title>"
        "<script>document.write('x')</script></head><body>"
        "<h1 onclick=\"x()\">Erstes Kapitel</h1><p id=\"mitte\">Gr\xC3\xB6\xC3\x9F"
        "e: 5 \xCE\xA9."
        " Siehe <a href=\"teil/abschnitt.htm#oben\">Abschnitt</a>, <a href=\"fehlt.html\">die "
        "fehlende Seite</a> und <a href=\"https://example.org/x\">draussen</a>.</p>"
        "<p><img src=\"bilder/punkt.png\" alt=\"Punkt\"></p></body></html>");
    // HTML 4 in Latin-1, declared; a link back up and one that leaves the folder.
    Put("teil/abschnitt.htm",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head><meta "
        "http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
        "<title>Abschnitt \xC4pfel</title></head><body><h2 id=\"oben\">\xC4pfel</h2>"
        "<p>Zur\xFC"
        "ck zu <a href=\"../kap1.html\">Kapitel 1</a>, nicht zu <a "
        "href=\"../../geheim.html\">au\xDF"
        "en</a>.</p></body></html>");
    // No title: the first heading names it; the markup breaks off.
    Put("kap2.html", "<html><body><h2>Zweites Kapitel</h2><p>Kaputt <b>fett <i>kursiv</p><td>");
    Put("leer.html", std::string("\x89PNG\r\n\x1A\n\0\0\0\0garbage", 19));
    Put("bilder/punkt.png", Png);
    Put("bilder/kaputt.gif", "kein Bild");
    Put("stil/haupt.css", "body { color: black; }");
    Put("liesmich.txt", "not imported");
    Out = Dir.Path() / "data" / "Buch.quor";
    fs::create_directories(Out.parent_path());
  }

  void Put(const std::string& Rel, const std::string& Bytes) {
    test::WriteFile((Src / Rel).string(), Bytes);
  }

  test::TRunResult Import(const std::string& Options) {
    return test::RunTool(QUORBUILD_PATH,
                         "--html '" + Src.string() + "' '" + Out.string() + "' " + Options);
  }

  std::string Content(TQuorLibrary& Lib, const std::string& FullNameUtf8) {
    std::string Text;
    TDateTime Date{};
    EXPECT_TRUE(Lib.ReadEntryByName(Utf8ToPacked(FullNameUtf8), Text, Date)) << FullNameUtf8;
    return Text;
  }

  test::TTempDir Dir;
  fs::path Src;
  fs::path Out;
};

TEST_F(QuorHtmlImport, BookWithTableOfContents) {
  const test::TRunResult r = Import("--toc index.html");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // Every problem named with its file; the import went on.
  for (const char* Line :
       {"! leer.html: no HTML page (binary data); skipped",
        "! kap1.html: dangling link to fehlt.html",
        "! teil/abschnitt.htm: dangling link to ../../geheim.html", "! kap2.html: broken markup",
        "! bilder/kaputt.gif: no PNG, GIF or JPEG picture; skipped"})
    EXPECT_NE(r.Stderr.find(Line), std::string::npos) << Line << "\n" << r.Stderr;
  EXPECT_EQ(r.Stderr.find("liesmich"), std::string::npos);
  for (const char* Line : {"  pages            4\n", "  pictures         1\n",
                           "  style sheets     1\n", "  dangling links   2\n"})
    EXPECT_NE(r.Stdout.find(Line), std::string::npos) << Line << "\n" << r.Stdout;

  TQuorLibrary Lib;
  ASSERT_TRUE(Lib.Open(Out.string(), false));
  // Names carry the levels of the table of contents; the reading order follows it, the section
  // link to a page placed already adds nothing, and the pages it does not name follow.
  const std::vector<std::pair<std::string, int>> Order = {
      {"M/Handbuch", 0},
      {"M/Handbuch/Erstes Kapitel", 1},
      {"M/Handbuch/Erstes Kapitel/Abschnitt \xC3\x84pfel", 2},
      {"M/Handbuch/Zweites Kapitel", 1},
  };
  int Index = -1;
  std::vector<int> Indexes;
  for (const auto& [Name, Depth] : Order) {
    ASSERT_TRUE(Lib.FindEntry(Utf8ToPacked(Name), Index)) << Name;
    EXPECT_EQ(Lib.EntryDepth(Index), Depth) << Name;
    EXPECT_NE(Lib.EntryTreeNode(Index), 0) << Name;
    Indexes.push_back(Index);
  }
  EXPECT_EQ(Lib.ParentEntry(Indexes[2]), Indexes[1]);
  EXPECT_EQ(Lib.ParentEntry(Indexes[3]), Indexes[0]);
  EXPECT_EQ(Lib.NextEntry(Indexes[2]), Indexes[3]);

  ASSERT_TRUE(Lib.FindEntry("I/bilder/punkt.png", Index));
  EXPECT_EQ(Lib.EntryProperty(Index, "w"), "3");
  EXPECT_EQ(Lib.EntryProperty(Index, "h"), "2");
  EXPECT_EQ(Lib.EntryMimeType(Index), 3);
  ASSERT_TRUE(Lib.FindEntry("-/stil/haupt.css", Index));
  EXPECT_EQ(Lib.EntryMimeType(Index), 5);
  EXPECT_FALSE(Lib.FindEntry("-/leer.html", Index));
  EXPECT_EQ(Lib.NamespaceName('M'), "");  // the menu would link it to namespace W
  EXPECT_EQ(Lib.NamespaceName('I'), "Bilder");
  EXPECT_EQ(Content(Lib, "-/Hauptseite"), Content(Lib, "M/Handbuch"));

  const std::string Kap1 = Content(Lib, "M/Handbuch/Erstes Kapitel");
  EXPECT_NE(Kap1.find("<h1>Erstes Kapitel</h1><p id=\"mitte\">Gr\xF6\xDF"
                      "e: 5 &#x03A9;."),
            std::string::npos)
      << Kap1;
  EXPECT_NE(Kap1.find("<a href=\"/Buch/M/Handbuch/Erstes+Kapitel/Abschnitt+%C3%84pfel#oben\">"
                      "Abschnitt</a>, die fehlende Seite und <a href=\"https://example.org/x\">"),
            std::string::npos)
      << Kap1;
  EXPECT_NE(
      Kap1.find("<img src=\"/Buch/I/bilder/punkt.png\" alt=\"Punkt\" width=\"3\" height=\"2\" />"),
      std::string::npos)
      << Kap1;
  EXPECT_EQ(Kap1.find("script"), std::string::npos);
  EXPECT_EQ(Kap1.find("onclick"), std::string::npos);
  const std::string Section = Content(Lib, "M/Handbuch/Erstes Kapitel/Abschnitt \xC3\x84pfel");
  EXPECT_NE(Section.find("<p>Zur\xFC"
                         "ck zu <a href=\"/Buch/M/Handbuch/Erstes+Kapitel\">Kapitel 1</a>, "
                         "nicht zu au\xDF"
                         "en.</p>"),
            std::string::npos)
      << Section;
}

TEST_F(QuorHtmlImport, FlatPagesWithoutTableOfContents) {
  const test::TRunResult r = Import("--namespace A --library Anleitung --main kap2.html");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("warning: the server names the library after its file"),
            std::string::npos);
  TQuorLibrary Lib;
  ASSERT_TRUE(Lib.Open(Out.string(), false));
  int Index = -1;
  for (const char* Name :
       {"A/Handbuch", "A/Erstes Kapitel", "A/Abschnitt \xC3\x84pfel", "A/Zweites Kapitel"}) {
    ASSERT_TRUE(Lib.FindEntry(Utf8ToPacked(Name), Index)) << Name;
    EXPECT_EQ(Lib.EntryTreeNode(Index), 0) << Name;
  }
  EXPECT_EQ(Content(Lib, "-/Hauptseite"), Content(Lib, "A/Zweites Kapitel"));
  EXPECT_NE(Content(Lib, "A/Handbuch").find("href=\"/Anleitung/A/Erstes+Kapitel\""),
            std::string::npos);
  EXPECT_EQ(Lib.NamespaceName('A'), "Seiten");
}

// Without a main page, contents page or index.html the main page lists the pages; a link to a
// folder leads to its index.html, a site-absolute link starts at the folder imported.
TEST_F(QuorHtmlImport, PageListAndFolderLinks) {
  fs::remove_all(Src);
  Put("a.html",
      "<title>Anfang</title><p><a href=\"teil/\">Teil</a> <a href=\"/b.htm?x=1\">B</a></p>");
  Put("b.htm", "<title>Bericht</title><p>b</p>");
  Put("teil/index.html", "<title>Teil</title><p>t</p>");
  const test::TRunResult r = Import("--namespace A");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("  links rewritten  2\n"), std::string::npos) << r.Stdout;
  TQuorLibrary Lib;
  ASSERT_TRUE(Lib.Open(Out.string(), false));
  EXPECT_EQ(Content(Lib, "A/Anfang"),
            "<p><a href=\"/Buch/A/Teil\">Teil</a> <a href=\"/Buch/A/Bericht\">B</a></p>\n");
  const std::string Main = Content(Lib, "-/Hauptseite");
  for (const char* Link :
       {"<a href=\"/Buch/A/Anfang\">Anfang</a>", "<a href=\"/Buch/A/Bericht\">Bericht</a>",
        "<a href=\"/Buch/A/Teil\">Teil</a>"})
    EXPECT_NE(Main.find(Link), std::string::npos) << Link << "\n" << Main;
}

TEST_F(QuorHtmlImport, RefusesWhatCannotBeImported) {
  struct TCase {
    std::string Arguments;
    std::string Message;
  };
  fs::create_directories(Dir.Path() / "ohne-seiten");
  test::WriteFile((Dir.Path() / "ohne-seiten" / "bild.png").string(), Png);
  const std::string Target = " '" + Out.string() + "'";
  const std::vector<TCase> Cases = {
      {"--html '" + (Dir.Path() / "fehlt").string() + "'" + Target, "is not a folder"},
      {"--html '" + (Dir.Path() / "ohne-seiten").string() + "'" + Target, "no readable HTML page"},
      {"--html '" + Src.string() + "'" + Target + " --namespace B", "--namespace takes A or M"},
      {"--html '" + Src.string() + "'", "usage"},
      {"--html '" + Src.string() + "'" + Target + " --library a/b", "without \"/\""},
  };
  for (const TCase& c : Cases) {
    const test::TRunResult r = test::RunTool(QUORBUILD_PATH, c.Arguments);
    EXPECT_EQ(r.ExitCode, 1) << c.Arguments;
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << c.Arguments << "\n" << r.Stderr;
  }
  EXPECT_FALSE(fs::exists(Out));
}

// The imported book served: its page arrives framed, valid, with the entry links of the library
// that lead to pages and pictures the server has.
TEST_F(QuorHtmlImport, ServedPageFollowsItsRewrittenLinks) {
  ASSERT_EQ(Import("--toc index.html").ExitCode, 0);
  test::TServerProcess Server({"--data", Out.parent_path().string()});
  ASSERT_GT(Server.Port(), 0) << Server.Log();
  const test::THttpReply Page = test::Fetch(Server.Port(), "/Buch/M/Handbuch/Erstes+Kapitel");
  ASSERT_EQ(Page.Status, 200) << Page.Body;
  EXPECT_EQ(test::XhtmlErrors(Page.Body), "");
  EXPECT_NE(Page.Body.find("Gr\xF6\xDF"
                           "e: 5 &#x03A9;."),
            std::string::npos);
  for (const std::string Link :
       {"/Buch/M/Handbuch/Erstes+Kapitel/Abschnitt+%C3%84pfel", "/Buch/I/bilder/punkt.png",
        "/Buch/-/Hauptseite", "/Buch/M/Handbuch/Zweites+Kapitel"}) {
    EXPECT_NE(Page.Body.find("\"" + Link), std::string::npos) << Link;
    EXPECT_EQ(test::Fetch(Server.Port(), Link).Status, 200) << Link;
  }
}

}  // namespace
}  // namespace quor
