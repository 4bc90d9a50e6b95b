// The search pages over HTTP: advanced search form and its redirect, against a real quorserver
// serving fixture libraries made with the project's writer.
#include <gtest/gtest.h>

#include <filesystem>

#include "PageFixture.h"
#include "ServerProcess.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

class SearchPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = ::testing::TempDir() + "quorserver-search-" + std::to_string(::getpid()) + "/";
    fs::remove_all(root_);
    fs::create_directories(root_);
    WriteLibrary(root_ + "Wikipedia.quor", {{'-', "Hauptseite", "<p>Start</p>"}});
    WriteLibrary(root_ + "Literatur.quor", {{'A', "Faust", "<p>Faust</p>"}});
    server_ = new TServerProcess({"--data", root_});
    ASSERT_NE(server_->Port(), 0) << server_->Log();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    delete server_;
    fs::remove_all(root_);
  }
  static int Port() { return server_->Port(); }

  static std::string root_;
  static TServerProcess* server_;
};
std::string SearchPagesTest::root_;
TServerProcess* SearchPagesTest::server_ = nullptr;

TEST_F(SearchPagesTest, AdvancedSearchFormAndItsRedirect) {
  // The link of the search box leads to the form, filled from the query.
  const THttpReply start = Fetch(Port(), "/Literatur/A/Faust");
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

}  // namespace
}  // namespace quor::test
