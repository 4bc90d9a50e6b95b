/*
 * Packs integers into one to four little-endian bytes, with the low two bits of the first byte
 * holding the length minus one, and decodes such lists. TIntegerCompressor reads a list either
 * from a file stream through a window of kWindow bytes or from its own copy of a buffer. Next
 * decodes plain 32-bit words or variable integers and applies delta or pair decoding as Mode
 * selects. OpenStream or OpenBuffer must come first; Rewind starts the same list again.
 */
#include "containers/ZZZCompressIntegers.h"

#include <algorithm>
#include <limits>

namespace quor {

namespace {

// The first value of each length: one byte covers 0..63, two bytes 64..16447 and three bytes
// 16448..4210751, since each length keeps 8n-2 bits after its base.
constexpr std::uint32_t kBase[4] = {0, 64, 16448, 4210752};
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();

}  // namespace

// Example: 100 is not below 64 but is below 16448, so Length is 2 and Coded is (36 << 2) | 1 =
// 145, written as 0x91, 0x00.
bool AppendVariableInteger(std::string& Out, std::uint32_t Value) {
  if (Value > kMaxVariableInteger) return false;
  int Length = 4;
  while (Length > 1 && Value < kBase[Length - 1]) --Length;
  const std::uint32_t Coded =
      ((Value - kBase[Length - 1]) << 2) | static_cast<std::uint32_t>(Length - 1);
  for (int i = 0; i < Length; ++i) Out.push_back(static_cast<char>((Coded >> (8 * i)) & 0xFF));
  return true;
}

void TIntegerCompressor::ResetDeltaState() {
  Sum_ = 0;
  PairDoc_ = 0;
  PairPos_ = 0;
  ExpectSecond_ = false;
  SameDoc_ = false;
}

void TIntegerCompressor::Clear() {
  Stream_ = nullptr;
  Offset_ = 0;
  ListSize_ = 0;
  Filled_ = 0;
  // Setting BufPos_ to kWindow forces the first Next to fill the stream window.
  BufPos_ = kWindow;
  Consumed_ = 0;
  Ended_ = false;
  Failed_ = false;
  Damaged_ = false;
  ResetDeltaState();
}

void TIntegerCompressor::OpenStream(const TThreadedFileStream* Stream, std::int64_t ListSize,
                                    std::int64_t Offset) {
  Clear();
  if (Stream == nullptr || Offset < 0 || ListSize < -1) {
    Failed_ = true;  // Stream_ stays empty, so Next finds an empty private buffer
    return;
  }
  if (ListSize == -1) {
    const std::int64_t Size = Stream->Size();
    if (Size < 0) {
      Failed_ = true;
      return;
    }
    // A ListSize of -1 means the list runs to the end of the stream; an Offset at or past the end
    // gives an empty list.
    ListSize = Size > Offset ? Size - Offset : 0;
  }
  // This guarantees that Offset_ + Consumed_ cannot overflow in the reads.
  if (ListSize > std::numeric_limits<std::int64_t>::max() - Offset) {
    Failed_ = true;
    return;
  }
  Stream_ = Stream;
  Offset_ = Offset;
  ListSize_ = ListSize;
  Buffer_.resize(static_cast<std::size_t>(kWindow));
}

void TIntegerCompressor::OpenBuffer(const std::uint8_t* Bytes, std::size_t Count) {
  Clear();
  if (Bytes == nullptr) Count = 0;
  // The bytes are copied, so the caller's buffer may go away after this call; Stream_ stays
  // nullptr, which selects buffer mode in Next.
  Buffer_.assign(Bytes, Bytes + Count);
  Filled_ = static_cast<std::int64_t>(Count);
  BufPos_ = 0;
}

// Once damaged, every further Next returns -1 until Rewind.
int TIntegerCompressor::EndDamaged() {
  Damaged_ = true;
  Ended_ = true;
  return -1;
}

int TIntegerCompressor::Next() {
  if (Ended_ || Failed_) return -1;
  if (Stream_ != nullptr) {
    if (Consumed_ >= ListSize_) return -1;
    // The window is refilled once fewer than kSpare bytes are left in it.
    if (BufPos_ >= Filled_ - kSpare) {
      // Refill from the first unconsumed byte, so an integer cut by the window is read whole.
      Filled_ = std::min(kWindow, ListSize_ - Consumed_);
      BufPos_ = 0;
      if (!Stream_->ReadAt(static_cast<std::size_t>(Filled_), Buffer_.data(),
                           Offset_ + Consumed_)) {
        Failed_ = true;
        Filled_ = 0;
        // A failed read leaves Failed_ set, which Rewind does not clear.
        BufPos_ = kWindow;
        return -1;
      }
    }
  } else if (Consumed_ >= Filled_) {
    return -1;
  }

  // The window from BufPos to Filled holds either more than kSpare bytes or all the list has
  // left, so an integer longer than Left was cut off by the end of the list.
  const std::uint8_t* At = Buffer_.data() + BufPos_;
  const std::int64_t Left = Filled_ - BufPos_;
  if (Mode == TCompressionMode::cmPlain) {
    if (Left < 4) return EndDamaged();
    const std::uint32_t Word =
        static_cast<std::uint32_t>(At[0]) | (static_cast<std::uint32_t>(At[1]) << 8) |
        (static_cast<std::uint32_t>(At[2]) << 16) | (static_cast<std::uint32_t>(At[3]) << 24);
    BufPos_ += 4;
    Consumed_ += 4;
    return static_cast<std::int32_t>(Word);
  }

  // For example, 0x91 has low bits 1, so two bytes are read, and (145 >> 2) + 64 gives back 100.
  const int Length = (At[0] & 3) + 1;
  if (Left < Length) return EndDamaged();
  std::uint32_t Coded = 0;
  for (int i = 0; i < Length; ++i) Coded |= static_cast<std::uint32_t>(At[i]) << (8 * i);
  const std::int64_t Value = (Coded >> 2) + kBase[Length - 1];
  BufPos_ += Length;
  Consumed_ += Length;

  switch (Mode) {
    case TCompressionMode::cmDelta:
      // Each value is a difference from the previous one: 5, 3, 2 decode to 5, 8, 10.
      Sum_ += Value;
      if (Sum_ > kMaxInt) return EndDamaged();
      return static_cast<int>(Sum_);
    case TCompressionMode::cmPairs:
      // Values alternate between a document difference and a position; after a document difference
      // of 0 the position adds to the previous one, otherwise it is absolute. So (1,4), (0,3),
      // (2,7) give doc 1 pos 4, doc 1 pos 7 and doc 3 pos 7.
      if (!ExpectSecond_) {
        ExpectSecond_ = true;
        SameDoc_ = Value == 0;
        PairDoc_ += Value;
        if (PairDoc_ > kMaxInt) return EndDamaged();
        return static_cast<int>(PairDoc_);
      }
      ExpectSecond_ = false;
      PairPos_ = SameDoc_ ? PairPos_ + Value : Value;
      if (PairPos_ > kMaxInt) return EndDamaged();
      return static_cast<int>(PairPos_);
    default:
      return static_cast<int>(Value);
  }
}

void TIntegerCompressor::Rewind() {
  if (Stream_ == nullptr) {
    // The private buffer always holds the whole list.
    BufPos_ = 0;
  } else {
    // The difference is 0 or more only while the window still begins at the start of the list;
    // after any refill it is negative, and kWindow forces a refill from the list start. Failed_
    // and Damaged_ are kept.
    BufPos_ -= Consumed_;
    if (BufPos_ < 0 || BufPos_ >= Filled_ - kSpare) BufPos_ = kWindow;
  }
  Consumed_ = 0;
  Ended_ = false;
  ResetDeltaState();
}

}  // namespace quor
