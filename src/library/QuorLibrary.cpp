// Reader of ".quor" library files: the header, the directory (read whole, or through a window of
// WindowSize bytes with the offset table giving each record's start), the reading-order tree, the
// namespace table and the entries' contents. The field layout of every region is drawn, and read,
// in library/QuorFormat.h.
#include "library/QuorLibrary.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "containers/ZZZUtilFile.h"
#include "library/QuorInflateBudget.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

// Directory bytes read per window in windowed mode. LoadWindow reads more only when one record
// needs it.
constexpr std::int64_t WindowSize = 16384;
// EntryPropertyInt returns this sentinel for a missing or unparsable "libo" value, and
// ReadIndexLibs then rejects the list.
constexpr std::int32_t NoEndNumber = std::numeric_limits<std::int32_t>::max();

// Damaged covers init failures, bad data and cut-short input. TooLarge means past the cap.
// NoBudget means the shared budget refused the measured size.
enum class TInflateResult { Done, Damaged, TooLarge, NoBudget };

// Counts what a zlib stream inflates to with zlib and a small buffer, so a stream that inflates
// past Cap costs no memory. The count stops one chunk past Cap at the most.
TInflateResult MeasureInflated(std::string_view Packed, std::int64_t Cap, std::int64_t& Size) {
  Size = 0;
  z_stream z{};
  // An init failure counts as Damaged, so the entry is treated as unreadable.
  if (inflateInit(&z) != Z_OK) return TInflateResult::Damaged;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  z.avail_in = static_cast<uInt>(Packed.size());
  constexpr std::size_t chunk = 32768;
  std::string scratch(chunk, '\0');
  int rc = Z_OK;
  // The scratch buffer is overwritten on each call; only the count grows. Example: Cap 100000 and
  // a 1 MB content give 98304 after three full chunks and 131072 after the fourth, so the loop
  // stops there and returns TooLarge.
  while (rc == Z_OK && Size <= Cap) {
    z.next_out = reinterpret_cast<Bytef*>(scratch.data());
    z.avail_out = chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    Size += static_cast<std::int64_t>(chunk - z.avail_out);
    // Input exhausted without the end of the stream: the data is cut short.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
  }
  inflateEnd(&z);
  // TooLarge is checked first, because the count may have stopped in the middle of the stream.
  if (Size > Cap) return TInflateResult::TooLarge;
  // Only a reached stream end counts as Done; data errors and cut-short input give Damaged.
  return rc == Z_STREAM_END ? TInflateResult::Done : TInflateResult::Damaged;
}

// Inflates a zlib stream with zlib into exactly Size bytes at Out, which MeasureInflated found.
bool InflateWithZlibInto(std::string_view Packed, char* Out, std::int64_t Size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  z.avail_in = static_cast<uInt>(Packed.size());
  std::int64_t done = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // zlib counts its output room in 32 bits. A last call with no room left reads the trailer.
    const std::int64_t room = std::min<std::int64_t>(Size - done, 1 << 30);
    z.next_out = reinterpret_cast<Bytef*>(Out + done);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    // done grows by what inflate wrote. Once it reaches Size, room becomes 0 for the call that
    // reads the trailer.
    done += room - z.avail_out;
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // cut short
  }
  inflateEnd(&z);
  // If the content is longer than Size, inflate cannot reach the stream end with no room left, so
  // the loop stops and this returns false.
  return rc == Z_STREAM_END && done == Size;
}

// Lets a unique_ptr free the decompressor with libdeflate's own function.
struct TDecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, created on first use and freed at thread exit. No thread shares it
// with another, so no lock is needed. It is null when allocation failed.
libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

enum class TAtOnce { Done, NeedsMore, Refused };

// Inflates a zlib stream of at most Limit bytes at once with libdeflate, several times faster
// than zlib's stream, appending to Out. libdeflate decodes straight into Out: it needs room for
// the whole content, so a short buffer grows (four times, at most to Limit) and the stream is
// decoded again. NeedsMore: the content is larger than Limit; Refused: libdeflate cannot read
// it (Out unchanged in both).
TAtOnce InflateAtOnce(std::string_view Packed, std::int64_t Limit, std::string& Out) {
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  // Without a decompressor the stream counts as refused, so the caller falls back to zlib.
  if (decompressor == nullptr) return TAtOnce::Refused;
  // A non-positive Limit leaves no room at all, so the content is reported as larger than it.
  if (Limit <= 0) return TAtOnce::NeedsMore;
  const std::size_t start = Out.size();
  // Deflate codes at most 258 bytes in two bits, so more room than that never helps: a stream
  // that still wants more is damaged.
  const std::size_t most = 1032 * Packed.size() + 1024;
  // Example: 100 packed bytes give most = 104224, so cap is the smaller of Limit and that bound.
  const std::size_t cap = std::min(static_cast<std::size_t>(Limit), most);
  // Text entries shrink to about a third; four times the packed size is mostly enough at once.
  std::size_t room = std::min(cap, std::max<std::size_t>(4 * Packed.size(), 4096));
  // Example: 10000 packed bytes and Limit 1048576: room starts at 40000, grows to 160000 and
  // 640000, then jumps to cap = 1048576.
  while (true) {
    Out.resize(start + room);
    std::size_t in_used = 0, out_used = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(
        decompressor, Packed.data(), Packed.size(), Out.data() + start, room, &in_used, &out_used);
    if (rc == LIBDEFLATE_SUCCESS) {
      Out.resize(start + out_used);
      return TAtOnce::Done;
    }
    // Any error other than lack of room, or lack of room at the largest possible output, means
    // libdeflate cannot read the stream.
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || (room >= cap && cap == most)) break;
    // Out of room at Limit: the content may be valid but larger, so the caller measures it
    // instead.
    if (room >= cap) {
      Out.resize(start);
      return TAtOnce::NeedsMore;
    }
    // Room grows fourfold, or jumps straight to cap when four times would pass it.
    room = room > cap / 4 ? cap : 4 * room;
  }
  // Out goes back to its old length on every outcome except Done.
  Out.resize(start);
  return TAtOnce::Refused;
}

// Holds Bytes of a budget while one entry is filled, given back also when the filling throws;
// Held() is false when the budget refused them. A null budget grants everything.
class TBudgetShare {
 public:
  // Acquire may block for up to the budget's wait. A null budget counts as held, and the
  // destructor then gives nothing back.
  TBudgetShare(TInflateBudget* Budget, std::int64_t Bytes)
      : Budget_(Budget), Bytes_(Bytes), Held_(Budget == nullptr || Budget->Acquire(Bytes)) {}
  ~TBudgetShare() {
    // Only a granted share is returned, so a refused Acquire never lowers InUse.
    if (Budget_ != nullptr && Held_) Budget_->Release(Bytes_);
  }
  TBudgetShare(const TBudgetShare&) = delete;
  TBudgetShare& operator=(const TBudgetShare&) = delete;
  bool Held() const { return Held_; }

 private:
  TInflateBudget* Budget_;
  std::int64_t Bytes_;
  bool Held_;
};

// Inflates a zlib stream and appends the content to Out, up to Cap bytes. Small contents inflate
// at once; larger ones are measured first, so memory is taken once, for the exact size, and only
// when it stays within Cap; that size comes out of Budget (when given) while it is filled.
// Streams libdeflate refuses go to zlib, which then decides, so whatever zlib reads is read.
TInflateResult InflateZlib(std::string_view Packed, std::int64_t Cap, TInflateBudget* Budget,
                           std::string& Out) {
  // The first try is bounded by UnchargedInflateSize (or Cap, if smaller), since content inflated
  // at once is never charged to the budget.
  const TAtOnce at_once = InflateAtOnce(Packed, std::min(Cap, UnchargedInflateSize), Out);
  if (at_once == TAtOnce::Done) return TInflateResult::Done;
  std::int64_t size = 0;
  // This is reached when the content exceeds that bound or libdeflate refused it. Measuring
  // decides between TooLarge and Damaged without holding the full content.
  const TInflateResult measured = MeasureInflated(Packed, Cap, size);
  if (measured != TInflateResult::Done) return measured;
  // Only sizes above UnchargedInflateSize are charged. A small stream that libdeflate refused
  // reaches here with its size within that bound and takes no budget.
  const TBudgetShare share(size > UnchargedInflateSize ? Budget : nullptr, size);
  if (!share.Held()) return TInflateResult::NoBudget;
  const std::size_t start = Out.size();
  Out.resize(start + static_cast<std::size_t>(size));
  // A stream libdeflate refused above would only be refused again.
  std::size_t out_used = 0;
  // libdeflate is retried at the exact size only when it merely lacked room; refused streams go
  // straight to zlib.
  if (at_once == TAtOnce::NeedsMore &&
      libdeflate_zlib_decompress(ThreadDecompressor(), Packed.data(), Packed.size(),
                                 Out.data() + start, static_cast<std::size_t>(size),
                                 &out_used) == LIBDEFLATE_SUCCESS &&
      out_used == static_cast<std::size_t>(size)) {
    return TInflateResult::Done;
  }
  // zlib is the last resort. It is also used when libdeflate's output size differs from zlib's
  // measured size.
  if (InflateWithZlibInto(Packed, Out.data() + start, size)) return TInflateResult::Done;
  // Out is cut back to its length before this call, so a failure appends nothing.
  Out.resize(start);
  return TInflateResult::Damaged;
}

}  // namespace

// Only a distinct type over the header fields; ReadHeader fills it through the base.
struct TQuorLibrary::THeader : TQuorHeaderFields {};

using TDirGuard = TQuorLibraryLock;

// Close sets every member to its empty state, so a new object starts out like a closed one.
TQuorLibrary::TQuorLibrary() { Close(); }

TQuorLibrary::~TQuorLibrary() = default;

bool TQuorLibrary::Close() {
  // Resetting the stream closes the file. The buffers are shrunk so a closed library keeps no
  // directory memory.
  Stream_.reset();
  Buffer_.clear();
  Buffer_.shrink_to_fit();
  Directory_.Clear();
  Directory_.Items().shrink_to_fit();
  Directory_.Sorted = false;
  // A fresh empty tree rather than none, so Tree_ is never null once the object is constructed.
  Tree_ = std::make_unique<TXTree>(0);
  FileName_.clear();
  ImagesLibraryNumber = -1;
  Namespaces_.ResetAll();
  IndexLibs_.clear();
  GlobalIndex_.clear();
  GlobalIndexBuilt_ = false;
  Meta_.clear();
  RootIndex_ = -1;
  DirectorySize_ = DirectoryPos_ = 0;
  // A start at the int32 maximum marks the window as empty: every offset lies below it, so the
  // next MapOffset loads a window.
  WindowStart_ = std::numeric_limits<std::int32_t>::max();
  WindowLength_ = 0;
  ImageCount_ = ArticleCount_ = PageCount_ = FacsimileCount_ = 0;
  return true;
}

// Locking applies only in windowed mode, where each lookup may reload the shared window. The fully
// read directory is only read after Open.
void TQuorLibrary::Lock() {
  if (Options_.WindowedDirectory) DirectoryLock_.lock();
}

void TQuorLibrary::Unlock() {
  if (Options_.WindowedDirectory) DirectoryLock_.unlock();
}

namespace {
// 2 MiB. Directory buffers at least this large are aligned and rounded to it.
constexpr std::size_t HugePage = std::size_t{2} << 20;
}  // namespace

std::uint8_t* TQuorLibrary::TDirectoryAllocator::allocate(std::size_t Count) {
  // deallocate chooses its path by the same Count test, so each buffer goes back to the allocator
  // it came from.
  if (Count < HugePage) return std::allocator<std::uint8_t>().allocate(Count);
  // Example: 5 MiB rounds up to 6 MiB, three whole units, because aligned_alloc needs a size that
  // is a multiple of the alignment.
  const std::size_t rounded = (Count + HugePage - 1) / HugePage * HugePage;
  void* bytes = std::aligned_alloc(HugePage, rounded);
  if (bytes == nullptr) throw std::bad_alloc();
  // Only advice: without huge pages the buffer works the same.
  madvise(bytes, rounded, MADV_HUGEPAGE);
  return static_cast<std::uint8_t*>(bytes);
}

void TQuorLibrary::TDirectoryAllocator::deallocate(std::uint8_t* Bytes,
                                                   std::size_t Count) noexcept {
  if (Count < HugePage) {
    std::allocator<std::uint8_t>().deallocate(Bytes, Count);
  } else {
    // Large buffers came from aligned_alloc, so they are freed with free.
    std::free(Bytes);
  }
}

// Text for log lines; the final return covers values outside the enum.
const char* OpenFailureText(TOpenFailure Failure) {
  switch (Failure) {
    case TOpenFailure::None:
      return "opened";
    case TOpenFailure::CannotOpen:
      return "the file cannot be opened";
    case TOpenFailure::NotALibrary:
      return "no library header of a version this program reads";
    case TOpenFailure::Damaged:
      return "its directory, tree or namespace table is damaged";
    case TOpenFailure::NoRootData:
      return "it has no entry -/RootData";
    case TOpenFailure::BadIndexList:
      return "its list of data libraries is incomplete";
  }
  return "unknown reason";
}

bool TQuorLibrary::Open(const std::string& FileName, bool Exclusive,
                        const TQuorLibraryOptions& Options) {
  // Open starts from a closed state, so the object can be reopened. State left by a failed Open is
  // cleared by the next Close.
  Close();
  OpenFailure_ = TOpenFailure::None;
  Options_ = Options;
  FileName_ = FileName;
  const std::string lower = LowerAscii(FileName);
  // Judged from the lower-case path, so both "Wikipedia" and "wikipedia" anywhere in it match.
  IsWikipedia_ = lower.find("ikipedia") != std::string::npos;

  // The name is the file name without its folder and last extension. Example:
  // "/data/Quor.images.quor" gives "Quor.images". A dot in a folder name is ignored because it
  // lies before base.
  const std::size_t slash = FileName.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = FileName.find_last_of('.');
  const std::size_t stem_end = (dot == std::string::npos || dot < base) ? FileName.size() : dot;
  Name_ = FileName.substr(base, stem_end - base);
  NameUTF8_ = PackedToUtf8(Utf8ToPacked(Name_));
  // Loose files live in a folder named like the file without its extension, for example
  // "/data/Quor.images/".
  LibraryDir_ = FileName.substr(0, stem_end) + "/";
  // The exact stem "Quor" is tested first. After that, ".images" or ".index" anywhere in the
  // lower-case path decides; otherwise the library is data.
  if (Name_ == "Quor") {
    Kind_ = TLibraryKind::lkMain;
  } else if (lower.find(".images") != std::string::npos) {
    Kind_ = TLibraryKind::lkImages;
  } else if (lower.find(".index") != std::string::npos) {
    Kind_ = TLibraryKind::lkIndex;
  } else {
    Kind_ = TLibraryKind::lkData;
  }
  FileDate_ = quor::FileDate(FileName);

  // The stream constructor throws when the file cannot be opened; that becomes CannotOpen.
  try {
    Stream_ = std::make_unique<TThreadedFileStream>(
        FileName, Exclusive ? TFileOpenMode::fmReadWriteExclusive : TFileOpenMode::fmReadShared);
  } catch (const std::exception&) {
    OpenFailure_ = TOpenFailure::CannotOpen;
    return false;
  }
  FileSize_ = Stream_->Size();

  THeader header;
  if (!ReadHeader(header)) {
    OpenFailure_ = TOpenFailure::NotALibrary;
    return false;
  }
  CompressedIndex_ = header.CompressedIndex != 0;
  Version_ = header.Version;

  // The order matters. The directory must be read before FindEntry, and -/RootData must be found
  // before ReadMeta and ReadIndexLibs read its properties. Namespaces come last, because without a
  // table they are counted from the entries.
  if (!ReadDirectory(header)) {
    OpenFailure_ = TOpenFailure::Damaged;
    AddLine("! Internal error: ReadBuffer failed");
    return false;
  }

  int root = -1;
  if (!FindEntry("-/RootData", root)) {
    OpenFailure_ = TOpenFailure::NoRootData;
    AddLine("! Root data index not found");
    return false;
  }
  RootIndex_ = root;

  ReadMeta();

  if (Kind_ == TLibraryKind::lkIndex && !ReadIndexLibs()) {
    OpenFailure_ = TOpenFailure::BadIndexList;
    AddLine("! Index corrupt");
    return false;
  }

  if (!ReadNamespaces(header)) {
    OpenFailure_ = TOpenFailure::Damaged;
    AddLine("! Internal error: ReadBuffer failed");
    return false;
  }
  // Only data and images libraries add to the totals; images libraries count page namespaces as
  // facsimiles.
  if (Kind_ == TLibraryKind::lkData) {
    ArticleCount_ = Namespaces_.SumCounts(ArticleNamespaces);
    PageCount_ = Namespaces_.SumCounts(PageNamespaces);
  } else if (Kind_ == TLibraryKind::lkImages) {
    ImageCount_ = Namespaces_.SumCounts(ImageNamespaces);
    FacsimileCount_ = Namespaces_.SumCounts(PageNamespaces);
  }
  return true;
}

bool TQuorLibrary::RegionFits(std::int64_t Pos, std::int64_t Size) const {
  // Comparing Size with FileSize_ - Pos, after Pos is checked to lie in the file, cannot overflow
  // as Pos + Size could. A region that ends exactly at the file end fits.
  return Pos >= 0 && Size >= 0 && Pos <= FileSize_ && Size <= FileSize_ - Pos;
}

bool TQuorLibrary::ReadRegion(std::int64_t Pos, std::int64_t Size, void* Buffer) const {
  if (!RegionFits(Pos, Size)) return false;
  // A zero-size region succeeds without touching the stream.
  return Size == 0 || Stream_->ReadAt(static_cast<std::size_t>(Size), Buffer, Pos);
}

bool TQuorLibrary::ReadHeader(THeader& Header) {
  std::array<std::uint8_t, QuorHeaderSize> bytes{};
  // A short file is read only as far as it goes; the header view then decides whether that is
  // enough.
  const std::int64_t available = std::min<std::int64_t>(FileSize_, QuorHeaderSize);
  if (!ReadRegion(0, available, bytes.data())) return false;
  const TBytes head(bytes.data(), static_cast<std::size_t>(available));

  const TQuorHeaderView view(head);
  const std::optional<std::int32_t> version = view.Version();
  if (!version) return false;
  // The version is checked before Whole, so an old file gets the user message even when it is
  // shorter than the current header.
  if (*version < 3) {
    ShowUserMessage("Die Datei " + FileName_ +
                    " wird von dieser Softwareversion nicht unterstützt.");
    return false;
  }
  if (!view.Whole()) return false;
  static_cast<TQuorHeaderFields&>(Header) = view.Fields();
  if (Header.Magic != QuorMagic) return false;
  return true;
}

bool TQuorLibrary::ReadDirectory(const THeader& Header) {
  // A negative count rejects the file; a negative directory size below counts as an empty
  // directory.
  if (Header.EntryCount < 0) return false;
  DirectoryPos_ = Header.DirectoryPos;
  DirectorySize_ = std::max<std::int32_t>(Header.DirectorySize, 0);
  std::vector<std::int32_t>& offsets = Directory_.Items();

  if (DirectorySize_ > 0) {
    // Sizes are checked against the file before anything is allocated for them.
    if (!RegionFits(DirectoryPos_, DirectorySize_)) return false;
    if (!Options_.WindowedDirectory) {
      Buffer_.resize(static_cast<std::size_t>(DirectorySize_));
      if (!ReadRegion(DirectoryPos_, DirectorySize_, Buffer_.data())) return false;
      const TBytes dir(Buffer_);
      // Never reserve from the header's count alone: the directory bounds it.
      offsets.reserve(std::min<std::int64_t>(Header.EntryCount,
                                             DirectorySize_ / std::int64_t{QuorRecordFixedSize}));
      std::int64_t pos = 0;
      // Walks the records in file order. Each next offset is this one plus the fixed part plus the
      // record's variable length. A record running past the directory fails the open, so every
      // stored offset has its whole record inside Buffer_.
      for (std::int32_t i = 0; i < Header.EntryCount; ++i) {
        const TQuorRecordView record(dir.subspan(static_cast<std::size_t>(pos)));
        if (!record.HasFixedPart()) return false;
        const std::int64_t next = pos + std::int64_t{QuorRecordFixedSize} + record.VarLength();
        if (next > DirectorySize_) return false;
        offsets.push_back(static_cast<std::int32_t>(pos));
        pos = next;
      }
    } else {
      // Windowed: the offset table is read straight into the list, one int32 per record.
      constexpr std::int64_t item = QuorOffsetItemSize;
      static_assert(item == sizeof(std::int32_t) && std::endian::native == std::endian::little);
      // The table must divide into exactly EntryCount items, and only EntryCount items are read.
      if (Header.OffsetTableSize < 0 || Header.OffsetTableSize / item != Header.EntryCount)
        return false;
      const std::int64_t table = std::int64_t{Header.EntryCount} * item;
      if (!RegionFits(Header.OffsetTablePos, table)) return false;
      offsets.resize(static_cast<std::size_t>(Header.EntryCount));
      if (!ReadRegion(Header.OffsetTablePos, table, offsets.data())) return false;
      // Room for one window plus the longest record allowed in windowed mode, so a record starting
      // near a window's end fits without growing the buffer.
      Buffer_.resize(WindowSize + QuorWindowedRecordLimit);
      WindowStart_ = std::numeric_limits<std::int32_t>::max();
      WindowLength_ = 0;
      // The result is not used. If the load fails, the window stays empty and MapOffset loads
      // again on demand.
      LoadWindow(0, 0);
    }
  }
  Directory_.Compare = nullptr;  // lookups use FindBy with a per-call key
  Directory_.Sorted = true;
  // A tree failure makes the whole directory read fail, which Open reports as Damaged.
  return ReadTree(Header);
}

bool TQuorLibrary::ReadTree(const THeader& Header) {
  constexpr std::int64_t item_size = QuorTreeItemSize;
  // A size below one item means no tree, and a partial trailing item is dropped by the division.
  const std::int64_t items = Header.TreeSize < item_size ? 0 : Header.TreeSize / item_size;
  if (!RegionFits(Header.TreePos, items * std::int64_t{QuorTreeItemSize})) return false;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(items * std::int64_t{QuorTreeItemSize}));
  if (items > 0 && !ReadRegion(Header.TreePos, items * std::int64_t{QuorTreeItemSize}, data.data()))
    return false;
  const TBytes bytes(data);

  // Room for every item plus the root and spare slot, so the last additions do not double it.
  Tree_ = std::make_unique<TXTree>(static_cast<int>(items) + 3);
  int current = Tree_->Root();
  int previous_level = 0;
  for (std::int64_t k = 0; k < items; ++k) {
    const TQuorTreeItem item = TreeItemAt(bytes, static_cast<std::size_t>(k));
    const std::int32_t entry = item.EntryIndex;
    const int level = item.Level;
    int parent;
    // The first item always goes under the root. A deeper level must be exactly one level deeper,
    // and the item then becomes a child of the previous one.
    if (level > previous_level || current == Tree_->Root()) {
      if (level > previous_level + 1) throw EQuorTreeError("Baumfehler");
      parent = current;
    } else {
      // At the same or a shallower level, climb previous_level - level + 1 parents. Example:
      // previous level 3 and level 1 climb three steps to the level-0 ancestor, whose child the
      // item becomes. At the same level it becomes a sibling.
      parent = current;
      for (int step = previous_level - level + 1; step > 0; --step) {
        // Inconsistent levels leave Open as an exception rather than as a false return.
        if (parent == Tree_->Root()) throw EQuorTreeError("Baumfehler 2");
        parent = Tree_->Parent(parent);
      }
    }
    current = Tree_->AddChild(parent, entry);
    previous_level = level;
  }
  return true;
}

bool TQuorLibrary::ReadNamespaces(const THeader& Header) {
  Namespaces_.ResetAll();
  // With a table, the first index and count per letter come from the file. Position 0 means no
  // table: every entry is then scanned and added to its letter under the directory lock.
  if (Header.NamespaceTablePos != 0) {
    std::array<std::uint8_t, QuorNamespaceTableSize> table{};
    if (!ReadRegion(Header.NamespaceTablePos, table.size(), table.data())) return false;
    for (int i = 0; i < TLibNamespaces::LetterCount; ++i) {
      const TQuorNamespaceItem item = NamespaceItemAt(table, static_cast<std::size_t>(i));
      Namespaces_.ByLetter(static_cast<char>(TLibNamespaces::FirstLetter + i))
          .SetCounts(item.First, item.Count);
    }
    return true;
  }
  TDirGuard guard(*this);
  for (int i = 0; i < Count(); ++i) Namespaces_.ByLetter(EntryNamespace(i)).AddEntry(i);
  return true;
}

void TQuorLibrary::ReadMeta() {
  std::string text;
  TDateTime date;
  // Without -/Meta, Meta_ stays empty and every Meta lookup returns an empty string.
  if (!ReadEntryByName("-/Meta", text, date)) return;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Handles CRLF and LF line ends alike; empty lines are dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  // Sorted without regard to case, like the sorted string list the lookups were written for.
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return LowerAscii(a) < LowerAscii(b);
  });
  // The key is everything before the first '=', so values may contain '='. Lines without '=' are
  // skipped. Duplicate keys are all kept, and Meta returns the first in sorted order.
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    Meta_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
}

bool TQuorLibrary::ReadIndexLibs() {
  // A missing or negative "libs" counts as 0. Example: libs=2 reads libn0, libo0, libn1 and libo1
  // from the root entry.
  const std::int32_t libs = std::max(EntryPropertyInt(RootIndex_, "libs", 0), 0);
  for (std::int32_t i = 0; i < libs; ++i) {
    RQuorIndexLibData data;
    const std::string n = std::to_string(i);
    data.LibName = EntryProperty(RootIndex_, "libn" + n);
    // libo<i> is the exclusive end of library i's global document numbers. A missing or unparsable
    // one fails the list, while a missing name is kept empty and later fails to bind.
    data.EndNumber = EntryPropertyInt(RootIndex_, "libo" + n, NoEndNumber);
    if (data.EndNumber == NoEndNumber) return false;
    IndexLibs_.push_back(std::move(data));
  }
  return true;
}

bool TQuorLibrary::LoadWindow(std::int64_t Offset, std::int64_t Need) {
  // At least WindowSize bytes, more when one record needs it, never past the directory end.
  // Example: DirectorySize_ 20000 and Offset 18000 give min(16384, 2000) = 2000 bytes.
  const std::int64_t length = std::min(std::max(WindowSize, Need), DirectorySize_ - Offset);
  if (length <= 0) return false;
  // The buffer only grows here; it is never shrunk between windows.
  if (Buffer_.size() < static_cast<std::size_t>(length)) Buffer_.resize(length);
  if (!ReadRegion(DirectoryPos_ + Offset, length, Buffer_.data())) {
    // Marking the window empty on failure keeps later lookups from using bytes of a window that is
    // no longer loaded.
    WindowStart_ = std::numeric_limits<std::int32_t>::max();
    WindowLength_ = 0;
    return false;
  }
  WindowStart_ = Offset;
  WindowLength_ = length;
  return true;
}

TBytes TQuorLibrary::MapOffset(std::int64_t Offset) {
  constexpr std::int64_t fixed = QuorRecordFixedSize;
  // The fixed part must fit in the directory; otherwise the result is an empty view.
  if (Offset < 0 || Offset > DirectorySize_ - fixed) return {};
  if (!Options_.WindowedDirectory) {
    const TBytes dir(Buffer_);
    // In full mode, the length is the fixed part plus the variable length, cut at the directory
    // end.
    const std::int64_t length =
        std::min(fixed + TQuorRecordView(dir.subspan(static_cast<std::size_t>(Offset))).VarLength(),
                 DirectorySize_ - Offset);
    return dir.subspan(static_cast<std::size_t>(Offset), static_cast<std::size_t>(length));
  }
  // The fixed part must lie in the window, because the variable length is read from it.
  if (Offset < WindowStart_ || Offset + fixed > WindowStart_ + WindowLength_) {
    if (!LoadWindow(Offset, fixed)) return {};
  }
  const TBytes window(Buffer_.data(), static_cast<std::size_t>(WindowLength_));
  const std::int64_t length = std::min(
      fixed + TQuorRecordView(window.subspan(static_cast<std::size_t>(Offset - WindowStart_)))
                  .VarLength(),
      DirectorySize_ - Offset);
  // A record longer than what the window holds is read whole rather than past the buffer.
  if (Offset + length > WindowStart_ + WindowLength_) {
    if (!LoadWindow(Offset, length)) return {};
  }
  return TBytes(Buffer_.data() + (Offset - WindowStart_), static_cast<std::size_t>(length));
}

TQuorRecordView TQuorLibrary::MapRecord(int Index) {
  // Directory_ holds each record's offset in the directory. In windowed mode the mapped bytes stay
  // in place only while the caller holds the lock, since another lookup may reload the window.
  return TQuorRecordView(MapOffset(Directory_.Get(Index)));
}

TQuorRecordView TQuorLibrary::EntryRecordView(int Index) {
  TDirGuard guard(*this);
  return MapRecord(Index);
}

// FullName is "<letter>/<name>", and the name ends at the first NUL. Records sort by unsigned
// namespace byte, then by ComparePacked of the names. On a miss in full mode, Index gets the
// position where the key would be inserted.
bool TQuorLibrary::FindEntry(std::string_view FullName, int& Index) {
  Index = 0;
  // Anything without a letter and a slash fails, with Index 0.
  if (FullName.size() < 2 || FullName[1] != '/') return false;
  const auto ns = static_cast<std::uint8_t>(FullName[0]);
  std::string_view name = FullName.substr(2);
  name = name.substr(0, name.find('\0'));
  TDirGuard guard(*this);
  const bool found = Options_.WindowedDirectory
                         ? Directory_.FindBy(
                               [&](const std::int32_t& offset) {
                                 const TQuorRecordView record(MapOffset(offset));
                                 const auto record_ns =
                                     static_cast<std::uint8_t>(record.Namespace());
                                 if (record_ns != ns)
                                   return static_cast<int>(record_ns) - static_cast<int>(ns);
                                 return ComparePacked(record.Name(), name);
                               },
                               Index)
                         : FindInFullDirectory(ns, name, Index);
  // A match whose name is longer than QuorMaxNameLength is reported as not found, although Index
  // is already set.
  return found && name.size() <= QuorMaxNameLength;
}

bool TQuorLibrary::FindInFullDirectory(std::uint8_t Namespace, std::string_view Name,
                                       int& Index) const {
  // A lookup in a large directory is bound by cache misses: each step touches an offset and a
  // record far from the last. The records the next step may visit, and the offsets of the step
  // after, are prefetched so their misses overlap the current comparison. Every record was
  // checked to lie whole in the buffer when the directory was read.
  const std::vector<std::int32_t>& offsets = Directory_.Items();
  const std::uint8_t* dir = Buffer_.data();
  // Adds in unsigned arithmetic, so lo + hi cannot overflow int.
  auto midpoint = [](int lo, int hi) {
    return static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) >> 1);
  };
  auto prefetch_step = [&](int lo, int hi) {
    if (lo > hi) return;
    const int mid = midpoint(lo, hi);
    __builtin_prefetch(dir + offsets[mid]);
    if (lo <= mid - 1) __builtin_prefetch(&offsets[midpoint(lo, mid - 1)]);
    if (mid + 1 <= hi) __builtin_prefetch(&offsets[midpoint(mid + 1, hi)]);
  };
  int lo = 0, hi = static_cast<int>(offsets.size()) - 1;
  while (lo <= hi) {
    const int mid = midpoint(lo, hi);
    prefetch_step(lo, mid - 1);
    prefetch_step(mid + 1, hi);
    const std::size_t at = static_cast<std::size_t>(offsets[mid]);
    // The view reaches to the buffer end so the fixed part can be read. It is cut to the record's
    // own length before the name is compared.
    const TQuorRecordView rest(TBytes(dir + at, Buffer_.size() - at));
    int c =
        static_cast<int>(static_cast<std::uint8_t>(rest.Namespace())) - static_cast<int>(Namespace);
    if (c == 0) {
      const TQuorRecordView record(rest.Bytes().first(QuorRecordFixedSize + rest.VarLength()));
      c = ComparePacked(record.VarPart(), Name);
    }
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      Index = mid;
      return true;
    }
  }
  // On a miss, lo is the first position whose record sorts after the key.
  Index = lo;
  return false;
}

std::string TQuorLibrary::EntryName(int Index) {
  TDirGuard guard(*this);
  return std::string(MapRecord(Index).Name());
}

std::string TQuorLibrary::EntryFullName(int Index) {
  TDirGuard guard(*this);
  const TQuorRecordView record = MapRecord(Index);
  std::string full(1, record.Namespace());
  full += '/';
  full += record.Name();
  return full;
}

std::string_view TQuorLibrary::EntryNameBuffer(int Index) {
  TDirGuard guard(*this);
  // The view points into Buffer_, so it holds only as long as those bytes stay in place.
  return MapRecord(Index).Name();
}

char TQuorLibrary::EntryNamespace(int Index) {
  TDirGuard guard(*this);
  return MapRecord(Index).Namespace();
}

std::uint8_t TQuorLibrary::EntryMimeType(int Index) {
  TDirGuard guard(*this);
  return MapRecord(Index).MimeType();
}

bool TQuorLibrary::EntryIsImage(int Index) { return IsImageType(EntryMimeType(Index)); }

std::uint32_t TQuorLibrary::EntrySize(int Index) {
  TDirGuard guard(*this);
  return MapRecord(Index).Size();
}

std::uint8_t TQuorLibrary::EntryCompression(int Index) {
  TDirGuard guard(*this);
  return MapRecord(Index).Compression();
}

std::int32_t TQuorLibrary::EntryTreeNode(int Index) {
  TDirGuard guard(*this);
  return MapRecord(Index).TreeNode();
}

std::int32_t TQuorLibrary::MemberCount(int Index) {
  TDirGuard guard(*this);
  return MapRecord(Index).MemberCount();
}

int TQuorLibrary::EntryDepth(int Index) {
  TDirGuard guard(*this);
  const std::string_view name = MapRecord(Index).Name();
  // The depth is the number of '/' in the name; "a/b/c" gives 2.
  return static_cast<int>(std::count(name.begin(), name.end(), '/'));
}

std::string TQuorLibrary::EntryTitle(int Index) {
  TDirGuard guard(*this);
  const TQuorRecordView record = MapRecord(Index);
  std::string_view name = record.Name();
  // In namespaces that are not flat, the title is the last path segment: "Poets/Goethe" gives
  // "Goethe".
  if (!Namespaces_.ByLetter(record.Namespace()).IsFlat()) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  }
  return std::string(name);
}

std::string TQuorLibrary::EntryTitleHTML(int Index) { return PackedToXhtml(EntryTitle(Index)); }

std::string TQuorLibrary::EntryNameHTML(int Index) { return PackedToXhtml(EntryName(Index)); }

int TQuorLibrary::EntryTitleLength(int Index) {
  TDirGuard guard(*this);
  const std::string_view name = MapRecord(Index).Name();
  const int length = static_cast<int>(name.size());
  // "Haus [2]": a trailing " [1]".."[9]" distinguishes homonyms and is not part of the title.
  if (length >= 4 && name[length - 4] == ' ' && name[length - 3] == '[' &&
      name[length - 2] >= '1' && name[length - 2] <= '9' && name[length - 1] == ']')
    return length - 4;
  // Only one digit is recognised, so "Haus [10]" keeps its full length.
  return length;
}

std::string TQuorLibrary::EntryProperty(int Index, std::string_view Key) {
  TDirGuard guard(*this);
  return std::string(MapRecord(Index).Property(Key));
}

std::int32_t TQuorLibrary::EntryPropertyInt(int Index, std::string_view Key, std::int32_t Default) {
  // A missing or unparsable value gives Default.
  return ParseInt32(EntryProperty(Index, Key)).value_or(Default);
}

std::vector<std::pair<std::string, std::string>> TQuorLibrary::EntryProperties(int Index) {
  TDirGuard guard(*this);
  // The property part depends on CompressedIndex_ from the header. Its items are NUL-terminated
  // "key=value" strings, and items without '=' are skipped.
  std::string_view var = MapRecord(Index).PropertyPart(CompressedIndex_);
  std::vector<std::pair<std::string, std::string>> properties;
  while (!var.empty()) {
    const std::size_t end = var.find('\0');
    if (end == std::string_view::npos) break;  // an unterminated value is no property
    const std::string_view item = var.substr(0, end);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos)
      properties.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
    var.remove_prefix(end + 1);
  }
  return properties;
}

std::string TQuorLibrary::EntryRecord(int Index) {
  TDirGuard guard(*this);
  const TBytes record = MapRecord(Index).Bytes();
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

std::string TQuorLibrary::LooseFilePath(char Letter, std::string_view Name) const {
  // The path must stay below the loose-file folder: no empty, "." or ".." segments.
  std::size_t start = 0;
  while (true) {
    // Splits at '/'. Each segment must be non-empty and neither "." nor "..". Example: "a/../b",
    // "a//b" and an empty name all give an empty path, which callers take as no loose file.
    const std::size_t end = std::min(Name.find('/', start), Name.size());
    const std::string_view segment = Name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return {};
    if (end == Name.size()) break;
    start = end + 1;
  }
  // The path is the library folder, then the letter's subfolder, then the name in UTF-8.
  return LibraryDir_ + Letter + '/' + PackedToUtf8(Name);
}

bool TQuorLibrary::HasLooseFile(std::string_view FullName) const {
  // At least one name character must follow "<letter>/".
  if (FullName.size() < 3 || FullName[1] != '/') return false;
  const std::string path = LooseFilePath(FullName[0], FullName.substr(2));
  struct stat st {};
  // Only a regular file counts; folders and failed stat calls do not.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<TQuorLibrary::TStoredContent> TQuorLibrary::StoredContent(int Index) {
  // The record's fields are copied out under the lock, so the content is then read without holding
  // it.
  TDirGuard guard(*this);
  const TQuorRecordView record = MapRecord(Index);
  if (!record.HasFixedPart()) return std::nullopt;
  return TStoredContent{record.Position(), record.Size(), record.Compression(),
                        LooseFilePath(record.Namespace(), record.Name())};
}

bool TQuorLibrary::ReadEntry(int Index, std::string& Stream, TDateTime& Date) {
  // The date defaults to the library file's date; a loose file replaces it with its own.
  Date = FileDate_;
  const std::optional<TStoredContent> stored = StoredContent(Index);
  if (!stored) {
    Stream.clear();
    return false;
  }
  const std::int64_t position = stored->Position;
  const std::uint32_t size = stored->Size;
  std::uint8_t compression = stored->Compression;
  const std::string& loose = stored->LoosePath;

  // A loose file overrides the packed content. If copying it fails, the stored content is read
  // instead.
  if (!loose.empty() && CopyFileInsideToStream(LibraryDir_, loose, Stream)) {
    Date = quor::FileDate(loose);
    return true;
  }
  // ReadEntry appends to Stream, and empty content succeeds with Stream unchanged.
  if (size == 0) return true;

  bool ok = false;
  if (!RegionFits(position, size)) compression = 0;  // reads as unreadable, allocates nothing
  // A compression value other than stored or zlib leaves ok false, so the read fails.
  if (compression == static_cast<std::uint8_t>(TLibCompression::lcStored)) {
    const std::size_t old = Stream.size();
    Stream.resize(old + size);
    ok = ReadRegion(position, size, Stream.data() + old);
  } else if (compression == static_cast<std::uint8_t>(TLibCompression::lcZlib)) {
    std::string packed(size, '\0');
    ok = ReadRegion(position, size, packed.data());
    if (ok) {
      // The cap bounds the inflated size whatever the budget, and the budget is charged only for
      // large contents.
      const std::int64_t cap = Options_.MaxInflatedSize;
      const TInflateResult result = InflateZlib(packed, cap, Options_.InflateBudget.get(), Stream);
      ok = result == TInflateResult::Done;
      if (result == TInflateResult::TooLarge) {
        AddFormat("! Entry %s of %s inflates to more than %lld bytes; not read",
                  PackedToUtf8(EntryFullName(Index)).c_str(), Name_.c_str(),
                  static_cast<long long>(cap));
      } else if (result == TInflateResult::NoBudget) {
        AddFormat("! Entry %s of %s: no room in the inflation budget of %lld bytes; not read",
                  PackedToUtf8(EntryFullName(Index)).c_str(), Name_.c_str(),
                  static_cast<long long>(Options_.InflateBudget->Capacity()));
      }
    }
  }
  // On failure Stream is cleared completely, including what it held before the call.
  if (!ok) Stream.clear();
  return ok;
}

bool TQuorLibrary::ReadEntryString(int Index, std::string& Content, TDateTime& Date) {
  Content.clear();
  // Clears first, so Content holds only this entry.
  return ReadEntry(Index, Content, Date);
}

bool TQuorLibrary::ReadEntryByName(std::string_view FullName, std::string& Content,
                                   TDateTime& Date) {
  Content.clear();
  Date = FileDate_;
  int index = 0;
  // An entry that is not found leaves Content empty and Date at the file date.
  if (!FindEntry(FullName, index)) return false;
  return ReadEntryString(index, Content, Date);
}

TQuorLibrary::TChunkRead TQuorLibrary::ReadEntryChunks(
    int Index, const std::function<bool(std::string_view)>& Sink) {
  // The sink returns false to stop. A stop at the last piece still counts as Done.
  const std::optional<TStoredContent> stored = StoredContent(Index);
  if (!stored) return TChunkRead::Failed;
  const std::int64_t position = stored->Position;
  const std::uint32_t size = stored->Size;
  const std::uint8_t compression = stored->Compression;
  const std::string& loose = stored->LoosePath;
  if (!loose.empty()) {
    // Loose files are the maintainer's own and small; they go in one piece.
    std::string content;
    // If the loose file cannot be read, the stored content is streamed instead. Empty loose
    // content never calls the sink.
    if (CopyFileInsideToStream(LibraryDir_, loose, content))
      return content.empty() || Sink(content) ? TChunkRead::Done : TChunkRead::Stopped;
  }
  // Empty content finishes without calling the sink.
  if (size == 0) return TChunkRead::Done;
  if (!RegionFits(position, size)) return TChunkRead::Failed;

  // Both the read pieces and the pieces handed to the sink are 64 KiB.
  constexpr std::uint32_t piece = 65536;
  std::string in(std::min(size, piece), '\0');
  if (compression == static_cast<std::uint8_t>(TLibCompression::lcStored)) {
    for (std::uint32_t done = 0; done < size;) {
      const std::uint32_t n = std::min(piece, size - done);
      if (!ReadRegion(position + done, n, in.data())) return TChunkRead::Failed;
      done += n;
      // A false from the sink ends the read only while bytes remain.
      if (!Sink(std::string_view(in.data(), n)) && done < size) return TChunkRead::Stopped;
    }
    return TChunkRead::Done;
  }
  if (compression != static_cast<std::uint8_t>(TLibCompression::lcZlib)) return TChunkRead::Failed;

  const std::int64_t cap = Options_.MaxInflatedSize;
  if (size <= piece) {
    // Small entries, the usual kind, inflate at once with libdeflate, several times faster than
    // zlib's stream; what they may inflate to at once stays small, so it takes no budget.
    if (!ReadRegion(position, size, in.data())) return TChunkRead::Failed;
    const std::string_view packed(in.data(), size);
    std::string whole;
    const TAtOnce result = InflateAtOnce(packed, std::min(cap, UnchargedInflateSize), whole);
    std::int64_t measured = 0;
    // When libdeflate refuses the stream, zlib measures it within the same bound. Only Damaged
    // fails here; otherwise the stream below tries again under the real cap.
    if (result == TAtOnce::Refused && MeasureInflated(packed, std::min(cap, UnchargedInflateSize),
                                                      measured) == TInflateResult::Damaged) {
      return TChunkRead::Failed;
    }
    if (result == TAtOnce::Done) {
      for (std::size_t at = 0; at < whole.size(); at += piece) {
        const std::size_t n = std::min<std::size_t>(piece, whole.size() - at);
        if (!Sink(std::string_view(whole).substr(at, n)) && at + n < whole.size())
          return TChunkRead::Stopped;
      }
      return TChunkRead::Done;
    }
    // Larger than that: the stream below, under the real limit.
  }

  // The stream reads packed input in 64 KiB pieces and hands each output piece to the sink, so
  // memory stays at two pieces whatever the content size.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return TChunkRead::Failed;
  std::string out(piece, '\0');
  std::int64_t produced = 0;
  std::uint32_t read = 0;
  TChunkRead result = TChunkRead::Failed;
  bool pending = false;  // the last call filled the output: more may come without input
  while (true) {
    // New input is read only when the last input is used up. With no input left but a full last
    // output, one more call may drain output that inflate still holds.
    if (z.avail_in == 0 && read < size) {
      const std::uint32_t n = std::min(piece, size - read);
      if (!ReadRegion(position + read, n, in.data())) break;
      read += n;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = n;
    } else if (z.avail_in == 0 && !pending) {
      break;  // the stream is cut short
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = piece;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Any other return, such as a data error or Z_BUF_ERROR, ends the read as Failed.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    pending = z.avail_out == 0;
    const std::size_t n = piece - z.avail_out;
    produced += static_cast<std::int64_t>(n);
    // The cap is checked before the piece reaches the sink, so no byte beyond it is handed over.
    // Earlier pieces have already been delivered.
    if (produced > cap) {
      AddFormat("! Entry %s of %s inflates to more than %lld bytes; not read",
                PackedToUtf8(EntryFullName(Index)).c_str(), Name_.c_str(),
                static_cast<long long>(cap));
      break;
    }
    // A sink that stops at the last piece has had everything.
    if (n > 0 && !Sink(std::string_view(out.data(), n)) && rc != Z_STREAM_END) {
      result = TChunkRead::Stopped;
      break;
    }
    if (rc == Z_STREAM_END) {
      result = TChunkRead::Done;
      break;
    }
  }
  // Reached on every path after a successful init, so zlib's state is always freed.
  inflateEnd(&z);
  return result;
}

int TQuorLibrary::TreeValueToIndex(int Node) const {
  // Only nodes that stand for items have entries; the root and unused slots do not.
  if (Node < 2 || Node >= Tree_->NodeCount()) return -1;
  // The stored value is used as a directory index only when it lies in 0..Count()-1.
  const int value = Tree_->Value(Node);
  return value >= 0 && value < Count() ? value : -1;
}

int TQuorLibrary::PrevEntry(int Index) {
  const char letter = EntryNamespace(Index);
  // In tree namespaces, the previous entry is the node numbered one lower.
  if (Namespaces_.ByLetter(letter).IsTree()) return TreeValueToIndex(EntryTreeNode(Index) - 1);
  // In flat namespaces, the neighbours are the adjacent directory positions, if they hold the same
  // letter.
  if (Index - 1 >= 0 && EntryNamespace(Index - 1) == letter) return Index - 1;
  return -1;
}

int TQuorLibrary::NextEntry(int Index) {
  const char letter = EntryNamespace(Index);
  if (Namespaces_.ByLetter(letter).IsTree()) {
    const std::int32_t node = EntryTreeNode(Index);
    // An entry with no tree node (below 2) has no next entry.
    return node >= 2 ? TreeValueToIndex(node + 1) : -1;
  }
  if (Index + 1 < Count() && EntryNamespace(Index + 1) == letter) return Index + 1;
  return -1;
}

int TQuorLibrary::ParentEntry(int Index) {
  const std::int32_t node = EntryTreeNode(Index);
  if (node < 2 || node >= Tree_->NodeCount()) return -1;
  return TreeValueToIndex(Tree_->Parent(node));
}

std::string TQuorLibrary::NamespaceName(char Letter) const {
  // Example: letter 'A' looks up "NAMESPACENAME_ns_A" in the meta lines.
  return Meta(std::string("NAMESPACENAME_ns_") + Letter);
}

std::string TQuorLibrary::Meta(std::string_view Key) const {
  for (const auto& [key, value] : Meta_) {
    // A case-insensitive linear search; the first match in Meta_'s sorted order wins.
    if (SameTextAscii(key, Key)) return value;
  }
  return {};
}

void TQuorLibrary::MapGlobalDocument(std::int32_t GlobalNo, std::int32_t& LibraryNo,
                                     RMapCache& Cache, std::int32_t& LocalIndex) const {
  // Once the table is built, any number outside it gives -1 without scanning.
  if (GlobalIndexBuilt_) {
    if (GlobalNo < 0 || static_cast<std::size_t>(GlobalNo) >= GlobalIndex_.size()) {
      LibraryNo = -1;
      return;
    }
    LibraryNo = GlobalIndex_[GlobalNo].LibraryNo;
    LocalIndex = GlobalIndex_[GlobalNo].LocalIndex;
    return;
  }
  // The cache holds the last range found, inclusive at both ends, so consecutive numbers from one
  // library skip the scan.
  if (Cache.RangeStart <= GlobalNo && GlobalNo <= Cache.RangeEnd) {
    LibraryNo = Cache.RangeLibraryNo;
    LocalIndex = GlobalNo - Cache.RangeStart;
    return;
  }
  // End numbers are exclusive; library i covers from the previous end up to its own end minus one.
  // Example: ends 100 and 250 map global 120 to library 1, local 20, and cache 100..249.
  for (std::size_t i = 0; i < IndexLibs_.size(); ++i) {
    if (GlobalNo < IndexLibs_[i].EndNumber) {
      const std::int32_t start = i == 0 ? 0 : IndexLibs_[i - 1].EndNumber;
      LibraryNo = IndexLibs_[i].LibraryNo;
      LocalIndex = GlobalNo - start;
      Cache = {start, IndexLibs_[i].EndNumber - 1, LibraryNo};
      return;
    }
  }
  // A number at or past the last end gives -1, and LocalIndex is then left unchanged.
  LibraryNo = -1;
}

void TQuorLibrary::BuildGlobalIndex() {
  GlobalIndex_.clear();
  GlobalIndexBuilt_ = false;
  // One slot per global number up to the last end number. A negative end counts as no documents.
  const std::int32_t length = IndexLibs_.empty() ? 0 : std::max(IndexLibs_.back().EndNumber, 0);
  try {
    GlobalIndex_.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    // A damaged end number must not end the server; lookups then scan the library table.
    GlobalIndex_.clear();
    AddFormat("! Global index of %s too large (%d documents)", Name_.c_str(), length);
    return;
  }
  RMapCache cache;
  // Filled in ascending order, so the cache answers every number after the first of each range.
  for (std::int32_t g = 0; g < length; ++g) {
    std::int32_t library = -1, local = 0;
    MapGlobalDocument(g, library, cache, local);
    GlobalIndex_[g] = {library, local};
  }
  // Only from here does MapGlobalDocument answer from the table.
  GlobalIndexBuilt_ = true;
}

}  // namespace quor
