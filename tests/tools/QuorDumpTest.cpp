// quordump as users run it: output format, exit codes and refusal messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"

namespace quor {
namespace {

struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

TRun RunDump(const std::string& Args) {
  // Per process: ctest runs the cases of this file in parallel processes.
  const std::string err_path =
      ::testing::TempDir() + "quordump-stderr-" + std::to_string(::getpid()) + ".txt";
  const std::string command = std::string(QUORDUMP_PATH) + " " + Args + " 2>" + err_path;
  TRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ReadFileToString(err_path, run.Err);
  return run;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class QuorDumpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = ::testing::TempDir() + "quordump-test-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir_);
    TQuorLibraryWriter writer;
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
    add('A', "Straße",
        "Text der Stra\xDF"
        "e");
    add('A', "Anfang", "Erster");
    add('M', "Buch", "");
    add('M', "Buch/Kapitel 1", "Eins");
    add('M', "Buch/Kapitel 1/Abschnitt", "Teil");
    add('M', "Buch/Kapitel 2", "Zwei");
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
    ASSERT_TRUE(WriteStringToFile(dir_ + "Kein.quor", std::string(400, 'x')));
  }
  static std::string dir_;
};
std::string QuorDumpTest::dir_;

TEST_F(QuorDumpTest, InfoListTreeAndPropsInBothModes) {
  for (const char* mode : {"--full", "--windowed", ""}) {
    SCOPED_TRACE(mode);
    const std::string file = " " + Quote(dir_ + "Demo.quor");
    TRun info = RunDump(std::string(mode) + " info" + file);
    EXPECT_EQ(info.Exit, 0) << info.Err;
    EXPECT_EQ(info.Out,
              "version: 3\nentries: 7\nkind: lkData\ncompressed-index: 0\n"
              "namespace -: first 0 count 1\nnamespace A: first 1 count 2\n"
              "namespace M: first 3 count 4\n");
    TRun list = RunDump(std::string(mode) + " list" + file);
    EXPECT_EQ(list.Out,
              "-/RootData\nA/Anfang\nA/Straße\nM/Buch\nM/Buch/Kapitel 1\n"
              "M/Buch/Kapitel 1/Abschnitt\nM/Buch/Kapitel 2\n");
    TRun tree = RunDump(std::string(mode) + " tree" + file);
    EXPECT_EQ(tree.Out,
              "M/Buch\n  M/Buch/Kapitel 1\n    M/Buch/Kapitel 1/Abschnitt\n  M/Buch/Kapitel 2\n");
    TRun props = RunDump(std::string(mode) + " props" + file + " -/RootData");
    EXPECT_EQ(props.Out, "title=Größe\nn=7\n");
  }
}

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

TEST_F(QuorDumpTest, RefusedFilesExitTwoWithTheirMessage) {
  TRun old = RunDump("info " + Quote(dir_ + "Alt.quor"));
  EXPECT_EQ(old.Exit, 2);
  EXPECT_NE(old.Err.find("Die Datei " + dir_ +
                         "Alt.quor wird von dieser Softwareversion nicht "
                         "unterstützt."),
            std::string::npos)
      << old.Err;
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
