// Writes ".quor" library files: the header, the entries' contents from offset 320 (stored bytes or
// a zlib stream, RFC 1950) in directory order, or for a writer opened on its file in the order the
// entries were added, then the directory (records in directory order: namespace byte, then
// ComparePacked, no gaps), the offset table, the tree data and the optional namespace table. The
// fields of each are drawn, and encoded, in library/QuorFormat.h; the variable part of a record
// is the name and its NUL, then key=value NUL strings, or for an index entry the stream table (the
// compressed form: n, then n bytes of variable-length integers: mask, per present stream its
// length [d | a b]; the fixed form: four stream descriptors).

#include "builder/QuorLibraryWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <thread>

#include "builder/QuorBuilderFiles.h"
#include "builder/QuorCompressionQueue.h"
#include "containers/ZZZCompressIntegers.h"
#include "library/QuorFormat.h"

namespace quor {

namespace {

// Pieces of the directory are handed to the sink in chunks of about this size.
constexpr std::size_t FlushSize = 1 << 16;

void PutU8(std::string& Out, std::uint8_t v) { Out.push_back(static_cast<char>(v)); }

void PutU32(std::string& Out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutI32(std::string& Out, std::int32_t v) { PutU32(Out, static_cast<std::uint32_t>(v)); }

// Bytes per posting of an index kind in the fixed form.
std::uint64_t PostingBytes(char Namespace) {
  switch (Namespace) {
    case 'X':
      return 8;
    case 'Z':
      return 12;
    default:
      return 4;
  }
}

// Byte 1 and 2 start three-byte characters; a name that ends inside one would compare and display
// as a shorter name than the one stored.
bool IsWellFormedPacked(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 1 || b == 2) {
      if (i + 2 >= s.size()) return false;
      if (b == 2 && s[i + 1] != 1) return false;
      i += 3;
    } else {
      ++i;
    }
  }
  return true;
}

std::string DisplayName(char Namespace, std::string_view Name) {
  std::string s(1, Namespace);
  s += '/';
  s += PackedToUtf8(Name);
  return s;
}

// Names and variable parts of the directory records, in blocks that never move. A record's text
// never crosses a block, so its place is one number: block * BlockSize + offset.
class TRecordText {
 public:
  static constexpr std::size_t BlockSize = 1 << 20;  // above the longest record text (69,632)

  std::uint64_t Add(std::string_view Name, std::string_view Tail) {
    const std::size_t Length = Name.size() + Tail.size();
    if (Blocks_.empty() || Used_ + Length > BlockSize) {
      Blocks_.push_back(std::make_unique<char[]>(BlockSize));
      Used_ = 0;
    }
    const std::uint64_t Place = (Blocks_.size() - 1) * BlockSize + Used_;
    char* p = Blocks_.back().get() + Used_;
    std::memcpy(p, Name.data(), Name.size());
    std::memcpy(p + Name.size(), Tail.data(), Tail.size());
    Used_ += Length;
    return Place;
  }
  std::string_view View(std::uint64_t Place, std::size_t Length) const {
    return {Blocks_[Place / BlockSize].get() + Place % BlockSize, Length};
  }

 private:
  std::vector<std::unique_ptr<char[]>> Blocks_;
  std::size_t Used_ = 0;
};

// What the directory needs of one entry.
struct TRecord {
  std::uint64_t At = 0;    // where its content starts among the contents, in adding order
  std::uint64_t Text = 0;  // name and variable tail in TRecordText
  std::uint32_t Size = 0;  // of the content as stored
  std::int32_t MemberCount = 0;
  std::uint16_t NameLength = 0;
  std::uint16_t TailLength = 0;  // properties and stream table after the name's NUL
  char Namespace = 0;
  std::uint8_t Compression = 0;
  std::uint8_t MimeType = 0;
};

}  // namespace

class TQuorLibraryWriter::TImpl {
 public:
  explicit TImpl(TWriterOptions Options) : Options_(std::move(Options)) {
    int Threads = Options_.CompressionThreads;
    if (Threads <= 0) Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // A few entries per worker keep every worker busy while the oldest is being written.
    if (Threads > 1)
      Queue_ = std::make_unique<TCompressionQueue>(Threads, QueueBytes,
                                                   static_cast<std::size_t>(Threads) * 16);
  }

  bool Open(const std::string& Path);
  bool AddEntry(TWriterEntry Entry);
  bool SetTree(std::vector<TWriterTreeItem> ReadingOrder);
  std::optional<std::string> WriteToString();
  bool WriteToFile(const std::string& Path);

  TWriterOptions Options_;
  std::string Error_;
  std::vector<TRecord> Records_;

 private:
  // Contents handed to the compression threads, in bytes, before AddEntry waits for results.
  static constexpr std::size_t QueueBytes = 32 << 20;

  // The directory's shape once all contents are in.
  struct TLayout {
    std::vector<std::uint32_t> Order;     // record ids in directory order
    std::vector<std::int32_t> TreeNodes;  // by record id; empty without a tree
    std::vector<std::int32_t> Indexes;    // directory index by record id; empty without a tree
    std::uint64_t DirectorySize = 0;
    std::string Header;
  };

  bool Fail(std::string Message) {
    Error_ = std::move(Message);
    return false;
  }
  // Ends the writer: its files no longer match its records.
  bool Fatal(std::string Message) {
    Ended_ = Message;
    Output_.Discard();
    return Fail(std::move(Message));
  }
  bool Usable();
  bool CheckEntry(const TWriterEntry& Entry);
  bool BuildStreamTable(const TWriterEntry& Entry, std::string& VarTail);

  std::string_view Name(const TRecord& r) const { return Text_.View(r.Text, r.NameLength); }
  std::string_view Tail(const TRecord& r) const {
    return Text_.View(r.Text + r.NameLength, r.TailLength);
  }
  bool Less(const TRecord& a, const TRecord& b) const {
    const auto na = static_cast<unsigned char>(a.Namespace);
    const auto nb = static_cast<unsigned char>(b.Namespace);
    if (na != nb) return na < nb;
    return ComparePacked(Name(a), Name(b)) < 0;
  }
  static std::uint32_t HashOf(char Namespace, std::string_view Name) {
    const std::uint64_t h =
        std::hash<std::string_view>{}(Name)*31 + static_cast<unsigned char>(Namespace);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  // The slot of the entry Namespace/Name in Slots_, or the empty slot where it would go.
  std::size_t FindSlot(char Namespace, std::string_view Name, std::uint32_t Hash) const;
  std::optional<std::uint32_t> Find(char Namespace, std::string_view Name) const;
  void GrowSlots();

  bool StoreContent(std::uint32_t Id, std::string_view Bytes);
  bool AppendContent(std::string_view Bytes);
  bool TakeResults(bool All);
  bool ReadContent(const TRecord& r, std::string& Out);
  bool MakeLayout(TLayout& L);
  template <typename TSink>
  bool EmitDirectory(const TLayout& L, bool Reordered, TSink&& Sink);
  template <typename TSink>
  bool EmitContents(const TLayout& L, TSink&& Sink);

  TRecordText Text_;
  // Open addressing over the records: hash << 32 | (id + 1), 0 for an empty slot.
  std::vector<std::uint64_t> Slots_ = std::vector<std::uint64_t>(1024, 0);
  bool Sorted_ = true;  // records added in directory order so far
  std::vector<std::pair<std::uint32_t, std::uint8_t>> Tree_;

  std::uint64_t ContentBytes_ = 0;  // contents passed on so far
  TOutputFile Output_;              // opened: the file being written
  bool Opened_ = false;
  std::string Memory_;    // not opened: the contents, until they outgrow ContentMemory
  TScratchFile Scratch_;  // not opened: the contents after that
  std::unique_ptr<TCompressionQueue> Queue_;
  std::string Ended_;  // why the writer can no longer be used
};

bool TQuorLibraryWriter::TImpl::Usable() {
  if (Ended_.empty()) return true;
  return Fail(Ended_);
}

std::size_t TQuorLibraryWriter::TImpl::FindSlot(char Namespace, std::string_view Name,
                                                std::uint32_t Hash) const {
  const std::size_t Mask = Slots_.size() - 1;
  for (std::size_t i = Hash & Mask;; i = (i + 1) & Mask) {
    const std::uint64_t s = Slots_[i];
    if (s == 0) return i;
    if (static_cast<std::uint32_t>(s >> 32) != Hash) continue;
    const TRecord& r = Records_[static_cast<std::uint32_t>(s) - 1];
    // Packed characters have one encoding each, so names that collate equal are equal.
    if (r.Namespace == Namespace && this->Name(r) == Name) return i;
  }
}

std::optional<std::uint32_t> TQuorLibraryWriter::TImpl::Find(char Namespace,
                                                             std::string_view Name) const {
  const std::uint64_t s = Slots_[FindSlot(Namespace, Name, HashOf(Namespace, Name))];
  if (s == 0) return std::nullopt;
  return static_cast<std::uint32_t>(s) - 1;
}

void TQuorLibraryWriter::TImpl::GrowSlots() {
  std::vector<std::uint64_t> Old(Slots_.size() * 2, 0);
  Old.swap(Slots_);
  const std::size_t Mask = Slots_.size() - 1;
  for (const std::uint64_t s : Old) {
    if (s == 0) continue;
    std::size_t i = (s >> 32) & Mask;
    while (Slots_[i] != 0) i = (i + 1) & Mask;
    Slots_[i] = s;
  }
}

bool TQuorLibraryWriter::TImpl::Open(const std::string& Path) {
  Error_.clear();
  if (!Usable()) return false;
  if (Opened_) return Fail("the writer is already writing " + Output_.Path());
  if (!Records_.empty()) return Fail("a writer is opened before its first entry");
  std::string Why;
  // The header is written last, over this placeholder.
  if (!Output_.Open(Path, Why) || !Output_.Append(std::string(QuorHeaderSize, '\0'))) {
    Output_.Discard();
    return Fail(Why.empty() ? "cannot write " + Path + ".tmp" : Why);
  }
  Opened_ = true;
  return true;
}

bool TQuorLibraryWriter::TImpl::CheckEntry(const TWriterEntry& e) {
  if (e.Namespace < QuorFirstNamespace || e.Namespace > QuorLastNamespace)
    return Fail("namespace byte " + std::to_string(static_cast<unsigned char>(e.Namespace)) +
                " is outside \"-\"..\"Z\"");
  const std::string Shown = DisplayName(e.Namespace, e.Name);
  if (e.Name.find('\0') != std::string::npos) return Fail(Shown + ": name contains a NUL byte");
  if (e.Name.size() > QuorMaxNameLength) return Fail(Shown + ": name is longer than 4096 bytes");
  if (!IsWellFormedPacked(e.Name)) return Fail(Shown + ": name is not well-formed packed text");
  if (e.MimeType > QuorMaxMimeType)
    return Fail(Shown + ": type code " + std::to_string(e.MimeType) + " is not 0..10");
  if (e.Compression != TEntryCompression::Stored && e.Compression != TEntryCompression::Zlib)
    return Fail(Shown + ": compression must be stored (1) or zlib (2)");

  std::set<std::string_view> Keys;
  for (const auto& [Key, Value] : e.Properties) {
    if (Key.empty()) return Fail(Shown + ": property with an empty key");
    if (Key.find('\0') != std::string::npos || Value.find('\0') != std::string::npos)
      return Fail(Shown + ": property " + Key + " contains a NUL byte");
    // A lookup searches for NUL key "=", so a key holding "=" could never be found.
    if (Key.find('=') != std::string::npos)
      return Fail(Shown + ": property key " + Key + " contains \"=\"");
    // Lookups return the first occurrence; a second value could never be read.
    if (!Keys.insert(Key).second) return Fail(Shown + ": property " + Key + " given twice");
  }

  if (IsIndexNamespace(e.Namespace)) {
    if (!e.Streams) return Fail(Shown + ": index entry without a posting-stream table");
    // Streams are read at Position plus an offset, which only works on bytes stored as they are.
    if (e.Compression != TEntryCompression::Stored && !e.Content.empty())
      return Fail(Shown + ": index entries must be stored, not compressed");
    // In the compressed form the stream table follows the name directly; a property after it
    // would not be preceded by a NUL and could not be looked up.
    if (Options_.CompressedIndex && !e.Properties.empty())
      return Fail(Shown + ": index entries of a compressed index cannot carry properties");
  } else if (e.Streams) {
    return Fail(Shown + ": posting-stream table on an entry outside namespaces V..Z");
  }
  return true;
}

bool TQuorLibraryWriter::TImpl::BuildStreamTable(const TWriterEntry& e, std::string& VarTail) {
  const std::string Shown = DisplayName(e.Namespace, e.Name);
  const auto& Streams = e.Streams->Streams;
  std::string Fixed;
  std::string Compressed;
  std::uint32_t Mask = 0;
  std::uint64_t DataLength = 0;
  for (std::size_t s = 0; s < Streams.size(); ++s) {
    const TWriterStream& st = Streams[s];
    const std::string Which = Shown + ": stream " + std::to_string(s);
    if (!st.Present) {
      if (st.ByteLength != 0) return Fail(Which + " is absent but has data");
      AppendStreamDescriptor(Fixed, {});
      continue;
    }
    if (s > 0 && e.Namespace != 'X') return Fail(Which + ": only \"X\" entries have streams 1..3");
    DataLength += st.ByteLength;
    Mask |= 1u << s;
    const TWriterPosting& f = st.First;

    if (!Options_.CompressedIndex) {
      if (st.Count < 1) return Fail(Which + " is present but has no postings");
      // The fixed form has no length field: readers take it from the count.
      if (st.ByteLength != (static_cast<std::uint64_t>(st.Count) - 1) * PostingBytes(e.Namespace))
        return Fail(Which + ": " + std::to_string(st.Count) + " postings do not take " +
                    std::to_string(st.ByteLength) + " bytes");
      AppendStreamDescriptor(Fixed, {f.Doc, f.Pos, f.EndDoc, f.EndPos, st.Count});
      continue;
    }

    std::vector<std::int32_t> Values;
    if (e.Namespace == 'V' || e.Namespace == 'W') {
      if (f.Pos != 0 || f.EndDoc != f.Doc || f.EndPos != 0)
        return Fail(Which + ": a compressed table stores first postings (d, 0, d, 0) only");
      Values = {f.Doc};
    } else if (e.Namespace == 'X') {
      if (f.EndDoc != f.Doc || f.EndPos != f.Pos)
        return Fail(Which + ": a compressed table stores first postings (a, b, a, b) only");
      Values = {f.Doc, f.Pos};
    }
    if (!AppendVariableInteger(Compressed, st.ByteLength))
      return Fail(Which + ": length " + std::to_string(st.ByteLength) +
                  " is outside 0..1077952575");
    for (std::int32_t v : Values) {
      if (v < 0 || !AppendVariableInteger(Compressed, static_cast<std::uint32_t>(v)))
        return Fail(Which + ": first-posting value " + std::to_string(v) +
                    " is outside 0..1077952575");
    }
  }
  if (DataLength != e.Content.size())
    return Fail(Shown + ": stream lengths add up to " + std::to_string(DataLength) +
                " bytes, the content has " + std::to_string(e.Content.size()));

  if (!Options_.CompressedIndex) {
    VarTail += Fixed;
    return true;
  }
  // The mask (one byte) and per stream at most three 4-byte values: at most 49 bytes, well below
  // the 101 a reader accepts.
  std::string Table;
  static_cast<void>(AppendVariableInteger(Table, Mask));  // at most 15: always one byte
  Table += Compressed;
  PutU8(VarTail, static_cast<std::uint8_t>(Table.size()));
  VarTail += Table;
  return true;
}

bool TQuorLibraryWriter::TImpl::AddEntry(TWriterEntry e) {
  Error_.clear();
  if (!Usable()) return false;
  if (!CheckEntry(e)) return false;
  const std::string Shown = DisplayName(e.Namespace, e.Name);
  const std::uint32_t Hash = HashOf(e.Namespace, e.Name);
  const std::size_t Slot = FindSlot(e.Namespace, e.Name, Hash);
  if (Slots_[Slot] != 0) return Fail(Shown + ": entry added twice");
  if (Records_.size() >= INT32_MAX) return Fail(Shown + ": more entries than a library can hold");

  std::string VarTail;
  for (const auto& [PropertyKey, Value] : e.Properties) {
    VarTail += PropertyKey;
    VarTail += '=';
    VarTail += Value;
    VarTail += '\0';
  }
  if (e.Streams && !BuildStreamTable(e, VarTail)) return false;

  const std::size_t VarLength = e.Name.size() + 1 + VarTail.size();
  if (VarLength > QuorMaxVarLength)
    return Fail(Shown + ": directory record needs " + std::to_string(VarLength) +
                " bytes for name and properties, at most 65535 fit");
  if (!Options_.AllowLongRecords && QuorRecordFixedSize + VarLength > QuorWindowedRecordLimit)
    return Fail(Shown + ": directory record of " + std::to_string(QuorRecordFixedSize + VarLength) +
                " bytes is longer than the 1024 a windowed reader can map");

  // Empty content is written as Size 0, which reads as empty whatever the compression.
  const bool Compress = e.Compression == TEntryCompression::Zlib && !e.Content.empty();
  std::string Compressed;
  if (Compress && !Queue_) {
    if (!CompressContent(e.Content, Compressed)) return Fail(Shown + ": zlib compression failed");
    e.Content.swap(Compressed);
  }
  if ((!Compress || !Queue_) && e.Content.size() > UINT32_MAX)
    return Fail(Shown + ": content is larger than 4 GiB");

  TRecord r;
  r.Namespace = e.Namespace;
  r.Compression = static_cast<std::uint8_t>(e.Compression);
  r.MimeType = e.MimeType;
  r.MemberCount = e.MemberCount;
  r.NameLength = static_cast<std::uint16_t>(e.Name.size());
  r.TailLength = static_cast<std::uint16_t>(VarTail.size());
  r.Text = Text_.Add(e.Name, VarTail);
  if (Sorted_ && !Records_.empty() && !Less(Records_.back(), r)) Sorted_ = false;
  const auto Id = static_cast<std::uint32_t>(Records_.size());
  Records_.push_back(r);
  Slots_[Slot] = static_cast<std::uint64_t>(Hash) << 32 | (Id + 1);
  if ((Records_.size() + 1) * 2 > Slots_.size()) GrowSlots();

  if (!Queue_) return StoreContent(Id, e.Content);
  Queue_->Submit(Id, std::move(e.Content), Compress);
  return TakeResults(false);
}

bool TQuorLibraryWriter::TImpl::TakeResults(bool All) {
  if (!Queue_) return true;
  while (std::optional<TCompressionQueue::TResult> Result = Queue_->Next(All || Queue_->Full())) {
    const TRecord& r = Records_[Result->Id];
    const std::string Shown = DisplayName(r.Namespace, Name(r));
    if (!Result->Ok) return Fatal(Shown + ": zlib compression failed");
    if (Result->Bytes.size() > UINT32_MAX) return Fatal(Shown + ": content is larger than 4 GiB");
    if (!StoreContent(Result->Id, Result->Bytes)) return false;
  }
  return true;
}

bool TQuorLibraryWriter::TImpl::StoreContent(std::uint32_t Id, std::string_view Bytes) {
  TRecord& r = Records_[Id];
  r.At = ContentBytes_;
  r.Size = static_cast<std::uint32_t>(Bytes.size());
  ContentBytes_ += Bytes.size();
  return Bytes.empty() || AppendContent(Bytes);
}

bool TQuorLibraryWriter::TImpl::AppendContent(std::string_view Bytes) {
  if (Opened_) {
    if (!Output_.Append(Bytes)) return Fatal("cannot write " + Output_.Path() + ".tmp");
    return true;
  }
  if (!Scratch_.IsOpen() && Memory_.size() + Bytes.size() <= Options_.ContentMemory) {
    Memory_.append(Bytes);
    return true;
  }
  if (!Scratch_.IsOpen()) {
    std::string Why;
    if (!Scratch_.Create(Options_.ScratchDirectory, Why)) return Fatal(Why);
    if (!Scratch_.Append(Memory_)) return Fatal("cannot write the temporary file of the contents");
    std::string().swap(Memory_);
  }
  if (!Scratch_.Append(Bytes)) return Fatal("cannot write the temporary file of the contents");
  return true;
}

bool TQuorLibraryWriter::TImpl::ReadContent(const TRecord& r, std::string& Out) {
  Out.resize(r.Size);
  if (!Scratch_.IsOpen()) {
    if (r.At > Memory_.size() || r.Size > Memory_.size() - r.At) return false;
    std::memcpy(Out.data(), Memory_.data() + r.At, r.Size);
    return true;
  }
  return Scratch_.ReadAt(r.At, r.Size, Out.data());
}

bool TQuorLibraryWriter::TImpl::SetTree(std::vector<TWriterTreeItem> ReadingOrder) {
  Error_.clear();
  if (!Usable()) return false;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> Resolved;
  Resolved.reserve(ReadingOrder.size());
  std::vector<bool> Seen(Records_.size(), false);
  int Previous = 0;
  for (std::size_t k = 0; k < ReadingOrder.size(); ++k) {
    const TWriterTreeItem& Item = ReadingOrder[k];
    const std::string Where =
        "tree item " + std::to_string(k) + " (" + PackedToUtf8(Item.FullName) + ")";
    if (Item.FullName.size() < 2 || Item.FullName[1] != '/')
      return Fail(Where + ": not a full entry name such as M/Name");
    const std::optional<std::uint32_t> Id =
        Find(Item.FullName[0], std::string_view(Item.FullName).substr(2));
    if (!Id) return Fail(Where + ": no such entry");
    if (Seen[*Id]) return Fail(Where + ": entry is already in the tree");
    Seen[*Id] = true;
    if (Item.Level < 1 || Item.Level > 255) return Fail(Where + ": level must be 1..255");
    if (k == 0 && Item.Level != 1) return Fail(Where + ": the first level must be 1");
    if (Item.Level > Previous + 1)
      return Fail(Where + ": level " + std::to_string(Item.Level) + " follows level " +
                  std::to_string(Previous));
    Previous = Item.Level;
    Resolved.emplace_back(*Id, static_cast<std::uint8_t>(Item.Level));
  }
  Tree_ = std::move(Resolved);
  return true;
}

bool TQuorLibraryWriter::TImpl::MakeLayout(TLayout& L) {
  if (!TakeResults(true)) return false;
  if (Options_.RequireRootData && !Find('-', "RootData"))
    return Fail("the library has no entry -/RootData");

  L.Order.resize(Records_.size());
  for (std::uint32_t i = 0; i < L.Order.size(); ++i) L.Order[i] = i;
  if (!Sorted_)
    std::sort(L.Order.begin(), L.Order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return Less(Records_[a], Records_[b]); });
  if (!Tree_.empty()) {
    L.Indexes.resize(Records_.size());
    for (std::size_t i = 0; i < L.Order.size(); ++i)
      L.Indexes[L.Order[i]] = static_cast<std::int32_t>(i);
    L.TreeNodes.assign(Records_.size(), 0);
    // Node 0 is "none" and node 1 the invisible root.
    for (std::size_t k = 0; k < Tree_.size(); ++k)
      L.TreeNodes[Tree_[k].first] = static_cast<std::int32_t>(k + 2);
  }

  for (const TRecord& r : Records_)
    L.DirectorySize += QuorRecordFixedSize + r.NameLength + 1 + r.TailLength;
  // Every record takes at least 27 bytes, so the directory is the largest of the int32 fields:
  // entry count, offset table (4 per record), tree (5 per node, at most one node per record),
  // record offsets and entry indexes all stay below it.
  const std::int64_t Limit = std::min<std::int64_t>(Options_.Int32FieldLimit, INT32_MAX);
  if (L.DirectorySize > static_cast<std::uint64_t>(std::max<std::int64_t>(Limit, 0)))
    return Fail("the directory needs " + std::to_string(L.DirectorySize) +
                " bytes, more than an int32 size field holds");

  const std::int64_t DirectoryPos = static_cast<std::int64_t>(QuorHeaderSize + ContentBytes_);
  const std::int64_t OffsetTablePos = DirectoryPos + static_cast<std::int64_t>(L.DirectorySize);
  const std::int64_t OffsetTableSize =
      static_cast<std::int64_t>(QuorOffsetItemSize * Records_.size());
  const std::int64_t TreePos = OffsetTablePos + OffsetTableSize;
  const std::int64_t TreeSize = QuorTreeItemSize * static_cast<std::int64_t>(Tree_.size());
  const std::int64_t NamespaceTablePos = Options_.WriteNamespaceTable ? TreePos + TreeSize : 0;

  TQuorHeaderFields Fields;
  Fields.Version = Options_.Version;
  Fields.EntryCount = static_cast<std::int32_t>(Records_.size());
  Fields.DirectoryPos = DirectoryPos;
  Fields.DirectorySize = static_cast<std::int32_t>(L.DirectorySize);
  Fields.OffsetTablePos = OffsetTablePos;
  Fields.OffsetTableSize = static_cast<std::int32_t>(OffsetTableSize);
  Fields.TreePos = TreePos;
  Fields.TreeSize = static_cast<std::int32_t>(TreeSize);
  Fields.CompressedIndex = Options_.CompressedIndex ? 1 : 0;
  Fields.NamespaceTablePos = NamespaceTablePos;
  const std::array<std::uint8_t, QuorHeaderSize> Header = EncodeHeader(Fields);
  L.Header.assign(reinterpret_cast<const char*>(Header.data()), Header.size());
  return true;
}

// The contents in directory order, for a writer that kept them aside.
template <typename TSink>
bool TQuorLibraryWriter::TImpl::EmitContents(const TLayout& L, TSink&& Sink) {
  std::string Bytes;
  for (const std::uint32_t Id : L.Order) {
    const TRecord& r = Records_[Id];
    if (r.Size == 0) continue;
    if (!ReadContent(r, Bytes)) return Fatal("cannot read the temporary file of the contents");
    if (!Sink(std::string_view(Bytes))) return Fail("cannot write the file");
  }
  return true;
}

// Directory, offset table, tree and namespace table. Reordered: the contents lie in directory
// order after the header; otherwise where they were written, in adding order.
template <typename TSink>
bool TQuorLibraryWriter::TImpl::EmitDirectory(const TLayout& L, bool Reordered, TSink&& Sink) {
  std::string Buffer;
  auto Flush = [&](bool Always) {
    if (Buffer.empty() || (!Always && Buffer.size() < FlushSize)) return true;
    const bool Ok = Sink(std::string_view(Buffer));
    Buffer.clear();
    return Ok;
  };

  std::int64_t Position = static_cast<std::int64_t>(QuorHeaderSize);
  for (const std::uint32_t Id : L.Order) {
    const TRecord& r = Records_[Id];
    TQuorRecordFields Fixed;
    Fixed.Position = Reordered ? Position : static_cast<std::int64_t>(QuorHeaderSize + r.At);
    Fixed.Size = r.Size;
    Fixed.Compression = r.Compression;
    Fixed.MimeType = r.MimeType;
    Fixed.Namespace = r.Namespace;
    Fixed.MemberCount = r.MemberCount;
    Fixed.TreeNode = L.TreeNodes.empty() ? 0 : L.TreeNodes[Id];
    Fixed.VarLength = static_cast<std::uint16_t>(r.NameLength + 1 + r.TailLength);
    AppendRecordFixedPart(Buffer, Fixed);
    Buffer += Name(r);
    Buffer += '\0';
    Buffer += Tail(r);
    Position += r.Size;
    if (!Flush(false)) return Fail("cannot write the file");
  }

  std::int64_t Offset = 0;
  for (const std::uint32_t Id : L.Order) {
    const TRecord& r = Records_[Id];
    PutI32(Buffer, static_cast<std::int32_t>(Offset));
    Offset += static_cast<std::int64_t>(QuorRecordFixedSize + r.NameLength + 1 + r.TailLength);
    if (!Flush(false)) return Fail("cannot write the file");
  }
  for (const auto& [Id, Level] : Tree_) {
    AppendTreeItem(Buffer, {L.Indexes[Id], Level});
    if (!Flush(false)) return Fail("cannot write the file");
  }
  if (Options_.WriteNamespaceTable) {
    // Letters without entries get First 0, as a reader that scans the directory finds them.
    std::array<std::int32_t, QuorNamespaceCount> First{};
    std::array<std::int32_t, QuorNamespaceCount> Count{};
    std::int32_t i = 0;
    for (const std::uint32_t Id : L.Order) {
      const int Letter = Records_[Id].Namespace - QuorFirstNamespace;
      if (Count[Letter]++ == 0) First[Letter] = i;
      ++i;
    }
    for (int l = 0; l < QuorNamespaceCount; ++l) AppendNamespaceItem(Buffer, {First[l], Count[l]});
  }
  if (!Flush(true)) return Fail("cannot write the file");
  return true;
}

std::optional<std::string> TQuorLibraryWriter::TImpl::WriteToString() {
  Error_.clear();
  if (!Usable()) return std::nullopt;
  if (Opened_) {
    Fail("the writer writes " + Output_.Path() + "; WriteToFile completes it");
    return std::nullopt;
  }
  TLayout L;
  if (!MakeLayout(L)) return std::nullopt;
  std::string Out = L.Header;
  const auto Sink = [&](std::string_view Piece) {
    Out += Piece;
    return true;
  };
  if (!EmitContents(L, Sink) || !EmitDirectory(L, true, Sink)) return std::nullopt;
  return Out;
}

bool TQuorLibraryWriter::TImpl::WriteToFile(const std::string& Path) {
  Error_.clear();
  if (!Usable()) return false;
  const auto Sink = [this](std::string_view Piece) { return Output_.Append(Piece); };
  std::string Why;
  if (Opened_) {
    if (Path != Output_.Path())
      return Fail("the writer writes " + Output_.Path() + ", not " + Path);
    TLayout L;
    const bool Ok = MakeLayout(L) && EmitDirectory(L, false, Sink) &&
                    (Output_.WriteAt(0, L.Header) || Fail("cannot write " + Path + ".tmp")) &&
                    (Output_.Commit(Why) || Fail(Why));
    const std::string Error = Error_;
    Fatal("the library " + Path + (Ok ? " is written" : " could not be written"));
    Error_ = Error;
    return Ok;
  }
  TLayout L;
  if (!MakeLayout(L)) return false;
  if (!Output_.Open(Path, Why)) return Fail(Why);
  if (!Output_.Append(L.Header)) {
    Output_.Discard();
    return Fail("cannot write " + Path + ".tmp");
  }
  const bool Ok =
      EmitContents(L, Sink) && EmitDirectory(L, true, Sink) && (Output_.Commit(Why) || Fail(Why));
  if (!Ok) Output_.Discard();
  return Ok;
}

TQuorLibraryWriter::TQuorLibraryWriter(TWriterOptions Options)
    : Impl_(std::make_unique<TImpl>(std::move(Options))) {}
TQuorLibraryWriter::~TQuorLibraryWriter() = default;
TQuorLibraryWriter::TQuorLibraryWriter(TQuorLibraryWriter&&) noexcept = default;
TQuorLibraryWriter& TQuorLibraryWriter::operator=(TQuorLibraryWriter&&) noexcept = default;

bool TQuorLibraryWriter::Open(const std::string& Path) { return Impl_->Open(Path); }
bool TQuorLibraryWriter::AddEntry(TWriterEntry Entry) { return Impl_->AddEntry(std::move(Entry)); }
bool TQuorLibraryWriter::SetTree(std::vector<TWriterTreeItem> ReadingOrder) {
  return Impl_->SetTree(std::move(ReadingOrder));
}
std::optional<std::string> TQuorLibraryWriter::WriteToString() { return Impl_->WriteToString(); }
bool TQuorLibraryWriter::WriteToFile(const std::string& Path) { return Impl_->WriteToFile(Path); }
const std::string& TQuorLibraryWriter::Error() const { return Impl_->Error_; }
std::size_t TQuorLibraryWriter::EntryCount() const { return Impl_->Records_.size(); }
const TWriterOptions& TQuorLibraryWriter::Options() const { return Impl_->Options_; }

}  // namespace quor
