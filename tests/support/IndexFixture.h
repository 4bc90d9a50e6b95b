// Test fixture: data libraries and their index library, written with the project's writers into a
// fresh folder and opened as a library set, in the compressed or the plain index form.
//
//   TIndexFixture f(/*Compressed=*/true);
//   f.AddLibrary("Wikipedia", {Article("Goethe", "<p>...</p>"), Article("Faust", "...")});
//   const std::int32_t goethe = f.Doc("Wikipedia", "A/Goethe");
//   f.AddIndexEntry('X', "goethe", Streams({{goethe, 0}}));
//   f.Open();  // writes quor.index.quor and opens everything as f.Set()
//
// Global document numbers follow the order of AddLibrary, each library contributing its whole
// directory ("-/RootData" included), as the index library's "libo" values state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/QuorIndexWriter.h"
#include "builder/QuorLibraryWriter.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/TempDir.h"

namespace quor::test {

// An HTML article of namespace A, stored as zlib.
inline TWriterEntry Article(const PackedText& Name, std::string Content = "<p>x</p>") {
  TWriterEntry e;
  e.Namespace = 'A';
  e.Name = Name;
  e.Content = std::move(Content);
  return e;
}

// Postings of stream 0 (and, for X, of further streams).
inline TIndexStreams Streams(std::vector<TIndexPosting> Stream0,
                             std::vector<TIndexPosting> Stream1 = {},
                             std::vector<TIndexPosting> Stream2 = {},
                             std::vector<TIndexPosting> Stream3 = {}) {
  return {std::move(Stream0), std::move(Stream1), std::move(Stream2), std::move(Stream3)};
}

class TIndexFixture {
 public:
  explicit TIndexFixture(bool Compressed) : Compressed_(Compressed) {}

  bool Compressed() const { return Compressed_; }
  std::string Dir() const { return Dir_.Path().string(); }

  // Writes the data library LibName.quor ("-/RootData" is added when missing) and learns the
  // directory order of its entries. Call before AddIndexEntry entries refer to it.
  void AddLibrary(const std::string& LibName, std::vector<TWriterEntry> Entries) {
    const std::string Path = Dir_ / (LibName + ".quor");
    const std::string Error = WriteEntries(Path, std::move(Entries));
    ASSERT_TRUE(Error.empty()) << Path << ": " << Error;
    TQuorLibrary Lib;
    ASSERT_TRUE(Lib.Open(Path, false)) << Path;
    TData Data{LibName, NextDoc_, {}};
    for (int i = 0; i < Lib.Count(); ++i) Data.Local[Lib.EntryFullName(i)] = i;
    NextDoc_ += Lib.Count();
    Data_.push_back(std::move(Data));
  }

  // The global number of FullName ("A/Goethe", packed text) of library LibName; -1 if unknown.
  std::int32_t Doc(const std::string& LibName, const std::string& FullName) const {
    for (const TData& d : Data_) {
      if (d.Name != LibName) continue;
      const auto It = d.Local.find(FullName);
      return It == d.Local.end() ? -1 : d.First + It->second;
    }
    return -1;
  }
  // Number of global documents so far.
  std::int32_t DocCount() const { return NextDoc_; }

  // An index entry Kind/Key; it must be accepted by MakeIndexEntry.
  void AddIndexEntry(char Kind, const PackedText& Key, const TIndexStreams& Postings,
                     std::int32_t MemberCount = 0) {
    std::string Error;
    std::optional<TWriterEntry> e =
        MakeIndexEntry(Kind, Key, Postings, Compressed_, MemberCount, Error);
    ASSERT_TRUE(e.has_value()) << Error;
    Index_.push_back(std::move(*e));
  }
  // Any further entry of the index library ("-/AllCategories", ...).
  void AddIndexLibraryEntry(TWriterEntry e) { Index_.push_back(std::move(e)); }

  // Writes quor.index.quor and opens all libraries of the folder as one set, which becomes the
  // process-wide Libraries until the fixture ends. Windowed selects the directory mode.
  void Open(bool Windowed = false) {
    TWriterOptions Options;
    Options.CompressedIndex = Compressed_;
    TQuorLibraryWriter Writer(Options);
    TWriterEntry Root;
    Root.Namespace = '-';
    Root.Name = "RootData";
    Root.Properties.emplace_back("libs", std::to_string(Data_.size()));
    for (std::size_t i = 0; i < Data_.size(); ++i) {
      Root.Properties.emplace_back("libn" + std::to_string(i), Data_[i].Name);
      const std::int32_t End =
          i + 1 < Data_.size() ? Data_[i + 1].First : static_cast<std::int32_t>(NextDoc_);
      Root.Properties.emplace_back("libo" + std::to_string(i), std::to_string(End));
    }
    ASSERT_TRUE(Writer.AddEntry(std::move(Root))) << Writer.Error();
    for (const TWriterEntry& e : Index_) ASSERT_TRUE(Writer.AddEntry(e)) << Writer.Error();
    ASSERT_TRUE(Writer.WriteToFile(Dir_ / "quor.index.quor")) << Writer.Error();

    Set_ = std::make_unique<TQuorLibraries>();
    Set_->DataDir = Dir() + "/";
    Set_->Options = ModeOptions(Windowed);
    ASSERT_TRUE(Set_->OpenAll(false));
    ASSERT_NE(Set_->IndexLibrary(), nullptr);
  }

  TQuorLibraries& Set() { return *Set_; }
  TQuorLibrary& Index() { return *Set_->IndexLibrary(); }
  // The library set's number of LibName.
  int LibraryNo(const std::string& LibName) const {
    int i = -1;
    Set_->FindLibrary(LibName, i);
    return i;
  }

 private:
  struct TData {
    std::string Name;
    std::int32_t First = 0;
    std::map<std::string, int> Local;  // full name -> directory index
  };

  bool Compressed_;
  TTempDir Dir_;
  std::vector<TData> Data_;
  std::int32_t NextDoc_ = 0;
  std::vector<TWriterEntry> Index_;
  std::unique_ptr<TQuorLibraries> Set_;
};

}  // namespace quor::test
