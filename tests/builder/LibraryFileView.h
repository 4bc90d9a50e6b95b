// Test-side reading of a written library file, independent of the writer's code. Layout read:
//   header (320 bytes): Magic@0 Version@4 EntryCount@8 DirectoryPos@16 DirectorySize@24
//     OffsetTablePos@32 OffsetTableSize@40 TreePos@48 TreeSize@56 CompressedIndex@64
//     NamespaceTablePos@72
//   record: Position@0 Size@8 Compression@12 MimeType@13 (byte 14) Namespace@15 MemberCount@16
//     TreeNode@20 VarLength@24, variable part@26 = Name NUL ...
//   offset table: int32 per record; tree: (int32 EntryIndex, uint8 Level) per node;
//   namespace table: 46 x (int32 First, int32 Count)
// Every read goes through std::string::at or a checked substr, so a short file throws
// std::out_of_range (a test failure) instead of reading past the bytes.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quor::test {

inline std::uint64_t ReadLE(const std::string& s, std::size_t At, int Width) {
  std::uint64_t v = 0;
  for (int i = Width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(At + i));
  return v;
}
inline std::uint8_t U8(const std::string& s, std::size_t At) {
  return static_cast<std::uint8_t>(ReadLE(s, At, 1));
}
inline std::uint16_t U16(const std::string& s, std::size_t At) {
  return static_cast<std::uint16_t>(ReadLE(s, At, 2));
}
inline std::uint32_t U32(const std::string& s, std::size_t At) {
  return static_cast<std::uint32_t>(ReadLE(s, At, 4));
}
inline std::int32_t I32(const std::string& s, std::size_t At) {
  return static_cast<std::int32_t>(U32(s, At));
}
inline std::int64_t I64(const std::string& s, std::size_t At) {
  return static_cast<std::int64_t>(ReadLE(s, At, 8));
}
inline std::string Bytes(const std::string& s, std::uint64_t At, std::uint64_t Length) {
  if (At > s.size() || Length > s.size() - At) throw std::out_of_range("region beyond the file");
  return s.substr(At, Length);
}

struct TViewRecord {
  std::size_t Offset = 0;  // relative to DirectoryPos
  std::int64_t Position = 0;
  std::uint32_t Size = 0;
  std::uint8_t Compression = 0;
  std::uint8_t MimeType = 0;
  std::uint8_t Unused = 0;
  char Namespace = 0;
  std::int32_t MemberCount = 0;
  std::int32_t TreeNode = 0;
  std::uint16_t VarLength = 0;
  std::string Name;
  std::string AfterName;  // the variable part after the name's NUL
  std::string FullName() const { return std::string(1, Namespace) + "/" + Name; }
};

struct TLibraryView {
  std::uint32_t Magic = 0;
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
  std::vector<TViewRecord> Records;
  std::vector<std::int32_t> Offsets;
  std::vector<std::pair<std::int32_t, std::uint8_t>> Tree;
  std::optional<std::array<std::pair<std::int32_t, std::int32_t>, 46>> Namespaces;
};

// Parses the whole file by the header's offsets; walks the directory record by record.
inline TLibraryView ViewLibrary(const std::string& File) {
  TLibraryView v;
  v.Magic = U32(File, 0);
  v.Version = I32(File, 4);
  v.EntryCount = I32(File, 8);
  v.DirectoryPos = I64(File, 16);
  v.DirectorySize = I32(File, 24);
  v.OffsetTablePos = I64(File, 32);
  v.OffsetTableSize = I32(File, 40);
  v.TreePos = I64(File, 48);
  v.TreeSize = I32(File, 56);
  v.CompressedIndex = U8(File, 64);
  v.NamespaceTablePos = I64(File, 72);
  if (v.EntryCount < 0 || v.DirectorySize < 0 || v.OffsetTableSize < 0 || v.TreeSize < 0)
    throw std::out_of_range("negative header field");

  const std::string Dir = Bytes(File, v.DirectoryPos, v.DirectorySize);
  std::size_t At = 0;
  for (std::int32_t i = 0; i < v.EntryCount; ++i) {
    TViewRecord r;
    r.Offset = At;
    r.Position = I64(Dir, At);
    r.Size = U32(Dir, At + 8);
    r.Compression = U8(Dir, At + 12);
    r.MimeType = U8(Dir, At + 13);
    r.Unused = U8(Dir, At + 14);
    r.Namespace = static_cast<char>(U8(Dir, At + 15));
    r.MemberCount = I32(Dir, At + 16);
    r.TreeNode = I32(Dir, At + 20);
    r.VarLength = U16(Dir, At + 24);
    const std::string Var = Bytes(Dir, At + 26, r.VarLength);
    const std::size_t Nul = Var.find('\0');
    if (Nul == std::string::npos) throw std::out_of_range("name without NUL");
    r.Name = Var.substr(0, Nul);
    r.AfterName = Var.substr(Nul + 1);
    At += 26 + r.VarLength;
    v.Records.push_back(std::move(r));
  }
  if (At != Dir.size()) throw std::out_of_range("directory has bytes after the last record");

  const std::string Offsets = Bytes(File, v.OffsetTablePos, v.OffsetTableSize);
  for (std::size_t i = 0; i + 4 <= Offsets.size(); i += 4) v.Offsets.push_back(I32(Offsets, i));
  const std::string Tree = Bytes(File, v.TreePos, v.TreeSize);
  for (std::size_t i = 0; i + 5 <= Tree.size(); i += 5)
    v.Tree.emplace_back(I32(Tree, i), U8(Tree, i + 4));
  if (v.NamespaceTablePos != 0) {
    const std::string Table = Bytes(File, v.NamespaceTablePos, 368);
    v.Namespaces.emplace();
    for (std::size_t l = 0; l < 46; ++l)
      (*v.Namespaces)[l] = {I32(Table, 8 * l), I32(Table, 8 * l + 4)};
  }
  return v;
}

// The stored bytes of a record.
inline std::string StoredBytes(const std::string& File, const TViewRecord& r) {
  return Bytes(File, static_cast<std::uint64_t>(r.Position), r.Size);
}

// Inflates a whole zlib stream (RFC 1950); no value if it is damaged or has trailing bytes.
inline std::optional<std::string> Inflate(const std::string& Stored) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string Out;
  char Chunk[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Stored.data()));
  z.avail_in = static_cast<uInt>(Stored.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(Chunk);
    z.avail_out = sizeof Chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    Out.append(Chunk, sizeof Chunk - z.avail_out);
  }
  const bool Ok = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!Ok) return std::nullopt;
  return Out;
}

}  // namespace quor::test
