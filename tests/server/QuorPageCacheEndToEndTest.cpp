// Kept pages over HTTP: a server that keeps finished pages answers byte for byte as one that makes
// every page anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "PageFixture.h"
#include "ServerProcess.h"
#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "text/ZZZCharsets.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// A paragraph of about 1 KB; Seed makes each article's text its own.
std::string Paragraph(int Seed) {
  std::string p = "<p>";
  for (int i = 0; p.size() < 1000; ++i)
    p += "Das Haus am Fluss " + std::to_string(Seed * 1000 + i) +
         " hat eine Br\xFC"
         "cke. ";
  return p + "</p>\n";
}

void WriteFixture(const std::string& Dir) {
  const std::string cats = "<categories all=\"Lyrik\\k\\Lizenz: Gemeinfrei\\l\\Faust\\b\"/>";
  TQuorLibraryWriter writer;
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
  add('A', "Notiz.txt", std::string(5000, 'n') + " Text", 1);
  add('A', "Stil.css", "body { color: black }", 5);
  add('I', "Bild.png", std::string("\x89PNG\r\n\x1A\n", 8) + "Daten", 3);
  add('M', "Buch", "<p>Das Buch</p>");
  add('M', "Buch/Kapitel 1", Paragraph(1) + Paragraph(2) + cats);
  add('M', "Buch/Kapitel 2", "<p>Zweites Kapitel {{totalarticlecount}}</p>");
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

class PageCacheEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "quorserver-cache-" + std::to_string(::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/data");
    WriteFixture(dir_ + "/data");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Args(const std::string& Ini) {
    WriteStringToFile(dir_ + "/" + Ini + ".ini", "[Limits]\r\nPageCacheMB=" + Ini + "\r\n");
    std::vector<std::string> args = {"--data", dir_ + "/data", "--config",
                                     dir_ + "/" + Ini + ".ini"};
    if (GetParam()) args.push_back("--windowed");
    return args;
  }
  std::string dir_;
};

// Every entry and parameter set: the first answer of the keeping server is made and kept, the
// second comes from the cache; both equal the answer of a server that keeps nothing.
TEST_P(PageCacheEndToEnd, KeptPagesEqualFreshOnes) {
  TServerProcess fresh(Args("0"));
  TServerProcess kept(Args("64"));
  ASSERT_NE(fresh.Port(), 0) << fresh.Log();
  ASSERT_NE(kept.Port(), 0) << kept.Log();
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
    const THttpReply head = Fetch(kept.Port(), row.Target, "", "HEAD");
    EXPECT_EQ(head.Header("Content-Length"), a.Header("Content-Length")) << row.Target;
    const bool keyed =
        row.Target.find("x=") == std::string::npos && row.Target.find("/0/") == std::string::npos;
    expected_hits += row.Kept ? 2 : 0;
    expected_misses += keyed ? (row.Kept ? 1 : 3) : 0;
  }
  // A loose file put beside the library overrides the kept entry, and once gone the kept one
  // returns.
  const std::string loose = dir_ + "/data/Literatur/A/Notiz.txt";
  fs::create_directories(dir_ + "/data/Literatur/A");
  WriteStringToFile(loose, "lose");
  EXPECT_EQ(Fetch(kept.Port(), "/Literatur/A/Notiz.txt").Body, "lose");
  fs::remove(loose);
  ExpectSameAnswer(Fetch(fresh.Port(), "/Literatur/A/Notiz.txt"),
                   Fetch(kept.Port(), "/Literatur/A/Notiz.txt"), "after the loose file");
  expected_hits += 1;

  EXPECT_EQ(kept.Stop(), 0);
  EXPECT_EQ(CacheFigures(kept.Log()), (std::vector<long>{expected_hits, expected_misses, 0}))
      << kept.Log();
  EXPECT_EQ(fresh.Stop(), 0);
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
  EXPECT_EQ(figures[0] + figures[1], 36);
  EXPECT_GT(figures[2], 0);
  EXPECT_EQ(fresh.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PageCacheEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("Windowed") : std::string("Full");
                         });

}  // namespace
}  // namespace quor::test
