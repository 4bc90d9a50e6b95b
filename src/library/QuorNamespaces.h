// The namespace letters "-".."Z" of a library: fixed flags per letter, and the library's entry
// count and first directory index for each letter.
#pragma once

#include <array>
#include <cstdint>

namespace quor {

class TLibNamespace {
 public:
  explicit TLibNamespace(char Letter = '-');

  char Letter() const { return Letter_; }
  std::uint16_t Flags() const { return Flags_; }
  std::int32_t Count() const { return Count_; }
  std::int32_t First() const { return First_; }

  void Reset();
  // Counts one more entry; the first entry counted becomes First.
  void AddEntry(std::int32_t Index);
  void SetCounts(std::int32_t First, std::int32_t Count);

  bool IsFlat() const { return Flags_ & 0x0001; }
  bool IsText() const { return Flags_ & 0x0002; }
  bool IsImage() const { return Flags_ & 0x0004; }
  bool IsImageStyle() const { return Flags_ & 0x0008; }
  bool IsTree() const { return Flags_ & 0x0010; }
  bool IsFacsimile() const { return Flags_ & 0x0020; }
  bool IsSigel() const { return Flags_ & 0x0040; }
  bool IsPlusHtml() const { return Flags_ & 0x8000; }

  // The fixed flag word of a letter; 0 for letters without flags.
  static std::uint16_t FlagsOf(char Letter);

 private:
  char Letter_;
  std::uint16_t Flags_;
  std::int32_t Count_ = 0;
  std::int32_t First_ = 0;
};

class TLibNamespaces {
 public:
  static constexpr char FirstLetter = '-';
  static constexpr char LastLetter = 'Z';
  static constexpr int LetterCount = LastLetter - FirstLetter + 1;  // 46

  TLibNamespaces();

  void ResetAll();
  // The namespace of a letter (top bit ignored). Letters outside "-".."Z" share one spare
  // namespace without flags, so callers never index outside the table.
  TLibNamespace& ByLetter(char Letter);
  const TLibNamespace& ByLetter(char Letter) const;
  // Sum of Count over the namespaces whose flags share a bit with Mask.
  std::int32_t SumCounts(std::uint16_t Mask) const;

 private:
  std::array<TLibNamespace, LetterCount> Items_;
  TLibNamespace Spare_;
};

}  // namespace quor
