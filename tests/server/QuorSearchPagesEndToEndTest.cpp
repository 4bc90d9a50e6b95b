// The search pages over HTTP against a real quorserver serving fixture libraries and an index
// library made with the project's writers: results pages, category listings, advanced search,
// random article, title suggestions and the OpenSearch description.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>
#include <thread>

#include "tests/support/IndexFixture.h"
#include "tests/support/Process.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Xhtml.h"
#include "text/ZZZStrings.h"

namespace quor::test {
namespace {

// Two data libraries and their index library (words, categories, listings, category
// definitions), written by the index fixture; the server reads the fixture's folder.
class SearchPagesTest : public ::testing::Test {
 protected:
  // Runs once for the suite. It writes two data libraries, the index entries and the category
  // definitions through the fixture, opens them, and starts one server process that all tests in
  // the class share.
  static void SetUpTestSuite() {
    fixture_ = new TIndexFixture(/*Compressed=*/true);
    TIndexFixture& f = *fixture_;
    std::vector<TWriterEntry> wikipedia = {
        Page('-', "Hauptseite", "<p>Start</p>"),
        Article("Goethe",
                "<p>Johann Wolfgang von Goethe war ein Dichter aus Weimar.</p>"
                "<categories all=\"Dichter\\k\"/>"),
        Article("Goethe-Institut", "<p>Das Goethe-Institut vermittelt Sprache.</p>"),
        Article("Gold", "<p>Gold ist ein Metall.</p>"),
        Article("\xC4pfel", "<p>\xC4pfel wachsen auf B\xE4umen.</p>"),
        Page('I', "Bild.png", "x")};
    // Twenty-five band articles make the search for "band" span two result pages, entries 1 to 20
    // and 21 to 25.
    for (int i = 1; i <= 25; ++i) wikipedia.push_back(Article(BandName(i), "<p>Ein Band.</p>"));
    f.AddLibrary("Wikipedia", std::move(wikipedia));
    f.AddLibrary("Literatur", {Page('M', "Faust", "<p>Faust ist ein Drama von Goethe.</p>")});
    // Maps a library and a "namespace/name" path to the fixture's document identifier, which is
    // what the postings hold.
    auto doc = [&](const char* Lib, const std::string& Name) { return f.Doc(Lib, Name); };

    // This entry lists Goethe, Gold, the third article and Faust. The random-article test expects
    // every redirect to land on one of exactly these four.
    f.AddIndexEntry('W', "lexikalischer-artikel",
                    Streams(Sorted({{doc("Wikipedia", "A/Goethe"), 0, 0},
                                    {doc("Wikipedia", "A/Gold"), 0, 0},
                                    {doc("Wikipedia", "A/\xC4pfel"), 0, 0},
                                    {doc("Literatur", "M/Faust"), 0, 0}})));
    // "goethe" has postings in three documents across both libraries, which is the "3 Treffer" the
    // results page must show.
    f.AddIndexEntry('X', "goethe",
                    Streams({{doc("Wikipedia", "A/Goethe"), 0}}, {}, {},
                            Sorted({{doc("Wikipedia", "A/Goethe"), 4, 0},
                                    {doc("Wikipedia", "A/Goethe-Institut"), 2, 0},
                                    {doc("Literatur", "M/Faust"), 6, 0}})));
    std::vector<TIndexPosting> bands;
    for (int i = 1; i <= 25; ++i) bands.push_back({doc("Wikipedia", "A/" + BandName(i)), 0, 0});
    f.AddIndexEntry('X', "band", Streams(Sorted(bands)));
    f.AddIndexEntry('W', "dichter", Streams({{doc("Wikipedia", "A/Goethe"), 0, 0}}));
    f.AddIndexEntry('W', "literatur", Streams({{doc("Literatur", "M/Faust"), 0, 0}}));
    // "dichter" holds only Goethe, giving the one-article listing. "leer" has no postings, giving
    // the empty listing that still answers 200.
    f.AddIndexEntry('V', "dichter", Streams({{doc("Wikipedia", "A/Goethe"), 0, 0}}), 1);
    f.AddIndexEntry('V', "leer", Streams({}), 0);
    TWriterEntry definitions =
        Page('-', "AllCategories",
             // "Lyriker" has no members: the page of "Dichter" lists no sub-category.
             "<defcats><defcat name=\"Literatur\"><defchild name=\"Dichter\"/></defcat>"
             "<defcat name=\"Dichter\"><defchild name=\"Lyriker\"/></defcat></defcats>");
    f.AddIndexLibraryEntry(std::move(definitions));
    f.Open();
    server_ = new TServerProcess({"--data", f.Dir()});
    // A port of 0 means the server did not come up; its log is printed to show why.
    ASSERT_NE(server_->Port(), 0) << server_->Log();
  }
  static void TearDownTestSuite() {
    // A clean stop must end the process with exit code 0.
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    delete server_;
    delete fixture_;
  }
  static int Port() { return server_->Port(); }
  // Same as Article, except that the namespace is replaced.
  static TWriterEntry Page(char Namespace, const std::string& Name, const std::string& Content) {
    TWriterEntry e = Article(Name, Content);
    e.Namespace = Namespace;
    return e;
  }
  // Zero-pads to two digits so that titles sort in numeric order; 7 gives "Band 07" and 25 gives
  // "Band 25".
  static std::string BandName(int i) {
    return "Band " + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  // Orders postings by document, then by position, before they are written.
  static std::vector<TIndexPosting> Sorted(std::vector<TIndexPosting> Postings) {
    std::sort(Postings.begin(), Postings.end(), [](const TIndexPosting& a, const TIndexPosting& b) {
      return a.Doc < b.Doc || (a.Doc == b.Doc && a.Pos < b.Pos);
    });
    return Postings;
  }
  // A link target as written in a page: "&amp;" is "&".
  static std::string Href(const std::string& Page, const std::string& Caption) {
    const std::size_t at = Page.find("\">" + Caption + "</a>");
    if (at == std::string::npos) return {};
    const std::size_t start = Page.rfind("href=\"", at) + 6;
    return ReplaceAll(Page.substr(start, at - start), "&amp;", "&");
  }

  static TIndexFixture* fixture_;
  static TServerProcess* server_;
};
TIndexFixture* SearchPagesTest::fixture_ = nullptr;
TServerProcess* SearchPagesTest::server_ = nullptr;

TEST_F(SearchPagesTest, ResultsPageWithSamplesHighlightingAndPaging) {
  // What the search box of the frame sends.
  const THttpReply page = Fetch(Port(), "/Wikipedia/0/Suche?q=Goethe&k=Wikipedia");
  ASSERT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("id=\"quorCOResults\""), std::string::npos);
  EXPECT_NE(page.Body.find("Suchergebnisse <small>(3 Treffer)</small>"), std::string::npos);
  EXPECT_NE(page.Body.find("<a href=\"/Wikipedia/A/Goethe?hl=goethe\"><b>Goethe</b></a>"),
            std::string::npos);
  // The sample shows the article's paragraph text with spaces at its edges and the query word in
  // bold.
  EXPECT_NE(page.Body.find("<p> Johann Wolfgang von <b>Goethe</b> war ein Dichter aus Weimar. "
                           "</p>"),
            std::string::npos);
  EXPECT_NE(page.Body.find("<h3>Suche verfeinern</h3>"), std::string::npos);    // side column
  EXPECT_NE(page.Body.find("name=\"q\" value=\"Goethe\""), std::string::npos);  // top bar
  EXPECT_EQ(XhtmlErrors(page.Body), "");

  // The hit's link marks the words on the article page.
  const THttpReply article = Fetch(Port(), Href(page.Body, "<b>Goethe</b>"));
  EXPECT_NE(article.Body.find("<span class=\"quorTXHighlight0\">Goethe</span>"), std::string::npos);
  // The refine box's links are working searches.
  const THttpReply narrowed = Fetch(Port(), Href(page.Body, "Dichter"));
  EXPECT_NE(narrowed.Body.find("(1 Treffer)"), std::string::npos);
  EXPECT_EQ(Fetch(Port(), Href(page.Body, "Schreibweisentolerant")).Status, 200);
  // The advanced-search link carries the query into the form's "a" field.
  const THttpReply advanced = Fetch(Port(), Href(page.Body, "Erweiterte Suche"));
  EXPECT_NE(advanced.Body.find("name=\"a\" id=\"quorEXa\" size=\"50\" value=\"Goethe\""),
            std::string::npos);

  // Within a library (the search box's "Nur in ..."), and over pages.
  const THttpReply literature = Fetch(Port(), "/Literatur/0/Suche?q=goethe&k=Literatur");
  // Limited to Literatur, only Faust remains of the three hits.
  EXPECT_NE(literature.Body.find("(1 Treffer)"), std::string::npos);
  EXPECT_NE(literature.Body.find("/Literatur/M/Faust?hl=goethe"), std::string::npos);
  const THttpReply first = Fetch(Port(), "/Wikipedia/0/Suche?q=band");
  EXPECT_NE(first.Body.find("quorSRNavFromTo\">1&nbsp;-&nbsp;20<"), std::string::npos);
  // Following the next-page link must show entries 21 to 25, with page 2 marked as the current
  // one.
  const THttpReply second = Fetch(Port(), Href(first.Body, "Vorw\xE4rts"));
  EXPECT_EQ(second.Status, 200);
  EXPECT_NE(second.Body.find("quorSRNavFromTo\">21&nbsp;-&nbsp;25<"), std::string::npos);
  EXPECT_NE(second.Body.find("<span class=\"quorSRNavthis\">2</span>"), std::string::npos);
  EXPECT_EQ(XhtmlErrors(second.Body), "");
}

TEST_F(SearchPagesTest, WarningsEmptyResultsAndEscaping) {
  // Malformed, unfinished and empty queries still answer 200 with a notice. Across all rows, the
  // raw "<script>" and "<i>" from the request must appear nowhere in the page, including the k
  // value, which is not echoed.
  const struct {
    std::string Target, Contains;
  } rows[] = {
      {"/Wikipedia/0/Suche?q=a.b",
       "<div class=\"quorSRWarnings\">\r\n<p>Ung\xFCltiges Zeichen im Suchausdruck:</p>"},
      {"/Wikipedia/0/Suche?q=%28goethe",
       "<p>Der Suchausdruck ist nicht vollst\xE4ndig: (goethe</p>"},
      {"/Wikipedia/0/Suche?q=nichts",
       "Es wurden keine mit Ihrer Suchanfrage \xFC"
       "bereinstimmenden Dokumente gefunden."},
      {"/Wikipedia/0/Suche?q=%3Cscript%3E%22x%22", "value=\"&lt;script&gt;&quot;x&quot;\""},
      {"/Wikipedia/0/Suche?q=goethe&k=%3Ci%3E", "<li>goethe</li>"},
      {"/Wikipedia/0/Suche", "<div class=\"quorCO\" id=\"quorCOResults\">"},
  };
  for (const auto& row : rows) {
    const THttpReply reply = Fetch(Port(), row.Target);
    EXPECT_EQ(reply.Status, 200) << row.Target;
    EXPECT_NE(reply.Body.find(row.Contains), std::string::npos) << row.Target;
    EXPECT_EQ(reply.Body.find("<script>"), std::string::npos) << row.Target;
    EXPECT_EQ(reply.Body.find("<i>"), std::string::npos) << row.Target;
    EXPECT_EQ(XhtmlErrors(reply.Body), "") << row.Target;
  }
}

std::size_t Occurrences(const std::string& Text, const std::string& What) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" in "aaa"
  // counts 2.
  for (std::size_t at = 0; (at = Text.find(What, at)) != std::string::npos; ++at) ++n;
  return n;
}

// Thirty thousand nested parentheses are posted as a form body. The server must answer completely
// with the depth notice instead of failing, and the fetch afterwards shows that it still serves.
TEST_F(SearchPagesTest, DeeplyNestedQueryIsRefusedAndTheServerLives) {
  const THttpReply reply =
      PostForm(Port(), "/Wikipedia/0/Suche",
               "q=" + std::string(30000, '(') + "apfel" + std::string(30000, ')'));
  ASSERT_TRUE(reply.Complete) << server_->Log();
  EXPECT_EQ(reply.Status, 200);
  EXPECT_NE(reply.Body.find("<p>Im Suchausdruck d\xFCrfen Klammern h\xF6"
                            "chstens 100 Ebenen tief verschachtelt sein.</p>"),
            std::string::npos);
  EXPECT_EQ(XhtmlErrors(reply.Body), "");
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/0/Suche?q=Goethe").Status, 200);
}

// A long query is cut, and its page holds the cut text once in the search box and otherwise only
// in links: the page stays the same size however long the query.
TEST_F(SearchPagesTest, LongQueryIsCutAndShownInFullOnce) {
  // Builds "Goethe|" percent-encoded, followed by Umlauts encoded two-byte characters.
  const auto query_of = [](int Umlauts) {
    std::string q = "q=Goethe%7C";
    for (int i = 0; i < Umlauts; ++i) q += "%C3%A4";
    return q;
  };
  // "Goethe|" and 1020 two-byte characters fill 2047 of the 2048 bytes.
  const std::string cut = "Goethe|" + std::string(1020, '\xE4');
  // Both queries exceed the limit and are cut to the same text, so their pages must be equal in
  // size however long the input was.
  const THttpReply shorter = PostForm(Port(), "/Wikipedia/0/Suche", query_of(10000));
  const THttpReply reply = PostForm(Port(), "/Wikipedia/0/Suche", query_of(100000));
  ASSERT_EQ(reply.Status, 200);
  EXPECT_NE(reply.Body.find("<p>Die Suchanfrage war zu lang und wurde nach 2048 Bytes gek\xFC"
                            "rzt.</p>"),
            std::string::npos);
  EXPECT_NE(reply.Body.find("Suchergebnisse <small>(3 Treffer)</small>"), std::string::npos);
  // The cut text appears exactly once in the whole page, and that once is the search box value.
  EXPECT_EQ(Occurrences(reply.Body, cut), 1u);
  EXPECT_EQ(Occurrences(reply.Body, "value=\"" + cut + "\""), 1u);  // in the search box
  EXPECT_EQ(reply.Body.size(), shorter.Body.size());
  EXPECT_LT(reply.Body.size(), 64u * 1024);
  EXPECT_EQ(XhtmlErrors(reply.Body), "");

  // The advanced search form takes the cut text too.
  std::string words = "q=Goethe+";
  words.append(100000, 'x');
  const THttpReply form = PostForm(Port(), "/Wikipedia/0/Profisuche?m=1", words);
  ASSERT_EQ(form.Status, 200);
  EXPECT_NE(form.Body.find("value=\"Goethe " + std::string(2041, 'x') + "\""), std::string::npos);
  EXPECT_LT(form.Body.size(), 32u * 1024);
}

TEST_F(SearchPagesTest, CategoryListings) {
  // The article's category link leads to the listing.
  const THttpReply article = Fetch(Port(), "/Wikipedia/A/Goethe");
  // The article links to its category listing through the category's name.
  ASSERT_EQ(Href(article.Body, "Dichter"), "/Wikipedia/T/Dichter");
  const THttpReply listing = Fetch(Port(), "/Wikipedia/T/Dichter");
  ASSERT_EQ(listing.Status, 200);
  EXPECT_NE(listing.Body.find("Kategorie: Dichter <small>(1 Artikel)</small>"), std::string::npos);
  EXPECT_NE(listing.Body.find("<title>Kategorie: Dichter - Quorweb</title>"), std::string::npos);
  EXPECT_NE(listing.Body.find("<a href=\"/Wikipedia/A/Goethe\">Goethe</a>"), std::string::npos);
  // The parent comes from the definitions page. Lyriker has no members, so no "Unterkategorien"
  // section appears.
  EXPECT_NE(listing.Body.find("<li><a href=\"/Wikipedia/T/Literatur\">Literatur</a></li>"),
            std::string::npos);  // its parent category, from the definitions
  EXPECT_NE(listing.Body.find("name=\"fr\""), std::string::npos);
  EXPECT_EQ(listing.Body.find("Unterkategorien"), std::string::npos);
  EXPECT_EQ(XhtmlErrors(listing.Body), "");

  // The fr value returns escaped inside the form field, and the listing still shows Goethe.
  const THttpReply from = Fetch(Port(), "/Wikipedia/T/Dichter?fr=Go%22%3C");
  EXPECT_NE(from.Body.find(">Goethe</a>"), std::string::npos);
  EXPECT_NE(from.Body.find("value=\"Go&quot;&lt;\""), std::string::npos);
  EXPECT_EQ(XhtmlErrors(from.Body), "");

  const THttpReply empty = Fetch(Port(), "/Wikipedia/T/Leer");
  EXPECT_EQ(empty.Status, 200);
  EXPECT_NE(empty.Body.find("<p>Die Kategorie <b>Leer</b> enth\xE4lt keine Artikel.</p>"),
            std::string::npos);
  EXPECT_EQ(XhtmlErrors(empty.Body), "");

  // An unknown category is a 404. The markup in its name must still leave the page valid XHTML.
  const THttpReply unknown = Fetch(Port(), "/Wikipedia/T/%3Cb%3EUnbekannt");
  EXPECT_EQ(unknown.Status, 404);
  EXPECT_NE(unknown.Body.find("<h2>Dokument nicht gefunden</h2>"), std::string::npos);
  EXPECT_EQ(XhtmlErrors(unknown.Body), "");
}

TEST_F(SearchPagesTest, AdvancedSearchFormAndItsRedirect) {
  // The link of the search box leads to the form, filled from the query.
  const THttpReply start = Fetch(Port(), "/Literatur/M/Faust");
  ASSERT_NE(start.Body.find("href=\"/Wikipedia/0/Profisuche?m=1\""), std::string::npos);
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/0/Profisuche?m=1").Status, 200);

  // The rows show how the query is split: a plain word fills "a", words joined by "|" fill "o"
  // separated by spaces, and a quoted phrase fills "c". h=1 and o=i check the matching boxes, and
  // the lowercase library name is kept in the form's action.
  const THttpReply form = Fetch(
      Port(), "/literatur/0/Profisuche?m=1&q=Goethe+Faust%7CGretchen+%22erster+Teil%22&h=1&o=i");
  ASSERT_EQ(form.Status, 200);
  EXPECT_NE(form.Body.find("id=\"quorCOExtSearch\""), std::string::npos);
  EXPECT_NE(form.Body.find("action=\"/literatur/0/Profisuche\""), std::string::npos);
  EXPECT_NE(form.Body.find("name=\"a\" id=\"quorEXa\" size=\"50\" value=\"Goethe\""),
            std::string::npos);
  EXPECT_NE(form.Body.find("name=\"c\" id=\"quorEXc\" size=\"50\" value=\"erster Teil\""),
            std::string::npos);
  EXPECT_NE(form.Body.find("name=\"o\" id=\"quorEXo\" size=\"50\" value=\"Faust Gretchen\""),
            std::string::npos);
  EXPECT_NE(form.Body.find("name=\"h\" id=\"quorEXh\" value=\"1\" checked=\"checked\"/>"),
            std::string::npos);
  EXPECT_NE(form.Body.find("name=\"sco\" id=\"quorEXsco\" value=\"i\" checked=\"checked\"/>"),
            std::string::npos);
  EXPECT_EQ(form.Body.find("quorSFInput"), std::string::npos);  // no search box on this page
  EXPECT_EQ(XhtmlErrors(form.Body), "");

  // "~" stands for "&"; request text is escaped once.
  const THttpReply escaped = Fetch(Port(), "/Literatur/0/Profisuche?m=1&q=%3Cb%3E~x%22+%C5%A1");
  // "~" becomes "&amp;" and the other characters are escaped exactly once; the page must not
  // contain the unescaped "<b>&amp;x".
  EXPECT_NE(escaped.Body.find("value=\"&lt;b&gt;&amp;x &#x0161;\""), std::string::npos);
  EXPECT_EQ(escaped.Body.find("<b>&amp;x"), std::string::npos);
  EXPECT_EQ(XhtmlErrors(escaped.Body), "");

  // Submitting without m=1 redirects to a search built from the fields. Per these rows the
  // redirect goes to Wikipedia's search even from Literatur. CR, LF and ":" are percent-encoded,
  // so the Location value stays on one line.
  const struct {
    std::string Target, Location;
  } redirects[] = {
      {"/Literatur/0/Profisuche?a=Goethe&o=Faust+Gretchen&sco=i",
       "/Wikipedia/0/Suche?q=Goethe+(Faust+ODER+Gretchen)&o=i"},
      {"/Literatur/0/Profisuche?a=&c=erster+Teil&lo=1&h=0",
       "/Wikipedia/0/Suche?q=%22erster+Teil%22&lo=1"},
      {"/Literatur/0/Profisuche?a=x%26y%0D%0AX:1", "/Wikipedia/0/Suche?q=x%26y%0D%0AX%3A1"},
  };
  for (const auto& r : redirects) {
    const THttpReply reply = Fetch(Port(), r.Target);
    EXPECT_EQ(reply.Status, 301) << r.Target;
    EXPECT_EQ(reply.Header("Location"), r.Location) << r.Target;
  }
  // No fixture document matches this query, so the results page shows its not-found block.
  const THttpReply results = Fetch(Port(), "/Wikipedia/0/Suche?q=Goethe+(Faust+ODER+Gretchen)");
  EXPECT_EQ(results.Status, 200);
  EXPECT_NE(results.Body.find("quorSRNotFound"), std::string::npos);
}

TEST_F(SearchPagesTest, RandomArticleRedirectsToAnArticleOfTheList) {
  const std::set<std::string> listed = {"/Wikipedia/A/Goethe", "/Wikipedia/A/Gold",
                                        "/Wikipedia/A/%C3%84pfel", "/Literatur/M/Faust"};
  // The menu's link leads here.
  ASSERT_NE(Fetch(Port(), "/Literatur/M/Faust").Body.find("href=\"/Literatur/0/Zufall\""),
            std::string::npos);
  // Eight tries alternate between the two libraries. Each must redirect with the temporary status
  // line and no caching, to one of the four listed articles, and the target must load.
  for (int i = 0; i < 8; ++i) {
    const THttpReply reply = Fetch(Port(), i % 2 ? "/Literatur/0/Zufall" : "/Wikipedia/0/Zufall");
    EXPECT_EQ(reply.StatusLine, "HTTP/1.1 302 Tempor\xE4r verschoben");
    EXPECT_EQ(reply.Header("Cache-Control"), "max-age=0, s-maxage=0");
    EXPECT_EQ(listed.count(reply.Header("Location")), 1u) << reply.Header("Location");
    EXPECT_EQ(Fetch(Port(), reply.Header("Location")).Status, 200) << reply.Header("Location");
  }
}

TEST_F(SearchPagesTest, TitleSuggestionsAsJson) {
  // Suggestions are the titles beginning with the typed text, in UTF-8 JSON, with non-ASCII paths
  // percent-encoded. Text matching no title and a missing s both give "[]"; an unknown library
  // gives 404.
  const THttpReply reply = Fetch(Port(), "/Wikipedia/0/Vorschlag?s=goe");
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(reply.Body,
            "[{\"title\":\"Goethe\",\"url\":\"/Wikipedia/A/Goethe\"},"
            "{\"title\":\"Goethe-Institut\",\"url\":\"/Wikipedia/A/Goethe-Institut\"}]");
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/0/Vorschlag?s=%C3%A4").Body,
            "[{\"title\":\"\xC3\x84pfel\",\"url\":\"/Wikipedia/A/%C3%84pfel\"}]");
  EXPECT_EQ(Fetch(Port(), "/Literatur/0/Vorschlag?s=f").Body,
            "[{\"title\":\"Faust\",\"url\":\"/Literatur/M/Faust\"}]");
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/0/Vorschlag?s=%3C%22").Body, "[]");
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/0/Vorschlag").Body, "[]");
  EXPECT_EQ(Fetch(Port(), "/Fehlt/0/Vorschlag?s=a").Status, 404);
}

TEST_F(SearchPagesTest, OpenSearchDescriptionAndSuggestionScript) {
  const THttpReply page = Fetch(Port(), "/Wikipedia/A/Goethe");
  // Every article page links the OpenSearch description and loads the suggestion script.
  EXPECT_NE(page.Body.find("<link rel=\"search\" type=\"application/opensearchdescription+xml\" "
                           "href=\"/opensearch.xml\" title=\"Quorweb\" />"),
            std::string::npos);
  EXPECT_NE(page.Body.find("<script type=\"text/javascript\" src=\"/quorSuggest.js\"></script>"),
            std::string::npos);
  EXPECT_EQ(XhtmlErrors(page.Body), "");

  const THttpReply description = Fetch(Port(), "/opensearch.xml");
  EXPECT_EQ(description.Status, 200);
  EXPECT_EQ(description.Header("Content-Type"), "application/opensearchdescription+xml");
  EXPECT_NE(description.Body.find("<ShortName>Quorweb</ShortName>"), std::string::npos);
  // With no port in the client's request, the template is expected to carry plain localhost.
  EXPECT_NE(
      description.Body.find("template=\"http://localhost/Wikipedia/0/Suche?q={searchTerms}\""),
      std::string::npos)
      << description.Body;
  EXPECT_EQ(XmlErrors(description.Body), "");
  // It names the host this client asked for: no shared cache may hand it to another.
  EXPECT_EQ(description.Header("Cache-Control"), "max-age=0, s-maxage=0");
  // A Host that is no plain host and port gives the server's own address.
  for (const std::string host : {"evil.example]:[::", "evil.example:80:80", "evil.example/x?"}) {
    THttpClient client(Port());
    client.Send("GET /opensearch.xml HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    const THttpReply hostile = client.Receive();
    EXPECT_EQ(hostile.Status, 200) << host;
    EXPECT_NE(hostile.Body.find("template=\"http://localhost:" + std::to_string(Port()) +
                                "/Wikipedia/0/Suche?q={searchTerms}\""),
              std::string::npos)
        << hostile.Body;
    EXPECT_EQ(hostile.Body.find("evil"), std::string::npos) << hostile.Body;
  }

  // The script is expected to request the suggestion address that TitleSuggestionsAsJson
  // exercises.
  const THttpReply script = Fetch(Port(), "/quorSuggest.js");
  EXPECT_EQ(script.Status, 200);
  EXPECT_EQ(script.Header("Content-Type"), "application/x-javascript; charset=iso-8859-1");
  EXPECT_NE(script.Body.find("/0/Vorschlag?s="), std::string::npos);

  // Thumbnails of hits without a picture point at the placeholder, which every server brings.
  const THttpReply placeholder = Fetch(Port(), "/emptysquare.png?w=75&h=75");
  EXPECT_EQ(placeholder.Status, 200);
  EXPECT_EQ(placeholder.Header("Content-Type"), "image/png");
  ASSERT_GE(placeholder.Body.size(), 24u);
  EXPECT_EQ(placeholder.Body.substr(0, 8), "\x89PNG\r\n\x1A\n");
  // IHDR: width and height, big-endian, right after the chunk's length and type.
  EXPECT_EQ(placeholder.Body.substr(16, 8), std::string("\0\0\0\x4B\0\0\0\x4B", 8));
}

// In windowed mode the directory locks are real: searches, random articles and article pages of
// two libraries at once, each reading the other library, all finish.
TEST(SearchPagesLocks, RequestsOfTwoLibrariesReadingEachOtherFinish) {
  // Both libraries share a word, a listing and a category, so every request for one library also
  // reads the other's documents.
  TIndexFixture f(true);
  f.AddLibrary("Wikipedia", {Article("Eins", "<p>Wort eins</p><categories all=\"K\\k\"/>")});
  f.AddLibrary("Literatur", {Article("Zwei", "<p>Wort zwei</p><categories all=\"K\\k\"/>")});
  const std::vector<TIndexPosting> both = {{f.Doc("Wikipedia", "A/Eins"), 0, 0},
                                           {f.Doc("Literatur", "A/Zwei"), 0, 0}};
  f.AddIndexEntry('X', "wort", Streams(both));
  f.AddIndexEntry('W', "lexikalischer-artikel", Streams(both));
  f.AddIndexEntry('V', "k", Streams(both), 2);
  f.Open();
  // --windowed switches the server into the mode whose directory locks this test exercises.
  TServerProcess server({"--data", f.Dir(), "--windowed"});
  ASSERT_NE(server.Port(), 0) << server.Log();
  const char* targets[] = {"/Wikipedia/0/Suche?q=wort",
                           "/Literatur/0/Suche?q=wort",
                           "/Wikipedia/0/Zufall",
                           "/Literatur/0/Zufall",
                           "/Wikipedia/A/Eins",
                           "/Literatur/A/Zwei",
                           "/Wikipedia/T/K"};
  std::atomic<int> finished{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value. The index (t + i) % 7 rotates the targets so that threads hit
    // different libraries at the same moment; for example t = 2 and i = 5 gives index 0.
    clients.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        THttpClient client(server.Port());
        client.Send(std::string("GET ") + targets[(t + i) % std::size(targets)] +
                    " HTTP/1.1\r\nHost: x\r\n\r\n");
        const THttpReply reply = client.Receive(false, 5000);
        // A reply counts only if it is complete with status 200 or 302; anything else leaves
        // finished short of 120.
        if (reply.Complete && (reply.Status == 200 || reply.Status == 302)) ++finished;
      }
    });
  }
  for (std::thread& c : clients) c.join();
  // A server caught in a lock cycle is killed by the process fixture, not stopped.
  ASSERT_EQ(finished, 6 * 20);
  EXPECT_EQ(server.Stop(), 0);
}

// The search box in Debian's chromium: typing (simulated by the page itself once it has loaded)
// brings up the titles that begin with the text, as links to their pages.
TEST(SearchPagesBrowser, SearchBoxSuggestsTitlesInChromium) {
  TIndexFixture f(true);
  // On load, the test page's script puts "Go" into the q field and fires an input event, standing
  // in for typing.
  f.AddLibrary("Wikipedia",
               {Article("Goethe"), Article("Gold"), Article("Haus"),
                Article("Testseite",
                        "<p>Test</p><script type=\"text/javascript\">window.addEventListener("
                        "'load', function () { var q = document.getElementsByName('q')[0]; "
                        "q.value = 'Go'; q.dispatchEvent(new Event('input')); });</script>")});
  f.Open();
  TServerProcess server({"--data", f.Dir()});
  ASSERT_NE(server.Port(), 0) << server.Log();
  std::string dom;
  // timeout bounds the whole browser run. The virtual time budget lets the page's timers and the
  // suggestion request complete before the DOM is dumped.
  RunCommand(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
      "--no-first-run --disable-background-networking --disable-component-update "
      "--disable-sync --virtual-time-budget=10000 --user-data-dir='" +
          f.Dir() + "/profile' --dump-dom 'http://127.0.0.1:" + std::to_string(server.Port()) +
          "/Wikipedia/A/Testseite' 2>/dev/null",
      dom);
  // Searches only after the suggestion list's start: Goethe and Gold must be listed with tabindex
  // -1 and role option, and Haus, which does not begin with "Go", must not.
  const std::size_t list = dom.find("class=\"quorSFSuggest\"");
  ASSERT_NE(list, std::string::npos) << dom;
  // The script gives each entry a role, keeps it out of the tab order and styles it.
  EXPECT_NE(dom.find("<a href=\"/Wikipedia/A/Goethe\" tabindex=\"-1\"", list), std::string::npos)
      << dom.substr(list, 600);
  EXPECT_NE(dom.find(">Goethe</a>", list), std::string::npos);
  EXPECT_NE(dom.find("<a href=\"/Wikipedia/A/Gold\" tabindex=\"-1\"", list), std::string::npos);
  EXPECT_NE(dom.find("role=\"option\"", list), std::string::npos);
  EXPECT_EQ(dom.find(">Haus</a>", list), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace quor::test
