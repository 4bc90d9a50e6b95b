// Kept pages over HTTP: a server that keeps finished pages answers byte for byte as one that makes
// every page anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Gunzip.h"
#include "PageCacheChecks.h"
#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// A paragraph of about 1 KB; Seed makes each article's text its own.
std::string Paragraph(int Seed) {
  // Appends sentences until the paragraph reaches 1000 bytes. The literal is split after the \xFC
  // escape so that the following 'c' is not read as one more hex digit.
  std::string p = "<p>";
  for (int i = 0; p.size() < 1000; ++i)
    p += "Das Haus am Fluss " + std::to_string(Seed * 1000 + i) +
         " hat eine Br\xFC"
         "cke. ";
  // Numbers of the form Seed*1000+i keep each seed's text apart from every other seed's.
  return p + "</p>\n";
}

void WriteFixture(const std::string& Dir) {
  // Appended to Kapitel 1 so that one page carries the categories markup.
  const std::string cats = "<categories all=\"Lyrik\\k\\Lizenz: Gemeinfrei\\l\\Faust\\b\"/>";
  TQuorLibraryWriter writer;
  // ASSERT_TRUE inside this void lambda returns only from the lambda, so WriteFixture goes on
  // after a failed AddEntry and the failure is still recorded.
  auto add = [&](char ns, const std::string& name, const std::string& content,
                 std::uint8_t mime = 0) {
    TWriterEntry e;
    e.Namespace = ns;
    e.Name = Utf8ToPacked(name);
    e.Content = content;
    e.MimeType = mime;
    ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
  };
  add('-', "RootData", "");
  add('-', "Lizenz: Gemeinfrei", "<p>Gemeinfrei</p>");
  // Long runs of one letter compress well, which the gzip check that the packed body is under half
  // the plain one relies on.
  add('A', "Notiz.txt", std::string(5000, 'n') + " Text", 1);
  add('A', "Stil.css", "body { color: black }", 5);
  // The explicit length keeps all eight prefix bytes. The range checks later expect bytes 1-3 to
  // be "PNG" and the last five to be "Daten".
  add('I', "Bild.png", std::string("\x89PNG\r\n\x1A\n", 8) + "Daten", 3);
  add('M', "Buch", "<p>Das Buch</p>");
  add('M', "Buch/Kapitel 1", Paragraph(1) + Paragraph(2) + cats);
  // A page with a placeholder must still equal the fresh answer once kept.
  add('M', "Buch/Kapitel 2", "<p>Zweites Kapitel {{totalarticlecount}}</p>");
  // Twelve pages of 100 paragraphs each, over 100,000 bytes apiece, so that a 1 MB bound cannot
  // hold them all.
  for (int i = 0; i < 12; ++i) {
    std::string text;
    for (int k = 0; k < 100; ++k) text += Paragraph(100 * i + k);
    add('M', "Gross " + std::to_string(10 + i), text);
  }
  ASSERT_TRUE(writer.SetTree({{"M/Buch", 1}, {"M/Buch/Kapitel 1", 2}, {"M/Buch/Kapitel 2", 2}}))
      << writer.Error();
  ASSERT_TRUE(writer.WriteToFile(Dir + "/Literatur.quor")) << writer.Error();
  WriteLibrary(Dir + "/Wikipedia.quor", {{'-', "Hauptseite", "<p>Willkommen {{totallibcount}}</p>"},
                                         {'A', "Foo Bar", Paragraph(7)}});
  WriteLibrary(Dir + "/Quor.quor", {});
}

// The bool parameter adds --windowed to both servers' arguments.
class PageCacheEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dir_ = temp_.Path().string();
    fs::create_directories(dir_ + "/data");
    WriteFixture(dir_ + "/data");
  }

  // The ini file is named after its PageCacheMB value, so the "0" and "64" servers read separate
  // files in the same directory.
  std::vector<std::string> Args(const std::string& Ini) {
    WriteStringToFile(dir_ + "/" + Ini + ".ini", "[Limits]\r\nPageCacheMB=" + Ini + "\r\n");
    std::vector<std::string> args = {"--data", dir_ + "/data", "--config",
                                     dir_ + "/" + Ini + ".ini"};
    if (GetParam()) args.push_back("--windowed");
    return args;
  }
  const TTempDir temp_{"quorserver-cache"};
  std::string dir_;
};

// Every entry and parameter set: the first answer of the keeping server is made and kept, the
// second comes from the cache; both equal the answer of a server that keeps nothing.
TEST_P(PageCacheEndToEnd, KeptPagesEqualFreshOnes) {
  // fresh keeps nothing and kept has a 64 MB bound; both serve the same data directory.
  TServerProcess fresh(Args("0"));
  TServerProcess kept(Args("64"));
  ASSERT_NE(fresh.Port(), 0) << fresh.Log();
  ASSERT_NE(kept.Port(), 0) << kept.Log();
  // Each row holds the target, the expected status and whether the keeping server is expected to
  // keep the answer.
  const TKeptCase rows[] = {
      {"/Literatur/M/Buch", 200, true},
      {"/Literatur/M/Buch/Kapitel%201", 200, true},
      {"/Literatur/M/Buch/Kapitel%201?hl=haus", 200, true},
      {"/Literatur/M/Buch/Kapitel%201?hl=fluss", 200, true},
      {"/Literatur/M/Buch/Kapitel%201?HL=Br%C3%BCcke", 200, true},
      {"/Literatur/M/Buch/Kapitel%201?hl=%C3%BC%5B", 200, true},  // invalid pattern
      {"/Literatur/M/Buch/Kapitel%201?mailsent=1", 200, true},
      {"/Literatur/M/Buch/Kapitel%201?mailsent=2&hl=haus", 200, true},
      {"/Literatur/M/Buch/Kapitel%202", 200, true},  // with a placeholder
      {"/Literatur/A/Notiz.txt", 200, true},
      {"/Literatur/A/Stil.css", 200, true},
      {"/Wikipedia/A/Foo%20Bar", 200, true},
      {"/", 200, true},
      {"/Wikipedia", 404, false},  // "-/Wikipedia" is not in the fixture
      {"/Quor/-/Lizenz:%20verwaist", 200, true},
      {"/Literatur/I/Bild.png", 200, false},        // stored pictures are not kept
      {"/Literatur/M/Fehlt", 404, false},           // errors neither
      {"/Literatur/M/Buch?w=100", 200, true},       // a picture's parameters are in the key
      {"/Literatur/M/Buch?x=1", 200, false},        // others are not: made anew
      {"/Literatur/0/Vorschlag?s=Bu", 200, false},  // server pages are not kept
  };
  long expected_hits = 0, expected_misses = 0;
  for (const auto& row : rows) {
    const THttpReply a = ExpectKeptLikeFresh(fresh.Port(), kept.Port(), row);
    // HEAD must report the Content-Length of the GET body even though it sends none.
    const THttpReply head = Fetch(kept.Port(), row.Target, "", "HEAD");
    EXPECT_EQ(head.Header("Content-Length"), a.Header("Content-Length")) << row.Target;
    // Targets with x= or /0/ get no key, so they add no lookup figures at all.
    const bool keyed =
        row.Target.find("x=") == std::string::npos && row.Target.find("/0/") == std::string::npos;
    expected_hits += row.Kept ? 2 : 0;
    // Rows that are kept add two hits and one miss. Keyed rows that are not kept add three misses.
    expected_misses += keyed ? (row.Kept ? 1 : 3) : 0;
  }
  // A loose file put beside the library overrides the kept entry, and once gone the kept one
  // returns.
  const std::string loose = dir_ + "/data/Literatur/A/Notiz.txt";
  // The loose file's path mirrors the entry name A/Notiz.txt under a directory named after the
  // library.
  fs::create_directories(dir_ + "/data/Literatur/A");
  WriteStringToFile(loose, "lose");
  // The loose answer is counted neither as a hit nor as a miss.
  EXPECT_EQ(Fetch(kept.Port(), "/Literatur/A/Notiz.txt").Body, "lose");
  fs::remove(loose);
  ExpectSameAnswer(Fetch(fresh.Port(), "/Literatur/A/Notiz.txt"),
                   Fetch(kept.Port(), "/Literatur/A/Notiz.txt"), "after the loose file");
  // Only the fetch made after the loose file is removed counts, as one hit on the kept entry.
  expected_hits += 1;

  EXPECT_EQ(kept.Stop(), 0);
  // The third figure must stay 0 here, since 64 MB holds every page of this test.
  EXPECT_EQ(CacheFigures(kept.Log()), (std::vector<long>{expected_hits, expected_misses, 0}))
      << kept.Log();
  EXPECT_EQ(fresh.Stop(), 0);
  // A server with a bound of 0 logs no cache figures at all.
  EXPECT_TRUE(CacheFigures(fresh.Log()).empty()) << "a server that keeps nothing logs no figures";
}

// A bound of 1 MB holds a few of the 100 KB pages: the others push older ones out, and every
// answer still equals the fresh one.
TEST_P(PageCacheEndToEnd, EvictedPagesAreMadeAgain) {
  TServerProcess fresh(Args("0"));
  TServerProcess kept(Args("1"));
  ASSERT_NE(fresh.Port(), 0) << fresh.Log();
  ASSERT_NE(kept.Port(), 0) << kept.Log();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 12; ++i) {
      // '+' stands for the space in "Gross 10".
      const std::string target = "/Literatur/M/Gross+" + std::to_string(10 + i);
      const THttpReply a = Fetch(fresh.Port(), target);
      ASSERT_EQ(a.Status, 200);
      ASSERT_GT(a.Body.size(), 100000u);
      ExpectSameAnswer(a, Fetch(kept.Port(), target), target);
    }
  }
  EXPECT_EQ(kept.Stop(), 0);
  const std::vector<long> figures = CacheFigures(kept.Log());
  ASSERT_EQ(figures.size(), 3u) << kept.Log();
  // Three rounds over twelve pages make 36 lookups, and each one is either a hit or a miss.
  EXPECT_EQ(figures[0] + figures[1], 36);
  // With a 1 MB bound the 100 KB pages must push older ones out, so the third figure is above 0.
  EXPECT_GT(figures[2], 0);
  EXPECT_EQ(fresh.Stop(), 0);
}

// Over HTTP, fresh and kept pages alike: gzip to clients that accept it, ETag and 304 for
// If-None-Match, a picture's 304 dated as its 200, and byte ranges of stored bytes.
TEST_P(PageCacheEndToEnd, ValidatorsCompressionAndRanges) {
  TServerProcess fresh(Args("0"));
  TServerProcess kept(Args("64"));
  ASSERT_NE(fresh.Port(), 0) << fresh.Log();
  ASSERT_NE(kept.Port(), 0) << kept.Log();
  const std::string gzip = "Accept-Encoding: gzip\r\n";
  // The third target is a large page with a highlight parameter, so the keyed variant with
  // parameters is also checked.
  for (const std::string target : {"/Literatur/M/Buch/Kapitel%201", "/Literatur/A/Notiz.txt",
                                   "/Literatur/M/Gross+10?hl=haus"}) {
    // The kept server is asked twice: the first answer fills the cache, the second is served from
    // it.
    for (const int port : {fresh.Port(), kept.Port(), kept.Port()}) {
      const std::string what = target + (port == fresh.Port() ? " fresh" : " kept");
      const THttpReply plain = Fetch(port, target);
      const THttpReply packed = Fetch(port, target, gzip);
      ASSERT_EQ(plain.Status, 200) << what;
      ASSERT_EQ(packed.Status, 200) << what;
      EXPECT_FALSE(plain.HasHeader("Content-Encoding")) << what;
      EXPECT_EQ(packed.Header("Content-Encoding"), "gzip") << what;
      EXPECT_EQ(Gunzip(packed.Body), plain.Body) << what;
      EXPECT_LT(packed.Body.size(), plain.Body.size() / 2) << what;
      for (const THttpReply* reply : {&plain, &packed})
        EXPECT_EQ(reply->Header("Vary"), "Accept-Encoding") << what;
      EXPECT_EQ(packed.Header("Last-Modified"), plain.Header("Last-Modified")) << what;
      // HEAD: the headers of GET, the length of GET's body.
      const THttpReply head = Fetch(port, target, gzip, "HEAD");
      EXPECT_EQ(head.Header("Content-Length"), packed.Header("Content-Length")) << what;
      EXPECT_EQ(head.Header("ETag"), packed.Header("ETag")) << what;

      const std::string tag = plain.Header("ETag"), packed_tag = packed.Header("ETag");
      ASSERT_FALSE(tag.empty()) << what;
      // The plain and compressed bodies carry different tags, and each tag validates only its own
      // form.
      EXPECT_NE(tag, packed_tag) << what;
      const THttpReply same = Fetch(port, target, "If-None-Match: " + tag + "\r\n");
      EXPECT_EQ(same.Status, 304) << what;
      EXPECT_TRUE(same.Body.empty()) << what;
      for (const char* name : {"ETag", "Last-Modified", "Cache-Control", "Vary"})
        EXPECT_EQ(same.Header(name), plain.Header(name)) << what << ": " << name;
      EXPECT_EQ(Fetch(port, target, gzip + "If-None-Match: " + packed_tag + "\r\n").Status, 304)
          << what;
      // Without Accept-Encoding, the compressed tag names another form of the page, so a list
      // containing only it and "alt" gets a full 200.
      EXPECT_EQ(Fetch(port, target, "If-None-Match: \"alt\", " + packed_tag + "\r\n").Status, 200)
          << what;
    }
  }

  // A stored picture: not compressed, ranges served, its 304 dated as its 200.
  const std::string picture = "/Literatur/I/Bild.png";
  // A picture asked for with gzip is still sent plain, with no Vary header.
  const THttpReply whole = Fetch(kept.Port(), picture, gzip);
  ASSERT_EQ(whole.Status, 200);
  EXPECT_FALSE(whole.HasHeader("Content-Encoding"));
  EXPECT_FALSE(whole.HasHeader("Vary"));
  EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
  const THttpReply unchanged =
      Fetch(kept.Port(), picture, "If-Modified-Since: " + whole.Header("Last-Modified") + "\r\n");
  EXPECT_EQ(unchanged.Status, 304);
  for (const char* name : {"Last-Modified", "Cache-Control", "ETag"})
    EXPECT_EQ(unchanged.Header(name), whole.Header(name)) << name;
  const std::string size = std::to_string(whole.Body.size());
  const THttpReply part = Fetch(kept.Port(), picture, "Range: bytes=1-3\r\n");
  EXPECT_EQ(part.Status, 206);
  EXPECT_EQ(part.Header("Content-Range"), "bytes 1-3/" + size);
  EXPECT_EQ(part.Body, "PNG");
  const THttpReply tail = Fetch(kept.Port(), picture, "Range: bytes=-5\r\n");
  EXPECT_EQ(tail.Status, 206);
  EXPECT_EQ(tail.Body, "Daten");
  const THttpReply beyond = Fetch(kept.Port(), picture, "Range: bytes=" + size + "-\r\n");
  EXPECT_EQ(beyond.Status, 416);
  EXPECT_EQ(beyond.Header("Content-Range"), "bytes */" + size);
  // If-Range with a tag that does not match sends the whole body instead of the range.
  EXPECT_EQ(Fetch(kept.Port(), picture, "Range: bytes=1-3\r\nIf-Range: \"alt\"\r\n").Body,
            whole.Body);
  EXPECT_EQ(
      Fetch(kept.Port(), picture, "Range: bytes=1-3\r\nIf-Range: " + whole.Header("ETag") + "\r\n")
          .Status,
      206);

  // Pages of the moment have no validators.
  const THttpReply random = Fetch(kept.Port(), "/Literatur/0/Zufall");
  // The random page is made anew on every request, so it carries max-age=0 and no ETag.
  EXPECT_EQ(random.Header("Cache-Control"), "max-age=0, s-maxage=0");
  EXPECT_FALSE(random.HasHeader("ETag"));
  EXPECT_EQ(fresh.Stop(), 0);
  EXPECT_EQ(kept.Stop(), 0);
}

// Names the instances Windowed and Full after the bool parameter.
INSTANTIATE_TEST_SUITE_P(Modes, PageCacheEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("Windowed") : std::string("Full");
                         });

}  // namespace
}  // namespace quor::test
