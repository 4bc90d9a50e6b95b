// The index builder under a memory budget: with a budget too small for one document every thread
// writes its postings out after each document, and the merged runs must give the index that a
// build in memory gives, byte for byte, in both index forms.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VariedLibrary.h"
#include "builder/QuorIndexBuilder.h"
#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

// Lists the file names in one folder, sorted, so two listings compare equal whatever order the
// directory iterator yields; an empty folder gives an empty vector.
std::vector<std::string> Files(const fs::path& Dir) {
  std::vector<std::string> Names;
  for (const auto& e : fs::directory_iterator(Dir)) Names.push_back(e.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Two data libraries of drawn articles: words in every weight class (title, headings, bold,
// text), umlauts, categories (some defined, some not), links within and across the libraries and
// class-marked elements.
void WriteCorpus(const test::TTempDir& Dir) {
  // The fixed seed 7 makes every run draw the same articles, so both builds compared below read
  // identical libraries.
  test::TVariedRandom R(7);
  const std::vector<std::string> Words = {"haus",
                                          "baum",
                                          "fluss",
                                          "quorbach",
                                          "markt",
                                          "\xE4pfel",
                                          "stra\xDF"
                                          "e",
                                          "rot",
                                          "alter",
                                          "br&uuml;cke",
                                          "dach",
                                          "zelt",
                                          "stein",
                                          "&#1046;uk",
                                          "und",
                                          "der",
                                          "die",
                                          "das",
                                          "ein",
                                          "am"};
  const std::vector<std::string> Categories = {"Wohnen", "Natur", "Geb&auml;ude", "Leben",
                                               "Ungenannt"};
  // Two libraries of 150 articles each give the 300 documents that a build spilling after every
  // document turns into 300 runs.
  for (const std::string Library : {"alpha", "Beta"}) {
    TQuorLibraryWriter Writer;
    TWriterEntry Root;
    Root.Namespace = '-';
    Root.Name = "RootData";
    ASSERT_TRUE(Writer.AddEntry(Root));
    // Each article is a heading of two drawn words and then 5 to 64 pieces, since R.Below(60)
    // gives 0 to 59; u in 0 to 19 picks a bold word (0), a link to a drawn article of either
    // library (1), a span with two classes (2), or a plain word (3 to 19).
    for (int i = 0; i < 150; ++i) {
      const auto Word = [&] { return Words[R.Below(static_cast<std::uint32_t>(Words.size()))]; };
      std::string Text = "<h2>" + Word() + " " + Word() + "</h2><p>";
      const int n = 5 + static_cast<int>(R.Below(60));
      for (int k = 0; k < n; ++k) {
        const std::uint32_t u = R.Below(20);
        if (u == 0) {
          Text += "<b>" + Word() + "</b> ";
        } else if (u == 1) {
          Text += "<a href=\"/" + std::string(R.Below(2) ? "alpha" : "Beta") + "/A/Artikel " +
                  std::to_string(R.Below(150)) + "\">" + Word() + "</a> ";
        } else if (u == 2) {
          Text += "<span class=\"box rand\">" + Word() + " " + Word() + "</span> ";
        } else {
          Text += Word() + " ";
        }
      }
      // R.Below(4) draws only from the first four categories, so "Ungenannt" is never named by an
      // article. The same category may be drawn twice.
      Text += "</p><categories all=\"" + Categories[R.Below(4)] + "\\k\\" + Categories[R.Below(4)] +
              "\\k\"/>";
      TWriterEntry a;
      a.Namespace = 'A';
      a.Name = "Artikel " + std::to_string(i);
      a.Content = Text;
      ASSERT_TRUE(Writer.AddEntry(std::move(a))) << Writer.Error();
    }
    ASSERT_TRUE(Writer.WriteToFile(Dir / (Library + ".quor"))) << Writer.Error();
  }
  // The category definitions passed to the build: Leben with three children. Of these children
  // only Wohnen is ever named by an article.
  test::WriteFile(Dir / "defs.xml",
                  "<defcats>\n<defcat name=\"Leben\"><defchild name=\"Wohnen\"/>"
                  "<defchild name=\"Ungenannt\"/><defchild name=\"Leer\"/></defcat>\n</defcats>\n");
}

TEST(IndexBudget, SpilledRunsGiveTheIndexOfAnInMemoryBuild) {
  const test::TTempDir Dir;
  WriteCorpus(Dir);
  const fs::path Scratch = Dir.Path() / "scratch";
  fs::create_directories(Scratch);
  const fs::path Data = Dir.Path();
  // Each index form is built twice. The 512 MiB budget (512 << 20) keeps everything in memory. The
  // budget of 1 byte is smaller than any document, so every thread spills after each one.
  for (const bool Compressed : {true, false}) {
    std::vector<std::string> Indexes;
    for (const std::int64_t Budget : {std::int64_t{512} << 20, std::int64_t{1}}) {
      SCOPED_TRACE("compressed " + std::to_string(Compressed) + ", budget " +
                   std::to_string(Budget));
      TIndexBuildOptions Options;
      Options.DataDir = Data.string();
      Options.OutFile = (Data / "quor.index.quor").string();
      Options.CategoriesFile = (Data / "defs.xml").string();
      Options.Compressed = Compressed;
      Options.Threads = 3;
      Options.ChunkSize = 7;
      Options.MemoryBudget = Budget;
      Options.ScratchDirectory = Scratch.string();
      TIndexBuildSummary Summary;
      std::string Error;
      ASSERT_TRUE(BuildIndex(Options, Summary, Error)) << Error;
      EXPECT_EQ(Summary.Problems, 0);
      // One run per document read, or none.
      EXPECT_EQ(Summary.Runs, Budget == 1 ? 300 : 0);
      // Every run file is gone from the scratch folder after the merge.
      EXPECT_TRUE(Files(Scratch).empty());
      // The sorted listing puts "Beta.quor" before "alpha.quor" because upper-case bytes sort
      // first. No run or ".tmp" file is left beside the inputs and the new index.
      EXPECT_EQ(Files(Data), (std::vector<std::string>{"Beta.quor", "alpha.quor", "defs.xml",
                                                       "quor.index.quor", "scratch"}));
      std::string Index;
      ASSERT_TRUE(ReadFileToString(Options.OutFile, Index));
      Indexes.push_back(Index);
    }
    ASSERT_EQ(Indexes.size(), 2u);
    // The size floor keeps two empty or nearly empty indexes from passing as equal.
    EXPECT_GT(Indexes[0].size(), 10000u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both binary indexes.
    EXPECT_TRUE(Indexes[0] == Indexes[1]);
  }

  // Without a folder for its runs the build fails and leaves no index behind.
  TIndexBuildOptions Options;
  Options.DataDir = Data.string();
  Options.OutFile = (Data / "neu.index.quor").string();
  Options.MemoryBudget = 1;
  // With a scratch folder that does not exist and a budget of 1, the first spill cannot create its
  // run file.
  Options.ScratchDirectory = (Data / "fehlt").string();
  TIndexBuildSummary Summary;
  std::string Error;
  EXPECT_FALSE(BuildIndex(Options, Summary, Error));
  EXPECT_NE(Error.find("temporary file"), std::string::npos) << Error;
  // Neither the index nor its ".tmp" file may remain after the failure.
  EXPECT_FALSE(fs::exists(Options.OutFile));
  EXPECT_FALSE(fs::exists(Options.OutFile + ".tmp"));
}

}  // namespace
}  // namespace quor
