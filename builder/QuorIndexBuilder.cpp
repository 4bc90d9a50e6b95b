#include "builder/QuorIndexBuilder.h"

#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "builder/QuorCategoryDefinitions.h"
#include "builder/QuorDocumentIndexer.h"
#include "builder/QuorIndexWriter.h"
#include "builder/QuorLibraryWriter.h"
#include "builder/QuorPostingRuns.h"
#include "builder/QuorPostingTable.h"
#include "containers/ZZZUtilFile.h"
#include "library/QuorIndexKeys.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "search/QuorPostings.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

namespace fs = std::filesystem;

struct TDataLibrary {
  std::unique_ptr<TQuorLibrary> Library;
  std::string Key;         // of the category named after the library
  std::int32_t First = 0;  // global number of its entry 0
};

// What one reading thread collects: the postings of its documents, in ascending order.
struct TCollector {
  // Sized by the number of documents, so the word table of a large library seldom grows.
  explicit TCollector(std::size_t ExpectedWords) : Words(false, ExpectedWords) {}

  TPostingTable Words;
  TPostingTable Categories;
  TPostingTable Links;
  TPostingTable Marked{true};
  TDocumentIndexer Indexer;
  TDocumentTerms Terms;
  std::string Content;
  std::int64_t Indexed = 0;

  std::vector<std::uint64_t> Hashes;

  // The postings written out to keep the memory budget: one section per table kind and run.
  TScratchFile Runs;
  std::vector<std::array<TRunSection, 4>> Sections;

  std::size_t MemoryBytes() const {
    return Words.MemoryBytes() + Categories.MemoryBytes() + Links.MemoryBytes() +
           Marked.MemoryBytes();
  }

  bool HasKeys() const {
    return Words.KeyCount() + Categories.KeyCount() + Links.KeyCount() + Marked.KeyCount() > 0;
  }

  // Writes all four tables out as one run and empties them; Last: no more postings come.
  bool Spill(const std::string& Directory, std::string& Error, bool Last = false) {
    if (!Runs.IsOpen() && !Runs.Create(Directory, Error)) return false;
    std::array<TRunSection, 4> Run;
    TPostingTable* Tables[] = {&Words, &Categories, &Links, &Marked};
    for (std::size_t k = 0; k < 4; ++k) {
      if (!WriteRunSection(*Tables[k], Runs, Run[k])) {
        Error = "cannot write the temporary file of the postings";
        return false;
      }
      Tables[k]->Clear(Last);
    }
    Sections.push_back(Run);
    return true;
  }

  void Add(std::int32_t Doc) {
    // The word table is far larger than the cache: its slots and lists are fetched some words
    // ahead, while the words before are added.
    const std::vector<TDocumentTerms::TWord>& w = Terms.Words;
    Hashes.resize(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) Hashes[i] = TPostingTable::HashOf(Terms.Key(w[i]));
    constexpr std::size_t SlotAhead = 8, ListAhead = 4;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (i + SlotAhead < w.size()) Words.PrefetchSlot(Hashes[i + SlotAhead]);
      if (i + ListAhead < w.size()) Words.PrefetchList(Hashes[i + ListAhead]);
      Words.Add(Terms.Key(w[i]), Hashes[i], w[i].Stream, Doc, w[i].Pos);
    }
    // A repeated category or link target is dropped by the table: its last posting is this one.
    for (const std::string& Key : Terms.Categories) Categories.Add(Key, 0, Doc, 0);
    for (const std::string& Key : Terms.Links) Links.Add(Key, 0, Doc, 0);
    // Elements close inside out; per class the list wants them by first position, and of two
    // starting at one word the outer one.
    std::sort(Terms.Marked.begin(), Terms.Marked.end(),
              [](const TDocumentTerms::TMarked& a, const TDocumentTerms::TMarked& b) {
                if (a.Key != b.Key) return a.Key < b.Key;
                if (a.First != b.First) return a.First < b.First;
                return a.Last > b.Last;
              });
    for (const TDocumentTerms::TMarked& m : Terms.Marked)
      Marked.Add(m.Key, 0, Doc, m.First, m.Last);
    ++Indexed;
  }
};

std::int64_t PeakMemoryKiB() {
  rusage Usage{};
  if (getrusage(RUSAGE_SELF, &Usage) != 0) return 0;
  return Usage.ru_maxrss;  // KiB on Linux
}

class TBuilder {
 public:
  TBuilder(const TIndexBuildOptions& Options, TIndexBuildSummary& Summary)
      : Options_(Options), Summary_(Summary) {}

  bool Run(std::string& Error);

 private:
  void Report(const std::string& Line);
  bool OpenLibraries(std::string& Error);
  void ReadDocuments();
  void ReadDocument(TCollector& c, std::int32_t Doc);
  bool WriteIndex(const std::string& CategoriesXml, std::string& Error);
  // The sources of one table kind (its position in a run): every run, then every table.
  std::vector<std::unique_ptr<TPostingSource>> SourcesOf(std::size_t Kind,
                                                         TPostingTable TCollector::*Table);
  bool WriteKind(TQuorLibraryWriter& Writer, char Kind, std::size_t Position,
                 TPostingTable TCollector::*Table, std::string& Error);
  bool WriteCategories(TQuorLibraryWriter& Writer, std::string& Error);
  void AddIndexEntry(TQuorLibraryWriter& Writer, char Kind, std::string_view Key,
                     const TIndexStreams& Streams, std::int32_t MemberCount);
  void Progress(TIndexPhase Phase, std::int64_t Done, std::int64_t Total) const {
    if (Options_.Progress) Options_.Progress(Phase, Done, Total);
  }

  const TIndexBuildOptions& Options_;
  TIndexBuildSummary& Summary_;
  std::mutex ReportLock_;
  std::vector<TDataLibrary> Libraries_;
  std::int64_t DocumentCount_ = 0;
  // Per document the title its category listings sort by; written by the reading threads, each
  // document by the one thread that reads it.
  std::vector<std::string> SortTitles_;
  std::vector<std::unique_ptr<TCollector>> Collectors_;
  // Keys of the defined categories that no document has named yet: they get empty lists, so
  // their pages list no articles (with their sub-categories) instead of being unknown.
  std::set<std::string> Unlisted_;
  // Keys to take from all sources of all kinds (categories twice: for V and for W), and taken.
  std::int64_t EntriesToWrite_ = 0;
  std::int64_t EntriesDone_ = 0;
  std::int64_t Written_ = 0;  // index keys written, for the progress calls
  std::mutex SpillLock_;
  std::string SpillError_;  // the first failure to write out postings; set, reading stops
  std::atomic<bool> SpillFailed_{false};
};

void TBuilder::Report(const std::string& Line) {
  std::lock_guard<std::mutex> Guard(ReportLock_);
  ++Summary_.Problems;
  if (Options_.Report) {
    Options_.Report(Line);
  } else {
    AddLine(Line);
  }
}

bool TBuilder::OpenLibraries(std::string& Error) {
  std::error_code Ec;
  std::vector<fs::path> Files;
  fs::directory_iterator It(fs::path(Options_.DataDir), Ec);
  for (; !Ec && It != fs::directory_iterator(); It.increment(Ec)) {
    std::error_code StatusEc;
    if (It->is_regular_file(StatusEc) && IsLibraryFileName(It->path().filename().string()))
      Files.push_back(It->path());
  }
  if (Ec) {
    Error = "cannot read the data directory " + Options_.DataDir + ": " + Ec.message();
    return false;
  }
  std::sort(Files.begin(), Files.end());

  for (const fs::path& File : Files) {
    const bool IsOutput = fs::equivalent(File, Summary_.OutFile, Ec);
    auto Library = std::make_unique<TQuorLibrary>();
    std::string Why;
    bool Opened = false;
    try {
      Opened = Library->Open(File.string(), false);
    } catch (const EQuorTreeError& e) {
      Why = e.what();
    }
    if (IsOutput) {
      // An earlier index is replaced; a data library never is.
      if (Opened && Library->Kind() == TLibraryKind::lkData) {
        Error = Summary_.OutFile + " is a data library; the index would replace it";
        return false;
      }
      continue;
    }
    if (!Opened) {
      if (Why.empty()) Why = OpenFailureText(Library->OpenFailure());
      Report("! " + File.string() + ": the library cannot be opened (" + Why + "); skipped");
      continue;
    }
    if (Library->Kind() != TLibraryKind::lkData) continue;
    Libraries_.push_back({std::move(Library), {}, 0});
  }

  // Numbered in the order of the server's library set; of two names that it cannot tell apart
  // only one would be found.
  std::stable_sort(Libraries_.begin(), Libraries_.end(),
                   [](const TDataLibrary& a, const TDataLibrary& b) {
                     return CompareLibraryNames(a.Library->Name(), b.Library->Name()) < 0;
                   });
  std::vector<TDataLibrary> Kept;
  for (TDataLibrary& l : Libraries_) {
    if (!Kept.empty() && CompareLibraryNames(Kept.back().Library->Name(), l.Library->Name()) == 0) {
      Report("! " + l.Library->FileName() + ": same name as " + Kept.back().Library->FileName() +
             " apart from case; skipped");
      continue;
    }
    Kept.push_back(std::move(l));
  }
  Libraries_ = std::move(Kept);
  if (Libraries_.empty()) {
    Error = "no data library in " + Options_.DataDir;
    return false;
  }

  // 2147483647 is the reader's mark of a missing number, so the last global number lies below.
  constexpr std::int64_t MaxDocuments = std::numeric_limits<std::int32_t>::max() - 1;
  for (TDataLibrary& l : Libraries_) {
    l.First = static_cast<std::int32_t>(DocumentCount_);
    l.Key = CategoryKey(Utf8ToPacked(l.Library->Name()));
    DocumentCount_ += l.Library->Count();
    if (DocumentCount_ > MaxDocuments) {
      Error = "more documents than an index can number (" + std::to_string(MaxDocuments) + ")";
      return false;
    }
  }
  return true;
}

void TBuilder::ReadDocument(TCollector& c, std::int32_t Doc) {
  const auto Lib =
      std::upper_bound(Libraries_.begin(), Libraries_.end(), Doc,
                       [](std::int32_t d, const TDataLibrary& l) { return d < l.First; }) -
      1;
  TQuorLibrary& Library = *Lib->Library;
  const int Index = Doc - Lib->First;
  const char Namespace = Library.EntryNamespace(Index);
  if (!TDocumentIndexer::Indexes(Namespace)) return;
  const std::uint8_t Mime = Library.EntryMimeType(Index);
  const auto Where = [&] {
    return "! " + Library.Name() + ": " + PackedToUtf8(Library.EntryFullName(Index)) + ": ";
  };

  c.Content.clear();
  if (TDocumentIndexer::WantsContent(Namespace, Mime)) {
    TDateTime Date{};
    if (!Library.ReadEntryString(Index, c.Content, Date)) {
      Report(Where() + "the entry cannot be read; skipped");
      return;
    }
  }
  const std::string Title = Library.EntryTitle(Index);
  const std::string Name = Library.EntryName(Index);
  TDocumentInput In;
  In.LibraryName = Library.Name();
  In.LibraryKey = Lib->Key;
  In.Namespace = Namespace;
  In.Name = Name;
  In.Title = Title;
  In.MimeType = Mime;
  In.HasPictureProperty = !Library.EntryProperty(Index, "i").empty();
  In.Content = c.Content;
  c.Indexer.Index(In, c.Terms);
  if (!c.Terms.Problems.empty()) {
    std::string Line = Where() + c.Terms.Problems.front();
    if (c.Terms.Problems.size() > 1)
      Line += " (and " + std::to_string(c.Terms.Problems.size() - 1) + " more)";
    Report(Line);
  }
  SortTitles_[static_cast<std::size_t>(Doc)] = ListingTitle(Namespace, Title);
  c.Add(Doc);
}

void TBuilder::ReadDocuments() {
  int Threads = Options_.Threads;
  if (Threads <= 0)
    Threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  const std::int64_t Chunk = std::max(1, Options_.ChunkSize);
  Threads = static_cast<int>(std::min<std::int64_t>(Threads, (DocumentCount_ + Chunk - 1) / Chunk));
  Threads = std::max(Threads, 1);
  SortTitles_.assign(static_cast<std::size_t>(DocumentCount_), {});
  // Each thread keeps its share of the budget.
  const auto Share =
      static_cast<std::size_t>(std::max<std::int64_t>(Options_.MemoryBudget, 0) / Threads);
  // The word table's slots (64 bytes, at most half of them used) take at most a quarter of the
  // share to begin with, or a small budget would go to empty slots alone.
  const auto ExpectedWords = static_cast<std::size_t>(std::clamp<std::int64_t>(
      DocumentCount_ * 2, 64,
      std::clamp<std::int64_t>(static_cast<std::int64_t>(Share / 512), 64, 1 << 18)));
  for (int t = 0; t < Threads; ++t)
    Collectors_.push_back(std::make_unique<TCollector>(ExpectedWords));

  // Threads take chunks of consecutive documents in ascending order, so every collector's lists
  // are ascending; the lists of all collectors are merged when the entries are written.
  std::atomic<std::int64_t> Next{0};
  std::atomic<std::int64_t> Done{0};
  std::mutex Lock;
  std::condition_variable Finished;
  int Running = Threads;
  std::vector<std::jthread> Workers;
  for (int t = 0; t < Threads; ++t) {
    Workers.emplace_back([&, t] {
      TCollector& c = *Collectors_[static_cast<std::size_t>(t)];
      for (;;) {
        const std::int64_t From = Next.fetch_add(Chunk);
        if (From >= DocumentCount_ || SpillFailed_) break;
        const std::int64_t To = std::min(From + Chunk, DocumentCount_);
        for (std::int64_t Doc = From; Doc < To && !SpillFailed_; ++Doc) {
          try {
            ReadDocument(c, static_cast<std::int32_t>(Doc));
          } catch (const std::exception& e) {
            Report("! document " + std::to_string(Doc) + ": " + e.what() + "; skipped");
          }
          std::string Why;
          if (c.MemoryBytes() > Share && c.HasKeys() && !c.Spill(Options_.ScratchDirectory, Why)) {
            std::lock_guard<std::mutex> Guard(SpillLock_);
            if (!SpillFailed_.exchange(true)) SpillError_ = Why;
          }
        }
        Done += To - From;
      }
      // A thread that wrote runs writes the rest too, so the merge does not find the budget's
      // worth of postings still in memory.
      std::string Why;
      if (!c.Sections.empty() && c.HasKeys() && !SpillFailed_ &&
          !c.Spill(Options_.ScratchDirectory, Why, true)) {
        std::lock_guard<std::mutex> Guard(SpillLock_);
        if (!SpillFailed_.exchange(true)) SpillError_ = Why;
      }
      std::lock_guard<std::mutex> Guard(Lock);
      --Running;
      Finished.notify_all();
    });
  }
  std::unique_lock<std::mutex> Guard(Lock);
  while (!Finished.wait_for(Guard, std::chrono::milliseconds(100), [&] { return Running == 0; }))
    Progress(TIndexPhase::ipReading, Done.load(), DocumentCount_);
  Progress(TIndexPhase::ipReading, DocumentCount_, DocumentCount_);
}

void TBuilder::AddIndexEntry(TQuorLibraryWriter& Writer, char Kind, std::string_view Key,
                             const TIndexStreams& Streams, std::int32_t MemberCount) {
  std::string Why;
  std::optional<TWriterEntry> Entry =
      MakeIndexEntry(Kind, std::string(Key), Streams, Options_.Compressed, MemberCount, Why);
  if (Entry && Writer.AddEntry(std::move(*Entry))) {
    ++Summary_.IndexEntries;
    return;
  }
  if (Entry) Why = Writer.Error();
  Report("! index entry " + std::string(1, Kind) + "/" + PackedToUtf8(Key) + ": " + Why +
         "; left out");
}

std::vector<std::unique_ptr<TPostingSource>> TBuilder::SourcesOf(std::size_t Kind,
                                                                 TPostingTable TCollector::*Table) {
  std::vector<std::unique_ptr<TPostingSource>> Sources;
  for (const auto& c : Collectors_) {
    const bool WithEnd = ((*c).*Table).WithEnd();
    for (const auto& Run : c->Sections) Sources.push_back(RunSource(c->Runs, Run[Kind], WithEnd));
    Sources.push_back(TableSource((*c).*Table));
  }
  return Sources;
}

std::vector<TPostingSource*> Pointers(const std::vector<std::unique_ptr<TPostingSource>>& v) {
  std::vector<TPostingSource*> p;
  for (const auto& s : v) p.push_back(s.get());
  return p;
}

// Writes the entries of one table kind, in directory order: X from the words, Y from the links, Z
// from the marked elements.
bool TBuilder::WriteKind(TQuorLibraryWriter& Writer, char Kind, std::size_t Position,
                         TPostingTable TCollector::*Table, std::string& Error) {
  const auto Sources = SourcesOf(Position, Table);
  TPostingMerger Merger(Pointers(Sources));
  std::string Key;
  TIndexStreams Streams;
  std::uint64_t Taken = 0;
  while (Merger.Next(Key, Streams, true)) {
    AddIndexEntry(Writer, Kind, Key, Streams, 0);
    EntriesDone_ += static_cast<std::int64_t>(Merger.KeysDone() - Taken);
    Taken = Merger.KeysDone();
    if (++Written_ % 1024 == 0) Progress(TIndexPhase::ipWriting, EntriesDone_, EntriesToWrite_);
  }
  if (Merger.Failed()) {
    Error = "cannot read the temporary file of the postings";
    return false;
  }
  return true;
}

// The category lists: all V entries (members in title order), then all W entries (ascending), as
// the directory orders them; keys of defined categories that no document names get empty lists.
bool TBuilder::WriteCategories(TQuorLibraryWriter& Writer, std::string& Error) {
  auto Sources = SourcesOf(1, &TCollector::Categories);
  Sources.push_back(EmptyKeysSource({Unlisted_.begin(), Unlisted_.end()}));
  Unlisted_.clear();
  TPostingMerger Merger(Pointers(Sources));
  std::string Key;
  TIndexStreams Streams;
  for (const char Kind : {'V', 'W'}) {
    if (Kind == 'W' && !Merger.Rewind()) break;
    std::uint64_t Taken = 0;
    while (Merger.Next(Key, Streams, Kind == 'W')) {
      const auto Members = static_cast<std::int32_t>(Streams[0].size());
      if (Kind == 'V') {
        // The listing bisects its members by title, so V holds them in title order.
        std::stable_sort(Streams[0].begin(), Streams[0].end(),
                         [this](const TIndexPosting& a, const TIndexPosting& b) {
                           return CompareListingTitles(
                                      SortTitles_[static_cast<std::size_t>(a.Doc)],
                                      SortTitles_[static_cast<std::size_t>(b.Doc)]) < 0;
                         });
      }
      AddIndexEntry(Writer, Kind, Key, Streams, Members);
      EntriesDone_ += static_cast<std::int64_t>(Merger.KeysDone() - Taken);
      Taken = Merger.KeysDone();
      if (++Written_ % 1024 == 0) Progress(TIndexPhase::ipWriting, EntriesDone_, EntriesToWrite_);
    }
    if (Kind == 'V') SortTitles_ = {};
    if (Merger.Failed()) break;
  }
  if (Merger.Failed()) {
    Error = "cannot read the temporary file of the postings";
    return false;
  }
  return true;
}

bool TBuilder::WriteIndex(const std::string& CategoriesXml, std::string& Error) {
  TWriterOptions WriterOptions;
  WriterOptions.CompressedIndex = Options_.Compressed;
  TQuorLibraryWriter Writer(WriterOptions);
  // Entries are added in directory order, so they lie in the file in that order too.
  if (!Writer.Open(Summary_.OutFile)) {
    Error = Writer.Error();
    return false;
  }

  if (!CategoriesXml.empty()) {
    TWriterEntry Definitions;
    Definitions.Namespace = '-';
    Definitions.Name = "AllCategories";
    Definitions.MimeType = 10;  // text/xml
    Definitions.Content = CategoriesXml;
    if (!Writer.AddEntry(std::move(Definitions))) {
      Error = "-/AllCategories: " + Writer.Error();
      return false;
    }
  }
  TWriterEntry Root;
  Root.Namespace = '-';
  Root.Name = "RootData";
  Root.Compression = TEntryCompression::Stored;
  Root.Properties.emplace_back("libs", std::to_string(Libraries_.size()));
  for (std::size_t i = 0; i < Libraries_.size(); ++i) {
    const std::int64_t End = i + 1 < Libraries_.size() ? Libraries_[i + 1].First : DocumentCount_;
    Root.Properties.emplace_back("libn" + std::to_string(i), Libraries_[i].Library->Name());
    Root.Properties.emplace_back("libo" + std::to_string(i), std::to_string(End));
  }
  if (!Writer.AddEntry(std::move(Root))) {
    Error = "-/RootData: " + Writer.Error();
    return false;
  }

  // Everything still refers to the libraries' directories through the sort titles only.
  EntriesToWrite_ = static_cast<std::int64_t>(Unlisted_.size()) * 2;
  for (const auto& c : Collectors_) {
    EntriesToWrite_ += c->Words.KeyCount() + 2 * c->Categories.KeyCount() + c->Links.KeyCount() +
                       c->Marked.KeyCount();
    for (const auto& Run : c->Sections)
      EntriesToWrite_ += Run[0].Keys + 2 * Run[1].Keys + Run[2].Keys + Run[3].Keys;
    Summary_.Words += static_cast<std::int64_t>(c->Words.PostingCount());
    Summary_.Indexed += c->Indexed;
    Summary_.Runs += static_cast<std::int64_t>(c->Sections.size());
  }
  if (!WriteCategories(Writer, Error) || !WriteKind(Writer, 'X', 0, &TCollector::Words, Error) ||
      !WriteKind(Writer, 'Y', 2, &TCollector::Links, Error) ||
      !WriteKind(Writer, 'Z', 3, &TCollector::Marked, Error))
    return false;
  Collectors_.clear();
  Progress(TIndexPhase::ipWriting, EntriesToWrite_, EntriesToWrite_);

  if (!Writer.WriteToFile(Summary_.OutFile)) {
    Error = Writer.Error();
    return false;
  }
  return true;
}

bool TBuilder::Run(std::string& Error) {
  const auto Start = std::chrono::steady_clock::now();
  Summary_ = {};
  Summary_.OutFile = Options_.OutFile.empty()
                         ? (fs::path(Options_.DataDir) / "quor.index.quor").string()
                         : Options_.OutFile;
  // The server takes a library for the index by its name only.
  const std::string OutName = LowerAscii(fs::path(Summary_.OutFile).filename().string());
  if (OutName.find(".index") == std::string::npos || OutName.find(".images") != std::string::npos)
    Report("! " + Summary_.OutFile +
           ": the server opens an index library only under a name with \".index\" (and without "
           "\".images\"), such as quor.index.quor");
  std::string CategoriesXml;
  if (!Options_.CategoriesFile.empty()) {
    if (!ReadFileToString(Options_.CategoriesFile, CategoriesXml)) {
      Error = "cannot read " + Options_.CategoriesFile;
      return false;
    }
    std::string Why;
    std::vector<std::string> Names;
    if (!CheckCategoryDefinitions(CategoriesXml, Names, Why)) {
      Error = Options_.CategoriesFile + ": " + Why;
      return false;
    }
    for (const std::string& Name : Names) {
      std::string Key = CategoryKey(Name);
      if (!Key.empty() && Key.size() <= MaxIndexKeyLength) Unlisted_.insert(std::move(Key));
    }
  }
  // Every reading thread uses the libraries at once; whole directories (the default options)
  // need no lock.
  if (!OpenLibraries(Error)) return false;
  Summary_.Libraries = static_cast<std::int32_t>(Libraries_.size());
  Summary_.Documents = DocumentCount_;

  ReadDocuments();
#if defined(__GLIBC__)
  // The reading threads' freed tables would stay resident beside what the merge allocates.
  malloc_trim(0);
#endif
  if (SpillFailed_) {
    Error = SpillError_;
    return false;
  }
  if (!WriteIndex(CategoriesXml, Error)) return false;
  Summary_.Bytes = FileSize64(Summary_.OutFile);
  Summary_.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Summary_.PeakMemoryKiB = PeakMemoryKiB();
  return true;
}

}  // namespace

bool BuildIndex(const TIndexBuildOptions& Options, TIndexBuildSummary& Summary,
                std::string& Error) {
  Error.clear();
  TBuilder Builder(Options, Summary);
  return Builder.Run(Error);
}

}  // namespace quor
