// The postings of one index kind, collected in memory while the documents are read: per key one
// compact byte list, appended to as the documents arrive in ascending order and decoded once when
// the key's index entry is written.
//
// A key's list, per posting, in 7-bit groups (low group first, high bit = more follows):
//   (document - previous document) << 2 | stream
//   position, as the difference to the previous position when the document is the same
//   end position - position                          (tables made WithEnd only)
// The previous document starts at 0, so the first posting's document is absolute.
//
// Keys live in an open-addressing table whose slot holds all a posting needs (hash, the key's
// first bytes, the last posting, the list), one cache line, so that adding to a key that is not
// in the cache costs one miss for the slot and one for the list's end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/QuorIndexWriter.h"

namespace quor {

// Not thread-safe: each thread fills a table of its own.
class TPostingTable {
 public:
  // InitialKeys: the number of keys the table holds before it first grows.
  explicit TPostingTable(bool WithEnd = false, std::size_t InitialKeys = 512);

  // Appends a posting to Key (at most 65535 bytes). Per key, postings come in ascending order of
  // document, then position (End >= Pos); a posting equal to the key's previous one (document,
  // position and stream) is dropped, so a document counts once in a one-posting-per-document kind.
  void Add(std::string_view Key, int Stream, std::int32_t Doc, std::int32_t Pos,
           std::int32_t End = 0) {
    Add(Key, HashOf(Key), Stream, Doc, Pos, End);
  }
  // The same with the key's HashOf computed beforehand.
  void Add(std::string_view Key, std::uint64_t Hash, int Stream, std::int32_t Doc, std::int32_t Pos,
           std::int32_t End = 0);

  // For callers that know their next keys: asks the processor to fetch the slot of a key's hash
  // now, and, once that slot is at hand, the end of its list, so Add finds both in the cache.
  static std::uint64_t HashOf(std::string_view Key);
  void PrefetchSlot(std::uint64_t Hash) const {
    __builtin_prefetch(&Slots_[Hash & (Slots_.size() - 1)]);
  }
  void PrefetchList(std::uint64_t Hash) const {
    const TSlot& s = Slots_[Hash & (Slots_.size() - 1)];
    if (s.Hash == Hash) __builtin_prefetch(s.Bytes.data() + s.Bytes.size());
  }

  // Keys are numbered 0 .. KeyCount() - 1 in the order they were first added.
  std::uint32_t KeyCount() const { return static_cast<std::uint32_t>(Order_.size()); }
  // The key with number Id; valid until the next Add.
  std::string_view Key(std::uint32_t Id) const;
  // Postings added and kept, over all keys.
  std::uint64_t PostingCount() const { return PostingCount_; }

  // Appends key Id's postings to Streams, each to its stream, in the order they were added.
  void AppendTo(std::uint32_t Id, TIndexStreams& Streams) const {
    DecodeList(List(Id), WithEnd_, Streams);
  }
  // Frees key Id's list once its entry is written.
  void Release(std::uint32_t Id);

  // Key Id's list in the coding above, as it can be stored and decoded later.
  const std::vector<std::uint8_t>& List(std::uint32_t Id) const { return Slots_[Order_[Id]].Bytes; }
  // Appends the postings of a list made by a table with or without end positions to Streams.
  static void DecodeList(std::span<const std::uint8_t> Bytes, bool WithEnd, TIndexStreams& Streams);
  bool WithEnd() const { return WithEnd_; }
  // The key numbers in the order of the keys under ComparePacked: directory order.
  std::vector<std::uint32_t> SortedIds() const;
  // Bytes the table holds in memory, its slots included.
  std::size_t MemoryBytes() const {
    return Slots_.size() * sizeof(TSlot) + Order_.capacity() * sizeof(std::uint32_t) +
           Keys_.capacity() + ListBytes_;
  }
  // Drops every key and list, as after the table was written out; PostingCount keeps counting.
  // Keeps room for as many keys as at the start unless Shrink.
  void Clear(bool Shrink = false);

 private:
  static constexpr std::size_t InlineKey = 14;
  struct alignas(64) TSlot {
    std::uint64_t Hash = 0;  // 0: empty slot
    std::vector<std::uint8_t> Bytes;
    std::int32_t LastDoc = 0;
    std::int32_t LastPos = 0;
    std::uint32_t KeyStart = 0;  // in Keys_, the whole key
    std::uint16_t KeyLength = 0;
    std::int8_t LastStream = -1;  // -1: no posting yet
    char Prefix[InlineKey] = {};  // the key's first bytes, compared before Keys_ is touched
  };

  // The slot of Key, or the empty slot where it belongs.
  std::size_t Find(std::string_view Key, std::uint64_t Hash) const;
  void Grow();

  bool WithEnd_;
  std::vector<TSlot> Slots_;          // power-of-two size, at most half full
  std::vector<std::uint32_t> Order_;  // slot of each key, by key number
  std::string Keys_;                  // all keys, one after another
  std::uint64_t PostingCount_ = 0;
  std::size_t InitialSlots_;
  std::size_t ListBytes_ = 0;  // capacity of all lists
};

}  // namespace quor
