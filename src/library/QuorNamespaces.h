// The namespace letters "-".."Z" of a library: fixed flags per letter, and the library's entry
// count and first directory index for each letter.
#pragma once

#include <array>
#include <cstdint>

namespace quor {

// Flag bits of a namespace letter (the flag words are TLibNamespace::FlagsOf). Bits 7 to 14 are
// carried in the words but mean nothing to the program.
inline constexpr std::uint16_t nfFlat = 0x0001;        // the name is the title as a whole
inline constexpr std::uint16_t nfText = 0x0002;        // text articles
inline constexpr std::uint16_t nfImage = 0x0004;       // images
inline constexpr std::uint16_t nfImageStyle = 0x0008;  // shown in the image page style
inline constexpr std::uint16_t nfTree = 0x0010;        // navigated by the reading-order tree
inline constexpr std::uint16_t nfFacsimile = 0x0020;   // facsimile pages
inline constexpr std::uint16_t nfSigel = 0x0040;       // sigla pages
inline constexpr std::uint16_t nfPlusHtml = 0x8000;    // whole HTML documents

// Groups of namespaces that are tested together (a namespace belongs when it has any of the bits).
// Articles: counted in ArticleCount, offered as title suggestions, in the article category.
inline constexpr std::uint16_t ArticleNamespaces = nfText | nfTree;
// Images: counted in an images library's ImageCount.
inline constexpr std::uint16_t ImageNamespaces = nfImage;
// Facsimile pages: counted in PageCount (data libraries) and FacsimileCount (images libraries).
inline constexpr std::uint16_t PageNamespaces = nfFacsimile;
// Pictures and pages: their titles sort after all others in category listings ("~" before the
// title), so a listing shows the articles first.
inline constexpr std::uint16_t SortLastNamespaces = nfImage | nfImageStyle | nfFacsimile;
// Read in order: the article page links the previous and the next entry.
inline constexpr std::uint16_t ReadingOrderNamespaces = nfText | nfTree | nfFacsimile | nfSigel;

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

  bool IsFlat() const { return (Flags_ & nfFlat) != 0; }
  bool IsText() const { return (Flags_ & nfText) != 0; }
  bool IsImage() const { return (Flags_ & nfImage) != 0; }
  bool IsImageStyle() const { return (Flags_ & nfImageStyle) != 0; }
  bool IsTree() const { return (Flags_ & nfTree) != 0; }
  bool IsFacsimile() const { return (Flags_ & nfFacsimile) != 0; }
  bool IsSigel() const { return (Flags_ & nfSigel) != 0; }
  bool IsPlusHtml() const { return (Flags_ & nfPlusHtml) != 0; }
  // Whether the letter has any of the bits of Mask (one of the groups above).
  bool AnyOf(std::uint16_t Mask) const { return (Flags_ & Mask) != 0; }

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
