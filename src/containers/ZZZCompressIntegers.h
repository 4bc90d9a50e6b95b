// Compressed integer lists: non-negative integers in a compact byte coding, read from a private
// buffer or from a region of a shared file stream through a 4096-byte window.
//
// Variable coding (cmVariable, cmDelta, cmPairs): 1 to 4 bytes, a little-endian number whose two
// low bits give the length minus one; the rest, shifted right by two, is added to a base:
//
//   byte 0             byte 1..3 (if any)
//   +--------+--+      +--------+---
//   | bits   |LL|      | higher bits of (value - base)
//   +--------+--+      +--------+---
//   LL = 00: 1 byte,  6 bits, base       0:       0 .. 63
//   LL = 01: 2 bytes, 14 bits, base     64:      64 .. 16447
//   LL = 10: 3 bytes, 22 bits, base  16448:   16448 .. 4210751
//   LL = 11: 4 bytes, 30 bits, base 4210752: 4210752 .. 1077952575
//
// cmPlain: each integer is a little-endian int32 word.
// cmDelta: each decoded value is added to a running sum, which is returned.
// cmPairs: values alternate between a document part and a position part. A document part of 0
//   repeats the previous document and makes the following position a delta from the previous
//   position; any other document part is added to the previous document and the position that
//   follows is absolute. Postings (7,3) (7,10) (9,2) are stored as 7 3 0 7 2 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/ZZZThreadedFileStream.h"

namespace quor {

enum class TCompressionMode { cmPlain = 0, cmVariable = 1, cmDelta = 2, cmPairs = 3 };

// The largest value the variable coding can hold.
inline constexpr std::uint32_t kMaxVariableInteger = 1077952575;

// Appends Value in the variable coding; False (and Out unchanged) above kMaxVariableInteger.
bool AppendVariableInteger(std::string& Out, std::uint32_t Value);

// A reader of one list at a time; belongs to one thread. Reading from a shared stream is safe
// alongside other readers of the same stream, since every refill is one positioned read.
class TIntegerCompressor {
 public:
  // Set before the first Next of a list.
  TCompressionMode Mode = TCompressionMode::cmPlain;

  // Forgets the source; Next then gives -1.
  void Clear();
  // Reads the ListSize bytes at Offset of Stream (-1: everything from Offset to the end of the
  // stream). Stream must outlive the reading. A missing stream or a region that cannot exist
  // (negative offset or size, past the int64 range) gives an empty list with Failed set.
  void OpenStream(const TThreadedFileStream* Stream, std::int64_t ListSize, std::int64_t Offset);
  // Reads a private copy of Count bytes; Count 0 gives an empty list.
  void OpenBuffer(const std::uint8_t* Bytes, std::size_t Count);

  // The next integer, or -1 at the end of the list. The list also ends early at an integer cut
  // off by the list's end or at a running sum past the int32 range (both set Damaged), and at a
  // failed read of the stream (sets Failed).
  int Next();
  // Starts over at the first integer, with the delta state reset; keeps the buffered bytes when
  // they still hold the list's beginning.
  void Rewind();

  // The stream could not be read. What a reader should do then is not given by the list format;
  // this one ends the list and keeps the flag until the next Clear or Open, Rewind included.
  bool Failed() const { return Failed_; }
  // The list's bytes are damaged: it ended before its last byte.
  bool Damaged() const { return Damaged_; }
  // Bytes of the list read so far (0 after an Open, a Clear or a Rewind).
  std::int64_t Consumed() const { return Consumed_; }

 private:
  static constexpr std::int64_t kWindow = 4096;
  // A refill happens when at most this many unread bytes remain in the window, so a whole
  // integer always follows BufPos unless the list itself ends sooner.
  static constexpr std::int64_t kSpare = 4;

  int EndDamaged();
  void ResetDeltaState();

  const TThreadedFileStream* Stream_ = nullptr;
  std::int64_t Offset_ = 0;
  std::int64_t ListSize_ = 0;
  std::vector<std::uint8_t> Buffer_;
  std::int64_t Filled_ = 0;
  std::int64_t BufPos_ = kWindow;
  std::int64_t Consumed_ = 0;
  bool Ended_ = false;
  bool Failed_ = false;
  bool Damaged_ = false;
  std::int64_t Sum_ = 0;
  std::int64_t PairDoc_ = 0;
  std::int64_t PairPos_ = 0;
  bool ExpectSecond_ = false;
  bool SameDoc_ = false;
};

}  // namespace quor
