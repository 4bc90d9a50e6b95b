/*
 * Generates the two benchmark libraries with seeded TBenchText generators and keeps them as files.
 * TCorpusWriter wraps the library writer: it reports progress, returns false on a duplicate name
 * so the generator loops can draw another one, and throws on any other error. Ensure writes a
 * library only when no file exists at its path in the data folder. The directory library is filled
 * in a fixed order: support entries, books with their reading-order tree, images, and then
 * articles up to the total count.
 */
#include "BenchCorpus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "BenchText.h"
#include "builder/QuorLibraryWriter.h"

#ifndef QUOR_BENCH_DATA_DIR
// Without a build setting and without $QUOR_BENCH_DATA, the files land in the current directory.
#define QUOR_BENCH_DATA_DIR "."
#endif

namespace quor::bench {

namespace {

// The version in the file names changes whenever the generated content does, so a stale cached
// file is never measured by mistake.
constexpr std::string_view DirectoryFile = "Nachschlagewerk-1M-v1.quor";
constexpr std::string_view InflateFile = "Artikeltexte-20K-v1.quor";

class TCorpusWriter {
 public:
  explicit TCorpusWriter(std::string Label) : Label_(std::move(Label)) {}

  // Adds the entry; false only when the name is taken, which the generators simply retry.
  bool Add(char Namespace, std::string Name, std::string Content, TEntryCompression Compression,
           std::uint8_t MimeType) {
    TWriterEntry e;
    e.Namespace = Namespace;
    e.Name = std::move(Name);
    e.Content = std::move(Content);
    e.Compression = Compression;
    e.MimeType = MimeType;
    if (Writer_.AddEntry(std::move(e))) {
      // A progress line every 100000 entries, which makes ten lines for the directory library.
      if (Writer_.EntryCount() % 100000 == 0)
        std::fprintf(stderr, "  %s: %zu entries\n", Label_.c_str(), Writer_.EntryCount());
      return true;
    }
    // A duplicate is told apart from the other writer errors only by the end of the error text.
    if (Writer_.Error().ends_with("entry added twice")) return false;
    throw std::runtime_error(Label_ + ": " + Writer_.Error());
  }

  // Adds the two '-' entries: RootData, which carries the title as a property, and Meta, which
  // holds the title and the namespace names.
  void AddSupport(const std::string& Title) {
    TWriterEntry root;
    root.Namespace = '-';
    root.Name = "RootData";
    root.Compression = TEntryCompression::Stored;
    root.Properties = {{"title", Title}};
    if (!Writer_.AddEntry(std::move(root))) throw std::runtime_error(Writer_.Error());
    Add('-', "Meta",
        Cat("Title=", Title,
            "\nNAMESPACENAME_ns_A=Artikel\nNAMESPACENAME_ns_I=Bilder\nNAMESPACENAME_ns_M=B\xfc"
            "cher\n"),
        TEntryCompression::Stored, 1);
  }

  TQuorLibraryWriter& Writer() { return Writer_; }

  void Write(const std::string& Path) {
    if (!Writer_.WriteToFile(Path)) throw std::runtime_error(Label_ + ": " + Writer_.Error());
  }

 private:
  std::string Label_;
  TQuorLibraryWriter Writer_;
};

std::string SmallContent(TBenchText& Text) { return Cat("<p>", Text.Sentence(), "</p>"); }

void WriteDirectoryLibrary(const std::string& Path) {
  TBenchText text(20240601);
  TCorpusWriter out("directory library");
  out.AddSupport("Deutsches Nachschlagewerk");
  const auto stored = TEntryCompression::Stored;

  // n starts at 2 to count RootData and Meta, so the '-' namespace ends up with SupportEntries =
  // 10000 entries.
  for (int n = 2; n < TBenchCorpus::SupportEntries;) {
    std::string css = Cat("p { margin: ", std::to_string(text.Below(20)), "px; }\n");
    if (out.Add('-', text.SupportName(), std::move(css), stored, 5)) ++n;
  }

  std::vector<TWriterTreeItem> tree;
  for (int b = 0; b < TBenchCorpus::Books;) {
    const std::string title = text.BookTitle();
    // A duplicate title is retried without being counted; the pages are named after the unique
    // title, so a duplicate page is not expected and throws.
    if (!out.Add('M', title, SmallContent(text), stored, 0)) continue;
    ++b;
    // Tree depth 1 for a book's title entry and 2 for its pages: 400 books × 24 = 9600 'M'
    // entries.
    tree.push_back({Cat("M/", title), 1});
    for (int p = 1; p < TBenchCorpus::PagesPerBook; ++p) {
      const std::string page = Cat(title, "/Kapitel ", std::to_string(p));
      if (!out.Add('M', page, SmallContent(text), stored, 0))
        throw std::runtime_error(Cat("book page added twice: ", page));
      tree.push_back({Cat("M/", page), 2});
    }
  }
  if (!out.Writer().SetTree(std::move(tree))) throw std::runtime_error(out.Writer().Error());

  for (int n = 0; n < TBenchCorpus::ImageEntries;) {
    // Random bytes, 64 plus Below(400) of them.
    std::string picture(64 + text.Below(400), '\0');
    for (char& c : picture) c = static_cast<char>(text.Below(256));
    if (out.Add('I', text.ImageName(), std::move(picture), stored, 2)) ++n;
  }

  // Articles fill up to 1000000 entries, which is 1000000 − 10000 − 9600 − 40000 = 940400
  // articles; a duplicate name returns false and the loop simply draws again.
  while (out.Writer().EntryCount() < static_cast<std::size_t>(TBenchCorpus::DirectoryEntries))
    out.Add('A', text.ArticleName(), SmallContent(text), stored, 0);

  std::fprintf(stderr, "  directory library: writing %s\n", Path.c_str());
  out.Write(Path);
}

void WriteInflateLibrary(const std::string& Path) {
  TBenchText text(20240602);
  TCorpusWriter out("inflate library");
  out.AddSupport("Artikeltexte");
  // 300 articles of 20480 bytes each, stored zlib-compressed.
  for (int n = 0; n < TBenchCorpus::InflateEntries;) {
    if (out.Add('A', text.ArticleName(), text.Body(TBenchCorpus::InflateEntrySize),
                TEntryCompression::Zlib, 0))
      ++n;
  }
  out.Write(Path);
}

std::string Ensure(std::string_view File, void (*Write)(const std::string&)) {
  const std::filesystem::path dir(TBenchCorpus::DataDir());
  const std::string path = (dir / File).string();
  // Existence alone decides; the file's content is not checked.
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  std::fprintf(stderr, "Writing %s (once; it is kept for later runs)\n", path.c_str());
  const auto start = std::chrono::steady_clock::now();
  Write(path);
  // duration<double> holds seconds, printed with one decimal.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "  done in %.1f s\n", took.count());
  return path;
}

}  // namespace

std::string TBenchCorpus::DataDir() {
  const char* env = std::getenv("QUOR_BENCH_DATA");
  // An empty QUOR_BENCH_DATA counts as unset.
  return env != nullptr && *env != '\0' ? env : QUOR_BENCH_DATA_DIR;
}

std::string TBenchCorpus::DirectoryLibrary() {
  return Ensure(DirectoryFile, WriteDirectoryLibrary);
}

std::string TBenchCorpus::InflateLibrary() { return Ensure(InflateFile, WriteInflateLibrary); }

}  // namespace quor::bench
