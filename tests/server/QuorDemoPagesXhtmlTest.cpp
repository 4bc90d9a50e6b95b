// Every kind of page the demo serves, validated against the XHTML 1.0 Strict DTD offline: the
// pages of a real quorserver on the demo libraries (built by the demo_libraries test), each read
// as the ISO-8859-1 it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Xhtml.h"
#include "text/ZZZCharsets.h"

namespace quor::test {
namespace {

const std::string DemoDir = QUOR_DEMO_DIR;

class DemoPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TServerProcess({"--data", DemoDir}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Fetches the page, checks its status and that it is an ISO-8859-1 page, and validates it.
  static void ExpectValidPage(const std::string& Target, int Status) {
    const THttpReply reply = Fetch(server_->Port(), Target);
    ASSERT_TRUE(reply.Complete) << Target;
    EXPECT_EQ(reply.Status, Status) << Target;
    EXPECT_NE(reply.Header("Content-Type").find("iso-8859-1"), std::string::npos)
        << Target << ": " << reply.Header("Content-Type");
    EXPECT_EQ(XhtmlErrors(reply.Body), "") << Target;
  }

  static TServerProcess* server_;
};

TServerProcess* DemoPagesTest::server_ = nullptr;

TEST_F(DemoPagesTest, ServerPagesAreValid) {
  ASSERT_GT(server_->Port(), 0) << server_->Log();
  struct TCase {
    const char* Target;
    int Status;
  };
  const TCase cases[] = {
      {"/", 200},
      {"/Wikipedia/A/Quorbach?hl=quorbach+m%C3%BChle", 200},  // highlights
      {"/Wikipedia/Q/M%C3%BChle", 200},                       // a version history
      {"/Wikipedia/0/Suche?q=Quorbach", 200},                 // results with paging
      {"/Wikipedia/0/Suche?q=Quorbach&s=20", 200},
      {"/Wikipedia/0/Suche?q=Quor&o=i", 200},   // image search, thumbnails
      {"/Wikipedia/0/Suche?q=Muhle&h=1", 200},  // spelling-tolerant
      {"/Wikipedia/0/Suche?q=%22Stadtbrand+von+1688%22", 200},
      {"/Wikipedia/0/Suche?q=%28", 200},     // query error: a warning
      {"/Wikipedia/0/Suche?q=Zzzyxw", 200},  // no hits
      {"/Debian-Referenz/0/Suche?q=Paket", 200},
      {"/Wikipedia/T/Bauwerk", 200},  // category listing
      {"/Wikipedia/T/Bauwerk?fr=M", 200},
      {"/Wikipedia/0/Profisuche?m=1", 200},
      {"/Quor/0/EMail?url=%2FWikipedia%2FA%2FQuorbach", 200},
      {"/Quor/0/EMail?url=%2FWikipedia%2FA%2FQuorbach&key=7&frad=x&ownad=y&code=1", 200},
      {"/Wikipedia/A/Gibt+es+nicht", 404},
      {"/Gibt-es-nicht", 404},
  };
  for (const TCase& c : cases) ExpectValidPage(c.Target, c.Status);
}

// The static folder answers "/NAME" when no library "Wikipedia" is open (else its entries do): a
// second server on the book alone, with a fragment and a full page in its static folder.
TEST_F(DemoPagesTest, StaticPagesAreValid) {
  const TTempDir temp("quor-demo-static");
  const std::string dir = temp.Path().string();
  std::filesystem::create_directories(dir + "/Static");
  std::filesystem::create_symlink(DemoDir + "/Debian-Referenz.quor", dir + "/Debian-Referenz.quor");
  WriteStringToFile(dir + "/Static/Hinweis.html",
                    "<h2>Hinweis</h2>\r\n<p>Ein Fragment im Seitenrahmen: Stra\xDF"
                    "e, &Uuml;bersicht &amp; mehr.</p>\r\n");
  TServerProcess book({"--data", dir});
  ASSERT_GT(book.Port(), 0) << book.Log();
  const THttpReply fragment = Fetch(book.Port(), "/Hinweis.html");
  EXPECT_EQ(fragment.Status, 200);
  EXPECT_NE(fragment.Body.find("<h2>Hinweis</h2>"), std::string::npos);
  EXPECT_NE(fragment.Body.find("id=\"quorMF\""), std::string::npos) << "fragment without frame";
  EXPECT_EQ(XhtmlErrors(fragment.Body), "");
  const THttpReply missing = Fetch(book.Port(), "/Gibt-es-nicht.html");
  EXPECT_EQ(missing.Status, 404);
  EXPECT_EQ(XhtmlErrors(missing.Body), "");
}

// Every page of the data libraries: articles, portal, book chapters, the main and library pages
// of the Wikipedia style and the imported book.
TEST_F(DemoPagesTest, EveryStoredPageIsValid) {
  ASSERT_GT(server_->Port(), 0) << server_->Log();
  int pages = 0;
  for (const char* name : {"Wikipedia", "Debian-Referenz"}) {
    TQuorLibrary library;
    ASSERT_TRUE(library.Open(DemoDir + "/" + name + ".quor", false)) << name;
    for (int i = 0; i < library.Count(); ++i) {
      const std::string full = library.EntryFullName(i);
      // HTML entries only; "-/Meta" and "-/RootData" are data, not pages.
      if (library.EntryMimeType(i) != 0 || full == "-/Meta" || full == "-/RootData") continue;
      ExpectValidPage(EntryUrl(name, full[0], full.substr(2)), 200);
      ++pages;
    }
  }
  EXPECT_GT(pages, 60);
}

}  // namespace
}  // namespace quor::test
