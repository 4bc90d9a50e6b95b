#include "text/ZZZCharsets.h"

#include <cstddef>
#include <cstdint>

#include "text/ZZZHTMLEntities.h"
#include "text/ZZZStrings.h"
#include "text/ZZZUnicodeSort2.h"

// Packed text, one character:
//
//   +------+                       byte 3..255: U+0003..U+00FF
//   | code |
//   +------+------+------+
//   |  1   | low  | high |         U+0100..U+FFFF with low byte != 0
//   +------+------+------+
//   |  2   |  1   | high |         U+0100..U+FFFF with low byte == 0 (the 1 is a placeholder)
//   +------+------+------+
//
// NUL ends the text. A 1 or 2 without two more non-NUL bytes behind it is treated as the end of
// the text too: the truncated character and anything after it are ignored, never read past.

namespace quor {
namespace {

// Appends the packed form of Code; code points packed text cannot hold (U+0000..U+0002, above
// U+FFFF) are dropped so that neither a NUL nor a lone marker byte can arise.
void AppendPacked(std::string& Out, long long Code) {
  if (Code < 3 || Code > 0xFFFF) return;
  if (Code < 0x100) {
    Out += static_cast<char>(Code);
  } else if ((Code & 0xFF) != 0) {
    Out += '\1';
    Out += static_cast<char>(Code & 0xFF);
    Out += static_cast<char>(Code >> 8);
  } else {
    Out += '\2';
    Out += '\1';
    Out += static_cast<char>(Code >> 8);
  }
}

void AppendHexReference(std::string& Out, unsigned Unit) {
  Out += "&#x";
  for (int Shift = 12; Shift >= 0; Shift -= 4) Out += HexDigits[(Unit >> Shift) & 0xF];
  Out += ';';
}

void AppendUtf8(std::string& Out, char32_t c) {
  if (c < 0x80) {
    Out += static_cast<char>(c);
  } else if (c < 0x800) {
    Out += static_cast<char>(0xC0 | c >> 6);
    Out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    Out += static_cast<char>(0xE0 | c >> 12);
    Out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | c >> 18);
    Out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    Out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 to UTF-8; pairs become one four-byte sequence, a lone surrogate becomes U+FFFD because
// UTF-8 cannot carry it.
std::string WideToUtf8(std::u16string_view w) {
  std::string Out;
  Out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t u = w[i];
    if (IsHighSurrogate(u) && i + 1 < w.size() && IsLowSurrogate(w[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      u = 0xFFFD;
    }
    AppendUtf8(Out, u);
  }
  return Out;
}

// The strictly valid UTF-8 sequence at s[i]: its length, with its code point in c; 0 for a stray
// continuation byte, an overlong form, an encoded surrogate, a code point above U+10FFFF or a
// truncated sequence.
std::size_t StrictUtf8At(std::string_view s, std::size_t i, char32_t& c) {
  const char32_t b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    c = b;
    return 1;
  }
  std::size_t Len;
  char32_t Min;
  if (b >= 0xC2 && b <= 0xDF) {
    Len = 2, c = b & 0x1F, Min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    Len = 3, c = b & 0x0F, Min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    Len = 4, c = b & 0x07, Min = 0x10000;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < Len; ++k) {
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  if (c < Min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return Len;
}

// Strict UTF-8 decoding (StrictUtf8At) appended to Out; on rejection Out is restored and the
// result is false. Characters above U+FFFF become surrogate pairs.
bool DecodeUtf8Strict(std::string_view s, std::u16string& Out) {
  const std::size_t Start = Out.size();
  for (std::size_t i = 0, Len; i < s.size(); i += Len) {
    char32_t c;
    Len = StrictUtf8At(s, i, c);
    if (Len == 0) {
      Out.resize(Start);
      return false;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      Out += static_cast<char16_t>(0xD800 + (c >> 10));
      Out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      Out += static_cast<char16_t>(c);
    }
  }
  return true;
}

// Windows-1252 characters at the bytes 0x80..0x9F; the five unassigned bytes keep their C1 code.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCp1252(std::string_view s, std::u16string& Out) {
  for (char ch : s) {
    const unsigned char b = static_cast<unsigned char>(ch);
    Out += (b >= 0x80 && b < 0xA0) ? Cp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
}

void DecodeTolerant(std::string_view s, std::u16string& Out) {
  if (s.empty() || DecodeUtf8Strict(s, Out)) return;
  // Split after an ASCII byte at or before the middle, so that no multi-byte sequence is cut.
  std::size_t k = s.size() / 2;
  while (k > 0 && static_cast<unsigned char>(s[k - 1]) >= 0x80) --k;
  const std::string_view First = s.substr(0, k);
  const std::string_view Second = s.substr(k);
  if (!First.empty() && !DecodeUtf8Strict(First, Out)) DecodeTolerant(First, Out);
  if (!DecodeUtf8Strict(Second, Out)) {
    if (!First.empty())
      DecodeTolerant(Second, Out);
    else
      AppendCp1252(Second, Out);
  }
}

bool IsEntityNameChar(char c) {
  return c == '#' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string PackedToXhtml(std::string_view s) {
  std::string Out;
  Out.reserve(s.size() + s.size() / 8);
  unsigned c;
  for (std::size_t i = 0, Len; (Len = DecodePacked(s, i, c)) != 0; i += Len) {
    if (const char* const Reference = MarkupEscapeOf(c, true)) {
      Out += Reference;
      continue;
    }
    if (c < 0x100) {
      Out += static_cast<char>(c);
    } else {
      AppendHexReference(Out, c);
    }
  }
  return Out;
}

std::string EntitiesToPacked(std::string_view s) {
  std::string Out;
  Out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      Out += s[i++];
      continue;
    }
    std::size_t End = i + 1;
    while (End < s.size() && IsEntityNameChar(s[End])) ++End;
    AppendPacked(Out, LookupEntity(s.substr(i + 1, End - i - 1)));
    // The byte that ends the name goes, whatever it is and whether the name was known or not.
    i = End + 1;
  }
  return Out;
}

int ComparePacked(std::string_view a, std::string_view b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  const std::size_t na = a.size(), nb = b.size();
  std::size_t i = 0, j = 0;
  // First code point difference, the tie-break when all folds agree; one pass serves both.
  int Tie = 0;
  for (;;) {
    // Names are mostly single-byte characters, and mostly equal ones.
    while (i < na && j < nb) {
      const unsigned ca = pa[i], cb = pb[j];
      if (ca < 3 || cb < 3) break;
      if (ca != cb) {
        const int d = int{FoldTable[ca]} - int{FoldTable[cb]};
        if (d != 0) return d;
        if (Tie == 0) Tie = static_cast<int>(ca) - static_cast<int>(cb);
      }
      ++i;
      ++j;
    }
    unsigned ca, cb;
    const std::size_t la = DecodePacked(a, i, ca);
    const std::size_t lb = DecodePacked(b, j, cb);
    if (la == 0 || lb == 0) {
      if (la != 0) return 1;
      if (lb != 0) return -1;
      return Tie;
    }
    if (ca != cb) {
      const int d = int{FoldTable[ca]} - int{FoldTable[cb]};
      if (d != 0) return d;
      if (Tie == 0) Tie = static_cast<int>(ca) - static_cast<int>(cb);
    }
    i += la;
    j += lb;
  }
}

std::string FoldText(std::string_view s) {
  std::string Out(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    Out[i] = static_cast<char>(FoldTable[static_cast<unsigned char>(s[i])]);
  return Out;
}

std::string FoldTextLower(std::string_view s) {
  std::string Out(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    Out[i] = LowerAscii(static_cast<char>(FoldTable[static_cast<unsigned char>(s[i])]));
  return Out;
}

std::string PackedToFoldedLower(std::string_view s) {
  std::string Out;
  Out.reserve(s.size());
  unsigned c;
  for (std::size_t i = 0, Len; (Len = DecodePacked(s, i, c)) != 0; i += Len)
    Out += LowerAscii(static_cast<char>(FoldTable[c]));
  return Out;
}

std::string Utf8ToPacked(std::string_view s) {
  std::string Out;
  Out.reserve(s.size());
  for (char16_t u : Utf8DecodeTolerant(s)) AppendPacked(Out, u);
  return Out;
}

std::u16string PackedToWide(std::string_view s) {
  std::u16string Out;
  Out.reserve(s.size());
  unsigned c;
  for (std::size_t i = 0, Len; (Len = DecodePacked(s, i, c)) != 0; i += Len)
    Out += static_cast<char16_t>(c);
  return Out;
}

std::string PackedToUtf8(std::string_view s) { return WideToUtf8(PackedToWide(s)); }

std::string Utf8ToXhtml(std::string_view s) { return WideToXhtml(Utf8DecodeTolerant(s)); }

std::string Utf8ToMarkup(std::string_view s) { return Utf8ToXhtml(XmlEscape(s)); }

std::string WideToXhtml(std::u16string_view w) {
  std::string Out;
  Out.reserve(w.size());
  for (char16_t u : w) {
    if (u < 0x100)
      Out += static_cast<char>(u);
    else
      AppendHexReference(Out, u);
  }
  return Out;
}

std::u16string XhtmlToWide(std::string_view s) {
  std::u16string Out;
  Out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      Out += static_cast<char16_t>(static_cast<unsigned char>(s[i++]));
      continue;
    }
    // The name never takes the last byte of s; that byte is either a skipped ";" or text.
    std::size_t End = i + 1;
    while (End + 1 < s.size() && s[End] != '\t' && s[End] != '\n' && s[End] != '\r' &&
           s[End] != ' ' && s[End] != ';')
      ++End;
    if (End == i + 1) {
      Out += u'&';
    } else {
      // Keeping the low 16 bits turns an unknown name (-1) into U+FFFF.
      Out += static_cast<char16_t>(LookupEntity(s.substr(i + 1, End - i - 1)) & 0xFFFF);
    }
    i = End < s.size() && s[End] == ';' ? End + 1 : End;
  }
  return Out;
}

std::string XhtmlToUtf8(std::string_view s) { return WideToUtf8(XhtmlToWide(s)); }

std::string Utf8ToCp1252(std::string_view s) {
  std::string Out;
  Out.reserve(s.size());
  for (const char16_t u : Utf8DecodeTolerant(s)) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      Out += static_cast<char>(u);
      continue;
    }
    char Byte = '\x7F';
    for (unsigned b = 0; b < 32; ++b) {
      if (Cp1252High[b] == u) Byte = static_cast<char>(0x80 + b);
    }
    const std::uint8_t Fold = FoldTable[u];
    if (Byte == '\x7F' && Fold >= 'A' && Fold <= 'Z') Byte = static_cast<char>(Fold);
    Out += Byte;
  }
  return Out;
}

std::string Cp1252ToUtf8(std::string_view s) {
  std::u16string Wide;
  AppendCp1252(s, Wide);
  return WideToUtf8(Wide);
}

bool IsValidUtf8(std::string_view s) {
  char32_t c;
  for (std::size_t i = 0, Len; i < s.size(); i += Len) {
    if ((Len = StrictUtf8At(s, i, c)) == 0) return false;
  }
  return true;
}

std::string_view Utf8Prefix(std::string_view s, std::size_t MaxBytes) {
  if (s.size() <= MaxBytes) return s;
  std::size_t n = MaxBytes;
  // The byte after the cut continues a sequence: cut before that sequence's lead byte.
  for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++k) --n;
  return s.substr(0, n);
}

std::u16string Utf8DecodeTolerant(std::string_view s) {
  std::u16string Out;
  Out.reserve(s.size());
  DecodeTolerant(s, Out);
  return Out;
}

}  // namespace quor
