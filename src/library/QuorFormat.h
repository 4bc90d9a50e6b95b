// The ".quor" file layout, in one place: every field offset of the format is named here, and the
// views and encoders below are the only code that reads or writes a field at its offset. The
// reader (QuorLibrary), the writer (builder/QuorLibraryWriter), the postings (search/QuorPostings)
// and quordump go through them. All integers are little-endian; unused bytes are zero.
//
//   header, 320 bytes at offset 0
//     +0  u32 Magic 0x55D2A0A3     +4  i32 Version (>= 3)      +8  i32 EntryCount
//     +16 i64 DirectoryPos         +24 i32 DirectorySize
//     +32 i64 OffsetTablePos       +40 i32 OffsetTableSize     (4 bytes per record)
//     +48 i64 TreePos              +56 i32 TreeSize            (5 bytes per item)
//     +64 u8  CompressedIndex      +72 i64 NamespaceTablePos   (0 = no table)
//
//   directory record, 26 + VarLength bytes; records packed back to back, sorted by namespace
//   byte, then by ComparePacked of the names
//     +0  i64 Position   +8  u32 Size   +12 u8 Compression (1 stored, 2 zlib)   +13 u8 MimeType
//     +14 u8  (zero)     +15 u8 Namespace   +16 i32 MemberCount   +20 i32 TreeNode
//     +24 u16 VarLength
//     +26 Name NUL, then key=value NUL ..., or for index entries (namespaces V..Z) the stream
//         table: compressed form n (<= 101) and n bytes of cmVariable integers after the
//         name's NUL; fixed form the last 96 bytes, four stream descriptors
//
//   stream descriptor, 24 bytes: +0 i32 Doc  +4 i32 Pos  +8 i32 EndDoc  +12 i32 EndPos
//                                +16 i32 Count  +20 (zero)
//   offset table: i32 per record, its start relative to DirectoryPos
//   tree item, 5 bytes, in reading order: +0 i32 EntryIndex  +4 u8 Level
//   namespace table, 368 bytes: per letter "-".."Z" +0 i32 First  +4 i32 Count
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "library/QuorBytes.h"

namespace quor {

inline constexpr std::uint32_t QuorMagic = 0x55D2A0A3;
inline constexpr std::size_t QuorHeaderSize = 320;

// A directory record: 26 fixed bytes, then VarLength bytes of name, properties or stream table.
inline constexpr std::size_t QuorRecordFixedSize = 26;
inline constexpr std::size_t QuorMaxVarLength = 65535;
inline constexpr std::size_t QuorMaxNameLength = 4096;
// The longest record a windowed reader maps; the writer refuses longer ones unless asked.
inline constexpr std::size_t QuorWindowedRecordLimit = 1024;

// Index entries in the fixed form end with four stream descriptors of six int32 each.
inline constexpr std::size_t QuorStreamDescriptorSize = 24;
inline constexpr std::size_t QuorStreamTableSize = 4 * QuorStreamDescriptorSize;
// The compressed form's table is at most this long.
inline constexpr std::size_t QuorMaxCompressedStreamTable = 101;

// Namespaces are the bytes "-" to "Z"; the optional table holds First and Count (int32) for each.
inline constexpr char QuorFirstNamespace = '-';
inline constexpr char QuorLastNamespace = 'Z';
inline constexpr int QuorNamespaceCount = QuorLastNamespace - QuorFirstNamespace + 1;
inline constexpr std::size_t QuorNamespaceItemSize = 8;
inline constexpr std::size_t QuorNamespaceTableSize = QuorNamespaceCount * QuorNamespaceItemSize;

// Reading-order tree items: int32 EntryIndex, u8 Level.
inline constexpr std::size_t QuorTreeItemSize = 5;
// The offset table holds one int32 per record.
inline constexpr std::size_t QuorOffsetItemSize = 4;

// Entry type codes 0..10 (TLibMimeType).
inline constexpr std::uint8_t QuorMaxMimeType = 10;

// The picture types among the entry type codes: JPEG (2), PNG (3), TIFF (4), GIF (6) and icons
// (9). Entries of these types are delivered as pictures (stored or scaled) and keep their own
// date; every other type is a page or a file served as text.
inline constexpr bool IsImageType(std::uint8_t Code) {
  return Code == 2 || Code == 3 || Code == 4 || Code == 6 || Code == 9;
}

// Field offsets, as drawn above.
struct QuorHeaderAt {
  static constexpr std::size_t Magic = 0, Version = 4, EntryCount = 8, DirectoryPos = 16,
                               DirectorySize = 24, OffsetTablePos = 32, OffsetTableSize = 40,
                               TreePos = 48, TreeSize = 56, CompressedIndex = 64,
                               NamespaceTablePos = 72;
};
struct QuorRecordAt {
  static constexpr std::size_t Position = 0, Size = 8, Compression = 12, MimeType = 13,
                               Namespace = 15, MemberCount = 16, TreeNode = 20, VarLength = 24;
};
struct QuorDescriptorAt {
  static constexpr std::size_t Doc = 0, Pos = 4, EndDoc = 8, EndPos = 12, Count = 16;
};
struct QuorTreeItemAt {
  static constexpr std::size_t EntryIndex = 0, Level = 4;
};
struct QuorNamespaceItemAt {
  static constexpr std::size_t First = 0, Count = 4;
};

// Writes V little-endian at Offset of Out; nothing when it would not fit. (A span rather than
// the array's own size: g++ 12 at -O2 took one array size's copy for another's and warned.)
template <typename T>
void StoreLE(std::span<std::uint8_t> Out, std::size_t Offset, T V) {
  static_assert(std::is_integral_v<T>);
  if (Offset > Out.size() || Out.size() - Offset < sizeof(T)) return;
  const auto u = static_cast<std::make_unsigned_t<T>>(V);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    Out[Offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Appends an encoded record to a file image being built.
inline void AppendBytes(std::string& Out, std::span<const std::uint8_t> Bytes) {
  Out.append(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

// The header's fields as numbers: what a TQuorHeaderView reads and EncodeHeader writes.
struct TQuorHeaderFields {
  std::uint32_t Magic = QuorMagic;
  std::int32_t Version = 0;
  std::int32_t EntryCount = 0;
  std::int64_t DirectoryPos = 0;
  std::int32_t DirectorySize = 0;
  std::int64_t OffsetTablePos = 0;
  std::int32_t OffsetTableSize = 0;
  std::int64_t TreePos = 0;
  std::int32_t TreeSize = 0;
  std::uint8_t CompressedIndex = 0;
  std::int64_t NamespaceTablePos = 0;
};

// The first bytes of a file read as a header. Fields read from a view shorter than the header are
// 0, except Version, which a file must carry even when it is refused for being short.
class TQuorHeaderView {
 public:
  explicit TQuorHeaderView(TBytes Bytes) : Bytes_(Bytes) {}

  // Whether the view holds all 320 header bytes.
  bool Whole() const { return Bytes_.size() >= QuorHeaderSize; }
  // The version, when the view is long enough to hold it.
  std::optional<std::int32_t> Version() const {
    std::int32_t v = 0;
    if (!ReadLE(Bytes_, QuorHeaderAt::Version, v)) return std::nullopt;
    return v;
  }
  // Every field; all of them 0 (Magic included) when the view is not whole.
  TQuorHeaderFields Fields() const {
    TQuorHeaderFields f;
    f.Magic = 0;
    if (!Whole()) return f;
    f.Magic = LoadLE<std::uint32_t>(Bytes_, QuorHeaderAt::Magic);
    f.Version = LoadLE<std::int32_t>(Bytes_, QuorHeaderAt::Version);
    f.EntryCount = LoadLE<std::int32_t>(Bytes_, QuorHeaderAt::EntryCount);
    f.DirectoryPos = LoadLE<std::int64_t>(Bytes_, QuorHeaderAt::DirectoryPos);
    f.DirectorySize = LoadLE<std::int32_t>(Bytes_, QuorHeaderAt::DirectorySize);
    f.OffsetTablePos = LoadLE<std::int64_t>(Bytes_, QuorHeaderAt::OffsetTablePos);
    f.OffsetTableSize = LoadLE<std::int32_t>(Bytes_, QuorHeaderAt::OffsetTableSize);
    f.TreePos = LoadLE<std::int64_t>(Bytes_, QuorHeaderAt::TreePos);
    f.TreeSize = LoadLE<std::int32_t>(Bytes_, QuorHeaderAt::TreeSize);
    f.CompressedIndex = LoadLE<std::uint8_t>(Bytes_, QuorHeaderAt::CompressedIndex);
    f.NamespaceTablePos = LoadLE<std::int64_t>(Bytes_, QuorHeaderAt::NamespaceTablePos);
    return f;
  }

 private:
  TBytes Bytes_;
};

// The 320 header bytes of Fields; the words nobody reads are zero.
inline std::array<std::uint8_t, QuorHeaderSize> EncodeHeader(const TQuorHeaderFields& Fields) {
  std::array<std::uint8_t, QuorHeaderSize> out{};
  StoreLE(out, QuorHeaderAt::Magic, Fields.Magic);
  StoreLE(out, QuorHeaderAt::Version, Fields.Version);
  StoreLE(out, QuorHeaderAt::EntryCount, Fields.EntryCount);
  StoreLE(out, QuorHeaderAt::DirectoryPos, Fields.DirectoryPos);
  StoreLE(out, QuorHeaderAt::DirectorySize, Fields.DirectorySize);
  StoreLE(out, QuorHeaderAt::OffsetTablePos, Fields.OffsetTablePos);
  StoreLE(out, QuorHeaderAt::OffsetTableSize, Fields.OffsetTableSize);
  StoreLE(out, QuorHeaderAt::TreePos, Fields.TreePos);
  StoreLE(out, QuorHeaderAt::TreeSize, Fields.TreeSize);
  StoreLE(out, QuorHeaderAt::CompressedIndex, Fields.CompressedIndex);
  StoreLE(out, QuorHeaderAt::NamespaceTablePos, Fields.NamespaceTablePos);
  return out;
}

// The fixed part of a directory record as numbers, for AppendRecordFixedPart.
struct TQuorRecordFields {
  std::int64_t Position = 0;
  std::uint32_t Size = 0;
  std::uint8_t Compression = 0;
  std::uint8_t MimeType = 0;
  char Namespace = 0;
  std::int32_t MemberCount = 0;
  std::int32_t TreeNode = 0;
  std::uint16_t VarLength = 0;
};

inline void AppendRecordFixedPart(std::string& Out, const TQuorRecordFields& Fields) {
  std::array<std::uint8_t, QuorRecordFixedSize> fixed{};
  StoreLE(fixed, QuorRecordAt::Position, Fields.Position);
  StoreLE(fixed, QuorRecordAt::Size, Fields.Size);
  StoreLE(fixed, QuorRecordAt::Compression, Fields.Compression);
  StoreLE(fixed, QuorRecordAt::MimeType, Fields.MimeType);
  StoreLE(fixed, QuorRecordAt::Namespace, static_cast<std::uint8_t>(Fields.Namespace));
  StoreLE(fixed, QuorRecordAt::MemberCount, Fields.MemberCount);
  StoreLE(fixed, QuorRecordAt::TreeNode, Fields.TreeNode);
  StoreLE(fixed, QuorRecordAt::VarLength, Fields.VarLength);
  AppendBytes(Out, fixed);
}

// One stream descriptor of the fixed-form stream table.
struct TQuorStreamDescriptor {
  std::int32_t Doc = 0;
  std::int32_t Pos = 0;
  std::int32_t EndDoc = 0;
  std::int32_t EndPos = 0;
  std::int32_t Count = 0;
};

inline void AppendStreamDescriptor(std::string& Out, const TQuorStreamDescriptor& d) {
  std::array<std::uint8_t, QuorStreamDescriptorSize> bytes{};
  StoreLE(bytes, QuorDescriptorAt::Doc, d.Doc);
  StoreLE(bytes, QuorDescriptorAt::Pos, d.Pos);
  StoreLE(bytes, QuorDescriptorAt::EndDoc, d.EndDoc);
  StoreLE(bytes, QuorDescriptorAt::EndPos, d.EndPos);
  StoreLE(bytes, QuorDescriptorAt::Count, d.Count);
  AppendBytes(Out, bytes);
}

// Descriptor s (0..3) of a fixed-form table of QuorStreamTableSize bytes; all 0 when the table is
// shorter.
inline TQuorStreamDescriptor StreamDescriptorAt(TBytes Table, int s) {
  if (Table.size() < QuorStreamTableSize || s < 0 || s > 3) return {};
  const TBytes d = Table.subspan(static_cast<std::size_t>(s) * QuorStreamDescriptorSize,
                                 QuorStreamDescriptorSize);
  return {LoadLE<std::int32_t>(d, QuorDescriptorAt::Doc),
          LoadLE<std::int32_t>(d, QuorDescriptorAt::Pos),
          LoadLE<std::int32_t>(d, QuorDescriptorAt::EndDoc),
          LoadLE<std::int32_t>(d, QuorDescriptorAt::EndPos),
          LoadLE<std::int32_t>(d, QuorDescriptorAt::Count)};
}

struct TQuorTreeItem {
  std::int32_t EntryIndex = 0;
  std::uint8_t Level = 0;
};

// Item k of the tree data; 0 fields when it does not lie whole in Tree.
inline TQuorTreeItem TreeItemAt(TBytes Tree, std::size_t k) {
  if (k >= Tree.size() / QuorTreeItemSize) return {};
  const TBytes item = Tree.subspan(k * QuorTreeItemSize, QuorTreeItemSize);
  return {LoadLE<std::int32_t>(item, QuorTreeItemAt::EntryIndex),
          LoadLE<std::uint8_t>(item, QuorTreeItemAt::Level)};
}

inline void AppendTreeItem(std::string& Out, const TQuorTreeItem& Item) {
  std::array<std::uint8_t, QuorTreeItemSize> bytes{};
  StoreLE(bytes, QuorTreeItemAt::EntryIndex, Item.EntryIndex);
  StoreLE(bytes, QuorTreeItemAt::Level, Item.Level);
  AppendBytes(Out, bytes);
}

struct TQuorNamespaceItem {
  std::int32_t First = 0;
  std::int32_t Count = 0;
};

// The namespace table's item for letter number i (0 for "-"); 0 fields outside the table.
inline TQuorNamespaceItem NamespaceItemAt(TBytes Table, std::size_t i) {
  if (i >= Table.size() / QuorNamespaceItemSize) return {};
  const TBytes item = Table.subspan(i * QuorNamespaceItemSize, QuorNamespaceItemSize);
  return {LoadLE<std::int32_t>(item, QuorNamespaceItemAt::First),
          LoadLE<std::int32_t>(item, QuorNamespaceItemAt::Count)};
}

inline void AppendNamespaceItem(std::string& Out, const TQuorNamespaceItem& Item) {
  std::array<std::uint8_t, QuorNamespaceItemSize> bytes{};
  StoreLE(bytes, QuorNamespaceItemAt::First, Item.First);
  StoreLE(bytes, QuorNamespaceItemAt::Count, Item.Count);
  AppendBytes(Out, bytes);
}

// Index entries (namespaces V..Z) carry the posting-stream table in their variable part.
inline bool IsIndexNamespace(char Letter) { return Letter >= 'V' && Letter <= 'Z'; }

// The bytes of one directory record as mapped by a reader, which may be clipped at the end of the
// directory. Fixed fields of a view shorter than the fixed part read as 0; the variable part is
// what the view holds of it. The view does not own the bytes.
class TQuorRecordView {
 public:
  TQuorRecordView() = default;
  explicit TQuorRecordView(TBytes Record) : Bytes_(Record) {}

  TBytes Bytes() const { return Bytes_; }
  bool HasFixedPart() const { return Bytes_.size() >= QuorRecordFixedSize; }
  // Whether the view holds the fixed part and exactly VarLength bytes after it.
  bool Whole() const {
    return HasFixedPart() && Bytes_.size() == QuorRecordFixedSize + VarLength();
  }

  std::int64_t Position() const { return Field<std::int64_t>(QuorRecordAt::Position); }
  std::uint32_t Size() const { return Field<std::uint32_t>(QuorRecordAt::Size); }
  std::uint8_t Compression() const { return Field<std::uint8_t>(QuorRecordAt::Compression); }
  std::uint8_t MimeType() const { return Field<std::uint8_t>(QuorRecordAt::MimeType); }
  char Namespace() const { return static_cast<char>(Field<std::uint8_t>(QuorRecordAt::Namespace)); }
  std::int32_t MemberCount() const { return Field<std::int32_t>(QuorRecordAt::MemberCount); }
  std::int32_t TreeNode() const { return Field<std::int32_t>(QuorRecordAt::TreeNode); }
  std::uint16_t VarLength() const { return Field<std::uint16_t>(QuorRecordAt::VarLength); }

  // The variable part as far as the view holds it.
  std::string_view VarPart() const {
    if (Bytes_.size() <= QuorRecordFixedSize) return {};
    return {reinterpret_cast<const char*>(Bytes_.data()) + QuorRecordFixedSize,
            Bytes_.size() - QuorRecordFixedSize};
  }
  // The name: the variable part up to its first NUL.
  std::string_view Name() const {
    const std::string_view var = VarPart();
    return var.substr(0, var.find('\0'));
  }
  // The bytes after the name's NUL; none when the name has no NUL.
  std::optional<std::string_view> AfterName() const {
    const std::string_view var = VarPart();
    const std::size_t end = var.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return var.substr(end + 1);
  }
  // The key=value strings after the name, without an index entry's stream table (which of the
  // two forms the file uses is the header's CompressedIndex).
  std::string_view PropertyPart(bool CompressedIndex) const {
    std::string_view rest = AfterName().value_or(std::string_view());
    if (IsIndexNamespace(Namespace())) {
      if (CompressedIndex) {
        const std::size_t table = rest.empty() ? 0 : 1 + static_cast<std::uint8_t>(rest[0]);
        rest.remove_prefix(std::min(table, rest.size()));
      } else {
        rest.remove_suffix(std::min(QuorStreamTableSize, rest.size()));
      }
    }
    return rest;
  }
  // The value of property Key: the first NUL Key "=" in the variable part, up to the next NUL;
  // empty when there is none or it is not terminated.
  std::string_view Property(std::string_view Key) const {
    const std::string_view var = VarPart();
    std::string needle(1, '\0');
    needle += Key;
    needle += '=';
    const std::size_t at = var.find(needle);
    if (at == std::string_view::npos) return {};
    const std::size_t value = at + needle.size();
    const std::size_t end = var.find('\0', value);
    if (end == std::string_view::npos) return {};
    return var.substr(value, end - value);
  }
  // The compressed-form stream table (the n bytes after the name's NUL and n); none when the
  // name has no NUL, there is no n, n is above 101 or the table runs past the record.
  std::optional<TBytes> CompressedStreamTable() const {
    const std::optional<std::string_view> rest = AfterName();
    if (!rest || rest->empty()) return std::nullopt;
    const std::size_t n = static_cast<std::uint8_t>((*rest)[0]);
    if (n > QuorMaxCompressedStreamTable || n > rest->size() - 1) return std::nullopt;
    return TBytes(reinterpret_cast<const std::uint8_t*>(rest->data()) + 1, n);
  }
  // The fixed-form stream table (the last 96 bytes after the name's NUL); none when shorter.
  std::optional<TBytes> FixedStreamTable() const {
    const std::optional<std::string_view> rest = AfterName();
    if (!rest || rest->size() < QuorStreamTableSize) return std::nullopt;
    return TBytes(
        reinterpret_cast<const std::uint8_t*>(rest->data()) + rest->size() - QuorStreamTableSize,
        QuorStreamTableSize);
  }

 private:
  template <typename T>
  T Field(std::size_t Offset) const {
    return LoadLE<T>(Bytes_, Offset);
  }

  TBytes Bytes_;
};

}  // namespace quor
