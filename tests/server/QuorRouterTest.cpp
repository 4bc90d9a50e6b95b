// The router in process: requests handed straight to the server object after it opened its
// libraries, with no socket and no HTTP layer in between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "server/QuorHttpMessage.h"
#include "server/QuorServerSingleton.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

class RouterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TTempDir("quor-router");
    dir_ = temp_->Slash();
    fs::create_directories(dir_ + "data");
    WriteLibrary(dir_ + "data/Wikipedia.quor", {{'-', "Hauptseite",
                                                 "<p>Hauptseite der Enzyklop\xE4"
                                                 "die</p>"},
                                                {'A', "Goethe", "<p>Goethe in Weimar</p>"},
                                                {'A', "Notiz.txt", "nur Text", 1}});
    WriteLibrary(dir_ + "data/Literatur.quor", {{'M', "Frage\xEF\xBC\x9F", "<p>Frage</p>"}});
    server_ = new TQuorServerSingleton;
    server_->ConfigPath = dir_ + "QuorServer.ini";  // none: the defaults
    std::string error;
    ASSERT_TRUE(server_->Open(dir_ + "data", "", error)) << error;
    EXPECT_EQ(server_->BoundPort(), 0);  // nothing listens
  }
  static void TearDownTestSuite() {
    delete server_;
    delete temp_;
    temp_ = nullptr;
  }

  static TQuorHttpResponse Answer(const std::string& Target, const std::string& RemoteIP) {
    TQuorHttpRequest request;
    request.Method = "GET";
    request.RemoteIP = RemoteIP;
    SetRequestTarget(Target, request);
    return server_->HandleRequest(request);
  }

  static TTempDir* temp_;
  static std::string dir_;
  static TQuorServerSingleton* server_;
};
TTempDir* RouterTest::temp_ = nullptr;
std::string RouterTest::dir_;
TQuorServerSingleton* RouterTest::server_ = nullptr;

std::string HeaderOf(const TQuorHttpResponse& Response, const std::string& Name) {
  for (const auto& [name, value] : Response.Headers)
    if (name == Name) return value;
  return {};
}

TEST_F(RouterTest, RequestsGetTheirStatusHeadersAndBody) {
  const std::string html = "text/html; charset=iso-8859-1";
  struct Row {
    std::string Target;
    std::string RemoteIP;
    int Status;
    std::string ContentType;  // "" when not checked
    std::string Location;     // expected Location header, "" for none
    std::string Body;         // a text the body contains
  } rows[] = {
      {"/", "127.0.0.1", 200, html, "",
       "Hauptseite der Enzyklop\xE4"
       "die"},
      {"/wikipedia/A/Goethe", "::1", 200, html, "", "<p>Goethe in Weimar</p>"},
      {"/Wikipedia/A/Goethe?hl=weimar", "127.0.0.1", 200, html, "",
       "<span class=\"quorTXHighlight0\">Weimar</span>"},
      {"/Wikipedia/A/Notiz.txt", "127.0.0.1", 200, "text/plain; charset=iso-8859-1", "",
       "nur Text"},
      {"/Wikipedia/A/Fehlt", "127.0.0.1", 404, html, "", "Dokument nicht gefunden"},
      {"/Literatur/M/Frage", "127.0.0.1", 301, html, "/Literatur/M/Frage%EF%BC%9F", ""},
      {"/Wikipedia/0/Zufall", "127.0.0.1", 302, html, "/", ""},
      {"/Wikipedia/0/Suche?k=Wiki&q=Haus", "127.0.0.1", 301, "",
       "https://wiki.quorweb.example/Spezial:Suche?search=Haus&fulltext=Suche", ""},
      {"/Wikipedia/A/Goethe", "192.0.2.7", 403, html, "", ""},
      {"/Wikipedia/A/Goethe?action=edit", "127.0.0.1", 401, "", "", "401 Nicht autorisiert"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Target + " from " + row.RemoteIP);
    const TQuorHttpResponse response = Answer(row.Target, row.RemoteIP);
    EXPECT_EQ(response.Status, row.Status);
    if (!row.ContentType.empty()) {
      EXPECT_EQ(response.ContentType, row.ContentType);
    }
    EXPECT_EQ(HeaderOf(response, "Location"), row.Location);
    const std::string_view body = response.BodyView();
    if (!row.Body.empty()) {
      EXPECT_NE(body.find(row.Body), std::string::npos) << body;
    }
    if (row.Status == 200 || row.Status == 301 || row.Status == 302) {
      EXPECT_FALSE(HeaderOf(response, "Date").empty());
      EXPECT_FALSE(HeaderOf(response, "Last-Modified").empty());
    }
  }
  // The editing attempt is answered a second late, by the connection, not by a worker.
  EXPECT_EQ(Answer("/Wikipedia/A/Goethe?action=edit", "127.0.0.1").Delay, std::chrono::seconds(1));
}

// A page that is not there offers to search its library for what was asked for.
TEST_F(RouterTest, NotFoundPagesSearchForTheMissingTitle) {
  const struct {
    std::string Target;
    std::string Search;  // the search link's address
  } rows[] = {
      {"/Wikipedia/A/Der_alte_Turm", "/Wikipedia/0/Suche?q=Der+alte+Turm"},
      {"/Literatur/M/Buch/Kapitel+%3C2%3E", "/Literatur/0/Suche?q=Kapitel+%3C2%3E"},
      {"/Wikipedia/0/Nichts", "/"},
      {"/gibtsnicht.html", "/"},
  };
  for (const auto& row : rows) {
    const TQuorHttpResponse response = Answer(row.Target, "127.0.0.1");
    EXPECT_EQ(response.Status, 404) << row.Target;
    EXPECT_NE(response.BodyView().find("<a href=\"" + row.Search + "\">Volltextsuche</a>"),
              std::string::npos)
        << row.Target << ": " << response.BodyView();
  }
}

// Each kind of page has its own title, with the site name after it; request text in it is
// escaped once.
TEST_F(RouterTest, PagesAreTitledByWhatTheyShow) {
  const std::string long_query(300, 'x');
  const struct {
    std::string Target;
    std::string Title;
  } rows[] = {
      {"/Wikipedia/A/Goethe", "Goethe - Quorweb"},
      {"/Wikipedia/A/Fehlt", "Seite nicht gefunden - Quorweb"},
      {"/Wikipedia/0/Suche", "Suche - Quorweb"},
      {"/Wikipedia/0/Suche?q=M%C3%BChle+%3Cb%3E", "Suche: M\xFChle &lt;b&gt; - Quorweb"},
      {"/Wikipedia/0/Suche?q=", "Suche - Quorweb"},
      {"/Wikipedia/0/Suche?q=" + long_query,
       "Suche: " + long_query.substr(0, 100) + "&#8230; - Quorweb"},
      {"/Wikipedia/0/Profisuche?m=1", "Erweiterte Suche - Quorweb"},
  };
  for (const auto& row : rows) {
    const TQuorHttpResponse response = Answer(row.Target, "127.0.0.1");
    const std::string_view body = response.BodyView();
    const std::size_t open = body.find("<title>");
    ASSERT_NE(open, std::string_view::npos) << row.Target;
    const std::size_t close = body.find("</title>", open);
    EXPECT_EQ(body.substr(open + 7, close - open - 7), row.Title) << row.Target;
  }
}

// Searches wait for a slot in the HTTP layer's admission, a bounded number of them; one more is
// told that the server is busy. A search whose wait used up its budget is not started.
TEST_F(RouterTest, SearchesAreAdmittedInTurnAndRefusedWhenTooManyWait) {
  const std::string ini = dir_ + "Warten.ini";
  WriteStringToFile(ini, "[Search]\r\nMaxSearches=1\r\nMaxWaitingSearches=1\r\n");
  TQuorServerSingleton server;
  server.ConfigPath = ini;
  std::string error;
  ASSERT_TRUE(server.Open(dir_ + "data", "", error)) << error;
  const auto request = [](const std::string& Target) {
    TQuorHttpRequest r;
    r.Method = "GET";
    r.RemoteIP = "127.0.0.1";
    SetRequestTarget(Target, r);
    return r;
  };
  std::vector<std::shared_ptr<void>> tickets;
  int runs = 0;
  TAdmitRun run = [&](std::shared_ptr<void> Ticket) {
    ++runs;
    tickets.push_back(std::move(Ticket));
  };
  TQuorHttpResponse refusal;
  // Pages are no searches.
  TAdmitRun page_run = run;
  EXPECT_EQ(server.AdmitSearch(request("/Wikipedia/A/Goethe"), page_run, refusal), TAdmission::Now);
  for (const char* target : {"/Wikipedia/0/Suche?q=goethe", "/Literatur/0/Suche?q=frage"}) {
    TAdmitRun r = run;
    EXPECT_EQ(server.AdmitSearch(request(target), r, refusal), TAdmission::Later) << target;
  }
  EXPECT_EQ(runs, 1);  // one runs, one waits
  TAdmitRun third = run;
  ASSERT_EQ(server.AdmitSearch(request("/Wikipedia/T/Dichter"), third, refusal),
            TAdmission::Refused);
  EXPECT_EQ(refusal.Status, 503);
  EXPECT_EQ(HeaderOf(refusal, "Retry-After"), "5");
  EXPECT_NE(refusal.Body.find("503 Der Server ist ausgelastet"), std::string::npos);
  // The running search ends: the waiting one starts (and adds its ticket to the list).
  std::vector<std::shared_ptr<void>> ending;
  ending.swap(tickets);
  ending.clear();
  EXPECT_EQ(runs, 2);
  tickets.clear();

  // The budget (2 s by default) runs from the request's arrival.
  TQuorHttpRequest late = request("/Wikipedia/0/Suche?q=goethe");
  late.Received = std::chrono::steady_clock::now() - std::chrono::seconds(3);
  const TQuorHttpResponse busy = server.HandleRequest(late);
  EXPECT_EQ(busy.Status, 503);
  EXPECT_EQ(HeaderOf(busy, "Retry-After"), "5");
  TQuorHttpRequest fresh = request("/Wikipedia/0/Suche?q=goethe");
  fresh.Received = std::chrono::steady_clock::now();
  EXPECT_EQ(server.HandleRequest(fresh).Status, 200);
}

// Each opening reads the libraries anew; the same object answers for the new set.
TEST_F(RouterTest, OpeningAgainServesTheNewLibraries) {
  const std::string other = dir_ + "other/";
  fs::create_directories(other);
  WriteLibrary(other + "Wikipedia.quor", {{'-', "Hauptseite", "<p>Andere Hauptseite</p>"}});
  TQuorServerSingleton server;
  server.ConfigPath = dir_ + "QuorServer.ini";
  std::string error;
  ASSERT_TRUE(server.Open(dir_ + "data", "", error)) << error;
  ASSERT_TRUE(server.Open(other, "", error)) << error;
  TQuorHttpRequest request;
  request.RemoteIP = "127.0.0.1";
  SetRequestTarget("/Wikipedia/A/Goethe", request);
  EXPECT_EQ(server.HandleRequest(request).Status, 404);
  SetRequestTarget("/", request);
  EXPECT_NE(server.HandleRequest(request).BodyView().find("Andere Hauptseite"), std::string::npos);
}

// A failed start says why as a value beside the German text, so a caller decides without reading
// the text.
TEST_F(RouterTest, FailedStartsSayWhy) {
  TQuorServerSingleton server;
  server.ConfigPath = dir_ + "QuorServer.ini";
  std::string error;
  EXPECT_FALSE(server.Listen(error));
  EXPECT_EQ(server.Failure(), TStartFailure::NothingOpen);
  EXPECT_FALSE(server.Open("", "", error));
  EXPECT_EQ(server.Failure(), TStartFailure::NoDataDirectory);
  EXPECT_EQ(error, "Es wurde kein Datenverzeichnis angegeben.");
  const std::string empty = dir_ + "leer/";
  fs::create_directories(empty);
  EXPECT_FALSE(server.Open(empty, "", error));
  EXPECT_EQ(server.Failure(), TStartFailure::NoLibraries);

  TQuorServerSingleton first;
  first.ConfigPath = server.ConfigPath;
  first.SetPort(0);
  first.ListenAddresses = {"127.0.0.1"};
  ASSERT_TRUE(first.Start(dir_ + "data", "", error)) << error;
  EXPECT_EQ(first.Failure(), TStartFailure::None);
  server.SetPort(first.BoundPort());
  server.ListenAddresses = {"127.0.0.1"};
  EXPECT_FALSE(server.Start(dir_ + "data", "", error));
  EXPECT_EQ(server.Failure(), TStartFailure::CannotListen);
  EXPECT_EQ(error.rfind("Der Server konnte nicht gestartet werden. ", 0), 0u) << error;
  // Open succeeded before Listen failed; the failure stays until the next start.
  ASSERT_TRUE(server.Open(dir_ + "data", "", error)) << error;
  EXPECT_EQ(server.Failure(), TStartFailure::None);
}

}  // namespace
}  // namespace quor::test
