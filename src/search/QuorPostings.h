// Postings of the full-text and category index: where the posting streams of an index entry lie,
// and the leaf cursor that walks one stream.
//
// Index kinds (the entry's namespace letter), values per posting and the integer coding of the
// stream data in a compressed index (a plain index stores every value as an int32 word):
//
//   V  category, listing order   document             cmVariable   1 stream
//   W  category, ascending       document             cmDelta      1 stream
//   X  word                      document, position   cmPairs      4 streams (weight classes)
//   Y  links to a title          document             cmPlain      1 stream
//   Z  marked element            document, first, last position  cmPlain  1 stream
//
// Compressed index: behind the NUL of the entry name one byte N (<= 101), then N bytes of
// cmVariable integers: a presence mask (bit s = stream s), then per present stream its byte length
// and its first posting (V, W: document; X: document and position; Y, Z: nothing). Stream data
// lie back to back from the entry's Position, in stream order. For V, W and X they hold the
// postings after the first, the delta state starting at 0; for Y and Z, which have no first
// posting in the table, they hold every posting, the first one included.
//
// Plain index: the last 96 bytes of the variable part are four 24-byte descriptors, per stream the
// first posting (Doc, Pos, EndDoc, EndPos) and the posting count C; stream s holds (C - 1) postings
// after the first, and starts behind the (C - 1) * 8 bytes of each earlier stream with C >= 2.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/ZZZCompressIntegers.h"
#include "library/QuorIndexKeys.h"  // the keys of the index entries

namespace quor {

class TQuorLibrary;

// Where a cursor stands. Ordering and matching use Doc and Pos only; EndDoc equals Doc.
struct TPosting {
  std::int32_t Doc = -2;
  std::int32_t Pos = -2;
  std::int32_t EndDoc = -2;
  std::int32_t EndPos = -2;
  bool operator==(const TPosting&) const = default;
};

inline constexpr std::int32_t PostingEndValue = 2147483647;
inline constexpr TPosting PostingBeforeStart{-2, -2, -2, -2};
inline constexpr TPosting PostingEnd{PostingEndValue, PostingEndValue, PostingEndValue,
                                     PostingEndValue};

// A search key: document first, then position.
struct TPostingKey {
  std::int32_t Doc = -1;
  std::int32_t Pos = -1;
};
inline constexpr TPostingKey KeyStart{-1, -1};

// True when the posting lies before Key (lexicographic on document, then position).
inline bool PostingBefore(const TPosting& p, const TPostingKey& Key) {
  return p.Doc < Key.Doc || (p.Doc == Key.Doc && p.Pos < Key.Pos);
}

// Bytes per posting in a plain index; 0 for a letter that is no index kind.
int PostingBytes(char Kind);
// The integer coding of a kind's stream data: by the table above for a compressed index,
// cmPlain otherwise.
TCompressionMode PostingMode(char Kind, bool CompressedIndex);

// The location of one stream of an index entry.
struct TPostingStreamInfo {
  TPosting First = PostingEnd;  // PostingEnd when the stream is absent or its table is damaged
  std::int64_t ByteLength = 0;  // bytes of the postings after the first
  std::int64_t Offset = 0;      // file offset of those bytes
};

// Streams 0..3 of the index entry Index (0 <= Index < Count()). A stream table that cannot be
// decoded or is longer than 101 bytes makes every stream empty; a stream that runs past the
// entry's stored bytes is empty (First = PostingEnd, no bytes). So no cursor ever reads outside
// an entry's postings. Takes the library's directory lock for the record and, for Y and Z in a
// compressed index, reads the first posting from the stream data. Entries outside V..Z have no
// streams.
std::array<TPostingStreamInfo, 4> PostingStreams(TQuorLibrary& Library, int Index);
// Stream StreamNo (0..3) of PostingStreams; an empty stream for any other number.
TPostingStreamInfo PostingStream(TQuorLibrary& Library, int Index, int StreamNo);

// The entry's stored size divided by the bytes per posting of its kind; 0 for other entries.
std::int32_t PostingCount(TQuorLibrary& Library, int Index);

// A time budget for cursor work: Step is cheap and looks at the clock only every few hundred
// calls. Once the deadline has passed every Step answers false.
class TStepBudget {
 public:
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();

  bool Step() {
    if (Expired_) return false;
    if (++Steps_ % kClockEvery != 0) return true;
    return Check();
  }
  // Looks at the clock now.
  bool Check() {
    if (!Expired_ && Deadline != std::chrono::steady_clock::time_point::max() &&
        std::chrono::steady_clock::now() >= Deadline)
      Expired_ = true;
    return !Expired_;
  }
  bool Expired() const { return Expired_; }

 private:
  static constexpr std::uint32_t kClockEvery = 256;
  std::uint32_t Steps_ = 0;
  bool Expired_ = false;
};

// A cursor over one posting stream. Belongs to one thread; reads the library's file through
// positioned reads, so cursors of many requests may read one index at once.
class TPositions {
 public:
  TPositions(const TQuorLibrary& Library, char Kind);

  // Places the cursor on the stream: Current = FirstPosting = Info.First, the rest read from the
  // file region Info describes.
  void Open(const TPostingStreamInfo& Info);
  // Back to FirstPosting with the stream rewound.
  void Reset();

  // The next posting into Current; at the end of the stream Current = PostingEnd and false.
  bool Next();
  // The stream's data could not be read or are damaged (they ended early).
  bool Failed() const { return Compressor_.Failed() || Compressor_.Damaged(); }
  // Advances until Current is at or after Key; false when the stream is exhausted. With a
  // Budget, a spent budget ends the stream early (Current = PostingEnd, false).
  bool SkipTo(const TPostingKey& Key, TStepBudget* Budget = nullptr);

  std::string Word;  // the index key (entry name without the kind letter), for display
  int StreamNo = 0;
  char Kind;
  TPosting FirstPosting = PostingEnd;
  TPosting Current = PostingBeforeStart;

 private:
  const TQuorLibrary& Library_;
  TIntegerCompressor Compressor_;
};

}  // namespace quor
