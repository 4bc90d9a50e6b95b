#include "builder/QuorPostingTable.h"

#include <stdexcept>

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
std::uint64_t GetVarint(const std::vector<std::uint8_t>& In, std::size_t& i) {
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

void TPostingTable::Add(std::string_view Key, int Stream, std::int32_t Doc, std::int32_t Pos,
                        std::int32_t End) {
  auto It = Ids_.find(Key);
  if (It == Ids_.end()) {
    It = Ids_.emplace(std::string(Key), static_cast<std::uint32_t>(Lists_.size())).first;
    Lists_.emplace_back().Key = It->first;
  }
  TList& l = Lists_[It->second];
  if (l.LastStream == Stream && l.LastDoc == Doc && l.LastPos == Pos) return;
  const bool SameDoc = l.LastStream >= 0 && l.LastDoc == Doc;
  PutVarint(l.Bytes,
            static_cast<std::uint64_t>(Doc - l.LastDoc) << 2 | static_cast<std::uint64_t>(Stream));
  PutVarint(l.Bytes, static_cast<std::uint32_t>(SameDoc ? Pos - l.LastPos : Pos));
  if (WithEnd_) PutVarint(l.Bytes, static_cast<std::uint32_t>(End - Pos));
  l.LastDoc = Doc;
  l.LastPos = Pos;
  l.LastStream = Stream;
  ++PostingCount_;
}

void TPostingTable::AppendTo(std::uint32_t Id, TIndexStreams& Streams) const {
  const TList& l = Lists_[Id];
  std::int32_t Doc = 0;
  std::int32_t Pos = 0;
  bool First = true;
  for (std::size_t i = 0; i < l.Bytes.size();) {
    const std::uint64_t DocStream = GetVarint(l.Bytes, i);
    const std::uint64_t DocDelta = DocStream >> 2;
    Doc += static_cast<std::int32_t>(DocDelta);
    const auto PosValue = static_cast<std::int32_t>(GetVarint(l.Bytes, i));
    Pos = (!First && DocDelta == 0) ? Pos + PosValue : PosValue;
    TIndexPosting p{Doc, Pos, Pos};
    if (WithEnd_) p.EndPos = Pos + static_cast<std::int32_t>(GetVarint(l.Bytes, i));
    Streams[DocStream & 3].push_back(p);
    First = false;
  }
}

void TPostingTable::Release(std::uint32_t Id) {
  std::vector<std::uint8_t>().swap(Lists_[Id].Bytes);
}

}  // namespace quor
