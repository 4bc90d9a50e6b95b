// Posting runs: the tables of a reading thread written out to a scratch file when they outgrow
// their share of the memory budget, and the merge of all runs and the tables still in memory,
// key by key in directory order, into the postings of one index entry.
//
// A run section (one table kind), per key in ComparePacked order, in 7-bit groups as the table's
// lists (low group first, high bit = more follows):
//   key length, key bytes, list length, list bytes (the table's coding, see QuorPostingTable.h)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builder/QuorBuilderFiles.h"
#include "builder/QuorIndexWriter.h"
#include "builder/QuorPostingTable.h"

namespace quor {

// Where a run section lies in its scratch file.
struct TRunSection {
  std::uint64_t At = 0;
  std::uint64_t Length = 0;
  std::uint32_t Keys = 0;
};

// Appends the whole table to File as one section, in directory order.
[[nodiscard]] bool WriteRunSection(const TPostingTable& Table, TScratchFile& File,
                                   TRunSection& Section);

// One sorted sequence of keys with their lists: a run section or a table in memory.
class TPostingSource {
 public:
  virtual ~TPostingSource() = default;
  // Back to before the first key.
  virtual void Rewind() = 0;
  // Moves to the next key; false at the end, or when the run cannot be read (Failed()).
  virtual bool Next() = 0;
  virtual std::string_view Key() const = 0;
  // Appends the current key's postings, each to its stream, in the order they were added.
  virtual void AppendTo(TIndexStreams& Streams) const = 0;
  // The current key's postings are not needed again.
  virtual void Release() {}
  virtual bool Failed() const { return false; }
};

// The table's keys in directory order. Release frees their lists.
std::unique_ptr<TPostingSource> TableSource(TPostingTable& Table);
// A run section of File (which must outlive the source), made by a table WithEnd or not.
std::unique_ptr<TPostingSource> RunSource(TScratchFile& File, TRunSection Section, bool WithEnd);
// The keys given, each with no postings: keys that must get an entry even without any.
std::unique_ptr<TPostingSource> EmptyKeysSource(std::vector<std::string> Keys);

// Merges sources key by key. Each key's postings, per stream, come out ascending by document and
// position as long as each source's are and no posting is in two sources.
class TPostingMerger {
 public:
  explicit TPostingMerger(std::vector<TPostingSource*> Sources);
  // Starts from the first key of every source again; false if a run cannot be read.
  bool Rewind();
  // The next key in directory order, with its postings merged into Streams (cleared first);
  // Release: the sources may forget the key. False at the end or on a failed read.
  bool Next(std::string& Key, TIndexStreams& Streams, bool Release);
  bool Failed() const { return Failed_; }
  // Keys taken from the sources so far.
  std::uint64_t KeysDone() const { return KeysDone_; }

 private:
  bool Greater(std::size_t a, std::size_t b) const;

  std::vector<TPostingSource*> Sources_;
  std::vector<std::size_t> Heap_;  // sources with a current key, smallest key on top
  std::uint64_t KeysDone_ = 0;
  bool Failed_ = false;
};

}  // namespace quor
