// Layout written here (integers little-endian; gaps and unused fields are zero):
//
//   header, 320 bytes at offset 0
//     0 uint32 Magic 0x55D2A0A3   4 int32 Version           8 int32 EntryCount
//    16 int64 DirectoryPos       24 int32 DirectorySize
//    32 int64 OffsetTablePos     40 int32 OffsetTableSize   (4 * EntryCount)
//    48 int64 TreePos            56 int32 TreeSize          (5 * nodes)
//    64 uint8 CompressedIndex    72 int64 NamespaceTablePos (0 = no table)
//   entry contents from offset 320, in directory order: stored bytes or a zlib stream (RFC 1950)
//   directory: records in directory order (namespace byte, then ComparePacked), no gaps
//     0 int64 Position   8 uint32 Size   12 uint8 Compression (1 stored, 2 zlib)   13 uint8
//     MimeType
//    14 uint8 0         15 uint8 Namespace   16 int32 MemberCount   20 int32 TreeNode
//    24 uint16 VarLength
//    26 variable part:  Name NUL
//                       index entry, compressed index:  n, then n bytes of variable-length
//                       integers:
//                                                       mask, per present stream length [d | a b]
//                       otherwise:                      key=value NUL ...
//                       index entry, fixed form:        4 x (int32 Doc Pos EndDoc EndPos Count 0)
//   offset table: int32 per record, its start relative to DirectoryPos
//   tree data: per node in reading order int32 EntryIndex, uint8 Level
//   namespace table (optional): 46 x (int32 First, int32 Count) for "-".."Z"

#include "builder/QuorLibraryWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "containers/ZZZCompressIntegers.h"
#include "library/QuorFormat.h"

namespace quor {

namespace {

// Pieces of the directory are handed to the sink in chunks of about this size.
constexpr std::size_t FlushSize = 1 << 16;

void PutU8(std::string& Out, std::uint8_t v) { Out.push_back(static_cast<char>(v)); }

void PutU16(std::string& Out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) Out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutU32(std::string& Out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutI32(std::string& Out, std::int32_t v) { PutU32(Out, static_cast<std::uint32_t>(v)); }

void PutI64(std::string& Out, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) Out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PokeU32(std::string& Out, std::size_t At, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Out[At + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PokeI64(std::string& Out, std::size_t At, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) Out[At + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

bool IsIndexNamespace(char Namespace) { return Namespace >= 'V' && Namespace <= 'Z'; }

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

}  // namespace

bool TQuorLibraryWriter::TKeyLess::operator()(const TKey& a, const TKey& b) const {
  const auto na = static_cast<unsigned char>(a.Namespace);
  const auto nb = static_cast<unsigned char>(b.Namespace);
  if (na != nb) return na < nb;
  return ComparePacked(a.Name, b.Name) < 0;
}

TQuorLibraryWriter::TQuorLibraryWriter(TWriterOptions Options) : Options_(Options) {}

bool TQuorLibraryWriter::Fail(std::string Message) {
  Error_ = std::move(Message);
  return false;
}

bool TQuorLibraryWriter::CheckEntry(const TWriterEntry& e) {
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

bool TQuorLibraryWriter::BuildStreamTable(const TWriterEntry& e, std::string& VarTail) {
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
      Fixed.append(QuorStreamDescriptorSize, '\0');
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
      PutI32(Fixed, f.Doc);
      PutI32(Fixed, f.Pos);
      PutI32(Fixed, f.EndDoc);
      PutI32(Fixed, f.EndPos);
      PutI32(Fixed, st.Count);
      PutI32(Fixed, 0);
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

bool TQuorLibraryWriter::AddEntry(TWriterEntry e) {
  Error_.clear();
  if (!CheckEntry(e)) return false;
  const std::string Shown = DisplayName(e.Namespace, e.Name);

  TKey Key{e.Namespace, e.Name};
  // Packed characters have one encoding each, so names that collate equal are equal.
  if (Records_.contains(Key)) return Fail(Shown + ": entry added twice");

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

  TRecord r{};
  r.Compression = e.Compression;
  r.MimeType = e.MimeType;
  r.MemberCount = e.MemberCount;
  r.VarTail = std::move(VarTail);
  // Empty content is written as Size 0, which reads as empty whatever the compression.
  if (e.Compression == TEntryCompression::Zlib && !e.Content.empty()) {
    uLongf Length = compressBound(static_cast<uLong>(e.Content.size()));
    r.Stored.resize(Length);
    const int rc = compress2(reinterpret_cast<Bytef*>(r.Stored.data()), &Length,
                             reinterpret_cast<const Bytef*>(e.Content.data()),
                             static_cast<uLong>(e.Content.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) return Fail(Shown + ": zlib compression failed (" + std::to_string(rc) + ")");
    r.Stored.resize(Length);
  } else {
    r.Stored = std::move(e.Content);
  }
  if (r.Stored.size() > UINT32_MAX) return Fail(Shown + ": content is larger than 4 GiB");

  Records_.emplace(std::move(Key), std::move(r));
  return true;
}

bool TQuorLibraryWriter::SetTree(std::vector<TWriterTreeItem> ReadingOrder) {
  Error_.clear();
  std::vector<TResolvedTreeItem> Resolved;
  Resolved.reserve(ReadingOrder.size());
  std::set<TKey, TKeyLess> Seen;
  int Previous = 0;
  for (std::size_t k = 0; k < ReadingOrder.size(); ++k) {
    const TWriterTreeItem& Item = ReadingOrder[k];
    const std::string Where =
        "tree item " + std::to_string(k) + " (" + PackedToUtf8(Item.FullName) + ")";
    if (Item.FullName.size() < 2 || Item.FullName[1] != '/')
      return Fail(Where + ": not a full entry name such as M/Name");
    TKey Key{Item.FullName[0], Item.FullName.substr(2)};
    auto It = Records_.find(Key);
    if (It == Records_.end() || It->first.Name != Key.Name) return Fail(Where + ": no such entry");
    if (!Seen.insert(Key).second) return Fail(Where + ": entry is already in the tree");
    if (Item.Level < 1 || Item.Level > 255) return Fail(Where + ": level must be 1..255");
    if (k == 0 && Item.Level != 1) return Fail(Where + ": the first level must be 1");
    if (Item.Level > Previous + 1)
      return Fail(Where + ": level " + std::to_string(Item.Level) + " follows level " +
                  std::to_string(Previous));
    Previous = Item.Level;
    Resolved.push_back({std::move(Key), static_cast<std::uint8_t>(Item.Level)});
  }
  Tree_ = std::move(Resolved);
  return true;
}

template <typename TSink>
bool TQuorLibraryWriter::Emit(TSink&& Sink) {
  Error_.clear();
  if (Options_.RequireRootData && !Records_.contains(TKey{'-', "RootData"}))
    return Fail("the library has no entry -/RootData");

  // Directory order is the map's order; the keys' positions are the directory indexes.
  std::vector<const TKey*> Keys;
  Keys.reserve(Records_.size());
  for (const auto& [Key, Record] : Records_) Keys.push_back(&Key);
  auto IndexOf = [&](const TKey& Key) {
    auto It = std::lower_bound(Keys.begin(), Keys.end(), &Key,
                               [](const TKey* a, const TKey* b) { return TKeyLess{}(*a, *b); });
    return static_cast<std::int32_t>(It - Keys.begin());
  };

  std::vector<std::int32_t> TreeNodes(Records_.size(), 0);
  std::vector<std::int32_t> TreeIndexes;
  TreeIndexes.reserve(Tree_.size());
  for (std::size_t k = 0; k < Tree_.size(); ++k) {
    const std::int32_t Index = IndexOf(Tree_[k].Key);
    TreeIndexes.push_back(Index);
    // Node 0 is "none" and node 1 the invisible root.
    TreeNodes[Index] = static_cast<std::int32_t>(k + 2);
  }

  std::uint64_t ContentSize = 0;
  std::uint64_t DirectorySize = 0;
  for (const auto& [Key, Record] : Records_) {
    ContentSize += Record.Stored.size();
    DirectorySize += QuorRecordFixedSize + Key.Name.size() + 1 + Record.VarTail.size();
  }
  // Every record takes at least 27 bytes, so the directory is the largest of the int32 fields:
  // entry count, offset table (4 per record), tree (5 per node, at most one node per record),
  // record offsets and entry indexes all stay below it.
  const std::int64_t Limit = std::min<std::int64_t>(Options_.Int32FieldLimit, INT32_MAX);
  if (DirectorySize > static_cast<std::uint64_t>(std::max<std::int64_t>(Limit, 0)))
    return Fail("the directory needs " + std::to_string(DirectorySize) +
                " bytes, more than an int32 size field holds");

  const std::int64_t DirectoryPos = static_cast<std::int64_t>(QuorHeaderSize + ContentSize);
  const std::int64_t OffsetTablePos = DirectoryPos + static_cast<std::int64_t>(DirectorySize);
  const std::int64_t OffsetTableSize = 4 * static_cast<std::int64_t>(Records_.size());
  const std::int64_t TreePos = OffsetTablePos + OffsetTableSize;
  const std::int64_t TreeSize = QuorTreeItemSize * static_cast<std::int64_t>(Tree_.size());
  const std::int64_t NamespaceTablePos = Options_.WriteNamespaceTable ? TreePos + TreeSize : 0;

  std::string Header(QuorHeaderSize, '\0');
  PokeU32(Header, 0, QuorMagic);
  PokeU32(Header, 4, static_cast<std::uint32_t>(Options_.Version));
  PokeU32(Header, 8, static_cast<std::uint32_t>(Records_.size()));
  PokeI64(Header, 16, DirectoryPos);
  PokeU32(Header, 24, static_cast<std::uint32_t>(DirectorySize));
  PokeI64(Header, 32, OffsetTablePos);
  PokeU32(Header, 40, static_cast<std::uint32_t>(OffsetTableSize));
  PokeI64(Header, 48, TreePos);
  PokeU32(Header, 56, static_cast<std::uint32_t>(TreeSize));
  Header[64] = Options_.CompressedIndex ? 1 : 0;
  PokeI64(Header, 72, NamespaceTablePos);
  if (!Sink(std::string_view(Header))) return Fail("cannot write the file");

  for (const auto& [Key, Record] : Records_)
    if (!Record.Stored.empty() && !Sink(std::string_view(Record.Stored)))
      return Fail("cannot write the file");

  std::string Buffer;
  auto Flush = [&](bool Always) {
    if (Buffer.empty() || (!Always && Buffer.size() < FlushSize)) return true;
    const bool Ok = Sink(std::string_view(Buffer));
    Buffer.clear();
    return Ok;
  };

  std::vector<std::int32_t> Offsets;
  Offsets.reserve(Records_.size());
  std::int64_t Position = static_cast<std::int64_t>(QuorHeaderSize);
  std::int64_t Offset = 0;
  std::size_t Index = 0;
  for (const auto& [Key, Record] : Records_) {
    const std::size_t VarLength = Key.Name.size() + 1 + Record.VarTail.size();
    Offsets.push_back(static_cast<std::int32_t>(Offset));
    PutI64(Buffer, Position);
    PutU32(Buffer, static_cast<std::uint32_t>(Record.Stored.size()));
    PutU8(Buffer, static_cast<std::uint8_t>(Record.Compression));
    PutU8(Buffer, Record.MimeType);
    PutU8(Buffer, 0);
    PutU8(Buffer, static_cast<std::uint8_t>(Key.Namespace));
    PutI32(Buffer, Record.MemberCount);
    PutI32(Buffer, TreeNodes[Index]);
    PutU16(Buffer, static_cast<std::uint16_t>(VarLength));
    Buffer += Key.Name;
    Buffer += '\0';
    Buffer += Record.VarTail;
    Position += static_cast<std::int64_t>(Record.Stored.size());
    Offset += static_cast<std::int64_t>(QuorRecordFixedSize + VarLength);
    ++Index;
    if (!Flush(false)) return Fail("cannot write the file");
  }

  for (std::int32_t o : Offsets) PutI32(Buffer, o);
  for (std::size_t k = 0; k < Tree_.size(); ++k) {
    PutI32(Buffer, TreeIndexes[k]);
    PutU8(Buffer, Tree_[k].Level);
  }
  if (Options_.WriteNamespaceTable) {
    // Letters without entries get First 0, as a reader that scans the directory finds them.
    std::array<std::int32_t, QuorNamespaceCount> First{};
    std::array<std::int32_t, QuorNamespaceCount> Count{};
    std::int32_t i = 0;
    for (const auto& [Key, Record] : Records_) {
      const int Letter = Key.Namespace - QuorFirstNamespace;
      if (Count[Letter]++ == 0) First[Letter] = i;
      ++i;
    }
    for (int l = 0; l < QuorNamespaceCount; ++l) {
      PutI32(Buffer, First[l]);
      PutI32(Buffer, Count[l]);
    }
  }
  if (!Flush(true)) return Fail("cannot write the file");
  return true;
}

std::optional<std::string> TQuorLibraryWriter::WriteToString() {
  std::string Out;
  if (!Emit([&](std::string_view Piece) {
        Out += Piece;
        return true;
      }))
    return std::nullopt;
  return Out;
}

bool TQuorLibraryWriter::WriteToFile(const std::string& Path) {
  const std::string Temp = Path + ".tmp";
  std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
  if (!Out) return Fail("cannot create " + Temp);
  const bool Ok = Emit([&](std::string_view Piece) {
    Out.write(Piece.data(), static_cast<std::streamsize>(Piece.size()));
    return static_cast<bool>(Out);
  });
  Out.close();
  std::error_code Ec;
  if (!Ok || Out.fail()) {
    std::filesystem::remove(Temp, Ec);
    return Ok ? Fail("cannot write " + Temp) : false;
  }
  std::filesystem::rename(Temp, Path, Ec);
  if (Ec) {
    std::filesystem::remove(Temp, Ec);
    return Fail("cannot rename " + Temp + " to " + Path);
  }
  return true;
}

}  // namespace quor
