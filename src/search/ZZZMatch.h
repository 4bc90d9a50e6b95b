// Search-word patterns: a small pattern language of character sets, optional and repeated
// characters and stars, matched against whole words; the spelling-tolerant rewriting of plain
// words; and pattern lists that find their words in running packed text for highlighting.
//
// Pattern language (a pattern is a sequence of elements; each matches a run of characters):
//   x        a character of Literals stands for itself
//   ?        any character of Literals
//   *        any run of characters, also an empty one
//   [...]    a set: "!" first starts from Literals and removes; x-y ranges, ^c classes, literals
//   ^c       the class of c: # digits, $ letters, a c e i n o s u y with their accented forms
//   %        the previous element is optional
//   @        the previous element repeats (1 to 255 times)
//   {m;n}    the previous element occurs m to n times (empty m: 0, empty n: 255; "," also works)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/ZZZStrings.h"

namespace quor {

struct TMatchElement {
  std::int32_t MinCount = 1;
  std::int32_t MaxCount = 1;
  TCharSet Chars;     // unused for a star
  bool Star = false;  // matches any run of characters; counts are ignored
};

// One compiled pattern. Compile once, then match from any number of threads (matching only
// reads). Matching never allocates and never reads past the end of the word.
class TMatchExpression {
 public:
  static constexpr int MaxElements = 128;

  int Count = 0;  // elements in use, Elements[0 .. Count-1]
  std::array<TMatchElement, MaxElements> Elements{};
  // Characters that end a word in running text (MatchesAt, MatchText); fold values.
  TCharSet Separators = TCharSet().Add(0).Add(' ');
  // Characters that stand for themselves in a pattern; also the range of "?" and "[!...]".
  TCharSet Literals = WordChars;
  // Fold values a matching word can start with (set by Compile); AnyFirst when a star comes first.
  TCharSet First;
  bool AnyFirst = false;

  // False for an empty or malformed pattern and for one that needs more than MaxElements
  // elements; Count is then 0, so the expression matches nothing.
  [[nodiscard]] bool Compile(std::string_view Pattern);

  // Whether the whole single-byte word matches. The word ends at its end or at its first NUL;
  // an empty word never matches.
  bool Matches(std::string_view Word) const;

  // Whether the word of packed text that starts at byte Pos matches. The word is read character
  // by character through FoldTable and ends at the end of the text, a NUL, a truncated
  // multi-byte sequence, or a character whose fold value is in Separators.
  bool MatchesAt(std::string_view PackedText, std::size_t Pos) const;

  // The spelling-tolerant pattern of a folded lower-case word (or pattern) with the German
  // spelling variants of each plain run; empty when the word cannot be rewritten or the result
  // would not compile. Uses the element table as scratch and leaves Count at 0.
  std::string ToTolerant(std::string_view Word);
};

// Several patterns found in running text, for highlighting search words.
class TMatchExpressionList {
 public:
  std::vector<std::unique_ptr<TMatchExpression>> Expressions;  // in the order of the words
  int MatchedIndex = -1;  // the expression found by the last successful MatchText
  // Given to every expression Build makes; set them before Build.
  TCharSet Separators = TCharSet().Add(0).Add(' ');
  TCharSet Literals = WordChars;

  // Replaces Expressions by one expression per blank-separated word of Text, each compiled in
  // its case-insensitive form. False at the first word that does not compile (the expressions
  // before it stay). An empty text builds no expressions and succeeds.
  [[nodiscard]] bool Build(std::string_view Text);

  // Whether some expression matches some word of the packed text (fold values, so upper-case
  // base letters and digits); on success MatchedIndex is the first expression that matched the
  // first matching word. Does not allocate.
  bool MatchText(std::string_view PackedText);
  // MatchText for a text that is one word of Literals: only the word's start is tried.
  bool MatchWord(std::string_view Word);

  // A pattern that matches what Word matches in either letter case: each ASCII or Latin-1 letter
  // becomes a set of itself and its other-case partner; inside sets the partners are added, and
  // ranges get the partners of their letters. Everything else is kept as it stands.
  std::string CaseInsensitiveForm(std::string_view Word) const;
};

}  // namespace quor
