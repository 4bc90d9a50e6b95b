// The index builder over two small data libraries, read back through the library set and the
// posting cursors, in both index forms: document numbers, word streams and positions, category
// lists, link and class entries, and bad input that is reported and skipped.

#include "builder/QuorIndexBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorBytes.h"
#include "library/QuorLibraries.h"
#include "search/QuorBoolTree.h"
#include "search/QuorPostings.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

using test::TTempDir;

// Mime defaults to 0; the picture entries below pass 2.
TWriterEntry Entry(char Namespace, const std::string& Name, const std::string& Content,
                   std::uint8_t Mime = 0) {
  TWriterEntry e;
  e.Namespace = Namespace;
  e.Name = Name;
  e.Content = Content;
  e.MimeType = Mime;
  return e;
}

// Overwrites the zlib header of a stored entry, so reading it fails.
void DamageEntry(const std::string& Path, const std::string& FullName) {
  // The first little-endian value of the entry's record is read as the file offset of its stored
  // data. The library is closed at the end of the block, before the file is rewritten.
  std::int64_t Position = 0;
  {
    TQuorLibrary Lib;
    ASSERT_TRUE(Lib.Open(Path, false));
    int Index = -1;
    ASSERT_TRUE(Lib.FindEntry(FullName, Index));
    const std::string Record = Lib.EntryRecord(Index);
    const TBytes Bytes(reinterpret_cast<const std::uint8_t*>(Record.data()), Record.size());
    ASSERT_TRUE(ReadLE(Bytes, 0, Position));
  }
  std::string File;
  ASSERT_TRUE(ReadFileToString(Path, File));
  // Only two bytes change, so the library still opens and only this one entry fails to read.
  File.replace(static_cast<std::size_t>(Position), 2, "\xFF\xFF");
  ASSERT_TRUE(WriteStringToFile(Path, File));
}

// Wohnen contains Gebäude and Leben contains Wohnen. The build stores this text unchanged as
// -/AllCategories.
const std::string Definitions =
    "<defcats>\n<defcat name=\"Wohnen\"><defchild name=\"Geb&auml;ude\"/></defcat>\n"
    "<defcat name=\"Leben\"><defchild name=\"Wohnen\"/></defcat>\n</defcats>\n";

// The parameter selects the compressed (true) or plain (false) index form.
class IndexBuilder : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // alpha sorts before Beta in the library set, though not byte by byte.
    test::WriteEntriesLibrary(
        Dir_ / "alpha.quor",
        {Entry('A', "Haus",
               "<h2>Garten</h2><p>Das <b>rote</b> Haus am <a href=\"/Beta/A/Baum\">alten "
               "Baum</a>.</p><div class=\"box\">Ein Dach</div>"
               "<categories all=\"Geb&amp;auml;ude\\k\\Wohnen\\k\"/>"),
         Entry('A', "Kaputt", "<p>kaputt</p>"),
         Entry('A', "Zelt",
               "<categories all=\"Wohnen\\k\"/><p>Ein Zelt aus Stoff</p><p class=\"a "
               "Rest"),
         Entry('I', "Apfel.jpg", "\xFF\xD8\xFF\xE0 kein Text", 2),
         Entry('M', "Buch", "<p>Kapitel</p>")});
    // The damage comes after writing, so alpha stays a valid library with one unreadable entry.
    DamageEntry(Dir_ / "alpha.quor", "A/Kaputt");
    TWriterEntry Baum = Entry('A', "Baum",
                              "<p>Ein Baum</p><categories all=\"Wohnen\\k\\$Natur\\k\\Lizenz: "
                              "frei\\l\"/>");
    // The "i" property names a picture that lives in Beta.images.quor; Baum appears in the "bild"
    // lists below.
    Baum.Properties.emplace_back("i", "I/Baum.jpg");
    test::WriteEntriesLibrary(
        Dir_ / "Beta.quor",
        {Entry('-', "Hauptseite", "<p>Haus</p>"),
         Entry('A', "Apfel", "<p>Ein Apfel vom <a href=\"Baum\">Baum</a></p>"), std::move(Baum)});
    // The images library is not numbered as a data library: the summary counts two libraries and
    // no problem is reported for it.
    test::WriteEntriesLibrary(Dir_ / "Beta.images.quor", {Entry('I', "Baum.jpg", "\xFF\xD8", 2)});
    // Not a library; the build reports it and skips it.
    test::WriteFile(Dir_ / "kaputt.quor", "no library");
    // The old index file must be replaced, not read as data.
    test::WriteFile(Dir_ / "quor.index.quor", "an earlier index, to be replaced");
    test::WriteFile(Dir_ / "defs.xml", Definitions);
  }

  // Builds the index with three threads taking one document at a time, so the documents of
  // every list come from several threads.
  void Build() {
    TIndexBuildOptions Options;
    Options.DataDir = Dir_.Path().string();
    Options.CategoriesFile = Dir_ / "defs.xml";
    Options.Compressed = GetParam();
    Options.Threads = 3;
    // ChunkSize 1 hands out one document per take, so neighbouring documents come from different
    // threads.
    Options.ChunkSize = 1;
    // Every problem line is collected here, so tests can match on its text.
    Options.Report = [this](const std::string& Line) { Reports_.push_back(Line); };
    std::string Error;
    ASSERT_TRUE(BuildIndex(Options, Summary_, Error)) << Error;
    Set_.DataDir = Dir_.Path().string() + "/";
    ASSERT_TRUE(Set_.OpenAll(false));
    Index_ = Set_.IndexLibrary();
    ASSERT_NE(Index_, nullptr);
    // Checks that the index was written in the requested form.
    ASSERT_EQ(Index_->CompressedIndex(), GetParam());
  }

  // "library:full name" of a global document number.
  std::string DocName(std::int32_t Doc) {
    std::int32_t LibraryNo = -1;
    std::int32_t Local = -1;
    RMapCache Cache;
    Index_->MapGlobalDocument(Doc, LibraryNo, Cache, Local);
    TQuorLibrary* Lib = Set_.Library(LibraryNo);
    if (Lib == nullptr || Local < 0 || Local >= Lib->Count()) return "?" + std::to_string(Doc);
    return Lib->Name() + ":" + PackedToUtf8(Lib->EntryFullName(Local));
  }

  // The postings of one stream as "library:name" (V, W, Y), "...@pos" (X) or "...@first-last"
  // (Z); "missing" when the entry does not exist.
  std::vector<std::string> Read(const std::string& FullName, int Stream = 0) {
    // The first character of the full name is the namespace, which tells the cursor how to decode
    // positions. A missing entry gives {"missing"}, unlike an existing but empty list, which gives
    // {}.
    int Index = -1;
    if (!Index_->FindEntry(FullName, Index)) return {"missing"};
    const char Kind = FullName[0];
    TPositions Cursor(*Index_, Kind);
    Cursor.Open(PostingStream(*Index_, Index, Stream));
    std::vector<std::string> r;
    if (Cursor.Current.Doc == PostingEndValue) return r;
    // After Open, Current already holds the first posting; Next advances and returns false at the
    // end of the list.
    do {
      const TPosting& p = Cursor.Current;
      std::string s = DocName(p.Doc);
      if (Kind == 'X' || Kind == 'Z') s += "@" + std::to_string(p.Pos);
      if (Kind == 'Z') s += "-" + std::to_string(p.EndPos);
      r.push_back(s);
    } while (Cursor.Next());
    return r;
  }

  // Returns -1 for a missing entry, so a known category with no members (0) stays distinguishable.
  std::int32_t Members(const std::string& FullName) {
    int Index = -1;
    return Index_->FindEntry(FullName, Index) ? Index_->MemberCount(Index) : -1;
  }

  TTempDir Dir_;
  std::vector<std::string> Reports_;
  TIndexBuildSummary Summary_;
  TQuorLibraries Set_;
  TQuorLibrary* Index_ = nullptr;
};

using TList = std::vector<std::string>;

TEST_P(IndexBuilder, NumbersTheDataLibrariesInTheOrderOfTheLibrarySet) {
  Build();
  int Root = -1;
  // The library names appear in the set's order, alpha before Beta.
  ASSERT_TRUE(Index_->FindEntry("-/RootData", Root));
  EXPECT_EQ(
      Index_->EntryProperties(Root),
      (std::vector<std::pair<std::string, std::string>>{
          {"libs", "2"}, {"libn0", "alpha"}, {"libo0", "6"}, {"libn1", "Beta"}, {"libo1", "10"}}));
  EXPECT_EQ(Summary_.Libraries, 2);
  // Documents counts every numbered entry; Indexed counts only those whose words were indexed.
  EXPECT_EQ(Summary_.Documents, 10);
  EXPECT_EQ(Summary_.Indexed, 6);  // Haus, Zelt, Apfel.jpg, Buch; Apfel, Baum
  EXPECT_EQ(Summary_.OutFile, Dir_ / "quor.index.quor");
  // The reported byte count matches the size of the file on disk.
  EXPECT_EQ(Summary_.Bytes, FileSize64(Summary_.OutFile));
  std::string Stored;
  TDateTime Date{};
  ASSERT_TRUE(Index_->ReadEntryByName("-/AllCategories", Stored, Date));
  EXPECT_EQ(Stored, Definitions);
}

TEST_P(IndexBuilder, WordsInTheirStreamsAtTheirPositions) {
  Build();
  // Positions run across all streams of one document. In alpha:A/Haus, title Haus is 0, Garten 1,
  // Das 2, rote 3, Haus 4, am 5, alten 6, Baum 7, Ein 8 and Dach 9. So "baum"@7 lands in stream 2
  // as link text, and "haus"@4 in stream 3.
  const struct {
    std::string Entry;
    TList Streams[4];
  } Cases[] = {
      // Title first, then heading, emphasis and links, other text; one counter per document.
      {"X/haus", {{"alpha:A/Haus@0"}, {}, {}, {"alpha:A/Haus@4"}}},
      {"X/garten", {{}, {"alpha:A/Haus@1"}, {}, {}}},
      {"X/rote", {{}, {}, {"alpha:A/Haus@3"}, {}}},
      {"X/baum", {{"Beta:A/Baum@0"}, {}, {"alpha:A/Haus@7", "Beta:A/Apfel@4"}, {"Beta:A/Baum@2"}}},
      {"X/apfel", {{"alpha:I/Apfel.jpg@0", "Beta:A/Apfel@0"}, {}, {}, {"Beta:A/Apfel@2"}}},
      {"X/jpg", {{"alpha:I/Apfel.jpg@1"}, {}, {}, {}}},
      {"X/ein",
       {{}, {}, {}, {"alpha:A/Haus@8", "alpha:A/Zelt@1", "Beta:A/Apfel@1", "Beta:A/Baum@1"}}},
      {"X/stoff", {{}, {}, {}, {"alpha:A/Zelt@4"}}},
  };
  // All four streams are checked, including the empty ones, so a word filed under the wrong stream
  // fails.
  for (const auto& c : Cases) {
    for (int s = 0; s < 4; ++s) EXPECT_EQ(Read(c.Entry, s), c.Streams[s]) << c.Entry << " " << s;
  }
  // The words after malformed markup, the library's own pages and an unreadable entry are not
  // in the index.
  EXPECT_EQ(Read("X/rest"), TList{"missing"});
  // The damaged entry contributes no words.
  EXPECT_EQ(Read("X/kaputt"), TList{"missing"});
  // Beta's "-/Hauptseite" holds the word "Haus", yet its own word "hauptseite" is never keyed.
  EXPECT_EQ(Read("X/hauptseite"), TList{"missing"});
  EXPECT_EQ(Summary_.Words, 27);
}

TEST_P(IndexBuilder, CategoriesAscendingAndInTitleOrder) {
  Build();
  // W lists members in ascending document order and V in title order. Keys are folded, so
  // "Geb&amp;auml;ude" becomes "gebaude" and "$Natur" becomes "natur". Each library also gets a
  // category named after it in lower case.
  const struct {
    std::string Key;
    TList Ascending;
    TList TitleOrder;
  } Cases[] = {
      {"wohnen",
       {"alpha:A/Haus", "alpha:A/Zelt", "Beta:A/Baum"},
       {"Beta:A/Baum", "alpha:A/Haus", "alpha:A/Zelt"}},
      // Pictures list after the others: "~Apfel.jpg" follows "Baum".
      {"bild", {"alpha:I/Apfel.jpg", "Beta:A/Baum"}, {"Beta:A/Baum", "alpha:I/Apfel.jpg"}},
      {"alpha",
       {"alpha:A/Haus", "alpha:A/Zelt", "alpha:I/Apfel.jpg", "alpha:M/Buch"},
       {"alpha:M/Buch", "alpha:A/Haus", "alpha:A/Zelt", "alpha:I/Apfel.jpg"}},
      {"beta", {"Beta:A/Apfel", "Beta:A/Baum"}, {"Beta:A/Apfel", "Beta:A/Baum"}},
      {"lexikalischer-artikel",
       {"alpha:A/Haus", "alpha:A/Zelt", "alpha:M/Buch", "Beta:A/Apfel", "Beta:A/Baum"},
       {"Beta:A/Apfel", "Beta:A/Baum", "alpha:M/Buch", "alpha:A/Haus", "alpha:A/Zelt"}},
      {"gebaude", {"alpha:A/Haus"}, {"alpha:A/Haus"}},
      {"natur", {"Beta:A/Baum"}, {"Beta:A/Baum"}},
  };
  // Both lists of every category report a member count equal to their length.
  for (const auto& c : Cases) {
    EXPECT_EQ(Read("W/" + c.Key), c.Ascending) << c.Key;
    EXPECT_EQ(Read("V/" + c.Key), c.TitleOrder) << c.Key;
    const auto Count = static_cast<std::int32_t>(c.Ascending.size());
    EXPECT_EQ(Members("V/" + c.Key), Count) << c.Key;
    EXPECT_EQ(Members("W/" + c.Key), Count) << c.Key;
  }
  EXPECT_EQ(Read("W/lizenz-frei"), TList{"missing"});  // licences are no categories
  // A defined category that no article names has empty lists: known, without members.
  EXPECT_EQ(Read("W/leben"), TList{});
  EXPECT_EQ(Read("V/leben"), TList{});
  EXPECT_EQ(Members("V/leben"), 0);
}

TEST_P(IndexBuilder, LinksAndMarkedElements) {
  Build();
  // Haus links to Beta:A/Baum by an absolute path and Apfel by a relative one; both postings sit
  // under the key of the target's name.
  EXPECT_EQ(Read("Y/baum"), (TList{"alpha:A/Haus", "Beta:A/Apfel"}));
  // The range 8-9 covers "Ein Dach" inside the div, using the positions traced for Haus above.
  EXPECT_EQ(Read("Z/box"), TList{"alpha:A/Haus@8-9"});
}

TEST_P(IndexBuilder, BadInputIsReportedAndSkipped) {
  Build();
  // Matches any report line that contains the given text.
  const auto Has = [&](const std::string& Part) {
    return std::any_of(Reports_.begin(), Reports_.end(),
                       [&](const std::string& l) { return l.find(Part) != std::string::npos; });
  };
  EXPECT_TRUE(Has(Dir_ / "kaputt.quor" +
                  ": the library cannot be opened (no library header of a version this program "
                  "reads); skipped"));
  EXPECT_TRUE(Has("! alpha: A/Kaputt: the entry cannot be read; skipped"));
  EXPECT_TRUE(Has("! alpha: A/Zelt: the markup breaks off"));
  EXPECT_EQ(Reports_.size(), 3u) << Reports_.front();  // not the earlier index nor the images
  EXPECT_EQ(Summary_.Problems, 3);
  // No temporary index is left after a successful build.
  EXPECT_FALSE(std::filesystem::exists(Dir_ / "quor.index.quor.tmp"));
}

// The search folds its words and names as the builder keys them, so what was indexed is found.
TEST_P(IndexBuilder, TheSearchFindsWhatWasIndexed) {
  // Hits are sorted before comparing, since their order is not part of the check. "rote haus"
  // matches because rote is at 3 and Haus at 4; the reversed phrase does not. "ba*" finds baum in
  // Haus's link text, in Apfel and in Baum.
  Build();
  const struct {
    std::string Query;  // Windows-1252
    TList Found;        // sorted
  } Cases[] = {
      {"HAUS", {"alpha:A/Haus"}},
      {"\"rote haus\"", {"alpha:A/Haus"}},
      {"\"haus rote\"", {}},
      {"apfel", {"Beta:A/Apfel", "alpha:I/Apfel.jpg"}},
      {"ba*", {"Beta:A/Apfel", "Beta:A/Baum", "alpha:A/Haus"}},
      {"cat:wohnen", {"Beta:A/Baum", "alpha:A/Haus", "alpha:A/Zelt"}},
      {"cat:Geb\xE4ude", {"alpha:A/Haus"}},
      {"cat:wohnen baum", {"Beta:A/Baum", "alpha:A/Haus"}},
      {"cat:beta ein", {"Beta:A/Apfel", "Beta:A/Baum"}},
      {"cat:bild", {"Beta:A/Baum", "alpha:I/Apfel.jpg"}},
      {"link:baum", {"Beta:A/Apfel", "alpha:A/Haus"}},
      {"class:box", {"alpha:A/Haus"}},
  };
  for (const auto& c : Cases) {
    TBoolTree Tree(*Index_, Set_);
    ASSERT_TRUE(Tree.Parse(c.Query, "", 3, false)) << c.Query;
    Tree.Evaluate();
    TList Found;
    for (const TQuorHit& h : Tree.Hits) Found.push_back(DocName(h.Doc));
    std::sort(Found.begin(), Found.end());
    EXPECT_EQ(Found, c.Found) << c.Query;
  }

  // Leben is defined but named by no article, so listing it succeeds with Total 0 and no hits.
  TBoolTree Tree(*Index_, Set_);
  std::int32_t Total = -1;
  int Start = 0;
  EXPECT_TRUE(Tree.ListCategory("Leben", "", Total, 20, Start));
  EXPECT_EQ(Total, 0);
  EXPECT_TRUE(Tree.Hits.empty());
  Start = 0;
  // Starting at "H" in the title order Baum, Haus, Zelt gives Start 1. The rest of the category is
  // listed, while Total still counts all three members.
  ASSERT_TRUE(Tree.ListCategory("Wohnen", "H", Total, 20, Start));
  EXPECT_EQ(Total, 3);
  EXPECT_EQ(Start, 1);
  TList Listed;
  for (const TQuorHit& h : Tree.Hits) Listed.push_back(DocName(h.Doc));
  EXPECT_EQ(Listed, (TList{"alpha:A/Haus", "alpha:A/Zelt"}));
}

// Version histories (namespace "Q") stand beside their articles under the same names; they are
// numbered like every entry but not searched, or every article would be found twice.
TEST(IndexBuilderNamespaces, VersionHistoriesAreNotIndexed) {
  TTempDir Dir;
  test::WriteEntriesLibrary(Dir / "Wikipedia.quor",
                            {Entry('A', "Apfel", "<p>Ein Apfel</p>"),
                             Entry('Q', "Apfel", "<p>Versionsgeschichte: Apfel</p>")});
  TIndexBuildOptions Options;
  Options.DataDir = Dir.Path().string();
  TIndexBuildSummary Summary;
  std::string Error;
  ASSERT_TRUE(BuildIndex(Options, Summary, Error)) << Error;
  // Of the two entries, only the article is indexed; the "Q" entry is numbered but not indexed.
  EXPECT_EQ(Summary.Indexed, 1);
  TQuorLibraries Set;
  Set.DataDir = Dir.Path().string() + "/";
  ASSERT_TRUE(Set.OpenAll(false));
  for (const char* Query : {"apfel", "versionsgeschichte"}) {
    TBoolTree Tree(*Set.IndexLibrary(), Set);
    ASSERT_TRUE(Tree.Parse(Query, "", 3, false)) << Query;
    Tree.Evaluate();
    // "apfel" finds only the article. The history's own word "versionsgeschichte" finds nothing.
    EXPECT_EQ(Tree.Hits.size(), std::string_view(Query) == "apfel" ? 1u : 0u) << Query;
  }
}

// Whatever byte of a data library is damaged, the build goes on and writes an index whose every
// posting names a document of the numbering.
TEST(IndexBuilderDamage, EveryDamagedByteLeavesAReadableIndex) {
  TTempDir Dir;
  TWriterEntry Haus = Entry('A', "Haus",
                            "<h2>Garten</h2><p>Das <b>rote</b> Haus</p>"
                            "<categories all=\"Wohnen\\k\"/><a href=\"Baum\">x</a>");
  Haus.Properties.emplace_back("i", "I/Haus.jpg");
  test::WriteEntriesLibrary(Dir / "Wikipedia.quor",
                            {std::move(Haus), Entry('A', "Zelt", "<p class=\"c\">Stoff</p>"),
                             Entry('M', "Buch", "<h1>Kapitel</h1>")});
  std::string Original;
  ASSERT_TRUE(ReadFileToString(Dir / "Wikipedia.quor", Original));
  test::LogMark Quiet;  // the library logs its refusals
  // Every fourth byte is flipped by XOR with 0x5A, one damaged copy per build.
  for (std::size_t At = 0; At < Original.size(); At += 4) {
    SCOPED_TRACE("byte " + std::to_string(At));
    std::string Damaged = Original;
    Damaged[At] = static_cast<char>(Damaged[At] ^ 0x5A);
    ASSERT_TRUE(WriteStringToFile(Dir / "Wikipedia.quor", Damaged));
    TIndexBuildOptions Options;
    Options.DataDir = Dir.Path().string();
    Options.Threads = 1;
    Options.Report = [](const std::string&) {};
    TIndexBuildSummary Summary;
    std::string Error;
    // The only accepted failure is that no data library is left to number.
    if (!BuildIndex(Options, Summary, Error)) {
      EXPECT_EQ(Error, "no data library in " + Dir.Path().string());  // the library was refused
      continue;
    }
    TQuorLibrary Index;
    ASSERT_TRUE(Index.Open(Dir / "quor.index.quor", false));
    for (int i = 0; i < Index.Count(); ++i) {
      const char Kind = Index.EntryNamespace(i);
      // Only namespaces V and above hold posting lists.
      if (Kind < 'V') continue;
      for (int Stream = 0; Stream < 4; ++Stream) {
        TPositions Cursor(Index, Kind);
        Cursor.Open(PostingStream(Index, i, Stream));
        // Each posting must name a document below the count the build numbered, in all four
        // streams.
        for (bool More = Cursor.Current.Doc != PostingEndValue; More; More = Cursor.Next())
          ASSERT_LT(Cursor.Current.Doc, Summary.Documents) << PackedToUtf8(Index.EntryFullName(i));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, IndexBuilder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           // Names the two instances after the index form they build.
                           return Info.param ? "Compressed" : "Plain";
                         });

}  // namespace
}  // namespace quor
