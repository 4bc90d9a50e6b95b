// Refusals of damaged and unsupported files, and a sweep over truncated and altered files that
// must never crash or read outside a buffer (the sanitizers watch).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "library/QuorLibrary.h"
#include "tests/support/HandLibrary.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/Seed.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

// Builds a five-entry file: the root data entry with one property, a deflated and a stored entry
// in A, and two M entries in the reading order. Every refusal row starts from this file, so edits
// such as Tree[1] or Entries[0].Name refer to these positions.
HandFile SmallFile() {
  HandFile f;
  f.Add('-', "RootData");
  f.Add('A', "Eins", Deflate("erster Text"), 2);
  f.Add('A', "Zwei", "zweiter Text");
  f.Add('M', "Buch");
  f.Add('M', "Buch/Teil");
  f.Entries[0].Properties = {"k=v"};
  // Tree pairs are (entry index, level): Buch at level 1, then Buch/Teil at level 2. Setting
  // Tree[1]'s level to 3 makes a jump from 1 to 3, and setting it to 0 places the item above the
  // root.
  f.Tree = {{3, 1}, {4, 2}};
  // Tree node numbers start at 2 for the first item, the same k + 2 scheme DemoFile uses.
  f.Entries[3].TreeNode = 2;
  f.Entries[4].TreeNode = 3;
  return f;
}

// Opens Bytes in the given mode; on success touches every entry, its properties, content and
// navigation. Returns whether the open succeeded; a tree error counts as a refusal.
bool OpenAndWalk(const std::string& Path, bool Windowed, std::string* TreeError = nullptr,
                 TOpenFailure* Failure = nullptr) {
  TQuorLibrary lib;
  try {
    // A tree error arrives as EQuorTreeError, which skips the Failure copy below, so a caller's
    // failure value stays at whatever it held before. Every other refusal is expected to come back
    // as a false return.
    const bool opened = lib.Open(Path, false, ModeOptions(Windowed));
    if (Failure) *Failure = lib.OpenFailure();
    if (!opened) return false;
  } catch (const EQuorTreeError& e) {
    if (TreeError) *TreeError = e.what();
    return false;
  }
  // Return values are ignored on purpose. The walk only drives every accessor over a file that
  // still opened, so a crash or an out-of-bounds read under the sanitizers is the failure being
  // watched for.
  for (int i = 0; i < lib.Count(); ++i) {
    int found = 0;
    lib.FindEntry(lib.EntryFullName(i), found);
    lib.EntryTitle(i);
    lib.EntryTitleLength(i);
    lib.EntryProperties(i);
    lib.EntryProperty(i, "k");
    lib.MemberCount(i);
    std::string content;
    TDateTime date;
    lib.ReadEntryString(i, content, date);
    lib.PrevEntry(i);
    lib.NextEntry(i);
    lib.ParentEntry(i);
  }
  return true;
}

// Each value names the one signal a row must produce. Silent and Message both map to NotALibrary
// and differ only in whether a user message is shown.
enum class Expect { Opens, Silent, Message, ReadBufferFailed, NoRootData, IndexCorrupt, TreeError };

// EditFile changes the model before it is built, while EditBytes patches the built bytes and can
// use the layout's record positions. Detail is the expected tree error text and stays empty for
// every other outcome.
struct RefusalRow {
  const char* Name;
  std::function<void(HandFile&)> EditFile;
  std::function<void(std::string&, const HandLayout&)> EditBytes;
  Expect Outcome;
  const char* Detail = "";
};

class RefusalTest : public ::testing::TestWithParam<bool> {};

TEST_P(RefusalTest, DamagedFilesGiveTheirRefusal) {
  const std::string version_message_prefix = "Die Datei ";
  const RefusalRow rows[] = {
      {"intact", nullptr, nullptr, Expect::Opens},
      {"version 2", [](HandFile& f) { f.Version = 2; }, nullptr, Expect::Message},
      {"version 2, wrong magic",
       [](HandFile& f) {
         f.Version = 2;
         f.Magic = 1;
       },
       nullptr, Expect::Message},
      {"wrong magic", [](HandFile& f) { f.Magic = 0x12345678; }, nullptr, Expect::Silent},
      {"short header", nullptr, [](std::string& b, const HandLayout&) { b.resize(200); },
       Expect::Silent},
      {"empty file", nullptr, [](std::string& b, const HandLayout&) { b.clear(); }, Expect::Silent},
      {"no root data", [](HandFile& f) { f.Entries[0].Name = "Wurzel"; }, nullptr,
       Expect::NoRootData},
      {"directory past the end", nullptr,
       [](std::string& b, const HandLayout&) { PokeLE(b, 24, b.size(), 4); },
       Expect::ReadBufferFailed},
      {"directory position negative", nullptr,
       [](std::string& b, const HandLayout&) { PokeLE(b, 16, ~std::uint64_t{0} - 5, 8); },
       Expect::ReadBufferFailed},
      {"negative entry count", nullptr,
       [](std::string& b, const HandLayout&) { PokeLE(b, 8, 0xFFFFFFF0u, 4); },
       Expect::ReadBufferFailed},
      {"huge entry count", nullptr,
       [](std::string& b, const HandLayout&) { PokeLE(b, 8, 0x7FFFFFFFu, 4); },
       Expect::ReadBufferFailed},
      {"tree past the end", nullptr,
       [](std::string& b, const HandLayout&) { PokeLE(b, 56, 5000000, 4); },
       Expect::ReadBufferFailed},
      {"namespace table past the end", nullptr,
       [](std::string& b, const HandLayout&) { PokeLE(b, 72, b.size() - 10, 8); },
       Expect::ReadBufferFailed},
      {"tree level jump", [](HandFile& f) { f.Tree[1].second = 3; }, nullptr, Expect::TreeError,
       "Baumfehler"},
      {"tree above the root", [](HandFile& f) { f.Tree[1].second = 0; }, nullptr, Expect::TreeError,
       "Baumfehler 2"},
      {"index library without libo1", nullptr, nullptr, Expect::IndexCorrupt},
  };
  {
    // The missing file is checked outside the table because it needs no bytes at all, and it must
    // report CannotOpen.
    TTempDir dir;
    TQuorLibrary missing;
    EXPECT_FALSE(missing.Open(dir / "fehlt.quor", false, ModeOptions(GetParam())));
    EXPECT_EQ(missing.OpenFailure(), TOpenFailure::CannotOpen);
  }
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TTempDir dir;
    HandFile f = SmallFile();
    // Rows named "index..." get an index-library root that declares two libraries but gives only
    // libo0. They are written under an .index.quor name because the library kind is taken from the
    // path.
    const bool index = std::string(row.Name).starts_with("index");
    if (index) f.Entries[0].Properties = {"libs=2", "libn0=A", "libo0=5", "libn1=B"};
    if (row.EditFile) row.EditFile(f);
    HandLayout layout;
    std::string bytes = f.Build(&layout);
    if (row.EditBytes) row.EditBytes(bytes, layout);
    const std::string path = WriteFile(dir / (index ? "x.index.quor" : "x.quor"), bytes);

    std::vector<std::string> messages;
    // The log counts are taken before the open and compared afterwards, so only lines from this
    // open count. Each expected line must appear exactly once and the others not at all.
    const int read_failed = CountLogLines("! Internal error: ReadBuffer failed");
    const int no_root = CountLogLines("! Root data index not found");
    const int corrupt = CountLogLines("! Index corrupt");
    std::string tree_error;
    TOpenFailure failure = TOpenFailure::None;
    bool opened = false;
    {
      // Messages are copied out while the capture is still in scope.
      test::TScopedUserMessages shown;
      opened = OpenAndWalk(path, GetParam(), &tree_error, &failure);
      messages = shown.Messages;
    }

    EXPECT_EQ(opened, row.Outcome == Expect::Opens);
    EXPECT_EQ(CountLogLines("! Internal error: ReadBuffer failed") - read_failed,
              row.Outcome == Expect::ReadBufferFailed ? 1 : 0);
    EXPECT_EQ(CountLogLines("! Root data index not found") - no_root,
              row.Outcome == Expect::NoRootData ? 1 : 0);
    EXPECT_EQ(CountLogLines("! Index corrupt") - corrupt,
              row.Outcome == Expect::IndexCorrupt ? 1 : 0);
    if (row.Outcome == Expect::Message) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0],
                "Die Datei " + path + " wird von dieser Softwareversion nicht unterstützt.");
    } else {
      EXPECT_TRUE(messages.empty());
    }
    // tree_error stays empty unless a tree error was thrown, so rows with no Detail also check
    // that none occurred.
    EXPECT_EQ(tree_error, row.Detail);
    // The reason as a value, the same as the log line's.
    const std::map<Expect, TOpenFailure> failures = {
        {Expect::Opens, TOpenFailure::None},
        {Expect::Silent, TOpenFailure::NotALibrary},
        {Expect::Message, TOpenFailure::NotALibrary},
        {Expect::ReadBufferFailed, TOpenFailure::Damaged},
        {Expect::NoRootData, TOpenFailure::NoRootData},
        {Expect::IndexCorrupt, TOpenFailure::BadIndexList}};
    // For tree errors the exception skips the failure copy in OpenAndWalk, which leaves failure at
    // None, so it is not compared.
    if (row.Outcome != Expect::TreeError) {
      EXPECT_EQ(failure, failures.at(row.Outcome));
    }
  }
}

TEST_P(RefusalTest, DamagedRecordsFailTheirReadsOnly) {
  TTempDir dir;
  HandFile f = SmallFile();
  f.Entries[2].Content = "x";
  // Entry 1 is marked zlib but holds only the first 6 bytes of its stream, so inflation cannot
  // reach the stream's end.
  f.Entries[1].Content = Deflate("erster Text").substr(0, 6);  // zlib stream cut short
  HandLayout layout;
  std::string bytes = f.Build(&layout);
  // Content position of "Zwei" beyond the end of the file.
  PokeLE(bytes, layout.RecordPos[2], bytes.size() + 100, 8);
  const std::string path = WriteFile(dir / "d.quor", bytes);
  TQuorLibrary lib;
  // Damage inside records does not stop the open; it must surface only when that entry is read.
  ASSERT_TRUE(lib.Open(path, false, ModeOptions(GetParam())));
  // The output is preset so the test can show that a failed read clears it.
  std::string content = "x";
  TDateTime date;
  EXPECT_FALSE(lib.ReadEntryString(1, content, date));
  EXPECT_EQ(content, "");
  EXPECT_FALSE(lib.ReadEntryString(2, content, date));
  EXPECT_EQ(content, "");
  // An undamaged entry in the same file still reads after the two failures.
  EXPECT_TRUE(lib.ReadEntryByName("M/Buch", content, date));
}

TEST_P(RefusalTest, LongRecordsAndNamesWithoutNul) {
  TTempDir dir;
  HandFile f = SmallFile();
  // A record of 26 + ~3000 bytes: a windowed reader must not read past its window for it.
  f.Entries[2].Properties = {"lang=" + std::string(3000, 'q')};
  // The appended entry becomes index 5. Its name runs to the end of the record with no terminator,
  // so the reader must stop at the record's edge.
  HandEntry last;
  last.Namespace = 'Q';
  last.Name = "ohne Ende";
  last.OmitNameNul = true;
  f.Entries.push_back(last);
  const std::string path = WriteFile(dir / "l.quor", f.Build());
  TQuorLibrary lib;
  ASSERT_TRUE(lib.Open(path, false, ModeOptions(GetParam())));
  EXPECT_EQ(lib.EntryProperty(2, "lang"), std::string(3000, 'q'));
  int index = 0;
  EXPECT_TRUE(lib.FindEntry("A/Zwei", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(lib.EntryName(5), "ohne Ende");
  EXPECT_TRUE(lib.FindEntry("Q/ohne Ende", index));
  EXPECT_TRUE(lib.EntryProperties(5).empty());
}

TEST_P(RefusalTest, EveryTruncationAndByteChangeIsSurvived) {
  TTempDir dir;
  const std::string intact = SmallFile().Build();
  const std::string path = dir / "t.quor";
  // Tries every third prefix length, starting from the empty file; the full length is left out
  // because that file is intact.
  for (std::size_t size = 0; size < intact.size(); size += 3) {
    WriteFile(path, intact.substr(0, size));
    OpenAndWalk(path, GetParam());
  }
  const test::TTestSeed seed;
  // mt19937's sequence depends only on its seed, so a run with the same seed alters the same
  // bytes.
  std::mt19937 rng(seed);
  const test::TScopedLogEcho quiet(false);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = intact;
    // Four random positions get random bytes each round. A position can repeat, and the new byte
    // can equal the old one.
    for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    WriteFile(path, bytes);
    OpenAndWalk(path, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RefusalTest, ::testing::Bool(), ModeName);

}  // namespace
}  // namespace quor::test
