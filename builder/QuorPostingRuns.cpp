/*
 * Stores a posting table as a run section of a scratch file, and merges such sections, tables
 * still in memory and bare keys in ComparePacked order. WriteRunSection lays out each key with its
 * raw list bytes, and TRunSource reads that layout back through its own buffer; TTableSource and
 * TEmptyKeysSource step over keys held in memory. Each source is driven by Rewind, then by Next
 * followed by Key, AppendTo and Release. TPostingMerger keeps a heap of source indexes, and each
 * of its Next calls drains every source standing on the smallest key.
 */
#include "builder/QuorPostingRuns.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/ZZZCharsets.h"

namespace quor {

namespace {

void PutVarint(std::string& Out, std::uint64_t v) {
  while (v >= 0x80) {
    Out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  Out.push_back(static_cast<char>(v));
}

// A source whose keys are numbered in order, At_ the current one.
class TListSource : public TPostingSource {
 public:
  explicit TListSource(std::size_t Size) : Size_(Size) {}
  void Rewind() override {
    At_ = 0;
    Started_ = false;
  }
  // The first Next after Rewind stays on key 0 and only later calls advance, so an empty source
  // ends at once and At_ never passes Size_.
  bool Next() override {
    if (Started_ && At_ < Size_) ++At_;
    Started_ = true;
    return At_ < Size_;
  }

 protected:
  std::size_t At_ = 0;

 private:
  std::size_t Size_;
  bool Started_ = false;
};

class TTableSource final : public TListSource {
 public:
  // The key order is taken here once, so keys added to Table after the source is made are not
  // visited.
  explicit TTableSource(TPostingTable& Table)
      : TListSource(Table.KeyCount()), Table_(Table), Ids_(Table.SortedIds()) {}
  std::string_view Key() const override { return Table_.Key(Ids_[At_]); }
  void AppendTo(TIndexStreams& Streams) const override { Table_.AppendTo(Ids_[At_], Streams); }
  void Release() override { Table_.Release(Ids_[At_]); }

 private:
  TPostingTable& Table_;
  std::vector<std::uint32_t> Ids_;
};

// Reads its section through a buffer of its own; every length is checked against the section.
class TRunSource final : public TPostingSource {
 public:
  TRunSource(TScratchFile& File, TRunSection Section, bool WithEnd)
      : File_(File), Section_(Section), WithEnd_(WithEnd) {}
  void Rewind() override {
    Read_ = 0;
    Buffer_.clear();
    Used_ = 0;
  }
  bool Next() override {
    std::uint64_t KeyLength = 0, ListLength = 0;
    // Bytes consumed so far are those read into the buffer minus those still unread in it;
    // reaching the section's length is a clean end, not a failure.
    if (Read_ - (Buffer_.size() - Used_) >= Section_.Length) return false;
    // A key over 65535 bytes, a truncated or overlong varint, and a length running past the
    // section's end all mark the section as broken.
    if (!Varint(KeyLength) || KeyLength > 65535 || !Bytes(KeyLength, Key_) || !Varint(ListLength) ||
        !Bytes(ListLength, List_))
      return Fail();
    return true;
  }
  std::string_view Key() const override { return Key_; }
  void AppendTo(TIndexStreams& Streams) const override {
    TPostingTable::DecodeList(
        std::span(reinterpret_cast<const std::uint8_t*>(List_.data()), List_.size()), WithEnd_,
        Streams);
  }
  // A long list is not kept for the next, mostly short ones.
  void Release() override {
    if (List_.capacity() > Chunk) std::string().swap(List_);
  }
  bool Failed() const override { return Failed_; }

 private:
  static constexpr std::size_t Chunk = 32 << 10;

  bool Fail() {
    Failed_ = true;
    return false;
  }
  // Makes at least n unread bytes available, if the section has them.
  bool Fill(std::size_t n) {
    // Consumed bytes are dropped first. Then it reads the missing bytes, but at least one Chunk,
    // capped by what the section has left. Example: with 10 bytes unread and n = 100000, Want is
    // 99990 if the section holds that much; otherwise the check below fails.
    if (Buffer_.size() - Used_ >= n) return true;
    Buffer_.erase(0, Used_);
    Used_ = 0;
    const std::uint64_t Left = Section_.Length - Read_;
    const std::size_t Want = static_cast<std::size_t>(
        std::min<std::uint64_t>(Left, std::max(Chunk, n - Buffer_.size())));
    if (Buffer_.size() + Want < n) return false;
    const std::size_t Old = Buffer_.size();
    Buffer_.resize(Old + Want);
    if (!File_.ReadAt(Section_.At + Read_, Want, Buffer_.data() + Old)) return false;
    Read_ += Want;
    return true;
  }
  bool Varint(std::uint64_t& v) {
    v = 0;
    for (int Shift = 0; Shift < 64; Shift += 7) {
      if (!Fill(1)) return false;
      const auto b = static_cast<std::uint8_t>(Buffer_[Used_++]);
      v |= static_cast<std::uint64_t>(b & 0x7F) << Shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool Bytes(std::uint64_t n, std::string& Out) {
    // Checking n against the whole section first keeps a corrupt length from making Fill allocate
    // a huge buffer.
    if (n > Section_.Length || !Fill(static_cast<std::size_t>(n))) return false;
    Out.assign(Buffer_, Used_, static_cast<std::size_t>(n));
    Used_ += static_cast<std::size_t>(n);
    return true;
  }

  TScratchFile& File_;
  const TRunSection Section_;
  const bool WithEnd_;
  std::string Buffer_;
  std::size_t Used_ = 0;    // of Buffer_
  std::uint64_t Read_ = 0;  // bytes of the section read into Buffer_ so far
  std::string Key_;
  std::string List_;
  bool Failed_ = false;
};

class TEmptyKeysSource final : public TListSource {
 public:
  explicit TEmptyKeysSource(std::vector<std::string> Keys)
      : TListSource(Keys.size()), Keys_(std::move(Keys)) {
    // Sorted in the tables' order, as the merger needs. Duplicates stay, and the merger folds them
    // into one key because it drains equal keys from one source within a single Next.
    std::sort(Keys_.begin(), Keys_.end(),
              [](const std::string& a, const std::string& b) { return ComparePacked(a, b) < 0; });
  }
  std::string_view Key() const override { return Keys_[At_]; }
  void AppendTo(TIndexStreams&) const override {}

 private:
  std::vector<std::string> Keys_;
};

}  // namespace

// Records are buffered and flushed whenever Out reaches 1 MiB. At and Length frame exactly what
// this call appended; Keys is kept only in Section, not in the file.
bool WriteRunSection(const TPostingTable& Table, TScratchFile& File, TRunSection& Section) {
  Section.At = File.Size();
  Section.Keys = Table.KeyCount();
  std::string Out;
  for (const std::uint32_t Id : Table.SortedIds()) {
    const std::string_view Key = Table.Key(Id);
    const std::vector<std::uint8_t>& List = Table.List(Id);
    PutVarint(Out, Key.size());
    Out += Key;
    PutVarint(Out, List.size());
    Out.append(reinterpret_cast<const char*>(List.data()), List.size());
    if (Out.size() >= (1 << 20)) {
      if (!File.Append(Out)) return false;
      Out.clear();
    }
  }
  if (!File.Append(Out)) return false;
  Section.Length = File.Size() - Section.At;
  return true;
}

std::unique_ptr<TPostingSource> TableSource(TPostingTable& Table) {
  return std::make_unique<TTableSource>(Table);
}

std::unique_ptr<TPostingSource> RunSource(TScratchFile& File, TRunSection Section, bool WithEnd) {
  return std::make_unique<TRunSource>(File, Section, WithEnd);
}

std::unique_ptr<TPostingSource> EmptyKeysSource(std::vector<std::string> Keys) {
  return std::make_unique<TEmptyKeysSource>(std::move(Keys));
}

TPostingMerger::TPostingMerger(std::vector<TPostingSource*> Sources)
    : Sources_(std::move(Sources)) {
  Rewind();
}

// Ties go to the lower source index. Used as the heap's less-than, this puts the smallest key from
// the lowest-numbered source on top.
bool TPostingMerger::Greater(std::size_t a, std::size_t b) const {
  const int c = ComparePacked(Sources_[a]->Key(), Sources_[b]->Key());
  return c != 0 ? c > 0 : a > b;
}

bool TPostingMerger::Rewind() {
  Heap_.clear();
  KeysDone_ = 0;
  const auto Cmp = [this](std::size_t a, std::size_t b) { return Greater(a, b); };
  for (std::size_t i = 0; i < Sources_.size(); ++i) {
    Sources_[i]->Rewind();
    if (Sources_[i]->Next()) {
      Heap_.push_back(i);
      std::push_heap(Heap_.begin(), Heap_.end(), Cmp);
    } else if (Sources_[i]->Failed()) {
      return !(Failed_ = true);
    }
  }
  return true;
}

bool TPostingMerger::Next(std::string& Key, TIndexStreams& Streams, bool Release) {
  if (Failed_ || Heap_.empty()) return false;
  const auto Cmp = [this](std::size_t a, std::size_t b) { return Greater(a, b); };
  for (auto& s : Streams) s.clear();
  // Copied, since a run source overwrites its key when it moves on.
  Key.assign(Sources_[Heap_.front()]->Key());
  const auto Before = [](const TIndexPosting& a, const TIndexPosting& b) {
    return a.Doc != b.Doc ? a.Doc < b.Doc : a.Pos < b.Pos;
  };
  while (!Heap_.empty() && Sources_[Heap_.front()]->Key() == Key) {
    std::pop_heap(Heap_.begin(), Heap_.end(), Cmp);
    TPostingSource& s = *Sources_[Heap_.back()];
    std::array<std::size_t, 4> Mid{};
    // Mid marks where each stream's earlier postings end, so only two sorted parts need merging:
    // docs [3, 9] plus a new 5 become [3, 5, 9]. The merge is stable, so equal postings keep
    // source order.
    for (std::size_t k = 0; k < 4; ++k) Mid[k] = Streams[k].size();
    s.AppendTo(Streams);
    for (std::size_t k = 0; k < 4; ++k) {
      auto Middle = Streams[k].begin() + static_cast<std::ptrdiff_t>(Mid[k]);
      if (Mid[k] > 0 && Middle != Streams[k].end())
        std::inplace_merge(Streams[k].begin(), Middle, Streams[k].end(), Before);
    }
    if (Release) s.Release();
    ++KeysDone_;
    // After pop_heap the source sits at the heap's back, so push_heap reinserts it with its new
    // key; an exhausted source is dropped.
    if (s.Next()) {
      std::push_heap(Heap_.begin(), Heap_.end(), Cmp);
    } else {
      Heap_.pop_back();
      if (s.Failed()) Failed_ = true;
    }
  }
  // False on a failure during this key, even though Key and Streams are then partly filled.
  return !Failed_;
}

}  // namespace quor
