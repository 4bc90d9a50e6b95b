// The part of a hit's content its sample is made from: the window, the size and the categories
// element, read piece by piece with bounded memory.
#include "search/QuorHitText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibrary.h"
#include "render/QuorXHTMLParser.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(HitText, WindowEndsBetweenTagsAndWords) {
  const struct {
    std::string Text;
    std::size_t Cut;
  } rows[] = {
      {"<p>Ein Haus", 7},          // not inside the word
      {"<p>Ein Haus ", 12},        // after the blank
      {"<p>Ein <a href=\"x", 7},   // before a tag not closed yet
      {"<p>Ein <b>Haus</b>", 18},  // after a tag end
      {"<p>Haus&auml", 3},         // a reference is not cut either
      {"Wort", 4},                 // no better place: all of it
      {"", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(WindowCut(row.Text), row.Cut) << row.Text;
}

class HitTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TQuorLibraryWriter writer;
    TWriterEntry root;
    root.Namespace = '-';
    root.Name = "RootData";
    ASSERT_TRUE(writer.AddEntry(root));
    for (int i = 0; i < 30000; ++i) long_ += "<p>Zeile " + std::to_string(i) + " der Stadt</p>\n";
    const std::pair<const char*, std::string> entries[] = {
        {"Lang", long_ + "<categories all=\"Stadt\\k\\Weimar &amp; Jena\\k\"/>"},
        {"Kurz", "<p>Das Haus</p><categories all=\"Haus\\k\"/>"},
    };
    for (const auto& [name, content] : entries) {
      TWriterEntry e;
      e.Namespace = 'A';
      e.Name = name;
      e.Content = content;
      ASSERT_TRUE(writer.AddEntry(e)) << writer.Error();
    }
    ASSERT_TRUE(writer.WriteToFile(dir_ / "Bib.quor")) << writer.Error();
    ASSERT_TRUE(lib_.Open(dir_ / "Bib.quor", false));
    ASSERT_TRUE(lib_.FindEntry("A/Lang", lang_));
    ASSERT_TRUE(lib_.FindEntry("A/Kurz", kurz_));
  }

  TTempDir dir_;
  TQuorLibrary lib_;
  std::string long_;
  int lang_ = -1, kurz_ = -1;
};

TEST_F(HitTextTest, WindowSizeAndCategoriesOfALongEntry) {
  THitText text;
  ASSERT_TRUE(ReadHitText(lib_, lang_, 100000, Clock::time_point::max(), text));
  EXPECT_TRUE(text.Cut);
  EXPECT_TRUE(text.Complete);
  EXPECT_LE(text.Window.size(), 100000u);
  EXPECT_GT(text.Window.size(), 99000u);
  EXPECT_TRUE(text.Window == long_.substr(0, text.Window.size()));
  EXPECT_TRUE(text.Window.ends_with(">\n"));
  const std::string categories = "<categories all=\"Stadt\\k\\Weimar &amp; Jena\\k\"/>";
  EXPECT_EQ(text.Size, long_.size() + categories.size());
  EXPECT_EQ(text.CategoriesAttr, "Stadt\\k\\Weimar & Jena\\k");

  // A short entry is its own window; its categories element is left to the renderer.
  ASSERT_TRUE(ReadHitText(lib_, kurz_, 100000, Clock::time_point::max(), text));
  EXPECT_FALSE(text.Cut);
  EXPECT_EQ(text.Window, "<p>Das Haus</p><categories all=\"Haus\\k\"/>");
  EXPECT_EQ(text.Size, text.Window.size());
  EXPECT_TRUE(text.CategoriesAttr.empty());
}

// Past the deadline a hit reads one piece at the most; its size is then a lower bound.
TEST_F(HitTextTest, DeadlineStopsTheReading) {
  THitText text;
  ASSERT_TRUE(ReadHitText(lib_, lang_, 1 << 20, Clock::now() - std::chrono::seconds(1), text));
  EXPECT_FALSE(text.Complete);
  EXPECT_TRUE(text.Cut);
  EXPECT_LE(text.Size, 65536u);
  EXPECT_LE(text.Window.size(), text.Size);
  EXPECT_TRUE(text.Window == long_.substr(0, text.Window.size()));
  // A short entry is read whole even so.
  ASSERT_TRUE(ReadHitText(lib_, kurz_, 1 << 20, Clock::now() - std::chrono::seconds(1), text));
  EXPECT_TRUE(text.Complete);
  EXPECT_FALSE(text.Cut);
}

// The sample of the window is the sample of the whole text wherever the matches lie inside it;
// a match beyond the window is not read.
TEST_F(HitTextTest, SampleFromTheWindowEqualsTheWholeSample) {
  std::string whole;
  TDateTime date{};
  ASSERT_TRUE(lib_.ReadEntryString(lang_, whole, date));
  THitText text;
  ASSERT_TRUE(ReadHitText(lib_, lang_, 64 * 1024, Clock::time_point::max(), text));
  for (const char* query : {"12", "12 14", "fehlt"}) {
    TQuorXHTMLParser from_window, from_whole;
    from_window.SnippetTokensAfterMatch = 2000;
    from_window.TextGoesOn = text.Cut;
    std::string window_sample, whole_sample;
    from_window.Render(text.Window, query, window_sample, THighlightMode::hmSnippet);
    from_whole.Render(whole, query, whole_sample, THighlightMode::hmSnippet);
    EXPECT_EQ(window_sample, whole_sample) << query;
  }
  // "29000" stands only far behind the window: the window's sample has no match.
  TQuorXHTMLParser parser;
  parser.TextGoesOn = text.Cut;
  std::string sample;
  parser.Render(text.Window, "29000", sample, THighlightMode::hmSnippet);
  EXPECT_EQ(sample.find("<b>"), std::string::npos) << sample;
  EXPECT_TRUE(sample.ends_with(" ... </p>")) << sample;
}

}  // namespace
}  // namespace quor::test
