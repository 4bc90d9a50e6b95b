#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quor {

// The 8-bit text of library names, titles and category names. A byte 3..255 is the character of
// that code (Latin-1). Characters U+0100..U+FFFF take three bytes: 1, low byte, high byte when the
// low byte is not 0; 2, 1, high byte when it is (the 1 only keeps NUL out). NUL never occurs in
// the text and ends every scan. A 1 or 2 that is not followed by two more non-NUL bytes is a
// truncated sequence and ends the text as well, so broken input is never read past its end.
using PackedText = std::string;

// Packed text as served markup: the five markup characters escaped, other characters below U+0100
// as their byte, the rest as "&#xHHHH;" with four upper-case hex digits.
std::string PackedToXhtml(std::string_view s);

// Latin-1 markup with character references to packed text. Every "&name" and the one byte after
// the name vanish; a resolved name leaves its character. References that packed text cannot hold
// (U+0000..U+0002, above U+FFFF) are dropped like unknown ones.
std::string EntitiesToPacked(std::string_view s);

// Collation of packed text: first by the fold values of the characters, shorter first on a common
// prefix, then by code points. Negative when a sorts first, 0 when equal, positive otherwise. Each
// argument ends at its end or at a NUL, whichever comes first. Does not allocate.
int ComparePacked(std::string_view a, std::string_view b);

// Decodes the packed character at s[i] into Code and returns its length in bytes, or 0 at the end
// of the text (end of s, NUL, truncated sequence).
inline std::size_t DecodePacked(std::string_view s, std::size_t i, unsigned& Code) {
  if (i >= s.size()) return 0;
  const unsigned b = static_cast<unsigned char>(s[i]);
  if (b >= 3) {
    Code = b;
    return 1;
  }
  if (b == 0 || s.size() - i < 3) return 0;
  const unsigned Low = static_cast<unsigned char>(s[i + 1]);
  const unsigned High = static_cast<unsigned char>(s[i + 2]);
  if (Low == 0 || High == 0) return 0;
  Code = b == 1 ? (Low | High << 8) : High << 8;
  return 3;
}

// Every byte replaced by its fold value.
std::string FoldText(std::string_view s);
// FoldText with 'A'..'Z' turned into 'a'..'z'.
std::string FoldTextLower(std::string_view s);
// One byte per packed character: its fold value, with 'A'..'Z' in lower case.
std::string PackedToFoldedLower(std::string_view s);

// UTF-8 (possibly broken, see Utf8DecodeTolerant) to packed text; every UTF-16 unit is stored on
// its own, surrogates included. Units U+0000..U+0002 cannot be stored and are left out.
std::string Utf8ToPacked(std::string_view s);
std::u16string PackedToWide(std::string_view s);
std::string PackedToUtf8(std::string_view s);

// Latin-1 with "&#xHHHH;" for every unit above U+00FF; markup characters are not escaped.
std::string Utf8ToXhtml(std::string_view s);
// UTF-8 text from outside (a request, a file name) as markup of a page: the markup characters
// escaped once, then Utf8ToXhtml.
std::string Utf8ToMarkup(std::string_view s);
std::string WideToXhtml(std::u16string_view w);

// Resolves character references in markup text; an unknown reference becomes U+FFFF and a "&"
// without a name stays "&".
std::u16string XhtmlToWide(std::string_view s);
std::string XhtmlToUtf8(std::string_view s);

// Windows-1252, the 8-bit text of search queries. Utf8ToCp1252 keeps every character the code
// page has; any other letter becomes its base letter (the fold value, as the index keys hold it),
// and any other character becomes byte 0x7F, which is no word character of a query.
// Cp1252ToUtf8 reads the five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D as C1 controls.
std::string Utf8ToCp1252(std::string_view s);
std::string Cp1252ToUtf8(std::string_view s);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// The longest start of s of at most MaxBytes bytes that does not end inside a UTF-8 sequence
// (text in another encoding may lose up to three more bytes).
std::string_view Utf8Prefix(std::string_view s, std::size_t MaxBytes);

// Decodes UTF-8; where the input is not valid UTF-8, stretches bounded by ASCII bytes are read as
// Windows-1252 instead, so browser input in either encoding comes out right. Four-byte sequences
// become surrogate pairs.
std::u16string Utf8DecodeTolerant(std::string_view s);

}  // namespace quor
