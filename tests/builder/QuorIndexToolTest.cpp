// Runs the built quorindex: arguments, exit status, messages, progress and summary, both forms.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

using TRun = test::TRunResult;

// Fixture: each test gets a fresh temporary directory holding one valid data library and one
// damaged file. The expected tool output below depends on exactly this content.
class QuorIndexTool : public ::testing::Test {
 protected:
  // Wikipedia.quor holds two articles and -/RootData, which the writer requires by default. The
  // summary later counts these as 3 documents with 2 indexed. Defekt.quor is 400 "x" bytes with no
  // library header, so the tool reports it as a problem and skips it.
  void SetUp() override {
    TQuorLibraryWriter Writer;
    for (const char* Name : {"Eins", "Zwei"}) {
      TWriterEntry e;
      e.Namespace = 'A';
      e.Name = Name;
      e.Content = std::string("<p>Text von ") + Name + "</p>";
      ASSERT_TRUE(Writer.AddEntry(std::move(e))) << Writer.Error();
    }
    TWriterEntry Root;
    Root.Namespace = '-';
    Root.Name = "RootData";
    ASSERT_TRUE(Writer.AddEntry(std::move(Root))) << Writer.Error();
    ASSERT_TRUE(Writer.WriteToFile(Dir_ / "Wikipedia.quor")) << Writer.Error();
    test::WriteFile(Dir_ / "Defekt.quor", std::string(400, 'x'));
  }

  // QUOR_INDEX_PATH is not used; QUORINDEX_PATH names the built tool. All arguments travel as one
  // string, so every path goes through Quoted.
  TRun Run(const std::string& Arguments) { return test::RunTool(QUORINDEX_PATH, Arguments); }

  // Single quotes keep a path as one word inside the argument string. The temporary paths used
  // here contain no quote character.
  std::string Quoted(const std::string& Path) { return "'" + Path + "'"; }

  // Dir_ / "name" gives a string, so one expression serves as the argument and inside the expected
  // message.
  test::TTempDir Dir_;
};

// Each malformed command line below must print exactly the usage line to stderr, nothing to
// stdout, and exit with 1: no arguments, an unknown option, two data directories, and an option
// without its value.
TEST_F(QuorIndexTool, WrongUsage) {
  const std::string Dir = Quoted(Dir_.Path().string());
  for (const std::string& Arguments : {std::string(), "--fast " + Dir, Dir + " " + Dir, Dir + " -o",
                                       Dir + " --categories", Dir + " --memory"}) {
    const TRun r = Run(Arguments);
    EXPECT_EQ(r.ExitCode, 1) << Arguments;
    EXPECT_EQ(r.Stderr,
              "usage: quorindex [--plain] [--memory MB] DATADIR [--categories DEFS.xml] [-o OUT]\n")
        << Arguments;
    EXPECT_EQ(r.Stdout, "") << Arguments;
  }
  // "0" and "-5" lie below the range 1..1048576, "1048577" is one above it, and "viel" is not a
  // number.
  for (const char* Megabytes : {"0", "viel", "-5", "1048577"}) {
    const TRun r = Run(std::string("--memory ") + Megabytes + " " + Dir);
    EXPECT_EQ(r.ExitCode, 1) << Megabytes;
    EXPECT_EQ(r.Stderr, "quorindex: --memory takes megabytes, 1..1048576\n") << Megabytes;
  }
}

TEST_F(QuorIndexTool, FailuresExitWithOneAndWriteNothing) {
  test::TTempDir Empty;
  // A directory without any library file gets its own message, not the usage line.
  TRun r = Run(Quoted(Empty.Path().string()));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr, "quorindex: no data library in " + Empty.Path().string() + "\n");

  // A defchild element that is not inside a defcat makes the categories file invalid; the message
  // quotes the element.
  test::WriteFile(Dir_ / "defs.xml", "<defchild name=\"Lyrik\"/>");
  r = Run(Quoted(Dir_.Path().string()) + " --categories " + Quoted(Dir_ / "defs.xml"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr,
            "quorindex: " + Dir_ / "defs.xml" + ": <defchild name=\"Lyrik\"> outside a <defcat>\n");
  r = Run(Quoted(Dir_.Path().string()) + " --categories " + Quoted(Dir_ / "fehlt.xml"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr, "quorindex: cannot read " + Dir_ / "fehlt.xml" + "\n");
  // Neither failing categories run created the default output file.
  EXPECT_FALSE(std::filesystem::exists(Dir_ / "quor.index.quor"));

  // The library bytes are kept so the next check can prove that the refused -o left them
  // untouched.
  std::string Library;
  ASSERT_TRUE(ReadFileToString(Dir_ / "Wikipedia.quor", Library));
  r = Run(Quoted(Dir_.Path().string()) + " -o " + Quoted(Dir_ / "Wikipedia.quor"));
  EXPECT_EQ(r.ExitCode, 1);
  // ends_with is used because progress lines come before the refusal; the refusal must be the last
  // line.
  EXPECT_TRUE(r.Stderr.ends_with("\nquorindex: " + Dir_ / "Wikipedia.quor" +
                                 " is a data library; the index would replace it\n"))
      << r.Stderr;
  std::string After;
  ASSERT_TRUE(ReadFileToString(Dir_ / "Wikipedia.quor", After));
  EXPECT_EQ(After, Library);

  // The output path lies in a subdirectory that does not exist.
  r = Run(Quoted(Dir_.Path().string()) + " -o " + Quoted(Dir_ / "fehlt/quor.index.quor"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Stderr.find("quorindex: cannot create"), std::string::npos) << r.Stderr;
}

TEST_F(QuorIndexTool, WritesBothFormsWithProgressAndSummary) {
  const std::string Out = Dir_ / "plain.index.quor";
  TRun r = Run("--plain " + Quoted(Dir_.Path().string()) + " -o " + Quoted(Out));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // stderr is no terminal here: plain progress lines, and the damaged library named.
  EXPECT_NE(r.Stderr.find("! " + Dir_ / "Defekt.quor" +
                          ": the library cannot be opened (no library header of a "
                          "version this program reads); skipped\n"),
            std::string::npos)
      << r.Stderr;
  // The 3 documents include -/RootData; the damaged file adds none.
  EXPECT_NE(r.Stderr.find("quorindex: reading 100% (3 of 3 documents)\n"), std::string::npos)
      << r.Stderr;
  // Stderr is not a terminal, so progress comes as whole lines with no carriage return that would
  // overwrite a line.
  EXPECT_EQ(r.Stderr.find('\r'), std::string::npos);
  EXPECT_TRUE(r.Stdout.starts_with("quorindex: index written to " + Out + "\n")) << r.Stdout;
  // For seconds, peak memory and index entries only the label is checked, because their values
  // vary between runs.
  for (const char* Line : {"\n  libraries      1\n", "\n  documents      3 (2 indexed)\n",
                           "\n  words          8\n", "\n  problems       1\n", "\n  seconds   ",
                           "\n  peak memory   ", "\n  index entries  ", "\n  postings runs  0\n"}) {
    EXPECT_NE(r.Stdout.find(Line), std::string::npos) << Line << r.Stdout;
  }
  TQuorLibrary Plain;
  ASSERT_TRUE(Plain.Open(Out, false));
  EXPECT_EQ(Plain.Kind(), TLibraryKind::lkIndex);
  EXPECT_FALSE(Plain.CompressedIndex());

  // Without --plain the index is compressed, and without -o it goes to quor.index.quor in the data
  // directory. 1 MB is the smallest budget accepted, and both forms must hold the same number of
  // entries.
  r = Run("--memory 1 " + Quoted(Dir_.Path().string()));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  TQuorLibrary Compressed;
  ASSERT_TRUE(Compressed.Open(Dir_ / "quor.index.quor", false));
  EXPECT_TRUE(Compressed.CompressedIndex());
  EXPECT_EQ(Compressed.Count(), Plain.Count());

  // A name the server would not take for an index is written, with a warning.
  test::TTempDir Elsewhere;
  // The tool still writes the file and exits with 0; only a warning goes to stderr.
  r = Run(Quoted(Dir_.Path().string()) + " -o " + Quoted(Elsewhere / "suche.quor"));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("! " + Elsewhere / "suche.quor" +
                          ": the server opens an index library only under a name with"),
            std::string::npos)
      << r.Stderr;
  EXPECT_TRUE(std::filesystem::exists(Elsewhere / "suche.quor"));
}

// The demo that scripts/run.sh serves: every article and the definitions file go in cleanly.
TEST_F(QuorIndexTool, TheDemoLibraryIndexesWithoutProblems) {
  test::TTempDir Data;
  const std::string Demo = std::string(QUOR_SOURCE_DIR) + "/demo";
  // The data library is first built from the demo articles with quorbuild, so this test depends on
  // that tool as well.
  TRun r = test::RunTool(QUORBUILD_PATH,
                         Quoted(Demo + "/Wikipedia") + " " + Quoted(Data / "Wikipedia.quor"));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  r = Run(Quoted(Data.Path().string()) + " --categories " + Quoted(Demo + "/categories.xml"));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("\n  problems       0\n"), std::string::npos) << r.Stdout << r.Stderr;
  TQuorLibrary Index;
  ASSERT_TRUE(Index.Open(Data / "quor.index.quor", false));
  for (const char* Entry : {"-/AllCategories", "W/lexikalischer-artikel", "V/bauwerk",
                            "W/geschichte", "X/muhle", "Y/quorbach"}) {
    // FindEntry reports its result through the return value and stores the index in i.
    int i = -1;
    EXPECT_TRUE(Index.FindEntry(Entry, i)) << Entry;
  }
}

}  // namespace
}  // namespace quor
