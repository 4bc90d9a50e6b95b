// quordump as users run it: output format, exit codes and refusal messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "builder/QuorIndexWriter.h"
#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

// Exit starts at -1, so a result that was never filled in cannot pass for exit code 0.
struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

TRun RunDump(const std::string& Args) {
  const test::TRunResult run = test::RunTool(QUORDUMP_PATH, Args);
  return {run.ExitCode, run.Stdout, run.Stderr};
}

// Single quotes keep a path or an entry name with blanks, such as M/Buch/Kapitel 1, as one
// argument of the command line.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

class QuorDumpTest : public ::testing::Test {
 protected:
  // Builds every file the tests read, once for the suite. Demo.quor holds 7 entries and a tree,
  // Alt.quor comes from a version 2 writer, and Kein.quor is 400 bytes of 'x'. Two index libraries
  // hold the same postings, one with a compressed index and one plain. The state lives in static
  // members because this hook is static.
  static void SetUpTestSuite() {
    temp_ = new test::TTempDir("quordump");
    dir_ = temp_->Slash();
    TQuorLibraryWriter writer;
    // An ASSERT inside the lambda returns only from the lambda, so a failed AddEntry is reported
    // but setup goes on.
    auto add = [&](char ns, const std::string& name, const std::string& content,
                   std::vector<std::pair<std::string, std::string>> props = {}) {
      TWriterEntry e;
      e.Namespace = ns;
      e.Name = Utf8ToPacked(name);
      e.Content = content;
      e.Properties = std::move(props);
      ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
    };
    add('-', "RootData", "", {{"title", Utf8ToPacked("Größe")}, {"n", "7"}});
    // The literal is split because "\xDFe" would be read as a single hex escape, 'e' being a hex
    // digit. The content is the Latin-1 byte 0xDF, not UTF-8, so cat must print it byte for byte.
    add('A', "Straße",
        "Text der Stra\xDF"
        "e");
    add('A', "Anfang", "Erster");
    add('M', "Buch", "");
    add('M', "Buch/Kapitel 1", "Eins");
    add('M', "Buch/Kapitel 1/Abschnitt", "Teil");
    add('M', "Buch/Kapitel 2", "Zwei");
    // Levels are given in pre-order. The tree command indents two spaces per level below 1: level
    // 3 gets four spaces.
    ASSERT_TRUE(writer.SetTree({{"M/Buch", 1},
                                {"M/Buch/Kapitel 1", 2},
                                {"M/Buch/Kapitel 1/Abschnitt", 3},
                                {"M/Buch/Kapitel 2", 2}}))
        << writer.Error();
    ASSERT_TRUE(writer.WriteToFile(dir_ + "Demo.quor")) << writer.Error();

    TWriterOptions old;
    old.Version = 2;
    TQuorLibraryWriter old_writer(old);
    TWriterEntry root;
    root.Namespace = '-';
    root.Name = "RootData";
    ASSERT_TRUE(old_writer.AddEntry(root));
    ASSERT_TRUE(old_writer.WriteToFile(dir_ + "Alt.quor"));
    // As a magic number, the first four bytes read as 0x78787878, which the header command reports
    // as wrong.
    ASSERT_TRUE(WriteStringToFile(dir_ + "Kein.quor", std::string(400, 'x')));

    // Both index files get identical entries, so the postings test expects the same output from
    // either form.
    for (const bool compressed : {true, false}) {
      TWriterOptions options;
      options.CompressedIndex = compressed;
      TQuorLibraryWriter index(options);
      ASSERT_TRUE(index.AddEntry(root)) << index.Error();
      auto add_index = [&](char kind, const std::string& key, TIndexStreams streams) {
        std::string error;
        auto e = MakeIndexEntry(kind, key, streams, compressed, 0, error);
        ASSERT_TRUE(e.has_value()) << error;
        ASSERT_TRUE(index.AddEntry(*e)) << index.Error();
      };
      // Each entry has four streams. Here stream 0 holds three pairs and stream 2 one pair, and
      // postings prints them as "3 1", "3 4", "7 0" and "9 12".
      add_index('X', "haus", {{{{3, 1}, {3, 4}, {7, 0}}, {}, {{9, 12}}, {}}});
      add_index('V', "roman", {{{{9}, {1}, {5}}, {}, {}, {}}});
      add_index('W', "roman", {{{{1}, {5}, {9}}, {}, {}, {}}});
      add_index('Y', "goethe", {{{{4}, {8}}, {}, {}, {}}});
      add_index('Z', "zitat", {{{{2, 4, 6}, {2, 10, 11}}, {}, {}, {}}});
      ASSERT_TRUE(index.WriteToFile(dir_ + (compressed ? "Packed.index.quor" : "Plain.index.quor")))
          << index.Error();
    }
  }
  static void TearDownTestSuite() {
    delete temp_;
    // The pointer is reset so that a later setup of the suite starts from nothing.
    temp_ = nullptr;
  }
  static test::TTempDir* temp_;
  static std::string dir_;
};
test::TTempDir* QuorDumpTest::temp_ = nullptr;
std::string QuorDumpTest::dir_;

// The default mode (empty string) must give the same output as --full and --windowed.
TEST_F(QuorDumpTest, InfoListTreeAndPropsInBothModes) {
  for (const char* mode : {"--full", "--windowed", ""}) {
    SCOPED_TRACE(mode);
    const std::string file = " " + Quote(dir_ + "Demo.quor");
    TRun info = RunDump(std::string(mode) + " info" + file);
    EXPECT_EQ(info.Exit, 0) << info.Err;
    // The namespace ranges tile the 7 entries: "-" holds index 0, A holds 1..2 and M holds 3..6.
    EXPECT_EQ(info.Out,
              "version: 3\nentries: 7\nkind: lkData\ncompressed-index: 0\n"
              "namespace -: first 0 count 1\nnamespace A: first 1 count 2\n"
              "namespace M: first 3 count 4\n");
    TRun list = RunDump(std::string(mode) + " list" + file);
    // A/Anfang is listed before A/Straße although it was added after it, so the listing follows
    // name order, not the order of the AddEntry calls.
    EXPECT_EQ(list.Out,
              "-/RootData\nA/Anfang\nA/Straße\nM/Buch\nM/Buch/Kapitel 1\n"
              "M/Buch/Kapitel 1/Abschnitt\nM/Buch/Kapitel 2\n");
    TRun tree = RunDump(std::string(mode) + " tree" + file);
    EXPECT_EQ(tree.Out,
              "M/Buch\n  M/Buch/Kapitel 1\n    M/Buch/Kapitel 1/Abschnitt\n  M/Buch/Kapitel 2\n");
    TRun props = RunDump(std::string(mode) + " props" + file + " -/RootData");
    // The title was stored as packed text and comes back as UTF-8, and the properties keep the
    // order they were added in.
    EXPECT_EQ(props.Out, "title=Größe\nn=7\n");
  }
}

// Stdout is exactly the content with no newline added: an empty entry such as M/Buch exits 0 with
// no output. A missing entry, or "X" with no namespace slash, exits 1. Stderr is empty only on
// success.
TEST_F(QuorDumpTest, CatPrintsContentOrFails) {
  struct Row {
    const char* Name;
    int Exit;
    std::string Out;
  } rows[] = {
      {"A/Straße", 0,
       "Text der Stra\xDF"
       "e"},
      {"M/Buch/Kapitel 2", 0, "Zwei"},
      {"M/Buch", 0, ""},
      {"A/Fehlt", 1, ""},
      {"X", 1, ""},
  };
  for (const Row& row : rows) {
    TRun run = RunDump("cat " + Quote(dir_ + "Demo.quor") + " " + Quote(row.Name));
    EXPECT_EQ(run.Exit, row.Exit) << row.Name;
    EXPECT_EQ(run.Out, row.Out) << row.Name;
    EXPECT_EQ(run.Err.empty(), row.Exit == 0) << row.Name;
  }
}

// With no stream argument every stream is printed under a "stream N" line, empty ones included.
// Stream 4 or a stream that is not a number is a usage error (64), and a missing entry or a
// non-index entry such as -/RootData exits 1.
TEST_F(QuorDumpTest, PostingsOfEveryKindInBothIndexForms) {
  struct Row {
    const char* Args;  // FULLNAME [STREAM]
    int Exit;
    std::string Out;
  } rows[] = {
      {"X/haus", 0, "stream 0\n3 1\n3 4\n7 0\nstream 1\nstream 2\n9 12\nstream 3\n"},
      {"X/haus 0", 0, "3 1\n3 4\n7 0\n"},
      {"X/haus 2", 0, "9 12\n"},
      {"X/haus 3", 0, ""},
      {"V/roman 0", 0, "9\n1\n5\n"},
      {"W/roman", 0, "stream 0\n1\n5\n9\nstream 1\nstream 2\nstream 3\n"},
      {"Y/goethe 0", 0, "4\n8\n"},
      {"Z/zitat 0", 0, "2 4 6\n2 10 11\n"},
      {"X/fehlt", 1, ""},
      {"-/RootData", 1, ""},
      {"X/haus 4", 64, ""},
      {"X/haus x", 64, ""},
  };
  for (const char* file : {"Packed.index.quor", "Plain.index.quor"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(file) + " " + row.Args);
      TRun run = RunDump("postings " + Quote(dir_ + file) + " " + row.Args);
      EXPECT_EQ(run.Exit, row.Exit) << run.Err;
      EXPECT_EQ(run.Out, row.Out);
      EXPECT_EQ(run.Err.empty(), row.Exit == 0) << run.Err;
    }
  }
}

// "key: value" lines as a map.
std::map<std::string, std::string> Fields(const std::string& Out) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < Out.size()) {
    // A last line without "\n" gives npos here; substr then takes the rest, and start jumps to the
    // end. Lines without ": " are skipped, and a repeated key keeps its last value.
    const std::size_t end = Out.find('\n', start);
    const std::string line = Out.substr(start, end - start);
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
    start = end == std::string::npos ? Out.size() : end + 1;
  }
  return fields;
}

TEST_F(QuorDumpTest, HeaderAndRecordShowTheStoredFields) {
  TRun head = RunDump("header " + Quote(dir_ + "Demo.quor"));
  ASSERT_EQ(head.Exit, 0) << head.Err;
  auto h = Fields(head.Out);
  EXPECT_EQ(h["magic"], "0x55D2A0A3");
  EXPECT_EQ(h["version"], "3");
  EXPECT_EQ(h["entries"], "7");
  // The regions follow each other: directory, offset table (4 bytes per entry), tree (5 bytes per
  // item), then the namespace table if there is one, to the end of the file.
  std::istringstream dir(h["directory"]), offsets(h["offset-table"]), tree(h["tree"]);
  long long dir_pos = 0, dir_size = 0, off_pos = 0, off_size = 0, tree_pos = 0, tree_size = 0;
  dir >> dir_pos >> dir_size;
  offsets >> off_pos >> off_size;
  tree >> tree_pos >> tree_size;
  // The header's regions must follow each other with no gap: 28 bytes of offset table for 7
  // entries at 4 bytes each, and 20 bytes of tree for 4 items at 5 bytes each.
  EXPECT_EQ(off_pos, dir_pos + dir_size);
  EXPECT_EQ(off_size, 28);
  EXPECT_EQ(tree_pos, off_pos + off_size);
  EXPECT_EQ(tree_size, 20);
  // A namespace-table position of 0 means there is no table. Otherwise the table follows the tree
  // and is the last 368 bytes of the file.
  const long long table = std::stoll(h["namespace-table"]);
  EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(dir_ + "Demo.quor")),
            tree_pos + tree_size + (table != 0 ? 368 : 0));
  if (table != 0) {
    EXPECT_EQ(table, tree_pos + tree_size);
  }

  // A refused file still shows its header; a file shorter than a header is refused.
  TRun old = RunDump("header " + Quote(dir_ + "Alt.quor"));
  EXPECT_EQ(old.Exit, 0) << old.Err;
  EXPECT_EQ(Fields(old.Out)["version"], "2");
  TRun junk = RunDump("header " + Quote(dir_ + "Kein.quor"));
  EXPECT_EQ(junk.Exit, 0) << junk.Err;
  EXPECT_EQ(Fields(junk.Out)["magic"], "0x78787878 (wrong)");
  // The 400-byte Kein.quor still gets its header shown, but this 319-byte file exits 2 with a
  // message naming its length.
  ASSERT_TRUE(WriteStringToFile(dir_ + "Kurz.quor", std::string(319, '\0')));
  TRun cut = RunDump("header " + Quote(dir_ + "Kurz.quor"));
  EXPECT_EQ(cut.Exit, 2);
  EXPECT_NE(cut.Err.find("319 bytes"), std::string::npos) << cut.Err;

  for (const char* mode : {"--full", "--windowed"}) {
    SCOPED_TRACE(mode);
    TRun record =
        RunDump(std::string(mode) + " record " + Quote(dir_ + "Demo.quor") + " 'M/Buch/Kapitel 1'");
    ASSERT_EQ(record.Exit, 0) << record.Err;
    auto r = Fields(record.Out);
    EXPECT_EQ(r["namespace"], "M");
    EXPECT_EQ(r["type"], "0");
    EXPECT_EQ(r["tree-node"], "3");    // the second item of the reading order
    EXPECT_EQ(r["var-length"], "15");  // "Buch/Kapitel 1" and its NUL
    EXPECT_EQ(r["member-count"], "0");
    // M/Buch was added with empty content, so its record shows size 0.
    TRun empty = RunDump(std::string(mode) + " record " + Quote(dir_ + "Demo.quor") + " M/Buch");
    EXPECT_EQ(Fields(empty.Out)["size"], "0");
    EXPECT_EQ(RunDump(std::string(mode) + " record " + Quote(dir_ + "Demo.quor") + " A/Fehlt").Exit,
              1);
  }
}

// Every refusal exits 2: a version the software does not support, a file with a wrong magic, or a
// file that does not exist. The unsupported-version message names the path unquoted. An unknown
// command exits 64, like the bad stream arguments in the postings test.
TEST_F(QuorDumpTest, RefusedFilesExitTwoWithTheirMessage) {
  TRun old = RunDump("info " + Quote(dir_ + "Alt.quor"));
  EXPECT_EQ(old.Exit, 2);
  EXPECT_NE(old.Err.find("Die Datei " + dir_ +
                         "Alt.quor wird von dieser Softwareversion nicht "
                         "unterstützt."),
            std::string::npos)
      << old.Err;
  // A refused file prints nothing on stdout, only the message on stderr.
  TRun junk = RunDump("list " + Quote(dir_ + "Kein.quor"));
  EXPECT_EQ(junk.Exit, 2);
  EXPECT_EQ(junk.Out, "");
  TRun missing = RunDump("info " + Quote(dir_ + "Nichts.quor"));
  EXPECT_EQ(missing.Exit, 2);
  TRun usage = RunDump("frobnicate " + Quote(dir_ + "Demo.quor"));
  EXPECT_EQ(usage.Exit, 64);
}

}  // namespace
}  // namespace quor
