/*
 * Builds the keys and sort titles declared in the header by chaining the text conversions of the
 * charset and utility helpers. Word keys fold running text. Category keys fold a packed name, then
 * turn it into an index key. Listing titles get a "~" prefix when their namespace sorts last.
 * Start keys turn UTF-8 input into packed upper case, so they compare with titles through
 * ComparePacked.
 */
#include "library/QuorIndexKeys.h"

#include "library/QuorNamespaces.h"
#include "library/QuorUtil.h"
#include "text/ZZZCharsets.h"

namespace quor {

namespace {

// Latin-1 letters of packed text in upper case; three-byte characters stay as they are.
std::string UpperPacked(std::string_view s) {
  std::string r(s);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto b = static_cast<unsigned char>(r[i]);
    // Bytes 1 and 2 open a packed character; skipping its two following bytes keeps them from
    // being taken for letters.
    if (b == 1 || b == 2) {
      i += 2;
    } else if ((b >= 'a' && b <= 'z') || (b >= 224 && b <= 254 && b != 247)) {
      r[i] = static_cast<char>(b - 32);
    }
  }
  return r;
}

}  // namespace

std::string WordKey(std::string_view Word) { return FoldTextLower(Word); }

std::string CategoryKey(std::string_view PackedName) {
  return IndexKey(PackedToFoldedLower(PackedName));
}

std::string ListingTitle(char Namespace, std::string_view Title) {
  const bool last = TLibNamespace(Namespace).AnyOf(SortLastNamespaces);
  std::string r(last ? 1 : 0, '~');
  r.append(Title);
  return r;
}

std::string ListingStartKey(std::string_view FromText) {
  return UpperPacked(EntitiesToPacked(Utf8ToXhtml(FromText)));
}

int CompareListingTitles(std::string_view a, std::string_view b) { return ComparePacked(a, b); }

}  // namespace quor
