// One open library file: validation, the sorted directory (whole in memory or through a small
// window), entry lookup, contents, properties, reading-order navigation, namespaces and meta data,
// and for the index library the mapping of global document numbers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "containers/ZZZDate.h"
#include "containers/ZZZThreadedFileStream.h"
#include "containers/ZZZTree.h"
#include "containers/ZZZXList.h"
#include "library/QuorBytes.h"
#include "library/QuorFormat.h"
#include "library/QuorNamespaces.h"

namespace quor {

enum class TLibraryKind : std::uint8_t { lkMain = 0, lkData = 1, lkIndex = 2, lkImages = 3 };

enum class TLibMimeType : std::uint8_t {
  lmHtml = 0,
  lmText = 1,
  lmJpeg = 2,
  lmPng = 3,
  lmTiff = 4,
  lmCss = 5,
  lmGif = 6,
  lmIndex = 7,
  lmJavaScript = 8,
  lmIcon = 9,
  lmXml = 10,
};

// Content-Type of each entry type code; the server sends codes above 10 with the last one.
inline constexpr std::array<const char*, 11> LibMimeTypes = {
    "text/html",    "text/plain",  "image/jpeg",
    "image/png",    "image/tiff",  "text/css",
    "image/gif",    "index/plain", "application/x-javascript",
    "image/x-icon", "text/xml"};

enum class TLibCompression : std::uint8_t { lcStored = 1, lcZlib = 2 };

// Raised out of Open for a malformed reading-order tree ("Baumfehler", "Baumfehler 2").
class EQuorTreeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RQuorIndexLibData {
  std::int32_t LibraryNo = 0;  // position in the library set; 0 until bound
  std::int32_t EndNumber = 0;  // first global document number after this library
  std::string LibName;
};

struct RGlobalIndexItem {
  std::int32_t LibraryNo;
  std::int32_t LocalIndex;
};

// Caller-held cache of MapGlobalDocument.
struct RMapCache {
  std::int32_t RangeStart = -1;
  std::int32_t RangeEnd = -1;
  std::int32_t RangeLibraryNo = -1;
};

class TInflateBudget;

// Largest content a compressed entry may inflate to by default.
inline constexpr std::int64_t DefaultMaxInflatedSize = 64 * 1024 * 1024;

// How a library is read; handed to Open and kept, unchanged, while the library is open.
struct TQuorLibraryOptions {
  // True keeps only a small window of the directory in memory (and turns the directory lock on);
  // false reads the directory whole.
  bool WindowedDirectory = false;
  // Largest content a compressed entry may inflate to; a read that would go beyond it fails, so a
  // small stored entry cannot make every request allocate gigabytes.
  std::int64_t MaxInflatedSize = DefaultMaxInflatedSize;
  // Shared by the libraries of a server: whole reads of entries that inflate to more than
  // UnchargedInflateSize take their size from it while they inflate, waiting for their turn or
  // failing when it has no room. None: no shared limit.
  std::shared_ptr<TInflateBudget> InflateBudget;
};

// Entries that inflate to no more than this are decoded at once, without the shared budget.
inline constexpr std::int64_t UnchargedInflateSize = 1024 * 1024;

// Thread safety: after Open, any number of threads may call the accessors. In windowed mode each
// accessor takes DirectoryLock itself; a caller that needs several accesses to see one window, or
// that holds an EntryNameBuffer view, brackets them with Lock/Unlock.
// Why Open refused a file; callers that report or decide on the reason use this, not the log.
enum class TOpenFailure : std::uint8_t {
  None,
  CannotOpen,    // the file cannot be opened for reading
  NotALibrary,   // no library header, or one of a version this program does not read
  Damaged,       // directory, tree or namespace table outside the file or unreadable
  NoRootData,    // the entry "-/RootData" is missing
  BadIndexList,  // an index library whose list of data libraries is incomplete
};
// A short English description of Failure, for tools' reports.
const char* OpenFailureText(TOpenFailure Failure);

class TQuorLibrary {
 public:
  TQuorLibrary();
  ~TQuorLibrary();
  TQuorLibrary(const TQuorLibrary&) = delete;
  TQuorLibrary& operator=(const TQuorLibrary&) = delete;

  // Reads and validates the file. False when it cannot be opened or is refused (with the log line
  // or user message of the refusal). Tree errors raise EQuorTreeError.
  bool Open(const std::string& FileName, bool Exclusive, const TQuorLibraryOptions& Options = {});
  // Why the last Open returned false; None after one that succeeded.
  TOpenFailure OpenFailure() const { return OpenFailure_; }
  bool Close();

  int Count() const { return Directory_.Count(); }

  // True when the entry exists; Index is its position, or where it would be inserted.
  bool FindEntry(std::string_view FullName, int& Index);

  // Entry accessors take 0 <= Index < Count(); other indexes raise std::out_of_range.
  std::string EntryName(int Index);
  std::string EntryFullName(int Index);
  // The stored name inside the directory buffer; valid until the next directory access.
  std::string_view EntryNameBuffer(int Index);
  char EntryNamespace(int Index);
  std::uint8_t EntryMimeType(int Index);
  bool EntryIsImage(int Index);
  std::uint32_t EntrySize(int Index);
  std::uint8_t EntryCompression(int Index);
  std::int32_t EntryTreeNode(int Index);
  std::int32_t MemberCount(int Index);
  int EntryDepth(int Index);
  std::string EntryTitle(int Index);
  std::string EntryTitleHTML(int Index);
  std::string EntryNameHTML(int Index);
  int EntryTitleLength(int Index);
  std::string EntryProperty(int Index, std::string_view Key);
  std::int32_t EntryPropertyInt(int Index, std::string_view Key, std::int32_t Default);
  // The key=value strings after the name, in stored order (posting-stream tables left out).
  std::vector<std::pair<std::string, std::string>> EntryProperties(int Index);
  // A copy of the whole directory record (fixed part and variable part).
  std::string EntryRecord(int Index);
  // The record in the directory buffer, without a copy. Valid until the next directory access;
  // in windowed mode the caller holds Lock() while it uses the view.
  TQuorRecordView EntryRecordView(int Index);

  // Appends the content to Stream (a loose file overrides the stored bytes); Date is the
  // content's date. On failure Stream is emptied: also when the content inflates beyond the
  // options' MaxInflatedSize or the inflation budget has no room for it in time (logged).
  bool ReadEntry(int Index, std::string& Stream, TDateTime& Date);
  bool ReadEntryString(int Index, std::string& Content, TDateTime& Date);
  bool ReadEntryByName(std::string_view FullName, std::string& Content, TDateTime& Date);

  enum class TChunkRead : std::uint8_t { Done, Stopped, Failed };
  // Hands the content to Sink piece by piece, in order, as it is read and inflated, so that
  // memory stays bounded by one piece whatever the entry's size; Sink returns false to stop.
  // Done when every byte went to Sink (a stop at the last piece included), Stopped when Sink
  // stopped it before, Failed when the entry is
  // unreadable, damaged or inflates beyond the options' MaxInflatedSize (the pieces passed so far
  // stand). Never takes from the inflation budget: its memory is one piece.
  TChunkRead ReadEntryChunks(int Index, const std::function<bool(std::string_view)>& Sink);

  // Reading order and hierarchy; directory indexes or -1.
  int PrevEntry(int Index);
  int NextEntry(int Index);
  int ParentEntry(int Index);

  std::int32_t NamespaceFirst(char Letter) const { return Namespaces_.ByLetter(Letter).First(); }
  std::int32_t NamespaceCount(char Letter) const { return Namespaces_.ByLetter(Letter).Count(); }
  std::string NamespaceName(char Letter) const;
  // The value of the first "-/Meta" line whose key equals Key without regard to case.
  std::string Meta(std::string_view Key) const;
  const TLibNamespaces& Namespaces() const { return Namespaces_; }

  int IndexLibCount() const { return static_cast<int>(IndexLibs_.size()); }
  const std::string& IndexLibName(int i) const { return IndexLibs_.at(i).LibName; }
  void SetIndexLibNumber(int i, std::int32_t LibraryNo) { IndexLibs_.at(i).LibraryNo = LibraryNo; }
  void MapGlobalDocument(std::int32_t GlobalNo, std::int32_t& LibraryNo, RMapCache& Cache,
                         std::int32_t& LocalIndex) const;
  void BuildGlobalIndex();
  bool GlobalIndexBuilt() const { return GlobalIndexBuilt_; }

  // DirectoryLock: re-entrant, active only in windowed mode.
  void Lock();
  void Unlock();

  const std::string& FileName() const { return FileName_; }
  const std::string& Name() const { return Name_; }
  const std::string& NameUTF8() const { return NameUTF8_; }
  const std::string& LibraryDir() const { return LibraryDir_; }
  // Whether a file in the library's folder overrides the content of FullName ("A/Name", packed).
  // Reads no directory, so it needs no lock.
  bool HasLooseFile(std::string_view FullName) const;
  TLibraryKind Kind() const { return Kind_; }
  bool IsWikipedia() const { return IsWikipedia_; }
  bool Windowed() const { return Options_.WindowedDirectory; }
  const TQuorLibraryOptions& Options() const { return Options_; }
  bool CompressedIndex() const { return CompressedIndex_; }
  std::int32_t Version() const { return Version_; }
  std::int32_t RootIndex() const { return RootIndex_; }
  TDateTime FileDate() const { return FileDate_; }
  const TXTree& Tree() const { return *Tree_; }
  const TThreadedFileStream* Stream() const { return Stream_.get(); }
  std::int32_t ImagesLibraryNumber = -1;

  std::int32_t ImageCount() const { return ImageCount_; }
  std::int32_t ArticleCount() const { return ArticleCount_; }
  std::int32_t PageCount() const { return PageCount_; }
  std::int32_t FacsimileCount() const { return FacsimileCount_; }

 private:
  struct THeader;

  bool ReadHeader(THeader& Header);
  bool RegionFits(std::int64_t Pos, std::int64_t Size) const;
  bool ReadRegion(std::int64_t Pos, std::int64_t Size, void* Buffer) const;
  bool ReadDirectory(const THeader& Header);
  bool ReadTree(const THeader& Header);
  bool ReadNamespaces(const THeader& Header);
  void ReadMeta();
  bool ReadIndexLibs();

  // The bytes of record Index (clipped to what the directory holds; empty for a damaged record).
  // Windowed mode: the caller holds DirectoryLock, and the view lasts until the next mapping.
  TQuorRecordView MapRecord(int Index);
  bool FindInFullDirectory(std::uint8_t Namespace, std::string_view Name, int& Index) const;
  TBytes MapOffset(std::int64_t Offset);
  bool LoadWindow(std::int64_t Offset, std::int64_t Need);
  int TreeValueToIndex(int Node) const;
  std::string LooseFilePath(char Letter, std::string_view Name) const;
  // Where entry Index's content lies: the stored bytes and the loose file that would override
  // them (empty when none may). No value for a damaged record.
  struct TStoredContent {
    std::int64_t Position = 0;
    std::uint32_t Size = 0;
    std::uint8_t Compression = 0;
    std::string LoosePath;
  };
  std::optional<TStoredContent> StoredContent(int Index);

  // Leaves new bytes unset (each is read from the file before use) and gives a large directory
  // huge pages where the system offers them: reading a million-entry directory at the start then
  // costs a few hundred page faults instead of tens of thousands, and no pass to zero it.
  struct TDirectoryAllocator {
    using value_type = std::uint8_t;
    template <class T>
    struct rebind {
      static_assert(std::is_same_v<T, std::uint8_t>);
      using other = TDirectoryAllocator;
    };
    TDirectoryAllocator() = default;
    std::uint8_t* allocate(std::size_t Count);
    void deallocate(std::uint8_t* Bytes, std::size_t Count) noexcept;
    void construct(std::uint8_t*) noexcept {}
    void construct(std::uint8_t* Byte, std::uint8_t Value) noexcept { *Byte = Value; }
    friend bool operator==(const TDirectoryAllocator&, const TDirectoryAllocator&) = default;
  };
  std::vector<std::uint8_t, TDirectoryAllocator> Buffer_;  // whole directory, or the window
  std::int64_t DirectorySize_ = 0;
  std::int64_t DirectoryPos_ = 0;
  std::int64_t WindowStart_ = 0;
  std::int64_t WindowLength_ = 0;
  TQuorLibraryOptions Options_;

  std::unique_ptr<TThreadedFileStream> Stream_;
  std::int64_t FileSize_ = 0;       // library files do not change while open
  TXList<std::int32_t> Directory_;  // record offsets relative to the directory start
  std::unique_ptr<TXTree> Tree_;
  std::string FileName_, Name_, NameUTF8_, LibraryDir_;
  std::vector<RQuorIndexLibData> IndexLibs_;
  std::int32_t RootIndex_ = -1;
  bool IsWikipedia_ = false;
  std::recursive_mutex DirectoryLock_;
  std::vector<RGlobalIndexItem> GlobalIndex_;
  bool GlobalIndexBuilt_ = false;
  TLibraryKind Kind_ = TLibraryKind::lkData;
  TOpenFailure OpenFailure_ = TOpenFailure::None;
  std::int32_t ImageCount_ = 0, ArticleCount_ = 0, PageCount_ = 0, FacsimileCount_ = 0;
  TDateTime FileDate_{};
  TLibNamespaces Namespaces_;
  std::vector<std::pair<std::string, std::string>> Meta_;  // sorted lines of "-/Meta"
  bool CompressedIndex_ = false;
  std::int32_t Version_ = 0;
};

// Holds a library's directory lock for one scope (no effect in full directory mode).
//
// Lock order, for every thread: at most one data library's directory lock, then, inside it, an
// images library's (thumbnails, pictures) or the index library's; a library's stream lock is
// innermost. The index library's lock is never held while a data library's is taken: searches,
// category listings and the random article run without their request library's lock, and category
// member counts are read once when the libraries open. The page cache's shard locks and GlobalLock
// (the log) are leaves: nothing else is taken while one is held.
class TQuorLibraryLock {
 public:
  explicit TQuorLibraryLock(TQuorLibrary& Library) : Library_(Library) { Library_.Lock(); }
  ~TQuorLibraryLock() { Library_.Unlock(); }
  TQuorLibraryLock(const TQuorLibraryLock&) = delete;
  TQuorLibraryLock& operator=(const TQuorLibraryLock&) = delete;

 private:
  TQuorLibrary& Library_;
};

}  // namespace quor
