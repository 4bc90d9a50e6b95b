// TBigString: one large byte text in a buffer of set capacity, in which every match of a regular
// expression is replaced in one pass by a text that a callback computes. The page frame uses it to
// expand the "{{...}}" placeholders of a finished page.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quor {

// Raised by ReplaceRegex for a pattern that does not compile; what() names the engine's reason.
class ERegularExpression : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TBigString {
 public:
  // Sets the size of the text buffer and of the work buffer of a replacement pass to n bytes.
  // Text beyond n is dropped.
  void SetCapacity(std::size_t n);
  // Copies s in, growing the capacity to its length when smaller.
  void SetText(std::string_view s);
  std::string GetText() const { return Buffer_.substr(0, Length_); }
  std::size_t Length() const { return Length_; }
  std::size_t Capacity() const { return Buffer_.size(); }

  // Gives the replacement of one match; Match is valid during the call only. Unset: matches are
  // deleted.
  std::function<std::string(std::string_view Match)> OnReplace;

  // Replaces every leftmost-longest match of Pattern, left to right, and returns their number.
  // Replacements are not searched again. The text is taken as Latin-1 bytes. Syntax: egrep style
  // ("(", ")", "|" without backslashes, "\xHH" for a byte); a line break in Pattern also separates
  // alternatives. An empty match is replaced like any other and the search goes on one byte
  // further, so every pattern ends. When replacements need more room than the capacity, the
  // buffers grow. Throws ERegularExpression for an invalid pattern and leaves the text as it
  // was. Compiled patterns are kept per thread, so repeated calls do not compile again.
  int ReplaceRegex(const std::string& Pattern);

 private:
  // Makes room for Extra more bytes at Out in Work_.
  void ReserveWork(std::size_t Out, std::size_t Extra);

  std::string Buffer_;  // size() is the capacity; the text is its first Length_ bytes
  std::string Work_;    // output of a pass; same size as Buffer_ between calls
  std::size_t Length_ = 0;
};

}  // namespace quor
