/*
 * Tests TQuorLibrary against hand-built and writer-built files. It covers lookup and insertion
 * positions, record fields, titles and properties, reading content whole or in pieces, inflation
 * caps, loose files that override stored content, navigation, namespaces, concurrent readers, the
 * library kind taken from the path and global document mapping in index libraries. The LibraryTest
 * fixture writes DemoFile into a temporary folder before each test and opens it in the mode the
 * parameter selects. Tests address entries through the DemoIndex constants, so that enum must
 * follow DemoFile's add order. ZlibInflate is the reference that the reader's inflation is checked
 * against.
 */
#include "library/QuorLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "tests/support/HandLibrary.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Seed.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

// The content as ReadEntryChunks hands it over, piece by piece, and whether every piece came.
std::pair<TQuorLibrary::TChunkRead, std::string> ReadInPieces(TQuorLibrary& Lib, int Index) {
  std::string content;
  // The sink returns true to ask for more, and every piece must be non-empty and at most 65536
  // bytes.
  const TQuorLibrary::TChunkRead result = Lib.ReadEntryChunks(Index, [&](std::string_view Piece) {
    EXPECT_FALSE(Piece.empty());
    EXPECT_LE(Piece.size(), 65536u);  // memory stays bounded by a piece
    content.append(Piece);
    return true;
  });
  return {result, content};
}

std::string BigText() {
  std::string text;
  // Appends lines until the text reaches at least 100000 bytes, so it is larger than one
  // 65536-byte piece.
  for (int i = 0; text.size() < 100000; ++i) text += "Zeile " + std::to_string(i) + " der Stadt\n";
  return text;
}

// Directory indexes of the demo fixture, in directory order.
enum DemoIndex {
  // The three "-" entries sort first. Äpfel sorts first in A because its Ä folds like a plain A,
  // which the FindEntry rows also show.
  kHauptseite,
  kMeta,
  kRootData,
  kAepfel,
  kGoethe,
  kHaus2,
  kKaputt,
  kLeer,
  kUnbekannt,
  kXY,
  kZlib,
  kAnhang,
  kBuch,
  kKapitel1,
  kAbschnitt,
  kKapitel2,
  kDemoCount
};

HandFile DemoFile(bool NamespaceTable) {
  HandFile f;
  f.NamespaceTable = NamespaceTable;
  // Returns the new entry's index. Compression 1 stores the content as is, and 2 marks deflated
  // content.
  auto add = [&](char ns, std::string name, std::string content = "",
                 std::uint8_t compression = 1) {
    HandEntry e;
    e.Namespace = ns;
    e.Name = std::move(name);
    e.Content = std::move(content);
    e.Compression = compression;
    f.Entries.push_back(e);
    return f.Entries.size() - 1;
  };
  add('-', "Hauptseite", "<p>Willkommen</p>");
  add('-', "Meta",
      "NAMESPACENAME_ns_A=Artikel\r\nnamespacename_ns_m=B\xFC"
      "cher\nohne Gleichheitszeichen\n");
  f.Entries[add('-', "RootData")].Properties = {"title=Demo"};
  add('A', "\xC4pfel", "Obst");
  const auto goethe = add('A', "Goethe", "<p>Goethe</p>");
  // xlibn1 is a different key from libn1, and "empty=" gives a present key with an empty value.
  f.Entries[goethe].Properties = {"libs=3", "libn0=Foo", "xlibn1=Bar", "empty="};
  f.Entries[goethe].MemberCount = 42;
  f.Entries[goethe].MimeType = 1;
  add('A', "Haus [2]", "zwei");
  // Marked as zlib but not a zlib stream, so reading it must fail.
  add('A', "Kaputt", "keine zlib-Daten", 2);
  add('A', "Leer", "", 2);
  // An unknown compression code, so reading it fails too.
  add('A', "Unbekannt", "x", 3);
  add('A', "x/y", "flach");
  // Mime type 3 is what makes EntryIsImage true for this entry.
  f.Entries[add('A', "Zlib", Deflate(BigText()), 2)].MimeType = 3;
  add('M', "Anhang", "Anhang");
  add('M', "Buch", "Buch");
  add('M', "Buch/Kapitel 1", "K1");
  add('M', "Buch/Kapitel 1/Abschnitt", "A1");
  add('M', "Buch/Kapitel 2", "K2");
  // Reading order with levels 1, 2, 3, 2, 1.
  f.Tree = {{kBuch, 1}, {kKapitel1, 2}, {kAbschnitt, 3}, {kKapitel2, 2}, {kAnhang, 1}};
  // Node numbers start at 2, and the Parent checks show that node 1 stands above the level-1
  // items.
  for (std::size_t k = 0; k < f.Tree.size(); ++k) f.Entries[f.Tree[k].first].TreeNode = k + 2;
  return f;
}

class LibraryTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    path_ = WriteFile(dir_ / "Demo.quor", DemoFile(true).Build());
    ASSERT_TRUE(lib_.Open(path_, false, ModeOptions(GetParam())));
  }
  TTempDir dir_;
  std::string path_;
  TQuorLibrary lib_;
};

TEST_P(LibraryTest, OpensAndFindsEveryEntry) {
  EXPECT_EQ(lib_.Windowed(), GetParam());
  ASSERT_EQ(lib_.Count(), kDemoCount);
  EXPECT_EQ(lib_.RootIndex(), kRootData);
  EXPECT_EQ(lib_.Kind(), TLibraryKind::lkData);
  EXPECT_EQ(lib_.Name(), "Demo");
  // The folder beside the file, named after it without its extension, is where loose files are
  // looked up.
  EXPECT_EQ(lib_.LibraryDir(), dir_ / "Demo/");
  const HandFile f = DemoFile(true);
  for (int i = 0; i < kDemoCount; ++i) {
    const std::string full = std::string(1, f.Entries[i].Namespace) + "/" + f.Entries[i].Name;
    int index = -1;
    EXPECT_TRUE(lib_.FindEntry(full, index)) << full;
    EXPECT_EQ(index, i) << full;
    EXPECT_EQ(lib_.EntryFullName(i), full);
  }
  // Walk backwards too, so the window has to move back in windowed mode.
  for (int i = kDemoCount - 1; i >= 0; --i) EXPECT_EQ(lib_.EntryName(i), f.Entries[i].Name);
}

TEST_P(LibraryTest, FindEntryRefusalsAndInsertionPositions) {
  struct Row {
    const char* FullName;
    bool Found;
    int Index;
  } rows[] = {
      {"A", false, 0},                   // too short: no search
      {"AB/x", false, 0},                // second character not a slash
      {"-/", false, 0},                  // the empty name sorts first in "-"
      {"A/goethe", false, kGoethe + 1},  // the exact form sorts after the capital
      {"A/apfel", false, kAepfel},       // folds alike, smaller code point
      {"A/Hb", false, kKaputt},
      {"A/Zzz", false, kAnhang},
      {"B/x", false, kAnhang},
      {"Z/x", false, kDemoCount},
      {"A/\xC4pfel", true, kAepfel},
  };
  for (const Row& row : rows) {
    // The preset -7 shows that FindEntry always writes the index: 0 when the full name is refused
    // before any search, the insertion position on a miss.
    int index = -7;
    EXPECT_EQ(lib_.FindEntry(row.FullName, index), row.Found) << row.FullName;
    EXPECT_EQ(index, row.Index) << row.FullName;
  }
  int index = 0;
  EXPECT_FALSE(lib_.FindEntry("A/" + std::string(5000, 'x'), index));
}

TEST_P(LibraryTest, RecordFieldsTitlesAndProperties) {
  EXPECT_EQ(lib_.EntryNamespace(kGoethe), 'A');
  EXPECT_EQ(lib_.EntryMimeType(kGoethe), 1);
  EXPECT_FALSE(lib_.EntryIsImage(kGoethe));
  EXPECT_TRUE(lib_.EntryIsImage(kZlib));
  EXPECT_EQ(lib_.MemberCount(kGoethe), 42);
  // 13 is the length of "<p>Goethe</p>": 3 + 6 + 4.
  EXPECT_EQ(lib_.EntrySize(kGoethe), 13u);
  EXPECT_EQ(lib_.EntryTreeNode(kKapitel1), 3);

  struct TitleRow {
    int Index;
    const char* Title;
    int Depth;
    int TitleLength;
  } titles[] = {
      {kKapitel1, "Kapitel 1", 1, 14},                       // M is not flat: last segment
      {kAbschnitt, "Abschnitt", 2, 24}, {kXY, "x/y", 1, 3},  // A is flat: the whole name
      {kHaus2, "Haus [2]", 0, 4},                            // homonym suffix " [2]" does not count
      {kGoethe, "Goethe", 0, 6},
  };
  for (const TitleRow& row : titles) {
    EXPECT_EQ(lib_.EntryTitle(row.Index), row.Title);
    EXPECT_EQ(lib_.EntryDepth(row.Index), row.Depth);
    EXPECT_EQ(lib_.EntryTitleLength(row.Index), row.TitleLength);
  }
  EXPECT_EQ(lib_.EntryTitleHTML(kAepfel), "\xC4pfel");

  struct PropRow {
    const char* Key;
    const char* Value;
    std::int32_t AsInt;
  } props[] = {
      {"libs", "3", 3},  {"libn0", "Foo", -1}, {"libn1", "", -1},  // xlibn1 is another key
      {"empty", "", -1}, {"missing", "", -1},  {"Goethe", "", -1},
  };
  for (const PropRow& row : props) {
    EXPECT_EQ(lib_.EntryProperty(kGoethe, row.Key), row.Value) << row.Key;
    // Missing, empty and non-numeric values all fall back to the default -1.
    EXPECT_EQ(lib_.EntryPropertyInt(kGoethe, row.Key, -1), row.AsInt) << row.Key;
  }
  EXPECT_EQ(lib_.EntryProperty(kAepfel, "libs"), "");  // name only: no properties
  const std::vector<std::pair<std::string, std::string>> all = {
      {"libs", "3"}, {"libn0", "Foo"}, {"xlibn1", "Bar"}, {"empty", ""}};
  EXPECT_EQ(lib_.EntryProperties(kGoethe), all);
  EXPECT_THROW(lib_.EntryName(kDemoCount), std::out_of_range);
  EXPECT_THROW(lib_.EntryName(-1), std::out_of_range);
}

TEST_P(LibraryTest, ReadsStoredZlibEmptyAndBrokenContents) {
  struct Row {
    int Index;
    bool Ok;
    std::string Content;
  } rows[] = {
      {kGoethe, true, "<p>Goethe</p>"},
      {kZlib, true, BigText()},
      {kLeer, true, ""},  // size 0 is empty even when marked zlib
      {kKaputt, false, ""},
      {kUnbekannt, false, ""},
  };
  for (const Row& row : rows) {
    // Each read starts from stale content so the test can see that a failed read clears it. Stored
    // content carries the library file's date.
    std::string content = "stale";
    TDateTime date{};
    EXPECT_EQ(lib_.ReadEntryString(row.Index, content, date), row.Ok) << row.Index;
    EXPECT_EQ(content, row.Content) << row.Index;
    EXPECT_EQ(date, lib_.FileDate());
  }
  std::string content;
  TDateTime date{};
  EXPECT_TRUE(lib_.ReadEntryByName("-/Hauptseite", content, date));
  EXPECT_EQ(content, "<p>Willkommen</p>");
  EXPECT_FALSE(lib_.ReadEntryByName("-/Fehlt", content, date));
  EXPECT_EQ(content, "");
}

// A compressed entry inflates up to its library's cap and no further: a small stored entry must
// not make a request allocate its whole inflated size. Libraries of one file with different caps
// are open side by side, each keeping its own.
TEST_P(LibraryTest, InflationStopsAtTheCap) {
  const std::int64_t size = static_cast<std::int64_t>(BigText().size());
  const struct {
    std::int64_t Cap;
    bool Ok;
  } rows[] = {{size, true}, {size + 1, true}, {size - 1, false}, {4096, false}, {0, false}};
  std::vector<std::unique_ptr<TQuorLibrary>> libs;
  for (const auto& row : rows) {
    TQuorLibraryOptions options = ModeOptions(GetParam());
    options.MaxInflatedSize = row.Cap;
    libs.push_back(std::make_unique<TQuorLibrary>());
    ASSERT_TRUE(libs.back()->Open(path_, false, options));
  }
  // The second round repeats every read to show that an earlier read does not change a library's
  // verdict.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < std::size(rows); ++k) {
      const auto& row = rows[k];
      LogMark log;
      std::string content = "stale";
      TDateTime date{};
      EXPECT_EQ(libs[k]->ReadEntryString(kZlib, content, date), row.Ok) << row.Cap;
      EXPECT_EQ(content, row.Ok ? BigText() : "") << row.Cap;
      EXPECT_EQ(ReadInPieces(*libs[k], kZlib).first,
                row.Ok ? TQuorLibrary::TChunkRead::Done : TQuorLibrary::TChunkRead::Failed)
          << row.Cap;
      const std::vector<std::string> lines = log.Lines();
      if (row.Ok) {
        EXPECT_TRUE(lines.empty()) << row.Cap;
      } else {
        // A failing row logs twice, once for ReadEntryString and once for ReadEntryChunks, with
        // identical text.
        ASSERT_EQ(lines.size(), 2u) << row.Cap;
        EXPECT_EQ(lines[1], lines[0]) << row.Cap;
        EXPECT_EQ(lines[0], "! Entry A/Zlib of Demo inflates to more than " +
                                std::to_string(row.Cap) + " bytes; not read");
      }
    }
  }
  // The fixture's library, opened with the default options, still has the default cap.
  EXPECT_EQ(lib_.Options().MaxInflatedSize, DefaultMaxInflatedSize);
  {
    std::string content;
    TDateTime date{};
    EXPECT_TRUE(lib_.ReadEntryString(kZlib, content, date));
  }
  // A bomb: one byte more than the default cap, stored in about 64 KB, is refused.
  std::string zeros(DefaultMaxInflatedSize + 1, '\0');
  HandFile f;
  f.Add('-', "RootData");
  f.Add('A', "Bombe", Deflate(zeros), 2);
  ASSERT_LT(f.Entries[1].Content.size(), 100000u);
  // Frees the zeros before the read, so that only the reader could allocate the full size.
  zeros.clear();
  zeros.shrink_to_fit();
  TQuorLibrary lib;
  ASSERT_TRUE(lib.Open(WriteFile(dir_ / "Bombe.quor", f.Build()), false));
  LogMark log;
  std::string content;
  TDateTime date{};
  EXPECT_FALSE(lib.ReadEntryString(1, content, date));
  EXPECT_TRUE(content.empty());
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_P(LibraryTest, LooseFilesOverrideStoredContent) {
  // The loose file's path is the library folder, then the namespace, then the name with its
  // slashes as subfolders.
  const std::string loose = WriteFile(dir_ / "Demo/M/Buch/Kapitel 1", "lose");
  const std::string loose_umlaut = WriteFile(dir_ / "Demo/A/\xC3\x84pfel", "Birne");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  // The modification time is set 48 hours back so the loose file's date differs from the
  // library's.
  std::filesystem::last_write_time(loose, old);
  std::string content;
  TDateTime date{};
  ASSERT_TRUE(lib_.ReadEntryString(kKapitel1, content, date));
  EXPECT_EQ(content, "lose");
  EXPECT_EQ(date, FileDate(loose));
  EXPECT_NE(date, lib_.FileDate());
  ASSERT_TRUE(lib_.ReadEntryString(kAepfel, content, date));
  EXPECT_EQ(content, "Birne");  // names reach the disk in UTF-8
  // A folder where the loose file would be does not hide the stored content.
  std::filesystem::create_directories(dir_ / "Demo/A/Goethe");
  ASSERT_TRUE(lib_.ReadEntryString(kGoethe, content, date));
  EXPECT_EQ(content, "<p>Goethe</p>");
}

TEST_P(LibraryTest, NavigationByTreeAndByDirectory) {
  struct Row {
    int Index, Prev, Next, Parent;
  } rows[] = {
      {kBuch, -1, kKapitel1, -1},
      {kKapitel1, kBuch, kAbschnitt, kBuch},
      {kAbschnitt, kKapitel1, kKapitel2, kKapitel1},
      {kKapitel2, kAbschnitt, kAnhang, kBuch},
      {kAnhang, kKapitel2, -1, -1},
      {kAepfel, -1, kGoethe, -1},  // "-" precedes in the directory, but is another namespace
      {kZlib, kXY, -1, -1},        // "M" follows
      {kHauptseite, -1, kMeta, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(lib_.PrevEntry(row.Index), row.Prev) << row.Index;
    EXPECT_EQ(lib_.NextEntry(row.Index), row.Next) << row.Index;
    EXPECT_EQ(lib_.ParentEntry(row.Index), row.Parent) << row.Index;
  }
  const TXTree& tree = lib_.Tree();
  EXPECT_EQ(tree.Parent(2), 1);
  EXPECT_EQ(tree.Parent(3), 2);
  EXPECT_EQ(tree.Parent(4), 3);
  EXPECT_EQ(tree.Parent(5), 2);
  EXPECT_EQ(tree.Parent(6), 1);
}

TEST_P(LibraryTest, NamespacesAndMeta) {
  for (bool table : {true, false}) {
    // The same answers are expected with and without the namespace table.
    const std::string path =
        WriteFile(dir_ / (table ? "T.quor" : "N.quor"), DemoFile(table).Build());
    TQuorLibrary lib;
    ASSERT_TRUE(lib.Open(path, false, ModeOptions(GetParam())));
    EXPECT_EQ(lib.NamespaceFirst('-'), 0);
    EXPECT_EQ(lib.NamespaceCount('-'), 3);
    EXPECT_EQ(lib.NamespaceFirst('A'), kAepfel);
    // kAnhang - kAepfel is 11 - 3 = 8 entries in A.
    EXPECT_EQ(lib.NamespaceCount('A'), kAnhang - kAepfel);
    EXPECT_EQ(lib.NamespaceFirst('M'), kAnhang);
    EXPECT_EQ(lib.NamespaceCount('M'), 5);
    EXPECT_EQ(lib.NamespaceCount('B'), 0);
    EXPECT_EQ(lib.NamespaceFirst('B'), 0);
    EXPECT_EQ(lib.ArticleCount(), 8 + 5);  // text namespace A plus tree namespace M
    EXPECT_EQ(lib.ImageCount(), 0);
    EXPECT_EQ(lib.NamespaceName('A'), "Artikel");
    EXPECT_EQ(lib.NamespaceName('M'),
              "B\xFC"
              "cher");
    // Meta keys match regardless of case, the same way the mixed-case keys in Meta resolve.
    EXPECT_EQ(lib.Meta("namespacename_NS_a"), "Artikel");
    EXPECT_EQ(lib.NamespaceName('K'), "");
  }
}

TEST_P(LibraryTest, ConcurrentReaders) {
  const std::string big = BigText();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // Four threads share lib_ and each makes 50 rounds of lookups and big reads. Failures are
    // counted in an atomic.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const int i = (round * 7 + t) % kDemoCount;
        int found = -1;
        if (!lib_.FindEntry(lib_.EntryFullName(i), found) || found != i) ++failures;
        std::string content;
        TDateTime date;
        if (lib_.ReadEntryString(kZlib, content, date) != true || content != big) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LibraryTest, ::testing::Bool(), ModeName);

TEST(LibraryKind, ChosenFromThePath) {
  struct Row {
    const char* Path;
    TLibraryKind Kind;
    bool Wikipedia;
  } rows[] = {
      {"Quor.quor", TLibraryKind::lkMain, false},
      {"quor.quor", TLibraryKind::lkData, false},
      {"Wikipedia.images.quor", TLibraryKind::lkImages, true},
      {"quor.index.quor", TLibraryKind::lkIndex, false},
      {"Wikipedia.quor", TLibraryKind::lkData, true},
      {"WIKIPEDIA-Daten/Buch.quor", TLibraryKind::lkData, true},
      {"x.index/y.images.quor", TLibraryKind::lkImages, false},
  };
  TTempDir dir;
  const std::string bytes = DemoFile(true).Build();
  for (const Row& row : rows) {
    const std::string path = WriteFile(dir / row.Path, bytes);
    TQuorLibrary lib;
    ASSERT_TRUE(lib.Open(path, false)) << row.Path;
    EXPECT_EQ(lib.Kind(), row.Kind) << row.Path;
    EXPECT_EQ(lib.IsWikipedia(), row.Wikipedia) << row.Path;
  }
}

TEST(LibraryLooseFiles, PathsThatLeaveTheFolderAreIgnored) {
  TTempDir dir;
  HandFile f;
  // Names that would step out of the folder, point at the current folder, start with a slash or
  // contain an empty segment must keep their stored content, even though files are waiting at the
  // places they would resolve to.
  for (const char* name : {"../geheim", "./x", "/abs", "a//b", "ok"}) {
    HandEntry e;
    e.Name = name;
    e.Content = "stored";
    f.Entries.push_back(e);
  }
  HandEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  // The root goes first, where its "-" namespace sorts in the directory.
  f.Entries.insert(f.Entries.begin(), root);
  const std::string path = WriteFile(dir / "L.quor", f.Build());
  WriteFile(dir / "L/geheim", "outside");
  WriteFile(dir / "L/A/x", "dot");
  WriteFile(dir / "L/A/abs", "abs");
  WriteFile(dir / "L/A/a/b", "double");
  WriteFile(dir / "L/A/ok", "loose");
  TQuorLibrary lib;
  ASSERT_TRUE(lib.Open(path, false));
  for (int i = 1; i < lib.Count(); ++i) {
    std::string content;
    TDateTime date;
    ASSERT_TRUE(lib.ReadEntryString(i, content, date));
    EXPECT_EQ(content, lib.EntryName(i) == "ok" ? "loose" : "stored") << lib.EntryName(i);
  }
}

// What zlib itself makes of a stored stream: the content up to the end of the stream, or nothing
// when it has none.
bool ZlibInflate(const std::string& Packed, std::string& Out) {
  Out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  z.avail_in = static_cast<uInt>(Packed.size());
  int rc = Z_OK;
  char chunk[4096];
  // The loop ends at the stream's end or on any error, Z_NEED_DICT included.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    Out.append(chunk, sizeof chunk - z.avail_out);
    // All input is used up and output space remains, so a stream cut short can make no more
    // progress; breaking out here avoids looping forever.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  // Anything short of the stream's end counts as no content, and bytes after the end are ignored.
  if (rc != Z_STREAM_END) Out.clear();
  return rc == Z_STREAM_END;
}

std::string DeflateWith(const std::string& Raw, int Level, const std::string& Dictionary = {}) {
  z_stream z{};
  deflateInit(&z, Level);
  if (!Dictionary.empty())
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(Dictionary.data()),
                         static_cast<uInt>(Dictionary.size()));
  // The buffer holds deflateBound plus some slack, so a single Z_FINISH call completes the stream.
  std::string out(deflateBound(&z, Raw.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Raw.data()));
  z.avail_in = static_cast<uInt>(Raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Every stream reads exactly as zlib reads it: content, or failure.
TEST(LibraryInflation, ReadsEveryStreamAsZlibDoes) {
  const test::TTestSeed seed;
  std::mt19937 random(seed);
  std::string noise(50000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string text = BigText();
  std::string damaged = DeflateWith(text, 6);
  // Flips bits in a middle byte of the stream.
  damaged[damaged.size() / 2] ^= 0x55;
  std::string bad_check = DeflateWith(text, 6);
  // Flips a bit in the last byte, which belongs to the stream's closing check value.
  bad_check.back() ^= 1;
  const struct {
    const char* Name;
    std::string Packed;
  } rows[] = {
      {"level 0", DeflateWith(text, 0)},
      {"level 1", DeflateWith(text, 1)},
      {"level 9", DeflateWith(text, 9)},
      {"empty", DeflateWith("", 9)},
      {"noise", DeflateWith(noise, 6)},
      {"zeros, far beyond four times", DeflateWith(std::string(3000000, '\0'), 9)},
      {"trailing bytes", DeflateWith(text, 6) + "Rest"},
      {"preset dictionary", DeflateWith(text, 6, "Zeile der Stadt")},
      {"cut short", DeflateWith(text, 6).substr(0, 500)},
      {"damaged", damaged},
      {"wrong check value", bad_check},
      {"no stream", "keine zlib-Daten"},
  };
  TTempDir dir;
  HandFile f;
  HandEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  f.Entries.push_back(root);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    HandEntry e;
    // Three-digit names (S100, S101, ...) sort in row order, which places row i at directory index
    // i + 1.
    e.Name = "S" + std::to_string(100 + i);
    e.Content = rows[i].Packed;
    e.Compression = 2;
    f.Entries.push_back(e);
  }
  TQuorLibrary lib;
  ASSERT_TRUE(lib.Open(WriteFile(dir / "Z.quor", f.Build()), false));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    std::string expected;
    const bool expected_ok = ZlibInflate(rows[i].Packed, expected);
    std::string content = "stale";
    TDateTime date{};
    LogMark quiet;
    EXPECT_EQ(lib.ReadEntryString(static_cast<int>(i) + 1, content, date), expected_ok)
        << rows[i].Name;
    EXPECT_TRUE(content == expected) << rows[i].Name;
    // Piece by piece, the same verdict and the same bytes.
    const auto [result, pieces] = ReadInPieces(lib, static_cast<int>(i) + 1);
    EXPECT_EQ(result,
              expected_ok ? TQuorLibrary::TChunkRead::Done : TQuorLibrary::TChunkRead::Failed)
        << rows[i].Name;
    if (expected_ok) {
      EXPECT_TRUE(pieces == expected) << rows[i].Name;
    }
  }
}

// Stored and compressed contents around the piece size arrive whole and in order; a sink that
// stops ends the reading after its piece.
TEST(LibraryInflation, PiecesCoverTheContentAndStopOnRequest) {
  TTempDir dir;
  HandFile f;
  HandEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  f.Entries.push_back(root);
  std::vector<std::string> texts;
  for (const std::size_t size : {1u, 65535u, 65536u, 65537u, 300001u}) {
    std::string text(size, '\0');
    // Letters of a random generator compress to about 60 %: the larger texts are packed in more
    // than one piece, the smaller in one.
    std::uint32_t state = 12345;
    for (char& c : text) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>('a' + (state >> 16) % 26);
    }
    texts.push_back(text);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const std::uint8_t compression : {1, 2}) {
      HandEntry e;
      e.Name = "T" + std::to_string(i) + "-" + std::to_string(compression);
      e.Content = compression == 2 ? Deflate(texts[i]) : texts[i];
      e.Compression = compression;
      f.Entries.push_back(e);
    }
  }
  TQuorLibrary lib;
  ASSERT_TRUE(lib.Open(WriteFile(dir / "P.quor", f.Build()), false));
  // Both ways of inflating: at once, and as a stream for what is packed in more than a piece.
  ASSERT_GT(lib.EntrySize(lib.Count() - 1), 65536u);
  ASSERT_LT(lib.EntrySize(lib.Count() - 3), 65536u);
  for (int index = 1; index < lib.Count(); ++index) {
    // Entries come in pairs, stored then deflated, for each text.
    const std::string& text = texts[static_cast<std::size_t>(index - 1) / 2];
    const auto [result, pieces] = ReadInPieces(lib, index);
    EXPECT_EQ(result, TQuorLibrary::TChunkRead::Done) << index;
    EXPECT_TRUE(pieces == text) << index;
    // Exactly one piece's worth may or may not have seen the stream's end with it.
    if (text.size() == 65536) continue;
    int calls = 0;
    // The sink returns false on its first call. If content remained, the result is Stopped; if it
    // fit in one piece, Done.
    EXPECT_EQ(
        lib.ReadEntryChunks(index, [&](std::string_view) { return ++calls > 1; }),
        text.size() > 65536 ? TQuorLibrary::TChunkRead::Stopped : TQuorLibrary::TChunkRead::Done)
        << index;
    EXPECT_EQ(calls, 1) << index;
  }
}

TEST(IndexLibrary, MapsGlobalDocumentNumbers) {
  TTempDir dir;
  HandFile f;
  HandEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  // The libo values are where each library's numbers end: global numbers 0 to 99 belong to library
  // 0 and 100 to 249 to library 1.
  root.Properties = {"libs=2", "libn0=Wikipedia", "libo0=100", "libn1=Buch", "libo1=250"};
  f.Entries.push_back(root);
  const std::string path = WriteFile(dir / "quor.index.quor", f.Build());
  TQuorLibrary lib;
  ASSERT_TRUE(lib.Open(path, false));
  ASSERT_EQ(lib.Kind(), TLibraryKind::lkIndex);
  ASSERT_EQ(lib.IndexLibCount(), 2);
  EXPECT_EQ(lib.IndexLibName(0), "Wikipedia");
  EXPECT_EQ(lib.IndexLibName(1), "Buch");
  lib.SetIndexLibNumber(0, 5);
  lib.SetIndexLibNumber(1, 3);

  RMapCache cache;
  std::int32_t library = 0, local = 0;
  // Global 100 is the first number of library 1, so the result is library 1's bound number 3 with
  // local number 0.
  lib.MapGlobalDocument(100, library, cache, local);
  EXPECT_EQ(library, 3);
  EXPECT_EQ(local, 0);
  lib.SetIndexLibNumber(1, 9);  // the cache answers, whatever the binding is now
  // The cache still holds library 1's range and its old number 3, so global 120 gives 3 with local
  // 120 - 100 = 20.
  lib.MapGlobalDocument(120, library, cache, local);
  EXPECT_EQ(library, 3);
  EXPECT_EQ(local, 20);
  // 250 lies past the last library, so the result is -1.
  lib.MapGlobalDocument(250, library, cache, local);
  EXPECT_EQ(library, -1);

  lib.BuildGlobalIndex();
  ASSERT_TRUE(lib.GlobalIndexBuilt());
  struct Row {
    std::int32_t Global, Library, Local;
  } rows[] = {{0, 5, 0}, {99, 5, 99}, {100, 9, 0}, {249, 9, 149}, {250, -1, -1}, {-1, -1, -1}};
  for (const Row& row : rows) {
    RMapCache fresh;
    library = 0;
    local = -1;
    lib.MapGlobalDocument(row.Global, library, fresh, local);
    EXPECT_EQ(library, row.Library) << row.Global;
    if (row.Library >= 0) {
      EXPECT_EQ(local, row.Local) << row.Global;
    }
  }
}

}  // namespace
}  // namespace quor::test
