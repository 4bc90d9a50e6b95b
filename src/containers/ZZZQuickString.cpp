/*
 * Implements TQuickString's append path: Buffer_'s size is the capacity and Length_ the filled
 * prefix, so appends write in place with replace and only Grow resizes. Grow caps capacity at
 * INT_MAX because length and capacity are kept as int. Add and AddLine first copy a piece that
 * points into the buffer, since resizing may move the bytes it refers to.
 */
#include "containers/ZZZQuickString.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace quor {

namespace {

constexpr std::size_t kMaxCapacity = static_cast<std::size_t>(std::numeric_limits<int>::max());

}  // namespace

void TQuickString::SetCapacity(int n) {
  if (n < 0) n = 0;
  Buffer_.resize(static_cast<std::size_t>(n));
  if (Length_ > n) Length_ = n;
}

void TQuickString::TakeText(std::string& s) {
  Buffer_.resize(static_cast<std::size_t>(Length_));
  s = std::move(Buffer_);
  Buffer_ = std::string();
  Length_ = 0;
}

void TQuickString::Grow(std::size_t NewCapacity) {
  // Length and capacity are int; refuse to grow past that instead of wrapping around.
  if (NewCapacity > kMaxCapacity) throw std::length_error("TQuickString: text too long");
  Buffer_.resize(NewCapacity);
}

void TQuickString::Reserve(std::size_t Extra) {
  const auto Needed = static_cast<std::size_t>(Length_) + Extra;
  // A need of 50010 past capacity grows the buffer to 100120; a need above the cap is passed on
  // unchanged, so Grow throws.
  if (Needed > Buffer_.size()) Grow(Needed > kMaxCapacity ? Needed : Needed * 2 + 100);
}

bool TQuickString::Overlaps(std::string_view s) const {
  const auto Begin = reinterpret_cast<std::uintptr_t>(Buffer_.data());
  const auto Text = reinterpret_cast<std::uintptr_t>(s.data());
  return !s.empty() && Text >= Begin && Text < Begin + Buffer_.size();
}

void TQuickString::Put(std::string_view s) {
  Buffer_.replace(static_cast<std::size_t>(Length_), s.size(), s);
  Length_ += static_cast<int>(s.size());
}

void TQuickString::Add(std::string_view s) {
  if (s.empty()) return;
  if (Overlaps(s)) {
    Add(std::string(s));  // growing would free the bytes s points at
    return;
  }
  Reserve(s.size());
  Put(s);
}

void TQuickString::AddLine(std::string_view s) {
  if (Overlaps(s)) {
    AddLine(std::string(s));
    return;
  }
  Reserve(s.size() + 2);
  Put(s);
  Put("\r\n");
}

void TQuickString::AddSpace() {
  if (static_cast<std::size_t>(Length_) >= Buffer_.size()) Grow(Buffer_.size() * 2 + 100);
  Put(" ");
}

void TQuickString::AddNewLine() {
  // The +1 makes room for both bytes of CR LF.
  if (static_cast<std::size_t>(Length_) + 1 >= Buffer_.size()) Grow(Buffer_.size() * 2 + 100);
  Put("\r\n");
}

}  // namespace quor
