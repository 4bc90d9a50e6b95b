// A category listing is sorted by the index builder and bisected by the search ("Anzeigen ab"):
// both must order titles alike. A library with titles that differ in case, umlauts, digits and
// punctuation, and with pictures, image pages and facsimiles (which sort last), is indexed by the
// real builder; its listing must come out in the expected order, and every start text must land
// on the entry it names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/QuorIndexBuilder.h"
#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibraries.h"
#include "search/QuorBoolTree.h"
#include "tests/support/TempDir.h"
#include "text/ZZZCharsets.h"

namespace quor {
namespace {

TWriterEntry Entry(char Namespace, const std::string& Utf8Name, std::uint8_t Mime = 0) {
  TWriterEntry e;
  e.Namespace = Namespace;
  e.Name = Utf8ToPacked(Utf8Name);
  e.Content = Mime == 0 ? "<p>Text</p>" : "\xFF\xD8\xFF\xE0";
  e.MimeType = Mime;
  return e;
}

class ListingOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    TQuorLibraryWriter Writer;
    // Added out of order: the writer sorts the directory, the index builder the listing.
    for (TWriterEntry e : {Entry('A', "Zebra"),        Entry('A', "apfel"),
                           Entry('A', "Äpfel"),        Entry('A', "Apfel"),
                           Entry('A', "Apfelbaum"),    Entry('A', "Ärger"),
                           Entry('A', "Öl"),           Entry('A', "Ofen"),
                           Entry('A', "10 Gebote"),    Entry('A', "2 Welten"),
                           Entry('A', "(Klammer)"),    Entry('A', "-Strich"),
                           Entry('A', "Ende!"),        Entry('A', "Ende"),
                           Entry('M', "Buch"),         Entry('M', "Buch/Kapitel 1"),
                           Entry('I', "Apfel.jpg", 2), Entry('I', "ofen.png", 3),
                           Entry('J', "Stil"),         Entry('K', "Seite-1"),
                           Entry('-', "RootData")}) {
      ASSERT_TRUE(Writer.AddEntry(std::move(e))) << Writer.Error();
    }
    ASSERT_TRUE(Writer.WriteToFile(Dir_ / "Lexikon.quor")) << Writer.Error();

    TIndexBuildOptions Options;
    Options.DataDir = Dir_.Path().string();
    TIndexBuildSummary Summary;
    std::string Error;
    ASSERT_TRUE(BuildIndex(Options, Summary, Error)) << Error;
    Set_.DataDir = Dir_.Path().string() + "/";
    ASSERT_TRUE(Set_.OpenAll(false));
    ASSERT_NE(Set_.IndexLibrary(), nullptr);
  }

  // The listing from FromText on: its start and the titles shown (UTF-8, "~" before those that
  // sort last, as the listing compares them).
  std::vector<std::string> List(const std::string& FromText, int& Start) {
    TBoolTree Tree(*Set_.IndexLibrary(), Set_);
    std::int32_t Total = -1;
    Start = 0;
    EXPECT_TRUE(Tree.ListCategory("Lexikon", FromText, Total, 100, Start)) << FromText;
    std::vector<std::string> Titles;
    for (const TQuorHit& h : Tree.Hits) {
      TQuorLibrary* Lib = Set_.Library(h.LibraryNo);
      if (Lib == nullptr || h.EntryIndex < 0 || h.EntryIndex >= Lib->Count()) {
        ADD_FAILURE() << "document " << h.Doc << " maps to no entry";
        continue;
      }
      const char Letter = Lib->EntryNamespace(h.EntryIndex);
      const bool Last = Letter == 'I' || Letter == 'J' || Letter == 'K';
      Titles.push_back((Last ? "~" : "") + PackedToUtf8(Lib->EntryTitle(h.EntryIndex)));
    }
    return Titles;
  }

  test::TTempDir Dir_;
  TQuorLibraries Set_;
};

TEST_F(ListingOrder, BuilderAndSearchSortAlike) {
  // Characters compare by their folded letters first (case and accents aside), a shorter title
  // before a longer one with the same start, and only then by the characters themselves.
  // Punctuation and digits come before letters, digit by digit; pictures, image pages and
  // facsimiles follow everything else. Book pages are listed under their last segment.
  const std::vector<std::string> Expected = {
      "(Klammer)", "-Strich", "10 Gebote",  "2 Welten",  "Apfel",    "apfel",     "Äpfel",
      "Apfelbaum", "Ärger",   "Buch",       "Ende",      "Ende!",    "Kapitel 1", "Ofen",
      "Öl",        "Zebra",   "~Apfel.jpg", "~ofen.png", "~Seite-1", "~Stil"};
  int Start = -1;
  ASSERT_EQ(List("", Start), Expected);
  ASSERT_EQ(Start, 0);

  // Each title as start text lands on its own entry, or on the first of those that differ from
  // it in case only (the start text is compared in upper case).
  for (std::size_t p = 0; p < Expected.size(); ++p) {
    std::size_t First = p;
    if (Expected[p] == "apfel") First = p - 1;
    const std::vector<std::string> Titles = List(Expected[p], Start);
    EXPECT_EQ(Start, static_cast<int>(First)) << Expected[p];
    ASSERT_FALSE(Titles.empty()) << Expected[p];
    EXPECT_EQ(Titles.front(), Expected[First]) << Expected[p];
    EXPECT_EQ(Titles.size(), Expected.size() - First) << Expected[p];
  }

  // Start texts that are no title: the listing starts at the first title not before them.
  struct TRow {
    const char* From;
    const char* First;  // nullptr: nothing from there on
  };
  const TRow Rows[] = {
      {"(", "(Klammer)"},       {"-", "-Strich"},       {"1", "10 Gebote"},
      {"11", "2 Welten"},       {"3", "Apfel"},         {"a", "Apfel"},
      {"APFEL", "Apfel"},       {"äpfel", "Äpfel"},     {"Apfelb", "Apfelbaum"},
      {"&#196;r", "Ärger"},     {"ende", "Ende"},       {"ende!", "Ende!"},
      {"kapitel", "Kapitel 1"}, {"ö", "Ofen"},          {"öl", "Öl"},
      {"of", "Ofen"},           {"ZZ", "~Apfel.jpg"},   {"~", "~Apfel.jpg"},
      {"~OFEN", "~ofen.png"},   {"~seite", "~Seite-1"}, {"~Stil", "~Stil"},
      {"~Z", nullptr},
  };
  for (const TRow& r : Rows) {
    const std::vector<std::string> Titles = List(r.From, Start);
    if (r.First == nullptr) {
      EXPECT_TRUE(Titles.empty()) << r.From;
      EXPECT_EQ(Start, static_cast<int>(Expected.size())) << r.From;
      continue;
    }
    ASSERT_FALSE(Titles.empty()) << r.From;
    EXPECT_EQ(Titles.front(), r.First) << r.From;
    EXPECT_EQ(Expected[static_cast<std::size_t>(Start)], r.First) << r.From;
  }
}

}  // namespace
}  // namespace quor
