// Thumbnail markup over a data library and its images library written with the writer.
#include <gtest/gtest.h>

#include "builder/QuorLibraryWriter.h"
#include "images/QuorUtilThumbs.h"
#include "library/QuorLibraries.h"
#include "library/QuorUtil.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

// One entry to write: its namespace letter, its name and the properties stored with it.
struct TEntry {
  char Namespace;
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Properties;
};

// Writes a library at Path: a "-/RootData" entry first, then Entries in the given order, each with
// the one-byte content "x". A failed ASSERT ends only this helper, not the calling test.
void Write(const std::string& Path, const std::vector<TEntry>& Entries) {
  TQuorLibraryWriter writer;
  TWriterEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  ASSERT_TRUE(writer.AddEntry(root)) << writer.Error();
  for (const TEntry& e : Entries) {
    TWriterEntry entry;
    entry.Namespace = e.Namespace;
    entry.Name = e.Name;
    entry.Content = "x";
    entry.Properties = e.Properties;
    ASSERT_TRUE(writer.AddEntry(entry)) << writer.Error();
  }
  ASSERT_TRUE(writer.WriteToFile(Path)) << writer.Error();
}

// The bool parameter is the directory mode handed to ModeOptions, so every test runs once with a
// windowed directory and once with a full one.
class ThumbnailTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Articles point at their picture through the "i" property. The cases are a picture that fits,
    // one stored under another extension, a tall one, no property, a missing picture, a picture
    // without a height, and a name that needs escaping.
    Write(dir_ / "Lit.quor", {{'I', "Foto.jpg", {}},
                              {'A', "Klein", {{"i", "I/Klein.png"}}},
                              {'A', "Zeichnung", {{"i", "I/Plan.SVG"}}},
                              {'A', "Hoch", {{"i", "I/Turm.jpg"}}},
                              {'A', "Ohne", {}},
                              {'A', "Fehlt", {{"i", "I/Nirgends.jpg"}}},
                              {'A', "Ohne Groesse", {{"i", "I/Leer.jpg"}}},
                              {'A', "Sag \"Ja\" & <gut>", {}}});
    // "Lit.images" is the images library of "Lit". It gives each picture's width and height in "w"
    // and "h"; "Leer.jpg" has a width only.
    Write(dir_ / "Lit.images.quor", {{'I', "Foto.jpg", {{"w", "400"}, {"h", "300"}}},
                                     {'I', "Klein.png", {{"w", "100"}, {"h", "80"}}},
                                     {'I', "Plan.SVG.png", {{"w", "240"}, {"h", "240"}}},
                                     {'I', "Turm.jpg", {{"w", "300"}, {"h", "600"}}},
                                     {'I', "Leer.jpg", {{"w", "50"}}}});
    // "Solo" has no ".images" library, so its picture can only get the placeholder.
    Write(dir_ / "Solo.quor", {{'I', "Foto.jpg", {}}});
    set_.DataDir = dir_.Path().string() + "/";
    set_.Options = ModeOptions(GetParam());
    // Not the default: the check values must come from the set's key.
    set_.ImageCheckKey = 0x2468ACE1u;
    ASSERT_TRUE(set_.OpenAll(false));
  }

  // Finds FullName in Library and renders its thumbnail with a fixed link target, which appears
  // unchanged in every expected href.
  std::string Thumb(const std::string& Library, const std::string& FullName) {
    TQuorLibrary* lib = set_.ByName(Library);
    EXPECT_NE(lib, nullptr);
    int index = -1;
    EXPECT_TRUE(lib->FindEntry(FullName, index)) << FullName;
    return Thumbnail(set_, *lib, index, "/Lit/A/Ziel?hl=x");
  }

  TTempDir dir_;
  TQuorLibraries set_;
};

TEST_P(ThumbnailTest, PicturesScaledIntoTheBoxOrThePlaceholder) {
  auto vid = [this](const char* Name, int w, int h) {
    // Check values are computed with the set's own key from the picture name and the size it is
    // shown at.
    return std::to_string(ImageCheckValue(Name, w, h, set_.ImageCheckKey));
  };
  // The picture's text names the article the link leads to, escaped once.
  const auto placeholder = [&](const std::string& Alt) {
    return "<img src=\"/emptysquare.png?w=75&amp;h=75&amp;vid=" + vid("emptysquare.png", 75, 75) +
           "\" width=\"75\" height=\"75\" alt=\"" + Alt + "\"/>";
  };
  // The box is 120 by 120. Foto 400x300 is limited by its width: 120 by 300*120/400 = 90. Turm
  // 300x600 is limited by its height: 60 by 120. Plan 240x240 becomes 120 by 120. Klein 100x80
  // already fits.
  struct Row {
    std::string Library, Entry, Image;
  } rows[] = {
      {"Lit", "I/Foto.jpg",
       "<img src=\"/Lit.images/I/Foto.jpg?w=120&amp;h=90&amp;vid=" + vid("Foto.jpg", 120, 90) +
           "\" width=\"120\" height=\"90\" alt=\"Foto.jpg\"/>"},
      // Fits the box: stored size, no query.
      {"Lit", "A/Klein",
       "<img src=\"/Lit.images/I/Klein.png\" width=\"100\" height=\"80\" alt=\"Klein\"/>"},
      {"Lit", "A/Zeichnung",
       "<img src=\"/Lit.images/I/Plan.SVG.png?w=120&amp;h=120&amp;vid=" +
           vid("Plan.SVG.png", 120, 120) + "\" width=\"120\" height=\"120\" alt=\"Zeichnung\"/>"},
      {"Lit", "A/Hoch",
       "<img src=\"/Lit.images/I/Turm.jpg?w=60&amp;h=120&amp;vid=" + vid("Turm.jpg", 60, 120) +
           "\" width=\"60\" height=\"120\" alt=\"Hoch\"/>"},
      {"Lit", "A/Ohne", placeholder("Ohne")},
      {"Lit", "A/Fehlt", placeholder("Fehlt")},
      {"Lit", "A/Ohne Groesse", placeholder("Ohne Groesse")},
      {"Lit", "A/Sag \"Ja\" & <gut>", placeholder("Sag &quot;Ja&quot; &amp; &lt;gut&gt;")},
      {"Solo", "I/Foto.jpg", placeholder("Foto.jpg")},  // no images library
  };
  for (const Row& row : rows) {
    // The wrapper is the same for every row, with CRLF line ends; only the img element differs.
    EXPECT_EQ(Thumb(row.Library, row.Entry),
              "<div class=\"quorTH\">\r\n  <div class=\"quorTHImage\">\r\n<a "
              "href=\"/Lit/A/Ziel?hl=x\">" +
                  row.Image + "</a>\r\n  </div>\r\n</div>\r\n")
        << row.Library << " " << row.Entry;
  }
}

// ModeName gives the instances the names "Windowed" and "Full".
INSTANTIATE_TEST_SUITE_P(Modes, ThumbnailTest, ::testing::Bool(), ModeName);

}  // namespace
}  // namespace quor::test
