// The search pages over HTTP against a real quorserver serving fixture libraries and an index
// library made with the project's writers: advanced search, random article, title suggestions and
// the OpenSearch description.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "PageFixture.h"
#include "ServerProcess.h"
#include "tests/search/IndexFixture.h"

namespace quor::test {
namespace {

// Two data libraries and their index library, written by the index fixture; the server reads
// the fixture's folder.
class SearchPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new TIndexFixture(/*Compressed=*/true);
    TIndexFixture& f = *fixture_;
    f.AddLibrary("Wikipedia", {Page('-', "Hauptseite", "<p>Start</p>"), Article("Goethe"),
                               Article("Goethe-Institut"), Article("Gold"), Article("\xC4pfel"),
                               Page('I', "Bild.png", "x")});
    f.AddLibrary("Literatur", {Page('M', "Faust", "<p>Faust</p>")});
    std::vector<TIndexPosting> articles;
    for (const char* name : {"A/Goethe", "A/Gold", "A/\xC4pfel"})
      articles.push_back({f.Doc("Wikipedia", name), 0, 0});
    articles.push_back({f.Doc("Literatur", "M/Faust"), 0, 0});
    std::sort(articles.begin(), articles.end(),
              [](const TIndexPosting& a, const TIndexPosting& b) { return a.Doc < b.Doc; });
    f.AddIndexEntry('W', "lexikalischer-artikel", Streams(articles));
    f.Open();
    server_ = new TServerProcess({"--data", f.Dir()});
    ASSERT_NE(server_->Port(), 0) << server_->Log();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    delete server_;
    delete fixture_;
  }
  static int Port() { return server_->Port(); }
  static TWriterEntry Page(char Namespace, const std::string& Name, const std::string& Content) {
    TWriterEntry e = Article(Name, Content);
    e.Namespace = Namespace;
    return e;
  }

  static TIndexFixture* fixture_;
  static TServerProcess* server_;
};
TIndexFixture* SearchPagesTest::fixture_ = nullptr;
TServerProcess* SearchPagesTest::server_ = nullptr;

TEST_F(SearchPagesTest, AdvancedSearchFormAndItsRedirect) {
  // The link of the search box leads to the form, filled from the query.
  const THttpReply start = Fetch(Port(), "/Literatur/M/Faust");
  ASSERT_NE(start.Body.find("href=\"/Wikipedia/0/Profisuche?m=1\""), std::string::npos);
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/0/Profisuche?m=1").Status, 200);

  const THttpReply form = Fetch(
      Port(), "/literatur/0/Profisuche?m=1&q=Goethe+Faust%7CGretchen+%22erster+Teil%22&h=1&o=i");
  ASSERT_EQ(form.Status, 200);
  EXPECT_NE(form.Body.find("id=\"quorCOExtSearch\""), std::string::npos);
  EXPECT_NE(form.Body.find("action=\"/literatur/0/Profisuche\""), std::string::npos);
  EXPECT_NE(form.Body.find("name=\"a\" size=\"50\" value=\"Goethe\""), std::string::npos);
  EXPECT_NE(form.Body.find("name=\"c\" size=\"50\" value=\"erster Teil\""), std::string::npos);
  EXPECT_NE(form.Body.find("name=\"o\" size=\"50\" value=\"Faust Gretchen\""), std::string::npos);
  EXPECT_NE(form.Body.find("name=\"h\" value=\"1\" checked=\"checked\"/>"), std::string::npos);
  EXPECT_NE(form.Body.find("name=\"sco\" value=\"i\" checked=\"checked\"/>"), std::string::npos);
  EXPECT_EQ(form.Body.find("quorSFInput"), std::string::npos);  // no search box on this page
  EXPECT_EQ(XhtmlErrors(form.Body), "");

  // "~" stands for "&"; request text is escaped once.
  const THttpReply escaped = Fetch(Port(), "/Literatur/0/Profisuche?m=1&q=%3Cb%3E~x%22+%C5%A1");
  EXPECT_NE(escaped.Body.find("value=\"&lt;b&gt;&amp;x &#x0161;\""), std::string::npos);
  EXPECT_EQ(escaped.Body.find("<b>&amp;x"), std::string::npos);
  EXPECT_EQ(XhtmlErrors(escaped.Body), "");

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
}

TEST_F(SearchPagesTest, RandomArticleRedirectsToAnArticleOfTheList) {
  const std::set<std::string> listed = {"/Wikipedia/A/Goethe", "/Wikipedia/A/Gold",
                                        "/Wikipedia/A/%C3%84pfel", "/Literatur/M/Faust"};
  // The menu's link leads here.
  ASSERT_NE(Fetch(Port(), "/Literatur/M/Faust").Body.find("href=\"/Literatur/0/Zufall\""),
            std::string::npos);
  for (int i = 0; i < 8; ++i) {
    const THttpReply reply = Fetch(Port(), i % 2 ? "/Literatur/0/Zufall" : "/Wikipedia/0/Zufall");
    EXPECT_EQ(reply.StatusLine, "HTTP/1.1 302 Tempor\xE4r verschoben");
    EXPECT_EQ(reply.Header("Cache-Control"), "max-age=0, s-maxage=0");
    EXPECT_EQ(listed.count(reply.Header("Location")), 1u) << reply.Header("Location");
    EXPECT_EQ(Fetch(Port(), reply.Header("Location")).Status, 200) << reply.Header("Location");
  }
}

TEST_F(SearchPagesTest, TitleSuggestionsAsJson) {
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
  EXPECT_NE(
      description.Body.find("template=\"http://localhost/Wikipedia/0/Suche?q={searchTerms}\""),
      std::string::npos)
      << description.Body;
  EXPECT_EQ(XmlErrors(description.Body), "");

  const THttpReply script = Fetch(Port(), "/quorSuggest.js");
  EXPECT_EQ(script.Status, 200);
  EXPECT_EQ(script.Header("Content-Type"), "application/x-javascript");
  EXPECT_NE(script.Body.find("/0/Vorschlag?s="), std::string::npos);
}

// The search box in Debian's chromium: typing (simulated by the page itself once it has loaded)
// brings up the titles that begin with the text, as links to their pages.
TEST(SearchPagesBrowser, SearchBoxSuggestsTitlesInChromium) {
  TIndexFixture f(true);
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
  RunCommand(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
      "--no-first-run --disable-background-networking --disable-component-update "
      "--disable-sync --virtual-time-budget=10000 --user-data-dir='" +
          f.Dir() + "/profile' --dump-dom 'http://127.0.0.1:" + std::to_string(server.Port()) +
          "/Wikipedia/A/Testseite' 2>/dev/null",
      dom);
  const std::size_t list = dom.find("class=\"quorSFSuggest\"");
  ASSERT_NE(list, std::string::npos) << dom;
  EXPECT_NE(dom.find("<a href=\"/Wikipedia/A/Goethe\">Goethe</a>", list), std::string::npos)
      << dom.substr(list, 600);
  EXPECT_NE(dom.find("<a href=\"/Wikipedia/A/Gold\">Gold</a>", list), std::string::npos);
  EXPECT_EQ(dom.find(">Haus</a>", list), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace quor::test
