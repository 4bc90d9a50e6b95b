// The postings of one index kind, collected in memory while the documents are read: per key one
// compact byte list, appended to as the documents arrive in ascending order and decoded once when
// the key's index entry is written.
//
// A key's list, per posting, in 7-bit groups (low group first, high bit = more follows):
//   (document - previous document) << 2 | stream
//   position, as the difference to the previous position when the document is the same
//   end position - position                          (tables made WithEnd only)
// The previous document starts at 0, so the first posting's document is absolute.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builder/QuorIndexWriter.h"

namespace quor {

// Not thread-safe: each thread fills a table of its own.
class TPostingTable {
 public:
  explicit TPostingTable(bool WithEnd = false) : WithEnd_(WithEnd) {}

  // Appends a posting to Key's list. Per key, postings come in ascending order of document, then
  // position (End >= Pos); a posting equal to the key's previous one (document, position and
  // stream) is dropped, so a document counts once in a one-posting-per-document kind.
  void Add(std::string_view Key, int Stream, std::int32_t Doc, std::int32_t Pos,
           std::int32_t End = 0);

  std::uint32_t KeyCount() const { return static_cast<std::uint32_t>(Lists_.size()); }
  // The key of list Id (0 .. KeyCount() - 1); stays valid while the table lives.
  std::string_view Key(std::uint32_t Id) const { return Lists_[Id].Key; }
  // Postings added and kept, over all keys.
  std::uint64_t PostingCount() const { return PostingCount_; }

  // Appends list Id's postings to Streams, each to its stream, in the order they were added.
  void AppendTo(std::uint32_t Id, TIndexStreams& Streams) const;
  // Frees list Id's bytes once its entry is written.
  void Release(std::uint32_t Id);

 private:
  struct TList {
    std::string_view Key;  // the map's own key string, which never moves
    std::vector<std::uint8_t> Bytes;
    std::int32_t LastDoc = 0;
    std::int32_t LastPos = 0;
    int LastStream = -1;  // -1: no posting yet
  };
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  bool WithEnd_;
  std::unordered_map<std::string, std::uint32_t, THash, std::equal_to<>> Ids_;
  std::vector<TList> Lists_;
  std::uint64_t PostingCount_ = 0;
};

}  // namespace quor
