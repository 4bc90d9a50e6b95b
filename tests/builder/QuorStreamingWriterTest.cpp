// The writer passes contents on as entries come in; these tests hold it to the bytes of the
// writer that kept every entry in memory (the golden files), whatever the order of the entries,
// the number of compression threads and where the contents wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "LibraryFileView.h"
#include "VariedLibrary.h"
#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

namespace fs = std::filesystem;
using test::MakeVariedLibrary;
using test::StoredBytes;
using test::TLibraryView;
using test::TVariedLibrary;
using test::ViewLibrary;

std::string Golden(bool CompressedIndex) {
  std::string Bytes;
  const std::string Path = std::string(QUOR_SOURCE_DIR) + "/tests/builder/golden/varied-" +
                           (CompressedIndex ? "compressed" : "plain") + ".quor";
  EXPECT_TRUE(ReadFileToString(Path, Bytes)) << Path;
  return Bytes;
}

std::vector<std::string> Files(const fs::path& Dir) {
  std::vector<std::string> Names;
  for (const auto& e : fs::directory_iterator(Dir)) Names.push_back(e.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

enum class TOrder { Drawn, Directory, Reverse };

std::vector<TWriterEntry> InOrder(std::vector<TWriterEntry> Entries, TOrder Order) {
  if (Order == TOrder::Drawn) return Entries;
  std::sort(Entries.begin(), Entries.end(), [](const TWriterEntry& a, const TWriterEntry& b) {
    if (a.Namespace != b.Namespace)
      return static_cast<unsigned char>(a.Namespace) < static_cast<unsigned char>(b.Namespace);
    return ComparePacked(a.Name, b.Name) < 0;
  });
  if (Order == TOrder::Reverse) std::reverse(Entries.begin(), Entries.end());
  return Entries;
}

// Adds the library's entries in Order and sets its tree.
void Fill(TQuorLibraryWriter& w, const TVariedLibrary& L, TOrder Order) {
  for (TWriterEntry& e : InOrder(L.Entries, Order))
    ASSERT_TRUE(w.AddEntry(std::move(e))) << w.Error();
  ASSERT_TRUE(w.SetTree(L.Tree)) << w.Error();
}

// The golden bytes for every order of adding, one and three compression threads, contents in
// memory or in a temporary file.
TEST(QuorStreamingWriter, WritesTheGoldenBytesInAnyOrder) {
  const test::TTempDir Temp("writer-scratch");
  const fs::path Scratch = Temp.Path();
  for (const bool Compressed : {false, true}) {
    const TVariedLibrary L = MakeVariedLibrary(Compressed);
    const std::string Expected = Golden(Compressed);
    for (const TOrder Order : {TOrder::Drawn, TOrder::Directory, TOrder::Reverse}) {
      for (const int Threads : {1, 3}) {
        for (const std::size_t Memory :
             {std::size_t{16} << 20, std::size_t{0}, std::size_t{5000}}) {
          SCOPED_TRACE("compressed " + std::to_string(Compressed) + ", order " +
                       std::to_string(static_cast<int>(Order)) + ", threads " +
                       std::to_string(Threads) + ", memory " + std::to_string(Memory));
          TWriterOptions o = L.Options;
          o.CompressionThreads = Threads;
          o.ContentMemory = Memory;
          o.ScratchDirectory = Scratch.string();
          TQuorLibraryWriter w(o);
          Fill(w, L, Order);
          // The temporary file of the contents has no name.
          EXPECT_TRUE(Files(Scratch).empty());
          const std::optional<std::string> File = w.WriteToString();
          ASSERT_TRUE(File.has_value()) << w.Error();
          ASSERT_EQ(File->size(), Expected.size());
          EXPECT_TRUE(*File == Expected)
              << "first difference at byte "
              << std::mismatch(File->begin(), File->end(), Expected.begin()).first - File->begin();
        }
      }
    }
  }
}

// An opened writer writes the contents into the file as they come: in directory order the file
// has the golden bytes; in any other order the directory is the same but for the positions, and
// every entry reads back the same.
TEST(QuorStreamingWriter, OpenedWriterWritesIntoItsFile) {
  const test::TTempDir Temp("writer-opened");
  const fs::path Dir = Temp.Path();
  for (const bool Compressed : {false, true}) {
    const TVariedLibrary L = MakeVariedLibrary(Compressed);
    const std::string Expected = Golden(Compressed);
    const TLibraryView Want = ViewLibrary(Expected);
    for (const TOrder Order : {TOrder::Directory, TOrder::Drawn, TOrder::Reverse}) {
      for (const int Threads : {1, 2}) {
        SCOPED_TRACE("compressed " + std::to_string(Compressed) + ", order " +
                     std::to_string(static_cast<int>(Order)) + ", threads " +
                     std::to_string(Threads));
        const std::string Path = (Dir / "Test.quor").string();
        fs::remove(Path);
        TWriterOptions o = L.Options;
        o.CompressionThreads = Threads;
        TQuorLibraryWriter w(o);
        ASSERT_TRUE(w.Open(Path)) << w.Error();
        Fill(w, L, Order);
        EXPECT_TRUE(fs::exists(Path + ".tmp"));
        EXPECT_FALSE(fs::exists(Path));
        ASSERT_TRUE(w.WriteToFile(Path)) << w.Error();
        EXPECT_EQ(Files(Dir), std::vector<std::string>{"Test.quor"});
        std::string File;
        ASSERT_TRUE(ReadFileToString(Path, File));
        if (Order == TOrder::Directory) {
          EXPECT_TRUE(File == Expected);
          continue;
        }
        ASSERT_EQ(File.size(), Expected.size());
        EXPECT_EQ(File.substr(0, 320), Expected.substr(0, 320)) << "header";
        const auto DirectoryPos = static_cast<std::size_t>(Want.DirectoryPos);
        const std::string Tail = File.substr(DirectoryPos),
                          WantTail = Expected.substr(DirectoryPos);
        const TLibraryView Got = ViewLibrary(File);
        ASSERT_EQ(Got.Records.size(), Want.Records.size());
        // Contents lie back to back between the header and the directory, in adding order.
        std::vector<std::pair<std::int64_t, std::uint32_t>> Regions;
        for (std::size_t i = 0; i < Want.Records.size(); ++i) {
          const test::TViewRecord& g = Got.Records[i];
          const test::TViewRecord& x = Want.Records[i];
          SCOPED_TRACE(x.FullName());
          EXPECT_EQ(g.FullName(), x.FullName());
          EXPECT_EQ(std::tie(g.Offset, g.Size, g.Compression, g.MimeType, g.MemberCount, g.TreeNode,
                             g.VarLength, g.AfterName),
                    std::tie(x.Offset, x.Size, x.Compression, x.MimeType, x.MemberCount, x.TreeNode,
                             x.VarLength, x.AfterName));
          EXPECT_EQ(StoredBytes(File, g), StoredBytes(Expected, x));
          if (g.Size > 0) Regions.emplace_back(g.Position, g.Size);
        }
        std::sort(Regions.begin(), Regions.end());
        std::int64_t End = 320;
        for (const auto& [Position, Size] : Regions) {
          EXPECT_EQ(Position, End);
          End = Position + Size;
        }
        EXPECT_EQ(End, Got.DirectoryPos);
        EXPECT_EQ(Got.Offsets, Want.Offsets);
        EXPECT_EQ(Got.Tree, Want.Tree);
        EXPECT_EQ(Got.Namespaces, Want.Namespaces);

        // The reader finds the same entries with the same contents.
        TQuorLibrary Streamed, Reference;
        const std::string ReferencePath = (Dir / "Reference.quor").string();
        ASSERT_TRUE(WriteStringToFile(ReferencePath, Expected));
        ASSERT_TRUE(Streamed.Open(Path, false));
        ASSERT_TRUE(Reference.Open(ReferencePath, false));
        ASSERT_EQ(Streamed.Count(), Reference.Count());
        for (int i = 0; i < Reference.Count(); ++i) {
          EXPECT_EQ(Streamed.EntryFullName(i), Reference.EntryFullName(i));
          std::string a, b;
          TDateTime Date{};
          EXPECT_EQ(Streamed.ReadEntryString(i, a, Date), Reference.ReadEntryString(i, b, Date));
          EXPECT_EQ(a, b) << Reference.EntryFullName(i);
        }
        fs::remove(ReferencePath);
      }
    }
  }
}

// Whatever goes wrong, neither the file nor its temporary file is left, and a writer that failed
// at its files takes no more entries.
TEST(QuorStreamingWriter, LeavesNoFilesBehind) {
  const test::TTempDir Temp("writer-failures");
  const fs::path Dir = Temp.Path();
  const std::string Path = (Dir / "Test.quor").string();
  TWriterEntry Root;
  Root.Namespace = '-';
  Root.Name = "RootData";
  TWriterEntry Article;
  Article.Namespace = 'A';
  Article.Name = "Goethe";
  Article.Content = "Ein Dichter.";

  {  // destroyed before it was written
    TQuorLibraryWriter w;
    ASSERT_TRUE(w.Open(Path)) << w.Error();
    ASSERT_TRUE(w.AddEntry(Article)) << w.Error();
    EXPECT_TRUE(fs::exists(Path + ".tmp"));
  }
  EXPECT_TRUE(Files(Dir).empty());

  {  // refused at the end: no -/RootData
    TQuorLibraryWriter w;
    ASSERT_TRUE(w.Open(Path)) << w.Error();
    ASSERT_TRUE(w.AddEntry(Article)) << w.Error();
    EXPECT_FALSE(w.WriteToFile(Path));
    EXPECT_NE(w.Error().find("-/RootData"), std::string::npos) << w.Error();
    EXPECT_TRUE(Files(Dir).empty());
    EXPECT_FALSE(w.AddEntry(Root));
    EXPECT_FALSE(w.WriteToFile(Path));
  }

  {  // misuse: a second file, a late Open, a string from an opened writer
    TQuorLibraryWriter w;
    ASSERT_TRUE(w.Open(Path)) << w.Error();
    EXPECT_FALSE(w.Open(Path));
    ASSERT_TRUE(w.AddEntry(Root)) << w.Error();
    EXPECT_FALSE(w.WriteToString().has_value());
    EXPECT_FALSE(w.WriteToFile((Dir / "Other.quor").string()));
    EXPECT_NE(w.Error().find("Other.quor"), std::string::npos) << w.Error();
    ASSERT_TRUE(w.WriteToFile(Path)) << w.Error();
    EXPECT_EQ(Files(Dir), std::vector<std::string>{"Test.quor"});
    EXPECT_FALSE(w.AddEntry(Article));
    TQuorLibraryWriter Late;
    ASSERT_TRUE(Late.AddEntry(Root)) << Late.Error();
    EXPECT_FALSE(Late.Open((Dir / "Late.quor").string()));
    fs::remove(Path);
  }

  {  // no folder for the file, no folder for the temporary contents
    TQuorLibraryWriter w;
    EXPECT_FALSE(w.Open((Dir / "fehlt" / "Test.quor").string()));
    EXPECT_NE(w.Error().find("cannot create"), std::string::npos) << w.Error();
    TWriterOptions o;
    o.ContentMemory = 4;
    o.ScratchDirectory = (Dir / "fehlt").string();
    TQuorLibraryWriter Scratch(o);
    EXPECT_TRUE(Scratch.AddEntry(Root)) << Scratch.Error();
    EXPECT_FALSE(Scratch.AddEntry(Article));
    EXPECT_NE(Scratch.Error().find("temporary file"), std::string::npos) << Scratch.Error();
    EXPECT_FALSE(Scratch.WriteToString().has_value());
  }
  EXPECT_TRUE(Files(Dir).empty());
}

}  // namespace
}  // namespace quor
