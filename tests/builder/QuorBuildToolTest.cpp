// Runs the built quorbuild on small folders and checks the library file it writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "LibraryFileView.h"
#include "containers/ZZZUtilFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

namespace fs = std::filesystem;
using test::Inflate;
using test::StoredBytes;
using test::TLibraryView;
using test::ViewLibrary;

using TRun = test::TRunResult;

class QuorBuildTool : public ::testing::Test {
 protected:
  // Every path lives under the temporary folder, so each test starts from an empty source folder
  // and no output.
  void SetUp() override {
    Dir = Temp_.Path();
    fs::create_directories(Dir / "src");
    Source = Dir / "src";
    Output = Dir / "out.quor";
  }

  // Creates the missing parent folders first, so Relative may name nested entries such as
  // "M/Buch/Kapitel 2/_index".
  void Put(const std::string& Relative, const std::string& Content) {
    const fs::path p = Source / fs::path(Relative);
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(WriteStringToFile(p.string(), Content));
  }

  TRun Run(const std::string& Arguments) { return test::RunTool(QUORBUILD_PATH, Arguments); }

  // Source and output are single-quoted so that paths with blanks stay one argument each.
  TRun Build() { return Run("'" + Source.string() + "' '" + Output.string() + "'"); }

  std::string ReadOutput() {
    std::string File;
    EXPECT_TRUE(ReadFileToString(Output.string(), File));
    return File;
  }

  // Declared before Dir, Source and Output, so the temporary folder exists when SetUp reads its
  // path.
  const test::TTempDir Temp_{"quorbuild"};
  fs::path Dir;
  fs::path Source;
  fs::path Output;
};

// This is a linear search by full name. A missing record adds a non-fatal failure and returns
// nullptr, so callers must ASSERT_NE before dereferencing.
const test::TViewRecord* Find(const TLibraryView& v, const std::string& FullName) {
  for (const test::TViewRecord& r : v.Records)
    if (r.FullName() == FullName) return &r;
  ADD_FAILURE() << "no record " << FullName;
  return nullptr;
}

TEST_F(QuorBuildTool, BuildsFoldersWithManifest) {
  // Full names as stored (packed text) with the type code the extension or manifest gives.
  const std::map<std::string, std::pair<std::string, int>> Files = {
      {"-/RootData", {"", 0}},
      {"-/Meta", {"NAMESPACENAME_ns_A=Artikel\n", 0}},
      {"-/style.CSS", {"body{}", 5}},
      {"-/daten.xml", {"<a/>", 10}},
      {"-/skript.js", {"var a;", 8}},
      {"A/\xC3\x84pfel", {"<p>Obst</p>", 0}},
      {"A/Goethe.html", {"<p>Dichter</p>", 0}},
      {"A/Seite.HTM", {"<p>x</p>", 0}},
      {"A/notiz.txt", {"Notiz", 1}},
      {"A/ohne.endung", {"?", 0}},
      {"I/Bild.JPG", {"jpg", 2}},
      {"I/Foto.jpeg", {"jpeg", 2}},
      {"I/Logo.png", {"png", 3}},
      {"I/Scan.tif", {"tif", 4}},
      {"I/Scan.tiff", {"tiff", 4}},
      {"I/Anim.gif", {"gif", 6}},
      {"I/favicon.ico", {"ico", 9}},
      {"M/Buch/_index", {"<p>Buch</p>", 0}},
      {"M/Buch/Kapitel 1", {"<p>K1</p>", 0}},
      {"M/Buch/Kapitel 2/_index", {"<p>K2</p>", 0}},
      {"M/Buch/Kapitel 2/Abschnitt", {"<p>A</p>", 0}},
  };
  // The keys are paths on disk. The expected full names are derived from them in the loop below.
  for (const auto& [Name, File] : Files) Put(Name, File.first);
  // Files and folders whose names start with "." are skipped at any depth, which keeps the entry
  // count at the 21 of Files.
  Put("A/.versteckt", "skipped");
  Put(".git/config", "skipped");
  Put("M/.cache/x", "skipped");
  // Option lines may carry surrounding blanks. A prop value may itself contain "=", because only
  // the first "=" splits key from value.
  Put("quorbuild.manifest",
      "# Testbibliothek\n"
      "compress = stored\n"
      "  namespace-table = 0  \n"
      "\n"
      "[-/RootData]\n"
      "prop libs=0\n"
      "prop Titel=\xC3\x84pfel = Obst\n"
      "members 7\n"
      "[-/Meta]\n"
      "mime 1\n"
      "[tree]\n"
      "1 M/Buch\n"
      "2 M/Buch/Kapitel 2\n"
      "3 M/Buch/Kapitel 2/Abschnitt\n"
      "2 M/Buch/Kapitel 1\n");

  const TRun r = Build();
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // The manifest and the three dot files are not entries, so 21 equals Files.size().
  EXPECT_NE(r.Stdout.find("21 entries"), std::string::npos) << r.Stdout;
  const std::string File = ReadOutput();
  const TLibraryView v = ViewLibrary(File);

  EXPECT_EQ(v.EntryCount, 21);
  // "namespace-table = 0" leaves the table position at 0.
  EXPECT_EQ(v.NamespaceTablePos, 0);
  // A successful build leaves no ".tmp" file beside the output.
  EXPECT_FALSE(fs::exists(Output.string() + ".tmp"));
  for (const auto& [Path, Expected] : Files) {
    std::string FullName = Path;
    // Stored names are packed text, so the UTF-8 "Ä" (C3 84) becomes the single byte C4.
    if (FullName == "A/\xC3\x84pfel") FullName = "A/\xC4pfel";
    // A "_index" file stands for its folder, so "M/Buch/Kapitel 2/_index" is stored as
    // "M/Buch/Kapitel 2".
    const std::size_t Index = FullName.rfind("/_index");
    if (Index != std::string::npos) FullName.erase(Index);
    SCOPED_TRACE(FullName);
    const test::TViewRecord* Rec = Find(v, FullName);
    ASSERT_NE(Rec, nullptr);
    // "compress = stored" gives compression code 1 to every record.
    EXPECT_EQ(Rec->Compression, 1);
    EXPECT_EQ(StoredBytes(File, *Rec), Expected.first);
    // "mime 1" in the manifest overrides the type code that "-/Meta" would otherwise get from its
    // name.
    EXPECT_EQ(Rec->MimeType, FullName == "-/Meta" ? 1 : Expected.second);
  }
  const test::TViewRecord* Root = Find(v, "-/RootData");
  ASSERT_NE(Root, nullptr);
  // Each prop is stored after the name as KEY=VALUE plus a NUL, in manifest order. That gives 7
  // bytes for "libs=0" and 19 for the title, 26 in all.
  EXPECT_EQ(Root->AfterName, std::string("libs=0\0Titel=\xC4pfel = Obst\0", 26));
  EXPECT_EQ(Root->MemberCount, 7);

  // The tree keeps manifest order, not name order, so "Kapitel 2" comes before "Kapitel 1".
  const std::vector<std::pair<std::string, int>> Reading = {{"M/Buch", 1},
                                                            {"M/Buch/Kapitel 2", 2},
                                                            {"M/Buch/Kapitel 2/Abschnitt", 3},
                                                            {"M/Buch/Kapitel 1", 2}};
  ASSERT_EQ(v.Tree.size(), Reading.size());
  for (std::size_t k = 0; k < Reading.size(); ++k) {
    const test::TViewRecord* Rec = Find(v, Reading[k].first);
    ASSERT_NE(Rec, nullptr);
    // A tree item holds the record's index in the directory and its level.
    EXPECT_EQ(v.Tree[k].first, Rec - v.Records.data()) << k;
    EXPECT_EQ(v.Tree[k].second, Reading[k].second) << k;
    // The k-th tree line gives its record the node number k + 2. For example, M/Buch at k = 0 gets
    // node 2.
    EXPECT_EQ(Rec->TreeNode, static_cast<std::int32_t>(k + 2)) << k;
  }
}

// Without a manifest, contents are zlib-compressed (code 2) and the namespace table is written.
TEST_F(QuorBuildTool, CompressesWithZlibAndWritesTheNamespaceTableByDefault) {
  std::string Long;
  // 200 copies of one 25-character sentence make 5000 bytes that compress far below their length.
  for (int i = 0; i < 200; ++i) Long += "Quorbach liegt am Fluss. ";
  Put("-/RootData", "");
  Put("A/Quorbach", Long);
  const TRun r = Build();
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  const std::string File = ReadOutput();
  const TLibraryView v = ViewLibrary(File);
  const test::TViewRecord* Rec = Find(v, "A/Quorbach");
  ASSERT_NE(Rec, nullptr);
  EXPECT_EQ(Rec->Compression, 2);
  EXPECT_LT(Rec->Size, Long.size());
  EXPECT_EQ(Inflate(StoredBytes(File, *Rec)), Long);
  EXPECT_EQ(v.CompressedIndex, 0);
  ASSERT_TRUE(v.Namespaces.has_value());
  // The table is indexed by the letter's distance from '-', so 'A' lands at slot 20.
  EXPECT_EQ((*v.Namespaces)['A' - '-'], std::make_pair(1, 1));
}

// Entries go into the file in directory order, which is not the order of the paths (case, umlauts
// and namespaces differ), compressed on several threads; one thread writes the same bytes.
TEST_F(QuorBuildTool, WritesContentsInDirectoryOrderOnAnyNumberOfThreads) {
  Put("-/RootData", "");
  // These ten names differ only by case, umlaut, "ß" or a Cyrillic letter, so directory order
  // cannot follow plain byte order of the paths.
  const std::vector<std::string> Names = {"abend",
                                          "Abend",
                                          "\xC3\x84"
                                          "bend",
                                          "Aber",
                                          "zebra",
                                          "Zebra",
                                          "\xC3\x84pfel",
                                          "Apfel",
                                          "\xD0\x96uk",
                                          "stra\xC3\x9F"
                                          "e"};
  // Entry i has i + 1 sentences, so sizes differ and any swap of contents would shift positions.
  for (int i = 0; i < 120; ++i) {
    std::string Text;
    for (int k = 0; k <= i; ++k) Text += "Wort " + std::to_string(k * i) + " steht am Fluss. ";
    // The triple (i % 10, i / 11, i % 3) never repeats below 120. Equal remainders force i and j
    // to be 30 apart, while equal quotients allow at most 10.
    const std::string Name =
        Names[static_cast<std::size_t>(i) % Names.size()] + std::to_string(i / 11);
    // "AMI"[i % 3] spreads the entries over namespaces A, M and I.
    Put(std::string(1, "AMI"[i % 3]) + "/" + Name, Text);
  }
  ASSERT_EQ(Run("--threads 1 '" + Source.string() + "' '" + Output.string() + "'").ExitCode, 0);
  const std::string One = ReadOutput();
  const TLibraryView v = ViewLibrary(One);
  // The count is 120 generated entries plus -/RootData.
  ASSERT_EQ(v.EntryCount, 121);
  // Contents follow one another without gaps from offset 320, in directory order, so each position
  // is the previous one plus its size.
  std::int64_t Position = 320;
  for (const test::TViewRecord& r : v.Records) {
    EXPECT_EQ(r.Position, Position) << r.FullName();
    Position += r.Size;
  }
  // The empty string runs with the default thread count. Both runs must match the single-thread
  // file byte for byte.
  for (const char* Threads : {"--threads 4 ", ""}) {
    SCOPED_TRACE(Threads);
    // The old output is removed so that ReadOutput sees only this run's file.
    fs::remove(Output);
    const TRun r = Run(Threads + ("'" + Source.string() + "' '" + Output.string() + "'"));
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_TRUE(ReadOutput() == One);
  }
  // Zero threads is refused with exit code 1 and a message naming the option.
  const TRun Bad = Run("--threads 0 '" + Source.string() + "' '" + Output.string() + "'");
  EXPECT_EQ(Bad.ExitCode, 1);
  EXPECT_NE(Bad.Stderr.find("--threads"), std::string::npos) << Bad.Stderr;
}

TEST_F(QuorBuildTool, FailsWithAMessage) {
  struct TRow {
    const char* What;
    std::map<std::string, std::string> Files;  // besides -/RootData
    const char* Manifest;                      // nullptr: none
    const char* Error;
    bool WithRoot = true;
  };
  // WithRoot is false only in the first row, which checks the refusal when -/RootData is absent.
  const std::vector<TRow> Rows = {
      {"no -/RootData", {{"A/x", "x"}}, nullptr, "-/RootData", false},
      {"lower-case folder", {{"a/x", "x"}}, nullptr, "unexpected \"a\""},
      {"loose file at the top", {{"liesmich.txt", "x"}}, nullptr, "unexpected \"liesmich.txt\""},
      {"index folder", {{"X/wort", "x"}}, nullptr, "posting-stream table"},
      // A Latin-1 file name is read as Windows-1252 and meets its UTF-8 twin.
      {"same entry twice", {{"A/\xC3\xA4", "a"}, {"A/\xE4", "b"}}, nullptr, "twice"},
      {"unknown option", {}, "# x\nfarbe = rot\n", "quorbuild.manifest:2: unknown option"},
      {"option without value", {}, "compress\n", "quorbuild.manifest:1: expected"},
      {"bad compression", {}, "compress = lzma\n", "zlib or stored"},
      {"bad switch", {}, "namespace-table = ja\n", "0 or 1"},
      {"open section", {}, "[A/x\n", "without \"]\""},
      {"section without full name", {}, "[Buch]\n", "neither [tree]"},
      {"unknown entry setting", {}, "[-/RootData]\nfarbe rot\n", "unknown entry setting"},
      {"property without =", {}, "[-/RootData]\nprop libs\n", "prop KEY=VALUE"},
      {"bad members", {}, "[-/RootData]\nmembers viele\n", "32-bit number"},
      {"type code 11", {}, "[-/RootData]\nmime 11\n", "0..10"},
      {"settings for a missing entry",
       {},
       "[A/Fehlt]\nmembers 1\n",
       "no file for the entry A/Fehlt"},
      {"tree level without name", {}, "[tree]\n1\n", "LEVEL FULLNAME"},
      {"tree starting at level 2", {}, "[tree]\n2 -/RootData\n", "first level must be 1"},
      {"tree with a missing entry", {}, "[tree]\n1 M/Fehlt\n", "no such entry"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.What);
    // Wiping the source folder drops the previous row's files and manifest before the next build.
    fs::remove_all(Source);
    fs::create_directories(Source);
    if (Row.WithRoot) Put("-/RootData", "");
    for (const auto& [Name, Content] : Row.Files) Put(Name, Content);
    if (Row.Manifest) Put("quorbuild.manifest", Row.Manifest);
    const TRun r = Build();
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find(Row.Error), std::string::npos) << r.Stderr;
    // A failed build leaves no output file.
    EXPECT_FALSE(fs::exists(Output));
  }

  // With only one argument, the tool prints its usage.
  const TRun Usage = Run("'" + Source.string() + "'");
  EXPECT_EQ(Usage.ExitCode, 1);
  EXPECT_NE(Usage.Stderr.find("usage"), std::string::npos);
  // A source path that does not exist is refused before any build.
  const TRun NoFolder = Run("'" + (Dir / "fehlt").string() + "' '" + Output.string() + "'");
  EXPECT_EQ(NoFolder.ExitCode, 1);
  EXPECT_NE(NoFolder.Stderr.find("is not a folder"), std::string::npos) << NoFolder.Stderr;
}

TEST_F(QuorBuildTool, PicturesGetTheirSizeUnlessTheManifestGivesIt) {
  Put("-/RootData", "");
  // The IHDR width bytes 01 2C give 300 and the height bytes 00 C8 give 200, stored as
  // "w=300\0h=200\0".
  Put("I/Karte.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\x2C\0\0\0\xC8", 24));
  // GIF sizes are little-endian: 40 01 gives 320 and F0 00 gives 240. The manifest's prop replaces
  // both read values, so only "h=7" is stored.
  Put("I/Gesetzt.gif", std::string("GIF89a\x40\x01\xF0\x00", 10));
  // An unreadable picture still builds and gets no properties.
  Put("I/Kaputt.jpg", "kein Bild");
  // This is valid GIF data, but it sits outside namespace I, so no size is read.
  Put("A/Seite.png", std::string("GIF89a\x40\x01\xF0\x00", 10));  // sizes only in namespace I
  Put("quorbuild.manifest", "[I/Gesetzt.gif]\nprop h=7\n");
  const TRun r = Build();
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  const std::string File = ReadOutput();
  const TLibraryView v = ViewLibrary(File);
  const std::map<std::string, std::string> Props = {
      {"I/Karte.png", std::string("w=300\0h=200\0", 12)},
      {"I/Gesetzt.gif", std::string("h=7\0", 4)},
      {"I/Kaputt.jpg", ""},
      {"A/Seite.png", ""},
  };
  for (const auto& [Name, AfterName] : Props) {
    const test::TViewRecord* Rec = Find(v, Name);
    ASSERT_NE(Rec, nullptr);
    EXPECT_EQ(Rec->AfterName, AfterName) << Name;
  }
}

}  // namespace
}  // namespace quor
