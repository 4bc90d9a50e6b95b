// quorserver over HTTP: a real process on an ephemeral loopback port serving fixture libraries
// made with the project's writer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorUtil.h"
#include "tests/support/HandLibrary.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xhtml.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// Fixture that shares one server process among all ServerTest cases. SetUpTestSuite writes five
// files into a temporary data directory, starts the server once, and the tests then only fetch
// pages and read its log. The members are static because the gtest suite hooks are static.
class ServerTest : public ::testing::Test {
 protected:
  // Every library file must exist before the server starts. The server reads the data directory at
  // start, and LogsTheLibrariesItOpens checks what that startup log recorded.
  static void SetUpTestSuite() {
    temp_ = new TTempDir("quorserver-e2e");
    // root_ is joined directly with "data", so it must end in a path separator.
    root_ = temp_->Slash();
    fs::create_directories(root_ + "data");
    // The encyclopedia library. The table test expects "/" and "/Bibliothek" to serve its
    // Hauptseite entry, and "/Main.css" to fail because this library is open.
    WriteLibrary(root_ + "data/Wikipedia.quor",
                 {{'-', "Hauptseite",
                   "<p>Hauptseite der Enzyklop\xE4"
                   "die</p>"},
                  {'-', "Meta",
                   "NAMESPACENAME_ns_M=B\xFC"
                   "cher\r\n",
                   1},
                  {'-', "Wikipedia",
                   "<p>\xDC"
                   "ber</p>"},
                  {'A', "Goethe", "<p>Goethe</p>"},
                  {'A', "Notiz.txt", "nur Text", 1},
                  {'I', "Bild.png", std::string("\x89PNG\r\n\x1A\n", 8) + "Daten", 3}});
    // Two of these names contain a three-byte sequence. RedirectsAndEditingAttempts expects a
    // request without that sequence to be redirected to the stored name, with the bytes
    // percent-encoded in Location.
    WriteLibrary(root_ + "data/Literatur.quor", {{'A', "Text", "<p>Ein Text</p>"},
                                                 {'M', "Frage\xEF\xBC\x9F", "<p>Frage</p>"},
                                                 {'A', "Und\xEF\xBC\x8FOder", "<p>Und/Oder</p>"}});
    // A library with no entries. FramedPagesAreValidXhtml still expects a 200 licence page from
    // it, so that page is not read from a stored entry.
    WriteLibrary(root_ + "data/Quor.quor", {});
    // 500 filler bytes are not a readable library. The server must log that it was not opened and
    // still start with the others.
    WriteStringToFile(root_ + "data/Kaputt.quor", std::string(500, 'x'));
    // A picture whose stored bytes cannot be read (compression code 3).
    HandFile pictures;
    // Built by hand rather than with WriteLibrary, so an entry can carry a compression code that
    // the reader cannot handle.
    HandEntry root, broken;
    root.Namespace = '-';
    root.Name = "RootData";
    broken.Namespace = 'I';
    broken.Name = "Kaputt.png";
    broken.Content = "x";
    broken.Compression = 3;
    broken.MimeType = 3;
    pictures.Entries = {root, broken};
    WriteStringToFile(root_ + "data/Bilder.quor", pictures.Build());

    // A Port() of 0 means the process did not come up, as the ServerListen and ServerStart tests
    // rely on. The log is attached so a failed start shows why.
    server_ = new TServerProcess({"--data", root_ + "data"});
    ASSERT_NE(server_->Port(), 0) << server_->Log();
  }
  // Stop() returns the process's exit status, and 0 means a clean shutdown. The server is deleted
  // before the temporary directory, so the files outlive the process.
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    delete server_;
    delete temp_;
    temp_ = nullptr;
  }
  static int Port() { return server_->Port(); }

  static TTempDir* temp_;
  static std::string root_;
  static TServerProcess* server_;
};
TTempDir* ServerTest::temp_ = nullptr;
std::string ServerTest::root_;
TServerProcess* ServerTest::server_ = nullptr;

// Checks the startup log for the search line, for an opened library followed by " (", and for the
// refusal line of the broken file.
TEST_F(ServerTest, LogsTheLibrariesItOpens) {
  const std::string log = server_->Log();
  EXPECT_NE(log.find("  Searching libraries..."), std::string::npos) << log;
  EXPECT_NE(log.find(root_ + "data/Wikipedia.quor ("), std::string::npos) << log;
  EXPECT_NE(log.find("! Library " + root_ + "data/Kaputt.quor not opened."), std::string::npos)
      << log;
}

TEST_F(ServerTest, UrlFormsReachTheirEntries) {
  // One request per row. The Body field is either the whole expected reply or, for framed pages, a
  // text the page must contain. An empty Body skips the body check.
  struct Row {
    std::string Target;
    int Status;
    std::string ContentType;
    std::string Body;  // expected body; for framed pages a text the page contains; "" to skip
  } rows[] = {
      {"/", 200, "text/html; charset=iso-8859-1",
       "<p>Hauptseite der Enzyklop\xE4"
       "die</p>"},
      {"/Bibliothek", 200, "text/html; charset=iso-8859-1",
       "<p>Hauptseite der Enzyklop\xE4"
       "die</p>"},
      {"/Wikipedia", 200, "text/html; charset=iso-8859-1",
       "<p>\xDC"
       "ber</p>"},
      {"/wikipedia/A/Goethe", 200, "text/html; charset=iso-8859-1", "<p>Goethe</p>"},
      {"/Wikipedia/A/Goethe#Leben", 200, "text/html; charset=iso-8859-1",
       "<p>Goethe</p>"},  // fragment cut
      {"/Wikipedia/A/Goethe%23Leben", 404, "text/html; charset=iso-8859-1",
       ""},  // "#" belongs to the name
      {"/Wikipedia/A/Notiz.txt", 200, "text/plain; charset=iso-8859-1", "nur Text"},
      {"/Wikipedia/I/Bild.png", 200, "image/png", std::string("\x89PNG\r\n\x1A\n", 8) + "Daten"},
      {"/Literatur/A/Text?x=1", 200, "text/html; charset=iso-8859-1", "<p>Ein Text</p>"},
      {"/Literatur/7/X", 404, "text/html; charset=iso-8859-1", ""},
      {"/Literatur/0/Unbekannt", 404, "text/html; charset=iso-8859-1", ""},
      {"/Wikipedia/A/Fehlt", 404, "text/html; charset=iso-8859-1", ""},
      {"/Main.css", 404, "text/html; charset=iso-8859-1",
       ""},  // a Wikipedia library is open: no static folder
      {"/Wikipedia/T/Physik", 404, "text/html; charset=iso-8859-1", ""},
  };
  // "/wikipedia/A/Goethe" expects 200, so the library part of a path is matched regardless of
  // letter case. A namespace such as 7, 0 or T that holds no matching entry gives 404.
  for (const Row& row : rows) {
    const THttpReply reply = Fetch(Port(), row.Target);
    // ASSERT stops the whole test at the first reply that did not arrive complete. Checking the
    // later fields of a cut-off reply would only add noise.
    ASSERT_TRUE(reply.Complete) << row.Target;
    EXPECT_EQ(reply.Status, row.Status) << row.Target;
    EXPECT_EQ(reply.Header("Content-Type"), row.ContentType) << row.Target;
    // A framed page is recognised by its document type line. Such pages get a substring check plus
    // XHTML validation, while any other reply must match the expected body byte for byte.
    const bool framed = reply.Body.starts_with("<!DOCTYPE html");
    if (!row.Body.empty() && framed) {
      EXPECT_NE(reply.Body.find(row.Body), std::string::npos) << row.Target;
      EXPECT_EQ(XhtmlErrors(reply.Body), "") << row.Target;
    } else if (!row.Body.empty()) {
      EXPECT_EQ(reply.Body, row.Body) << row.Target;
    }
    // Ties the two cases together: every text/html reply in the table, the 404s included, comes
    // framed, and no other content type does.
    EXPECT_EQ(framed, row.ContentType.starts_with("text/html")) << row.Target;
    // Expected on every reply in this table, error pages included. The 301 in
    // RedirectsAndEditingAttempts is expected without it.
    EXPECT_EQ(reply.Header("Server"), "QuorReader/2.0.13") << row.Target;
  }
}

TEST_F(ServerTest, StatusLinesHeadersAndCaching) {
  // The body "nur Text" is 8 bytes (n, u, r, blank, T, e, x, t), which is the Content-Length
  // expected below.
  const THttpReply ok = Fetch(Port(), "/Wikipedia/A/Notiz.txt");
  EXPECT_EQ(ok.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(ok.Header("Cache-Control"), "max-age=120, s-maxage=300");
  EXPECT_FALSE(ok.Header("Date").empty());
  EXPECT_TRUE(ok.Header("Date").ends_with(" GMT"));
  EXPECT_FALSE(ok.Header("Last-Modified").empty());
  EXPECT_EQ(ok.Header("Content-Length"), "8");

  // A picture that cannot be read keeps its type and answers with an empty body.
  const THttpReply picture = Fetch(Port(), "/Bilder/I/Kaputt.png");
  // The unreadable picture gives 404, yet keeps its image type rather than the error page's
  // text/html. Complete shows the empty reply was still properly ended.
  EXPECT_EQ(picture.Status, 404);
  EXPECT_EQ(picture.Header("Content-Type"), "image/png");
  EXPECT_TRUE(picture.Complete);
  EXPECT_EQ(picture.Body, "");

  const THttpReply missing = Fetch(Port(), "/Wikipedia/A/Fehlt");
  // A 404 also asks the client to close the connection.
  EXPECT_EQ(missing.StatusLine, "HTTP/1.1 404 Nicht gefunden");
  EXPECT_EQ(missing.Header("Connection"), "close");

  // Pictures not newer than the client's copy answer 304 with the page caching line.
  const THttpReply fresh = Fetch(Port(), "/Wikipedia/I/Bild.png",
                                 "If-Modified-Since: Fri, 31 Dec 2100 23:59:59 GMT\r\n");
  EXPECT_EQ(fresh.StatusLine, "HTTP/1.1 304 Nicht ge\xE4ndert");
  EXPECT_EQ(fresh.Header("Cache-Control"), "max-age=120, s-maxage=300");
  // The three date forms HTTP clients send: RFC 1123, RFC 850 and asctime. All three name a 1994
  // date, older than any library written by this test, so each must parse and give a full 200.
  for (const char* stale : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                            "Sun Nov  6 08:49:37 1994"}) {
    EXPECT_EQ(
        Fetch(Port(), "/Wikipedia/I/Bild.png", std::string("If-Modified-Since: ") + stale + "\r\n")
            .Status,
        200)
        << stale;
  }
  // The header name must be written exactly so.
  EXPECT_EQ(
      Fetch(Port(), "/Wikipedia/I/Bild.png", "if-modified-since: Fri, 31 Dec 2100 23:59:59 GMT\r\n")
          .Status,
      200);
}

TEST_F(ServerTest, RedirectsAndEditingAttempts) {
  // "Frage" is not stored in M, but a stored name extends it, so the server answers with a
  // permanent redirect to that name.
  const THttpReply question = Fetch(Port(), "/Literatur/M/Frage");
  EXPECT_EQ(question.StatusLine, "HTTP/1.1 301 Permanent verschoben");
  EXPECT_EQ(question.Header("Location"), "/Literatur/M/Frage%EF%BC%9F");
  EXPECT_FALSE(question.Header("Date").empty());
  EXPECT_FALSE(question.Header("Last-Modified").empty());
  // Unlike the replies in the table, the redirect carries no Server header.
  EXPECT_FALSE(question.HasHeader("Server"));
  // A path with an extra slash is redirected to the stored name whose middle sequence is
  // percent-encoded, so the slash stays part of the name.
  EXPECT_EQ(Fetch(Port(), "/Literatur/A/Und/Oder").Header("Location"),
            "/Literatur/A/Und%EF%BC%8FOder");
  // In the encyclopedia the same case is simply missing.
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/A/Goeth").Status, 404);

  // The query contains an encoded CR LF followed by a header line. The Location header must keep
  // it percent-encoded rather than decoding it into a second header.
  const THttpReply wiki = Fetch(Port(), "/Wikipedia/0/Suche?k=Wiki&q=Haus%0D%0ASet-Cookie:x");
  EXPECT_EQ(wiki.Status, 301);
  EXPECT_EQ(wiki.Header("Location").find('\r'), std::string::npos);
  EXPECT_FALSE(wiki.HasHeader("Set-Cookie"));
  EXPECT_NE(wiki.Header("Location").find("/Spezial:Suche?search=Haus%0D%0ASet-Cookie"),
            std::string::npos)
      << wiki.Header("Location");

  // Without an index library the random article is the main page.
  const THttpReply random = Fetch(Port(), "/Wikipedia/0/Zufall");
  EXPECT_EQ(random.Status, 302);
  EXPECT_EQ(random.Header("Location"), "/");

  // An edit request gets 401 with a Basic challenge and a fixed short body. Its Cache-Control line
  // forbids caching, unlike the content replies.
  const THttpReply edit = Fetch(Port(), "/Wikipedia/A/Goethe?action=edit");
  EXPECT_EQ(edit.StatusLine, "HTTP/1.1 401 Nicht autorisiert");
  EXPECT_EQ(edit.Header("WWW-Authenticate").rfind("Basic realm=\"", 0), 0u);
  EXPECT_EQ(edit.Body, "<HTML><BODY><B>401 Nicht autorisiert</B></BODY></HTML>");
  EXPECT_EQ(edit.Header("Cache-Control"), "max-age=0, s-maxage=0");
  // Old browsers send form values in their code page: such a request is sent back once in UTF-8,
  // with the path as it came (a plus stays a plus) and a "&" inside a value still inside it.
  const std::string msie = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n";
  // The lone byte %E4 is not valid UTF-8, so only that value is rewritten, becoming %C3%A4. The
  // %2B%2B in the path and the %26 inside r's value keep their encoding.
  const THttpReply latin1 = Fetch(Port(), "/Wikipedia/A/C%2B%2B?q=K%E4se&r=a%26b", msie);
  EXPECT_EQ(latin1.Status, 301);
  EXPECT_EQ(latin1.Header("Location"), "/Wikipedia/A/C%2B%2B?q=K%C3%A4se&r=a%26b");
  // Valid UTF-8, control characters included, is left alone.
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/A/Goethe?q=%01%C3%A4", msie).Status, 200);

  // Only articles: a text entry ignores the parameter.
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/A/Notiz.txt?action=edit").Status, 200);
}

TEST_F(ServerTest, FramedPagesAreValidXhtml) {
  // The hl value carries an encoded "<script>" and a quote. The page must show the highlight
  // notice without ever containing the raw tag.
  const THttpReply missing = Fetch(Port(), "/Literatur/A/Fehlt?hl=%3Cscript%3E%22x");
  ASSERT_EQ(missing.Status, 404);
  EXPECT_NE(missing.Body.find("<h2>Dokument nicht gefunden</h2>"), std::string::npos);
  EXPECT_NE(missing.Body.find("id=\"quorCOError\""), std::string::npos);
  EXPECT_NE(missing.Body.find("Hervorhebungen entfernen."), std::string::npos);
  EXPECT_EQ(missing.Body.find("<script>"), std::string::npos);
  // The search starts at offset 10, past the first document type line. A second one would mean an
  // error page nested inside another page.
  EXPECT_EQ(missing.Body.find("<!DOCTYPE", 10), std::string::npos);  // one document only
  EXPECT_NE(missing.Body.find("quorFLMenuBox"), std::string::npos);  // Literatur's menu
  EXPECT_EQ(XhtmlErrors(missing.Body), "");

  // Namespace 7 of the encyclopedia gets a framed error page that must also validate.
  const THttpReply outside = Fetch(Port(), "/Wikipedia/7/x");
  EXPECT_EQ(XhtmlErrors(outside.Body), "");
  // "%20" is a blank. The heading below shows the decoded name "Lizenz: verwaist".
  const THttpReply licence = Fetch(Port(), "/Quor/-/Lizenz:%20verwaist");
  EXPECT_EQ(licence.Status, 200);
  EXPECT_NE(licence.Body.find("<h2>Lizenz: verwaist</h2>"), std::string::npos);
  EXPECT_EQ(XhtmlErrors(licence.Body), "");
}

TEST_F(ServerTest, HeadKeepAliveAndBadRequests) {
  // One connection carries two requests in sequence, checking that the server keeps it open after
  // a HEAD.
  THttpClient client(Port());
  ASSERT_TRUE(client.Connected());
  client.Send("HEAD /Wikipedia/A/Notiz.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  // This is the one place true is passed. It is the HEAD reply, whose Content-Length of 8 is
  // announced while no body follows.
  const THttpReply head = client.Receive(true);
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "8");
  EXPECT_EQ(head.Body, "");
  client.Send("GET /Wikipedia/A/Notiz.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.Receive().Body, "nur Text");  // same connection

  // A 9000-character path is refused with 414, and a 17000-byte header line with 431.
  EXPECT_EQ(Fetch(Port(), "/" + std::string(9000, 'a')).Status, 414);
  EXPECT_EQ(Fetch(Port(), "/", "X-Big: " + std::string(17000, 'b') + "\r\n").Status, 431);
  // A request line with no method, target or version gets 400. The fetch that follows proves the
  // server kept serving.
  THttpClient junk(Port());
  junk.Send("NONSENSE\r\n\r\n");
  const THttpReply bad = junk.Receive();
  EXPECT_EQ(bad.Status, 400);
  EXPECT_EQ(Fetch(Port(), "/Wikipedia/A/Goethe").Status, 200);  // still answering
}

TEST(ServerArticles, ArticlePagesWithNavigationCategoriesAndHighlighting) {
  // Uses its own server, started with --windowed, over a library that has a tree of chapters.
  const TTempDir temp("quorserver-art");
  const std::string dir = temp.Path().string();
  // A categories element in the stored content. The rows expect it rendered as links, among them
  // Lyrik and Gemeinfrei under a Lizenz: prefix.
  const std::string cats = "<categories all=\"Lyrik\\k\\Lizenz: Gemeinfrei\\l\\Faust\\b\"/>";
  // A book in the tree namespace M, facsimile pages in K, an image page in I.
  TQuorLibraryWriter writer;
  // An ASSERT inside the lambda returns only from the lambda, so a failed AddEntry is recorded but
  // the test goes on.
  auto add = [&](char ns, const std::string& name, const std::string& content) {
    TWriterEntry e;
    e.Namespace = ns;
    e.Name = Utf8ToPacked(name);
    e.Content = content;
    ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
  };
  add('-', "RootData", "");
  add('-', "Lizenz: Gemeinfrei", "<p>Gemeinfrei</p>");
  add('M', "Buch", "<p>Das Buch</p>");
  add('M', "Buch/Kapitel 1", "<p>Erstes Kapitel: Das Haus am Fluss.</p>" + cats);
  add('M', "Buch/Kapitel 2", "<p>Zweites Kapitel</p><notoc/>");
  add('K', "Seite-1", "<p>Seite eins</p>");
  add('K', "Seite-2", "<p>Seite zwei</p>");
  add('I', "Bild.html", "<p>Ein Bild</p>");
  // Depth 1 is the book and depth 2 its chapters. This tree is what gives the chapter pages their
  // back and forward links and the book page its link to Kapitel 1.
  ASSERT_TRUE(writer.SetTree({{"M/Buch", 1}, {"M/Buch/Kapitel 1", 2}, {"M/Buch/Kapitel 2", 2}}))
      << writer.Error();
  ASSERT_TRUE(writer.WriteToFile(dir + "/Literatur.quor")) << writer.Error();
  WriteLibrary(dir + "/Wikipedia.quor", {{'A', "Foo Bar", "<p>Ein Artikel.</p>"}});
  TServerProcess server({"--data", dir, "--windowed"});
  ASSERT_NE(server.Port(), 0) << server.Log();

  // Each row names the id of the content block the page must use, which differs for text,
  // facsimile and image pages. It also lists the texts the page must contain.
  struct Row {
    std::string Target;
    std::string ContentId;
    std::vector<std::string> Contains;
  } rows[] = {
      {"/Literatur/M/Buch",
       "quorCOText",
       {"quorTRNavBottom", "Kapitel 1</a>", "rel=\"next\"", "<h1>&nbsp;</h1>"}},
      {"/Literatur/M/Buch/Kapitel%201",
       "quorCOText",
       {"Zur\xFC"
        "ck</a>",
        "Vorw\xE4rts &gt;&gt;</a>", "quorHEParents", ">Lyrik</a>", "Kategorien dieser Seite",
        "Lizenz:", ">Gemeinfrei</a>"}},
      {"/Literatur/M/Buch/Kapitel%202", "quorCOText", {"Zweites Kapitel"}},
      {"/Literatur/K/Seite-1", "quorCOFacsimile", {"2 &gt;&gt;</a>"}},
      {"/Literatur/I/Bild.html", "quorCOImage", {"<h2 class=\"quorTXul\">Bild.html</h2>"}},
      {"/Wikipedia/A/Foo%20Bar",
       "quorCOText",
       {"https://de.wikipedia.org/wiki/Foo_Bar", "Versionsgeschichte", "/wpmain.css"}},
      {"/Literatur/M/Buch/Kapitel%201?hl=haus",
       "quorCOText",
       {"<span class=\"quorTXHighlight0\">Haus</span>", "Hervorhebungen entfernen."}},
      {"/Literatur/M/Buch/Kapitel%201?hl=%C3%BC%5B", "quorCOText", {"Invalid expression:"}},
  };
  // Each row checks the status, the content block id, every expected text, and XHTML validity. The
  // last row's hl value contains an unclosed "[", which must still give 200 with an "Invalid
  // expression:" notice instead of an error status.
  for (const Row& row : rows) {
    const THttpReply reply = Fetch(server.Port(), row.Target);
    EXPECT_EQ(reply.Status, 200) << row.Target;
    EXPECT_NE(reply.Body.find("id=\"" + row.ContentId + "\""), std::string::npos) << row.Target;
    for (const std::string& text : row.Contains)
      EXPECT_NE(reply.Body.find(text), std::string::npos) << row.Target << ": " << text;
    EXPECT_EQ(XhtmlErrors(reply.Body), "") << row.Target;
  }
  // The page's own links reach their entries: blanks are written as "+".
  const THttpReply book = Fetch(server.Port(), "/Literatur/M/Buch");
  // The book page spells the blank in a chapter name as "+". The next fetch proves the server
  // reads "+" in a path back as a blank.
  ASSERT_NE(book.Body.find("href=\"/Literatur/M/Buch/Kapitel+1\""), std::string::npos);
  EXPECT_EQ(Fetch(server.Port(), "/Literatur/M/Buch/Kapitel+1").Status, 200);
  const THttpReply second = Fetch(server.Port(), "/Literatur/M/Buch/Kapitel%202");
  // The <notoc/> marker stored in the chapter is removed from the served page.
  EXPECT_EQ(second.Body.find("<notoc"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

// Every navigation link of a page reaches its target, in a library whose file name has an umlaut
// and a blank, with entry names that hold URL delimiters.
TEST(ServerArticles, NavigationLinksReachTheirEntries) {
  const TTempDir temp("quorserver-links");
  const std::string dir = temp.Path().string();
  TQuorLibraryWriter writer;
  // The chapter names hold "#", "?", "+" and "&", each of which has a meaning in a URL.
  const std::vector<std::string> chapters = {"Buch/C#", "Buch/Was?", "Buch/C++", "Buch/A&B"};
  auto add = [&](char ns, const std::string& name) {
    TWriterEntry e;
    e.Namespace = ns;
    e.Name = Utf8ToPacked(name);
    e.Content = "<p>Text von " + XmlEscape(name) + "</p>";
    ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
  };
  add('-', "RootData");
  add('M', "Buch");
  for (const std::string& c : chapters) add('M', c);
  std::vector<TWriterTreeItem> tree = {{"M/Buch", 1}};
  for (const std::string& c : chapters) tree.push_back({"M/" + c, 2});
  ASSERT_TRUE(writer.SetTree(tree)) << writer.Error();
  // The library name in URLs is derived from this file name, so the start URL below spells it with
  // "%C3%B6" and "+".
  ASSERT_TRUE(writer.WriteToFile(dir + "/G\xC3\xB6 the.quor")) << writer.Error();
  TServerProcess server({"--data", dir});
  ASSERT_NE(server.Port(), 0) << server.Log();

  // The book page links its chapters; each chapter its neighbours and its parent.
  std::set<std::string> visited;
  // A depth-first walk over links. It starts only at the book page and follows whatever links the
  // pages themselves hold.
  std::vector<std::string> pending = {"/G%C3%B6+the/M/Buch"};
  while (!pending.empty()) {
    const std::string target = pending.back();
    pending.pop_back();
    // insert() reports false for a URL already seen, which keeps the walk from looping between
    // neighbouring chapters.
    if (!visited.insert(target).second) continue;
    const THttpReply reply = Fetch(server.Port(), target);
    ASSERT_EQ(reply.Status, 200) << target;
    EXPECT_EQ(XhtmlErrors(reply.Body), "") << target;
    // Only links starting with "/G" are collected, which are the links into this library.
    for (std::size_t at = reply.Body.find("href=\"/G"); at != std::string::npos;
         at = reply.Body.find("href=\"/G", at + 1)) {
      // The offset 6 skips the characters href=" that the search found.
      const std::size_t start = at + 6;
      std::string href = reply.Body.substr(start, reply.Body.find('"', start) - start);
      // Every link must be percent-encoded: no raw "#", blank or 0xC3 byte may appear.
      ASSERT_EQ(href.find_first_of("# \xC3"), std::string::npos) << href;
      // Only entry links in M are followed. Inside an XHTML attribute "&" is written "&amp;", so
      // it is turned back into "&" before the URL is fetched.
      if (href.find("/M/") != std::string::npos) pending.push_back(ReplaceAll(href, "&amp;", "&"));
    }
  }
  // The book and every chapter were reached through the links alone.
  EXPECT_EQ(visited.size(), chapters.size() + 1);
  for (const std::string& c : chapters) {
    // UrlEncodePath must spell each name exactly as the pages did, or the count lookup fails even
    // though the page was reached.
    const std::string url = "/G%C3%B6+the/M/" + UrlEncodePath(c);
    EXPECT_TRUE(visited.count(url)) << url;
    EXPECT_NE(Fetch(server.Port(), url).Body.find("Text von " + XmlEscape(c)), std::string::npos)
        << url;
  }
  EXPECT_EQ(server.Stop(), 0);
}

// The pages as a browser reads them: Debian's chromium, headless, prints the document it parsed
// (in UTF-8), so the ISO-8859-1 bytes and character references must come out as the right letters.
TEST(ServerBrowser, PagesReadCorrectlyInChromium) {
  const TTempDir temp("quorserver-browser");
  const std::string dir = temp.Path().string();
  WriteLibrary(dir + "/Wikipedia.quor", {{'-', "Hauptseite", "<p>Start</p>"},
                                         {'A', "\xC3\x84pfel",
                                          "<p>\xDC"
                                          "ber &#x0160;koda und \xC4pfel</p>"}});
  TServerProcess server({"--data", dir});
  ASSERT_NE(server.Port(), 0) << server.Log();
  // Runs the headless browser against one URL and returns the document it printed. The profile
  // lives inside the temporary directory, timeout ends a browser that hangs after 120 seconds, and
  // the browser's stderr is discarded.
  auto dom = [&](const std::string& Target) {
    std::string out;
    const std::string profile = dir + "/profile";
    RunCommand(
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
        "--no-first-run --disable-background-networking --disable-component-update "
        "--disable-sync --user-data-dir='" +
            profile + "' --dump-dom 'http://127.0.0.1:" + std::to_string(server.Port()) + Target +
            "' 2>/dev/null",
        out);
    return out;
  };
  const std::string article = dom("/Wikipedia/A/%C3%84pfel");
  EXPECT_NE(article.find("<title>\xC3\x84pfel - Quorweb</title>"), std::string::npos) << article;
  // The expected text holds the stored letter bytes and the &#x0160; reference, each in its UTF-8
  // form, which shows that the declared charset and the reference were both honoured.
  EXPECT_NE(article.find("\xC3\x9C"
                         "ber \xC5\xA0koda und \xC3\x84pfel"),
            std::string::npos);
  const std::string missing = dom("/Wikipedia/A/Birne");
  EXPECT_NE(missing.find("Die von Ihnen gew\xC3\xA4hlte Adresse"), std::string::npos) << missing;
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerLocalOnly, RemoteClientsAreRefusedUnlessAllowed) {
  const std::string other_host = OwnNonLoopbackAddress();
  if (other_host.empty()) GTEST_SKIP() << "this machine has no address outside 127.0.0.0/8";
  const TTempDir temp("quorserver-local");
  const std::string dir = temp.Path().string();
  WriteLibrary(dir + "/Wikipedia.quor", {{'-', "Hauptseite", "<p>x</p>"}});
  // Runs twice: without --any-host the remote client is refused with 403, and with it the client
  // is served.
  for (bool any_host : {false, true}) {
    TServerProcess server(any_host ? std::vector<std::string>{"--data", dir, "--any-host"}
                                   : std::vector<std::string>{"--data", dir});
    ASSERT_NE(server.Port(), 0) << server.Log();
    THttpClient remote(server.Port(), other_host.c_str(), other_host.c_str());
    ASSERT_TRUE(remote.Connected()) << other_host;
    remote.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const THttpReply reply = remote.Receive();
    EXPECT_EQ(reply.Status, any_host ? 200 : 403);
    if (!any_host) {
      EXPECT_EQ(reply.StatusLine, "HTTP/1.1 403 Verboten");
    }
    // In both runs a loopback client is still served.
    EXPECT_EQ(Fetch(server.Port(), "/").Status, 200);
    EXPECT_EQ(server.Stop(), 0);
  }
}

// Every loopback address is this machine: browsers reach "localhost" through ::1 first, and the
// whole of 127.0.0.0/8 is local.
TEST(ServerLocalOnly, EveryLoopbackAddressIsLocal) {
  const TTempDir temp("quorserver-loop");
  const std::string dir = temp.Path().string();
  WriteLibrary(dir + "/Wikipedia.quor", {{'-', "Hauptseite", "<p>x</p>"}});
  TServerProcess server({"--data", dir});
  ASSERT_NE(server.Port(), 0) << server.Log();
  THttpClient second(server.Port(), "127.0.0.2");
  second.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(second.Receive().Status, 200);
  THttpClient v6(server.Port(), nullptr, "::1");
  if (v6.Connected()) {  // a host without IPv6 has no ::1 to reach
    v6.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(v6.Receive().Status, 200);
  }
  // As a person types it: curl resolves "localhost" itself, ::1 first where it exists.
  std::string out;
  // -w writes only the status code to out, and -o /dev/null drops the body.
  EXPECT_EQ(RunCommand("curl -s -o /dev/null -w '%{http_code}' http://localhost:" +
                           std::to_string(server.Port()) + "/",
                       out),
            0);
  EXPECT_EQ(out, "200");
  EXPECT_EQ(server.Stop(), 0);
}

// --listen binds the given addresses only; one that cannot be bound stops the start.
TEST(ServerListen, ListensOnlyWhereTold) {
  const TTempDir temp("quorserver-listen");
  const std::string dir = temp.Path().string();
  WriteLibrary(dir + "/Wikipedia.quor", {{'-', "Hauptseite", "<p>x</p>"}});
  {
    TServerProcess server({"--data", dir, "--listen", "127.0.0.1"});
    ASSERT_NE(server.Port(), 0) << server.Log();
    EXPECT_EQ(Fetch(server.Port(), "/").Status, 200);
    EXPECT_FALSE(THttpClient(server.Port(), nullptr, "::1").Connected());
    EXPECT_EQ(server.Stop(), 0);
  }
  // An address that cannot be resolved makes the start fail. Port() is 0, the exit status is 1,
  // and the start message appears in the log.
  TServerProcess bad({"--data", dir, "--listen", "kein-ort"});
  EXPECT_EQ(bad.Port(), 0);
  EXPECT_EQ(bad.Stop(), 1);
  EXPECT_NE(bad.Log().find("Der Server konnte nicht gestartet werden."), std::string::npos)
      << bad.Log();
}

// Editing attempts are answered after a second, but the wait holds no worker: with more of them
// pending than there are workers, an ordinary page is still answered before any of them.
TEST(ServerEditingDelay, PendingEditAttemptsDoNotHoldWorkers) {
  const TTempDir temp("quorserver-edit");
  const std::string dir = temp.Path().string();
  WriteLibrary(dir + "/Literatur.quor", {{'A', "Text", "<p>Ein Text</p>"}});
  // Four worker threads face 200 pending edit requests, fifty times as many, all sent before the
  // ordinary fetch.
  TServerProcess server({"--data", dir, "--threads", "4"});
  ASSERT_NE(server.Port(), 0) << server.Log();
  std::vector<std::unique_ptr<THttpClient>> editing;
  for (int i = 0; i < 200; ++i) {
    editing.push_back(std::make_unique<THttpClient>(server.Port()));
    ASSERT_TRUE(editing.back()->Connected());
    editing.back()->Send("GET /Literatur/A/Text?action=edit HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // This must return 200 while the 401s are still held back. A wait that held a worker would leave
  // this request queued behind them.
  EXPECT_EQ(Fetch(server.Port(), "/Literatur/A/Text").Status, 200);
  int early = 0;
  // A timeout of 0 only collects what has already arrived. The check relies on the fetch above
  // finishing within the second the 401s are delayed.
  for (auto& client : editing) early += client->Receive(false, 0).Complete ? 1 : 0;
  EXPECT_EQ(early, 0);  // all 401s are still held back
  for (auto& client : editing) EXPECT_EQ(client->Receive().Status, 401);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerStatic, StaticFolderWhenNoEncyclopediaIsOpen) {
  const TTempDir temp("quorserver-static");
  const std::string dir = temp.Path().string();
  // Static files are served from this folder because no encyclopedia library exists in this data
  // directory.
  fs::create_directories(dir + "/Static");
  WriteLibrary(dir + "/Literatur.quor", {{'A', "Text", "<p>Ein Text</p>"}});
  WriteStringToFile(dir + "/Static/Main.css", "body { color: black }");
  // A fragment with CR LF line ends. It is served wrapped in the page frame, as the checks at the
  // end of this test show.
  WriteStringToFile(dir + "/Static/hilfe.html", "<h2>Hilfe</h2>\r\n<p>Text</p>\r\n");
  WriteStringToFile(dir + "/Static/voll.html", "<!DOCTYPE html><html><body>voll</body></html>");
  WriteStringToFile(dir + "/Static/GROSS.HTML", "<p>gross</p>");
  // An empty file still gives 200 with an empty body.
  WriteStringToFile(dir + "/Static/leer.txt", "");
  // The charset of a stored text follows its bytes.
  WriteStringToFile(dir + "/Static/utf8.txt", "Gr\xC3\xBC\xC3\x9F");
  WriteStringToFile(dir + "/Static/latin1.txt", "Gr\xFC\xDF");
  // Neither a pipe without writer nor a link out of the folder is served.
  ASSERT_EQ(::mkfifo((dir + "/Static/rohr.html").c_str(), 0600), 0);
  // The link points at the configuration file one level up, outside the static folder.
  fs::create_symlink("../QuorServer.ini", dir + "/Static/raus.txt");
  const std::string ini = dir + "/QuorServer.ini";
  // Hexadecimal 0x3C is 60, which is the max-age every row expects. The second line, spelled in
  // other letter case with 10, does not override it.
  WriteStringToFile(ini, "[caching]\r\nMaxAge=0x3C\r\nmaxage=10\r\n");
  TServerProcess server({"--data", dir, "--config", ini, "--windowed"});
  ASSERT_NE(server.Port(), 0) << server.Log();

  struct Row {
    std::string Target;
    int Status;
    std::string ContentType;
    std::string Body;
  } rows[] = {
      {"/Main.css", 200, "text/css; charset=iso-8859-1", "body { color: black }"},
      {"/Literatur/A/Text", 200, "text/html; charset=iso-8859-1",
       "<p>Ein Text</p>"},  // framed article
      {"/voll.html", 200, "text/html; charset=iso-8859-1",
       "<!DOCTYPE html><html><body>voll</body></html>"},
      {"/GROSS.HTML", 200, "text/html; charset=iso-8859-1", "<p>gross</p>"},
      {"/leer.txt", 200, "text/plain; charset=iso-8859-1", ""},
      {"/utf8.txt", 200, "text/plain; charset=utf-8", "Gr\xC3\xBC\xC3\x9F"},
      {"/latin1.txt", 200, "text/plain; charset=iso-8859-1", "Gr\xFC\xDF"},
      {"/Static/Main.css", 404, "text/html; charset=iso-8859-1", ""},
      {"/..%2FLiteratur.quor", 404, "text/html; charset=iso-8859-1", ""},
      {"/fehlt.css", 404, "text/html; charset=iso-8859-1", ""},
      {"/rohr.html", 404, "text/html; charset=iso-8859-1", ""},
      {"/raus.txt", 404, "text/html; charset=iso-8859-1", ""},
      {"/", 404, "text/html; charset=iso-8859-1",
       ""},  // no encyclopedia: the main page does not exist
  };
  for (const Row& row : rows) {
    const THttpReply reply = Fetch(server.Port(), row.Target);
    EXPECT_EQ(reply.Status, row.Status) << row.Target;
    EXPECT_EQ(reply.Header("Content-Type"), row.ContentType) << row.Target;
    // voll.html begins with "<!DOCTYPE html>" without PUBLIC, so only this longer prefix tells the
    // frame apart from a stored full document, which must come back unchanged.
    if (row.Status == 200 && reply.Body.starts_with("<!DOCTYPE html PUBLIC")) {
      EXPECT_NE(reply.Body.find(row.Body), std::string::npos) << row.Target;
    } else if (row.Status == 200) {
      EXPECT_EQ(reply.Body, row.Body) << row.Target;
    }
    // The configured max-age applies to every reply here, the 404s included.
    EXPECT_EQ(reply.Header("Cache-Control"), "max-age=60, s-maxage=300") << row.Target;
  }
  // The editing attempt waits a second, but not while holding the library's lock: in windowed
  // mode a request for the same library is answered in the meantime.
  THttpClient editing(server.Port());
  editing.Send("GET /Literatur/A/Text?action=edit HTTP/1.1\r\nHost: x\r\n\r\n");
  ::usleep(100000);
  EXPECT_EQ(Fetch(server.Port(), "/Literatur/A/Text").Status, 200);
  THttpReply early = editing.Receive(false, 0);
  // A timeout of 0 reads only what is already there, so the 401 must not have arrived yet.
  EXPECT_FALSE(early.Complete);  // the 401 is still being held back
  EXPECT_EQ(editing.Receive().Status, 401);

  const THttpReply fragment = Fetch(server.Port(), "/hilfe.html");
  EXPECT_EQ(fragment.Status, 200);
  EXPECT_NE(fragment.Body.find("id=\"quorCOStatic\""), std::string::npos);
  EXPECT_NE(fragment.Body.find("<h2>Hilfe</h2>"), std::string::npos);
  // A framed static fragment carries no search box.
  EXPECT_EQ(fragment.Body.find("quorSFInput"), std::string::npos);  // no search box
  EXPECT_EQ(XhtmlErrors(fragment.Body), "");
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerStart, RefusalsExitNonZeroWithTheirMessage) {
  const TTempDir temp("quorserver-empty");
  const std::string empty = temp.Path().string();
  // A directory with no library makes the server exit with a nonzero status. Wait() collects that
  // exit without stopping the process.
  TServerProcess none({"--data", empty});
  EXPECT_EQ(none.Port(), 0);
  EXPECT_NE(none.Wait(), 0);
  EXPECT_NE(none.Log().find("Es wurden keine g\xC3\xBCltigen .quor-Dateien im Datenverzeichnis "
                            "gefunden."),
            std::string::npos)
      << none.Log();

  // Even a library with no entries is enough for the server to start.
  WriteLibrary(empty + "/Wikipedia.quor", {});
  TServerProcess first({"--data", empty});
  ASSERT_NE(first.Port(), 0);
  const std::string port = std::to_string(first.Port());
  // A second server on the same port.
  const std::string command =
      std::string(QUORSERVER_PATH) + " --data '" + empty + "' --port " + port + " 2>&1";
  std::string out;
  EXPECT_NE(RunCommand(command, out), 0);
  EXPECT_NE(out.find("Der Server konnte nicht gestartet werden."), std::string::npos) << out;
  EXPECT_EQ(first.Stop(), 0);
}

// Started with a low soft limit of open files, the server raises it to the hard one and logs it.
TEST(ServerStart, RaisesTheOpenFileLimitAndLogsIt) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  // The test needs room to lower the limit to 256 and still see the raise. An unlimited hard limit
  // is skipped as well.
  if (own.rlim_max < 512 || own.rlim_max == RLIM_INFINITY)
    GTEST_SKIP() << "hard limit " << own.rlim_max;
  const TTempDir temp("quorserver-files");
  const std::string dir = temp.Path().string();
  WriteLibrary(dir + "/Wikipedia.quor", {});
  // The server inherits the lowered limit; ours comes back right after the start.
  std::unique_ptr<TServerProcess> started;
  {
    // Lowers this process's own soft limit for the scope only. The child started inside the scope
    // keeps 256.
    const TScopedRlimit low(RLIMIT_NOFILE, 256);
    ASSERT_TRUE(low.Ok());
    started = std::make_unique<TServerProcess>(std::vector<std::string>{"--data", dir});
  }
  TServerProcess& server = *started;
  ASSERT_NE(server.Port(), 0) << server.Log();
  // The log line must name the hard limit read before the limit was lowered.
  EXPECT_NE(server.Log().find("  Open files: " + std::to_string(own.rlim_max) + "\n"),
            std::string::npos)
      << server.Log();
  EXPECT_EQ(server.Stop(), 0);
}

// Each refused picture logs a line; a flood of them leaves a few lines and a count that adds up
// (written when the server stops at the latest).
TEST(ServerLog, RepeatedLinesAreCountedNotWritten) {
  const TTempDir temp("quorserver-flood");
  const std::string dir = temp.Path().string();
  WriteLibrary(dir + "/Wikipedia.quor", {{'A', "Goethe", "<p>Goethe</p>"}});
  HandFile pictures;
  HandEntry root, broken;
  root.Namespace = '-';
  root.Name = "RootData";
  broken.Namespace = 'I';
  broken.Name = "Kaputt.png";
  broken.Content = "x";
  broken.Compression = 3;  // cannot be read
  broken.MimeType = 3;
  pictures.Entries = {root, broken};
  WriteStringToFile(dir + "/Bilder.quor", pictures.Build());
  TServerProcess server({"--data", dir});
  ASSERT_NE(server.Port(), 0) << server.Log();
  // 50 refused pictures, each a candidate for the same " Error 1" log line.
  constexpr int Flood = 50;
  for (int i = 0; i < Flood; ++i)
    ASSERT_EQ(Fetch(server.Port(), "/Bilder/I/Kaputt.png").Status, 404);
  // Stop comes before reading the log, so a count still pending is written by then.
  EXPECT_EQ(server.Stop(), 0);
  const std::string log = server.Log();
  const std::regex summary(R"re(  \((\d+) lines like " Error 1" suppressed\))re");
  int written = 0, counted = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (line == " Error 1") ++written;
    // Each summary line adds its number of suppressed lines. For example, 3 written lines plus one
    // summary of 47 make 50.
    if (std::regex_match(line, m, summary)) counted += std::stoi(m[1]);
  }
  EXPECT_GE(written, 1) << log;
  EXPECT_LT(written, 10) << log;
  EXPECT_EQ(written + counted, Flood) << log;
}

// Pictures, icons among them, are dated by their library; pages by the later of their library's
// and the program's date, since the frame around them comes from the program.
TEST(ServerDates, PicturesKeepTheirLibrarysDate) {
  // The directory is named with the process id so runs side by side do not collide. It is removed
  // by hand at the end.
  const std::string dir = ::testing::TempDir() + "quorserver-dates-" + std::to_string(::getpid());
  fs::create_directories(dir);
  WriteLibrary(dir + "/Wikipedia.quor",
               {{'-', "Hauptseite", "<p>Start</p>"},
                {'I', "Symbol.ico", std::string("\0\0\1\0\1\0\x10\x10", 8), 9},
                {'I', "Bild.gif", std::string("GIF89a\1\0\1\0\0\0\0;", 14), 6}});
  // Long before the program was built.
  fs::last_write_time(dir + "/Wikipedia.quor",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
  TServerProcess server({"--data", dir});
  ASSERT_NE(server.Port(), 0) << server.Log();
  auto date_of = [&](const std::string& Target) {
    const THttpReply reply = Fetch(server.Port(), Target);
    EXPECT_EQ(reply.Status, 200) << Target;
    // Find returns null when the header is absent, and date_of then returns an empty string.
    const std::string* date = reply.Find("Last-Modified");
    return date != nullptr ? *date : std::string();
  };
  const std::string library = date_of("/Wikipedia/I/Bild.gif");
  EXPECT_FALSE(library.empty());
  EXPECT_EQ(date_of("/Wikipedia/I/Symbol.ico"), library);
  // A page is dated by the later of the program's and library's dates, so it differs from the
  // pictures here.
  EXPECT_NE(date_of("/Wikipedia/-/Hauptseite"), library);
  EXPECT_EQ(server.Stop(), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quor::test
