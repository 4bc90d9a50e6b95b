#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quor {

// A set of byte values, usable in constant expressions.
class TCharSet {
 public:
  constexpr TCharSet() = default;

  constexpr bool Contains(unsigned char c) const { return (Bits[c >> 6] >> (c & 63)) & 1u; }
  constexpr bool Contains(char c) const { return Contains(static_cast<unsigned char>(c)); }

  constexpr TCharSet& Add(unsigned char c) {
    Bits[c >> 6] |= std::uint64_t{1} << (c & 63);
    return *this;
  }
  constexpr TCharSet& Remove(unsigned char c) {
    Bits[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
    return *this;
  }
  // Adds First..Last, both included.
  constexpr TCharSet& AddRange(unsigned char First, unsigned char Last) {
    for (unsigned c = First; c <= Last; ++c) Add(static_cast<unsigned char>(c));
    return *this;
  }
  constexpr TCharSet Complement() const {
    TCharSet r;
    for (std::size_t i = 0; i < Bits.size(); ++i) r.Bits[i] = ~Bits[i];
    return r;
  }
  constexpr TCharSet Without(const TCharSet& Other) const {
    TCharSet r;
    for (std::size_t i = 0; i < Bits.size(); ++i) r.Bits[i] = Bits[i] & ~Other.Bits[i];
    return r;
  }
  constexpr bool operator==(const TCharSet&) const = default;

 private:
  std::array<std::uint64_t, 4> Bits{};
};

// Digits, ASCII letters and the letters of Latin-1 / Windows-1252 (Š Œ š œ Ÿ, À..Ö, Ø..ö, ø..ÿ);
// × and ÷ are not letters.
inline constexpr TCharSet DigitChars = TCharSet().AddRange('0', '9');
inline constexpr TCharSet LetterChars = TCharSet()
                                            .AddRange('A', 'Z')
                                            .AddRange('a', 'z')
                                            .Add(138)
                                            .Add(140)
                                            .Add(154)
                                            .Add(156)
                                            .Add(159)
                                            .AddRange(192, 214)
                                            .AddRange(216, 246)
                                            .AddRange(248, 255);
inline constexpr TCharSet WordChars = TCharSet(LetterChars).AddRange('0', '9');
inline constexpr TCharSet NonWordChars = WordChars.Complement();  // NUL included
inline constexpr TCharSet NonWordCharsNoNul =
    TCharSet(NonWordChars).Remove(0);  // for NUL-ended scans

// Case folding of ASCII letters only; other bytes unchanged (names, keys and protocol tokens, not
// text).
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerAscii(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view Prefix);

// Hexadecimal digits as the URL, reference and mail encoders write them.
inline constexpr char HexDigits[] = "0123456789ABCDEF";
// The value of one hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A decimal int32: an optional "+" or "-" and digits, nothing else, within range.
std::optional<std::int32_t> ParseInt32(std::string_view s);

// The reference that stands for a markup character ("&amp;" for "&", ...), or nullptr for any
// other character; quotation mark and apostrophe only when Quotes is set.
constexpr const char* MarkupEscapeOf(unsigned c, bool Quotes) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return Quotes ? "&quot;" : nullptr;
    case '\'':
      return Quotes ? "&apos;" : nullptr;
    default:
      return nullptr;
  }
}

// Markup escaping; bytes above 127 are left alone.
// XmlEscape: & ' " > < (for attribute values); XmlEscapeText: & < > only (for element text).
std::string XmlEscape(std::string_view s);
std::string XmlEscapeText(std::string_view s);
// Undoes the five escapes of XmlEscape, "&amp;" last, so one level only ("&amp;lt;" gives "&lt;").
std::string XmlUnescape(std::string_view s);
// Text meant as markup, made well-formed: a "&" that starts no reference the pages can carry (a
// name of the entity table, or "&#123;"/"&#x1F;" for a character XML allows) becomes "&amp;", as
// does the "&" of "&bogus;"; "<" and ">" become "&lt;" and "&gt;"; references stay as they are.
std::string RepairMarkupText(std::string_view s);

// Every non-overlapping occurrence of Old, left to right; replaced text is not scanned again.
// An empty Old leaves s unchanged.
std::string ReplaceAll(std::string_view s, std::string_view Old, std::string_view New);
std::string ReplaceChar(std::string_view s, char C, char By);
std::string ReplaceCharSet(std::string_view s, const TCharSet& Set, char By);
std::string RemoveCharSet(std::string_view s, const TCharSet& Set);
// Deletes every span from an Open byte to the next Close byte, both included; spans do not nest,
// a stray Close stays and an unclosed span runs to the end. RemoveDelimited(s, '<', '>') strips
// tags.
std::string RemoveDelimited(std::string_view s, char Open, char Close);
// s without the blanks and control bytes (0..32) at either end.
std::string_view Trim(std::string_view s);
// Runs of blanks (byte 32 only) become one blank.
std::string CollapseSpaces(std::string_view s);

// Cutting by byte counts; a count beyond the length means the whole string.
std::string LeftStr(std::string_view s, std::size_t n);
std::string RightStr(std::string_view s, std::size_t n);
std::string DropLeft(std::string_view s, std::size_t n);
std::string DropRight(std::string_view s, std::size_t n);

// The text before the first Sub; all of s when Sub does not occur.
std::string TextBefore(std::string_view s, std::string_view Sub);
// The text between the first Open and the first Close after it; empty when either is missing.
std::string TextBetween(std::string_view s, std::string_view Open, std::string_view Close);
// Position of the first Needle in s at or after From, npos if none; s.find for long texts of
// markup, much faster where the needle's first byte is frequent.
std::size_t FindText(std::string_view s, std::string_view Needle, std::size_t From = 0);
// Cuts the first block Open...Close out of s: Rest is s without the block, Inner the text inside.
// Without a complete block Rest is s and Inner is empty, and the result is false.
bool CutBetween(std::string_view s, std::string_view Open, std::string_view Close,
                std::string& Rest, std::string& Inner);
// Cuts blocks until no complete one is left.
std::string CutAllBetween(std::string_view s, std::string_view Open, std::string_view Close);
// s when it has at most Max bytes; otherwise at most Max bytes, cut before a blank where there is
// one, followed by " ...".
std::string TruncateAtWord(std::string_view s, std::size_t Max);

bool StartsWith(std::string_view s, std::string_view Prefix);
// 1-based position of the last Sub in s; 0 when either is empty or Sub does not occur.
int LastPos(std::string_view Sub, std::string_view s);

// Decimal n with leading "0" up to Width bytes; never cut.
std::string ZeroPad(std::int64_t n, std::size_t Width);
// Decimal n with "." between groups of three digits (1234567 gives "1.234.567"); the 32-bit form
// sets at most two dots, the 64-bit form at most three.
std::string FormatThousands(std::int32_t n);
std::string FormatThousands64(std::int64_t n);
std::string IfThenStr(bool Cond, std::string_view A, std::string_view B);
// Hash of the bytes taken from last to first; 0 for the empty string. Check values in URLs and
// captchas depend on it, so it must never change.
std::uint32_t StringHash(std::string_view s);

// The one process-wide lock of the utility layer (log appends, captcha drawing, creation of mail
// and codec objects). Non-recursive; hold it only around the one unsafe call.
std::mutex& GlobalLock();

}  // namespace quor
