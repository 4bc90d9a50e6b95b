// TQuickString: the page text builder. Page generators append thousands of short pieces, so the
// builder keeps one growing buffer and a fill length instead of concatenating strings.
#pragma once

#include <string>
#include <string_view>

namespace quor {

class TQuickString {
 public:
  // Sets the buffer size (callers pre-size once, for example to 50000). A capacity below the
  // current length drops the text beyond it; a negative one counts as 0.
  void SetCapacity(int n);
  // Appends s; nothing at all for an empty s.
  void Add(std::string_view s);
  // Appends s and CR LF.
  void AddLine(std::string_view s);
  void AddSpace();
  void AddNewLine();

  // s := the text so far.
  void GetText(std::string& s) const {
    s.assign(Buffer_.data(), static_cast<std::size_t>(Length_));
  }
  // s := the text so far, without a copy; the builder is empty afterwards (capacity 0).
  void TakeText(std::string& s);
  // The text so far; valid until the next append or SetCapacity.
  std::string_view View() const { return {Buffer_.data(), static_cast<std::size_t>(Length_)}; }
  int Length() const { return Length_; }
  int Capacity() const { return static_cast<int>(Buffer_.size()); }

 private:
  // Before appending Extra bytes: a full buffer grows to (Length + Extra) * 2 + 100.
  void Reserve(std::size_t Extra);
  void Grow(std::size_t NewCapacity);
  bool Overlaps(std::string_view s) const;
  void Put(std::string_view s);

  std::string Buffer_;  // its size is the capacity
  int Length_ = 0;
};

}  // namespace quor
