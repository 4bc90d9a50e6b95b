// Test fixture: library files assembled byte by byte from the file layout alone, independent of
// the project's writer, so that the reader is checked against the format rather than against a
// second reading of the same code.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quor::test {

inline void PutLE(std::string& Out, std::uint64_t Value, int Width) {
  for (int i = 0; i < Width; ++i) Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

inline void PokeLE(std::string& Out, std::size_t At, std::uint64_t Value, int Width) {
  for (int i = 0; i < Width; ++i) Out[At + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

inline std::string Deflate(const std::string& Raw) {
  uLongf size = compressBound(Raw.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Raw.data()),
            Raw.size(), 6);
  out.resize(size);
  return out;
}

struct HandEntry {
  char Namespace = 'A';
  std::string Name;
  std::vector<std::string> Properties;  // "key=value"
  std::string Content;                  // the stored bytes as they go into the file
  std::uint8_t Compression = 1;
  std::uint8_t MimeType = 0;
  std::int32_t MemberCount = 0;
  std::int32_t TreeNode = 0;
  bool OmitNameNul = false;
  std::string Tail;  // raw bytes after the properties (a posting-stream table)
};

// Where the regions of a built file start (for damage tests).
struct HandLayout {
  std::size_t DirectoryPos = 0, OffsetTablePos = 0, TreePos = 0, NamespaceTablePos = 0;
  std::vector<std::size_t> RecordPos;  // file offset of each record
};

struct HandFile {
  std::uint32_t Magic = 0x55D2A0A3;
  std::int32_t Version = 3;
  std::uint8_t CompressedIndex = 0;
  bool NamespaceTable = true;
  std::vector<HandEntry> Entries;                           // in directory order
  std::vector<std::pair<std::int32_t, std::uint8_t>> Tree;  // (EntryIndex, Level)

  // Appends an entry; the reference holds until the next one is added.
  HandEntry& Add(char Namespace, std::string Name, std::string Content = "",
                 std::uint8_t Compression = 1) {
    HandEntry& e = Entries.emplace_back();
    e.Namespace = Namespace;
    e.Name = std::move(Name);
    e.Content = std::move(Content);
    e.Compression = Compression;
    return e;
  }

  std::string Build(HandLayout* Layout = nullptr) const {
    std::string file(320, '\0');
    std::vector<std::size_t> content_pos;
    for (const HandEntry& e : Entries) {
      content_pos.push_back(file.size());
      file += e.Content;
    }
    HandLayout layout;
    layout.DirectoryPos = file.size();
    std::vector<std::int32_t> offsets;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      const HandEntry& e = Entries[i];
      std::string var = e.Name;
      if (!e.OmitNameNul) var.push_back('\0');
      for (const std::string& p : e.Properties) var += p + std::string(1, '\0');
      var += e.Tail;
      offsets.push_back(static_cast<std::int32_t>(file.size() - layout.DirectoryPos));
      layout.RecordPos.push_back(file.size());
      PutLE(file, content_pos[i], 8);
      PutLE(file, e.Content.size(), 4);
      file.push_back(static_cast<char>(e.Compression));
      file.push_back(static_cast<char>(e.MimeType));
      file.push_back('\0');
      file.push_back(e.Namespace);
      PutLE(file, static_cast<std::uint32_t>(e.MemberCount), 4);
      PutLE(file, static_cast<std::uint32_t>(e.TreeNode), 4);
      PutLE(file, var.size(), 2);
      file += var;
    }
    const std::size_t directory_size = file.size() - layout.DirectoryPos;
    layout.OffsetTablePos = file.size();
    for (std::int32_t o : offsets) PutLE(file, static_cast<std::uint32_t>(o), 4);
    layout.TreePos = file.size();
    for (const auto& [index, level] : Tree) {
      PutLE(file, static_cast<std::uint32_t>(index), 4);
      file.push_back(static_cast<char>(level));
    }
    if (NamespaceTable) {
      layout.NamespaceTablePos = file.size();
      for (char c = '-'; c <= 'Z'; ++c) {
        std::int32_t first = 0, count = 0;
        for (std::size_t i = 0; i < Entries.size(); ++i) {
          if (Entries[i].Namespace != c) continue;
          if (count++ == 0) first = static_cast<std::int32_t>(i);
        }
        PutLE(file, static_cast<std::uint32_t>(first), 4);
        PutLE(file, static_cast<std::uint32_t>(count), 4);
      }
    }
    PokeLE(file, 0, Magic, 4);
    PokeLE(file, 4, static_cast<std::uint32_t>(Version), 4);
    PokeLE(file, 8, Entries.size(), 4);
    PokeLE(file, 16, layout.DirectoryPos, 8);
    PokeLE(file, 24, directory_size, 4);
    PokeLE(file, 32, layout.OffsetTablePos, 8);
    PokeLE(file, 40, offsets.size() * 4, 4);
    PokeLE(file, 48, layout.TreePos, 8);
    PokeLE(file, 56, Tree.size() * 5, 4);
    file[64] = static_cast<char>(CompressedIndex);
    PokeLE(file, 72, layout.NamespaceTablePos, 8);
    if (Layout) *Layout = layout;
    return file;
  }
};

}  // namespace quor::test
