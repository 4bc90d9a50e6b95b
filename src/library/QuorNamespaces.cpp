/*
 * Keeps a fixed flag word per namespace letter, plus a library's entry count and first directory
 * index for that letter. TLibNamespaces builds one record per character from "-" to "Z", and one
 * flagless spare for every other character. ByLetter selects the record that AddEntry or SetCounts
 * fill. ResetAll clears counts but never flags, and SumCounts totals counts over the letters that
 * match a group mask.
 */
#include "library/QuorNamespaces.h"

namespace quor {

TLibNamespace::TLibNamespace(char Letter) : Letter_(Letter), Flags_(FlagsOf(Letter)) {}

std::uint16_t TLibNamespace::FlagsOf(char Letter) {
  switch (Letter) {
    case '-':
      return 0x1101;
    case '0':
      return 0x0201;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
      return 0x1003;
    case 'G':
      return 0x9003;
    case 'I':
      return 0x1005;
    case 'J':
      return 0x0009;
    case 'K':
      return 0x0021;
    case 'L':
      return 0x0041;
    case 'M':
      return 0x1010;
    case 'Q':
      return 0x4001;
    case 'W':
      return 0x2001;
    case 'X':
      return 0x0081;
    case 'Y':
      return 0x0401;
    case 'Z':
      return 0x0801;
    default:
      return 0;
  }
}

void TLibNamespace::Reset() {
  Count_ = 0;
  First_ = 0;
}

// After Reset, AddEntry(7) then AddEntry(9) leaves First 7 and Count 2.
void TLibNamespace::AddEntry(std::int32_t Index) {
  if (Count_ == 0) First_ = Index;
  ++Count_;
}

void TLibNamespace::SetCounts(std::int32_t First, std::int32_t Count) {
  First_ = First;
  Count_ = Count;
}

TLibNamespaces::TLibNamespaces() : Spare_('\0') {
  for (int i = 0; i < LetterCount; ++i)
    Items_[i] = TLibNamespace(static_cast<char>(FirstLetter + i));
}

void TLibNamespaces::ResetAll() {
  for (TLibNamespace& ns : Items_) ns.Reset();
  Spare_.Reset();
}

TLibNamespace& TLibNamespaces::ByLetter(char Letter) {
  // Masking to 7 bits maps a byte such as 0xC1 onto "A"; a character below "-", such as a blank,
  // gets the spare.
  const int c = static_cast<unsigned char>(Letter) & 0x7F;
  if (c < FirstLetter || c > LastLetter) return Spare_;
  return Items_[c - FirstLetter];
}

const TLibNamespace& TLibNamespaces::ByLetter(char Letter) const {
  return const_cast<TLibNamespaces*>(this)->ByLetter(Letter);
}

std::int32_t TLibNamespaces::SumCounts(std::uint16_t Mask) const {
  std::int64_t sum = 0;
  for (const TLibNamespace& ns : Items_) {
    // Only Items_ is walked, so counts recorded in the spare are never summed.
    if (ns.Flags() & Mask) sum += ns.Count();
  }
  return static_cast<std::int32_t>(sum);
}

}  // namespace quor
