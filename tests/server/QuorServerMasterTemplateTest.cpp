// The page frame: titles, keywords, library menu, search box escaping and placeholders.
#include "server/QuorServerMasterTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

std::string MakeLibrary(const std::string& Dir, const std::string& File, const std::string& Meta,
                        const std::vector<std::string>& Names) {
  // Writes a library file at Dir/File and returns its path. It holds a "-/RootData" entry, a
  // "-/Meta" entry with Meta as content, and one "<p>x</p>" entry for each element of Names.
  // Writer failures show up as failed expectations, not exceptions, so the test goes on with
  // whatever was written.
  TQuorLibraryWriter writer;
  TWriterEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  EXPECT_TRUE(writer.AddEntry(root));
  TWriterEntry meta;
  meta.Namespace = '-';
  meta.Name = "Meta";
  meta.Content = Meta;
  EXPECT_TRUE(writer.AddEntry(meta));
  for (const std::string& full : Names) {
    TWriterEntry e;
    // Each name must start with a namespace character and a slash. "M/Buch/Kapitel 1" gives
    // namespace 'M' and name "Buch/Kapitel 1", which is the title the first test expects.
    e.Namespace = full[0];
    e.Name = Utf8ToPacked(full.substr(2));
    e.Content = "<p>x</p>";
    EXPECT_TRUE(writer.AddEntry(e)) << writer.Error();
  }
  const std::string path = Dir + "/" + File;
  EXPECT_TRUE(writer.WriteToFile(path)) << writer.Error();
  return path;
}

// Each test gets a fresh temp directory with two data libraries and an empty "quor.index" library,
// all opened through one TQuorLibraries.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path().string();
    // The Meta line names namespace I "Bilder", the label the menu test looks for. The Literatur
    // line below is split into two literals because "\xFCcher" would read "c" as another hex
    // digit.
    MakeLibrary(dir_, "Wikipedia.quor", "NAMESPACENAME_ns_I=Bilder\r\n",
                {"A/Goethe, Johann Wolfgang", "M/Buch/Kapitel 1"});
    MakeLibrary(dir_, "Literatur.quor",
                "NAMESPACENAME_ns_M=B\xFC"
                "cher & Co\r\n",
                {"A/Text"});
    // A library with no named entries; the tests expect no library menu for it.
    MakeLibrary(dir_, "quor.index.quor", "", {});
    set_.DataDir = dir_ + "/";
    set_.OpenAll(false);
    // The tests look libraries up with ByName, so all three must have opened.
    ASSERT_EQ(set_.Count(), 3);
  }
  void TearDown() override { set_.CloseAll(); }
  // Renders the frame around fixed content. EntryIndex is set only when both a library and an
  // entry name are given, and the entry must exist.
  std::string Page(TQuorLibrary* Library, const std::string& Entry) {
    TQuorRequestData data(request_);
    data.Libraries = &set_;
    data.Library = Library;
    if (Library && !Entry.empty()) {
      EXPECT_TRUE(Library->FindEntry(Utf8ToPacked(Entry), data.EntryIndex));
    }
    data.Content = "<p>Inhalt</p>\r\n";
    data.ContentId = "quorCOMain";
    return data.BuildPage();
  }

  // Declared first so it is destroyed last, after set_ has let go of the files inside it.
  const test::TTempDir temp_{"quor-frame"};
  std::string dir_;
  TQuorLibraries set_;
  TQuorHttpRequest request_;
};

TEST_F(FrameTest, TitleKeywordsAndHeadDependOnTheEntry) {
  TQuorLibrary* wiki = set_.ByName("Wikipedia");
  const std::string article = Page(wiki, "A/Goethe, Johann Wolfgang");
  EXPECT_NE(article.find("<title>Goethe, Johann Wolfgang - Quorweb</title>"), std::string::npos);
  // The comma in the title becomes a space, giving two spaces, and ", Volltext" follows. With no
  // entry, only "Volltext" remains.
  EXPECT_NE(article.find("content=\"Goethe  Johann Wolfgang, Volltext\""), std::string::npos);
  EXPECT_NE(article.find("/wpmain.css"), std::string::npos);  // encyclopedia entries only
  EXPECT_NE(article.find("runOnloadHook"), std::string::npos);

  const std::string book = Page(wiki, "M/Buch/Kapitel 1");
  EXPECT_NE(book.find("<title>Buch/Kapitel 1 - Quorweb</title>"), std::string::npos);

  // Without a library: a bare title, no menu, no stylesheet and an empty search value.
  const std::string none = Page(nullptr, "");
  EXPECT_NE(none.find("<title>Quorweb</title>"), std::string::npos);
  EXPECT_NE(none.find("content=\"Volltext\""), std::string::npos);
  EXPECT_EQ(none.find("quorFLMenuBox"), std::string::npos);
  EXPECT_EQ(none.find("/wpmain.css"), std::string::npos);
  EXPECT_NE(none.find("name=\"q\" value=\"\""), std::string::npos);
  EXPECT_NE(none.find("<p>Inhalt</p>\r\n"), std::string::npos);
  EXPECT_EQ(Page(wiki, "").find("/wpmain.css"), std::string::npos);  // no entry, no head block
}

TEST_F(FrameTest, LibraryMenuOnlyForDataLibraries) {
  const std::string wiki = Page(set_.ByName("Wikipedia"), "");
  EXPECT_NE(wiki.find("<h2><a href=\"/Wikipedia/-/Hauptseite\">Wikipedia</a></h2>"),
            std::string::npos);
  EXPECT_NE(wiki.find("<a href=\"/Wikipedia/0/Suche?o=i\">Bilder</a>"), std::string::npos);
  // The portal link appears in this menu but, as the Literatur check below shows, not in the other
  // library's.
  EXPECT_NE(wiki.find("/Wikipedia/B/Portal%3AWikipedia+nach+Themen\">Portale</a>"),
            std::string::npos);
  EXPECT_NE(wiki.find(">Zuf\xE4lliger Artikel</a>"), std::string::npos);

  const std::string lit = Page(set_.ByName("Literatur"), "");
  EXPECT_NE(lit.find(">B\xFC"
                     "cher &amp; Co</a>"),
            std::string::npos);
  EXPECT_EQ(lit.find("Portale"), std::string::npos);

  // The index library gets no menu.
  EXPECT_EQ(Page(set_.ByName("quor.index"), "").find("quorFLMenuBox"), std::string::npos);
}

// Markers may have inner spaces and a closing "/". Unknown, blank and brace-broken markers are
// left as they are. The expected counts are those of this fixture's libraries.
TEST_F(FrameTest, PlaceholdersAreReplaced) {
  TQuorRequestData data(request_);
  data.Libraries = &set_;
  struct Row {
    std::string Marker, Value;
  } rows[] = {
      {"{{totallibcount}}", "2"},
      {"{{ totallibcount /}}", "2"},
      {"{{totalarticlecount}}", "3"},
      {"{{pwebsite}}", PublicSiteUrl},
      {"{{unbekannt}}", "{{unbekannt}}"},
      {"{{   }}", "{{   }}"},
      {"{{a}b}}", "{{a}b}}"},
  };
  for (const Row& row : rows) {
    // The "x" and "y" around each marker show that replacement touches nothing outside it.
    EXPECT_EQ(data.ReplacePlaceholders("x" + row.Marker + "y"), "x" + row.Value + "y")
        << row.Marker;
  }
}

TEST(SearchForm, EscapesWhatTheBrowserSent) {
  const std::string form =
      BuildSearchForm("Literatur", "a\"<b>&'c \xC5\xA1", "", true, true, false);
  // Markup characters become entities, and the two-byte UTF-8 character becomes a numeric
  // reference.
  EXPECT_NE(form.find("value=\"a&quot;&lt;b&gt;&amp;&apos;c &#x0161;\""), std::string::npos)
      << form;
  EXPECT_NE(form.find("value=\"Literatur\" checked=\"checked\" />&nbsp;Nur in Literatur"),
            std::string::npos);
  // In the link's query, the quote and angle brackets are percent-encoded and "&" appears as "~".
  EXPECT_NE(form.find("m=1&amp;q=a%22%3Cb%3E~"), std::string::npos) << form;
  EXPECT_NE(form.find("&amp;h=1"), std::string::npos);
  // "#" is a word character of queries; it must not end the link's URL.
  EXPECT_NE(BuildSearchForm("Wikipedia", "C# & C", "", false, false, false)
                .find("href=\"/Wikipedia/0/Profisuche?m=1&amp;q=C%23+~+C\""),
            std::string::npos);

  // An empty third argument leaves out the "Nur in" label. A non-empty one is escaped like the
  // query.
  const std::string plain = BuildSearchForm("Wikipedia", "", "", false, false, false);
  EXPECT_NE(plain.find("value=\"Wikipedia\" checked=\"checked\" />"), std::string::npos);
  EXPECT_EQ(plain.find("Nur in"), std::string::npos);
  const std::string restricted = BuildSearchForm("Wikipedia", "", "<x>", false, false, false);
  EXPECT_NE(restricted.find("Nur in &lt;x&gt;"), std::string::npos);
}

}  // namespace
}  // namespace quor
