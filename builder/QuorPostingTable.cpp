/*
 * Builds per-key posting lists in an open-addressing hash table and decodes them again. Add finds
 * or inserts the key's slot; on first sight it appends the key to Keys_ and the slot to Order_,
 * then encodes the posting as a delta against the slot's last one. Grow rehashes while keeping key
 * numbers stable by rewriting Order_. Key, List and Release reach slots through Order_, and
 * DecodeList reverses Add's coding.
 */
#include "builder/QuorPostingTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "text/ZZZCharsets.h"

namespace quor {

namespace {

void PutVarint(std::vector<std::uint8_t>& Out, std::uint64_t v) {
  while (v >= 0x80) {
    Out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  Out.push_back(static_cast<std::uint8_t>(v));
}

// The lists are written by this class only, so a list that ends inside a value is a bug.
std::uint64_t GetVarint(std::span<const std::uint8_t> In, std::size_t& i) {
  std::uint64_t v = 0;
  for (int Shift = 0; Shift < 64; Shift += 7) {
    if (i >= In.size()) break;
    const std::uint8_t b = In[i++];
    v |= static_cast<std::uint64_t>(b & 0x7F) << Shift;
    if ((b & 0x80) == 0) return v;
  }
  throw std::logic_error("posting list ends inside a value");
}

}  // namespace

std::uint64_t TPostingTable::HashOf(std::string_view Key) {
  const std::uint64_t h = std::hash<std::string_view>{}(Key);
  return h == 0 ? 1 : h;  // 0 marks an empty slot
}

// Twice InitialKeys, at least 16, rounded up to a power of two: 512 gives 1024 slots, and 100
// gives 256.
TPostingTable::TPostingTable(bool WithEnd, std::size_t InitialKeys)
    : WithEnd_(WithEnd),
      Slots_(std::bit_ceil(std::max<std::size_t>(InitialKeys, 8) * 2)),
      InitialSlots_(Slots_.size()) {}

void TPostingTable::Clear(bool Shrink) {
  std::vector<TSlot>(Shrink ? 16 : InitialSlots_).swap(Slots_);
  std::vector<std::uint32_t>().swap(Order_);
  std::string().swap(Keys_);
  ListBytes_ = 0;
}

std::vector<std::uint32_t> TPostingTable::SortedIds() const {
  std::vector<std::uint32_t> Ids(Order_.size());
  for (std::uint32_t i = 0; i < Ids.size(); ++i) Ids[i] = i;
  std::sort(Ids.begin(), Ids.end(),
            [this](std::uint32_t a, std::uint32_t b) { return ComparePacked(Key(a), Key(b)) < 0; });
  return Ids;
}

std::size_t TPostingTable::Find(std::string_view Key, std::uint64_t Hash) const {
  const std::size_t Mask = Slots_.size() - 1;
  // Linear probing under a mask. It ends because the table stays at most half full, so an empty
  // slot is always reached.
  for (std::size_t i = Hash & Mask;; i = (i + 1) & Mask) {
    const TSlot& s = Slots_[i];
    if (s.Hash == 0) return i;
    if (s.Hash != Hash || s.KeyLength != Key.size()) continue;
    // Hash and length are matched first, then the inline prefix; Keys_ is read only for keys
    // longer than 14 bytes.
    const std::size_t Head = std::min(Key.size(), InlineKey);
    if (std::memcmp(s.Prefix, Key.data(), Head) != 0) continue;
    if (Key.size() <= InlineKey ||
        std::string_view(Keys_).substr(s.KeyStart + Head, Key.size() - Head) == Key.substr(Head))
      return i;
  }
}

void TPostingTable::Grow() {
  std::vector<TSlot> Old(Slots_.size() * 2);
  Old.swap(Slots_);
  // Slots move in key-number order, and Order_ gets their new positions, so key numbers survive
  // the rehash.
  for (std::uint32_t& Position : Order_) {
    TSlot& s = Old[Position];
    const std::size_t Mask = Slots_.size() - 1;
    std::size_t i = s.Hash & Mask;
    while (Slots_[i].Hash != 0) i = (i + 1) & Mask;
    Slots_[i] = std::move(s);
    Position = static_cast<std::uint32_t>(i);
  }
}

void TPostingTable::Add(std::string_view Key, std::uint64_t Hash, int Stream, std::int32_t Doc,
                        std::int32_t Pos, std::int32_t End) {
  if (Key.size() > std::numeric_limits<std::uint16_t>::max())
    throw std::length_error("index key too long");
  // Checked before the lookup, so with 512 keys in 1024 slots the next Add grows the table even
  // for an existing key.
  if ((Order_.size() + 1) * 2 > Slots_.size()) Grow();
  const std::size_t Position = Find(Key, Hash);
  TSlot& l = Slots_[Position];
  if (l.Hash == 0) {
    l.Hash = Hash;
    l.KeyStart = static_cast<std::uint32_t>(Keys_.size());
    l.KeyLength = static_cast<std::uint16_t>(Key.size());
    std::memcpy(l.Prefix, Key.data(), std::min(Key.size(), InlineKey));
    Keys_ += Key;
    Order_.push_back(static_cast<std::uint32_t>(Position));
  }
  // End is not compared, and a dropped duplicate is not counted in PostingCount.
  if (l.LastStream == Stream && l.LastDoc == Doc && l.LastPos == Pos) return;
  // SameDoc ignores the stream, matching DecodeList, which takes a position delta whenever the
  // document delta is 0 after the first posting.
  const bool SameDoc = l.LastStream >= 0 && l.LastDoc == Doc;
  const std::size_t Capacity = l.Bytes.capacity();
  // Stream occupies the low two bits. Example: last doc 7, now doc 10 in stream 2 gives (3 << 2) |
  // 2 = 14, one byte.
  PutVarint(l.Bytes,
            static_cast<std::uint64_t>(Doc - l.LastDoc) << 2 | static_cast<std::uint64_t>(Stream));
  PutVarint(l.Bytes, static_cast<std::uint32_t>(SameDoc ? Pos - l.LastPos : Pos));
  if (WithEnd_) PutVarint(l.Bytes, static_cast<std::uint32_t>(End - Pos));
  // Counts capacity growth rather than bytes written, so MemoryBytes follows what is allocated.
  ListBytes_ += l.Bytes.capacity() - Capacity;
  l.LastDoc = Doc;
  l.LastPos = Pos;
  l.LastStream = static_cast<std::int8_t>(Stream);
  ++PostingCount_;
}

std::string_view TPostingTable::Key(std::uint32_t Id) const {
  const TSlot& s = Slots_[Order_[Id]];
  return std::string_view(Keys_).substr(s.KeyStart, s.KeyLength);
}

void TPostingTable::DecodeList(std::span<const std::uint8_t> Bytes, bool WithEnd,
                               TIndexStreams& Streams) {
  std::int32_t Doc = 0;
  std::int32_t Pos = 0;
  bool First = true;
  for (std::size_t i = 0; i < Bytes.size();) {
    const std::uint64_t DocStream = GetVarint(Bytes, i);
    const std::uint64_t DocDelta = DocStream >> 2;
    Doc += static_cast<std::int32_t>(DocDelta);
    const auto PosValue = static_cast<std::int32_t>(GetVarint(Bytes, i));
    // A first posting's position is absolute even when its document delta is 0, as Add writes it.
    Pos = (!First && DocDelta == 0) ? Pos + PosValue : PosValue;
    TIndexPosting p{Doc, Pos, Pos};
    if (WithEnd) p.EndPos = Pos + static_cast<std::int32_t>(GetVarint(Bytes, i));
    Streams[DocStream & 3].push_back(p);
    First = false;
  }
}

void TPostingTable::Release(std::uint32_t Id) {
  std::vector<std::uint8_t>& Bytes = Slots_[Order_[Id]].Bytes;
  ListBytes_ -= Bytes.capacity();
  std::vector<std::uint8_t>().swap(Bytes);
}

}  // namespace quor
