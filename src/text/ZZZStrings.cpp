/*
 * Byte-text helpers on std::string_view: ASCII case handling, markup escaping, repair and
 * unescaping, searching and cutting between delimiters, trimming and number formatting, plus the
 * process-wide GlobalLock. Nearly every function builds a new std::string and leaves its input
 * alone; Trim instead returns a view into its argument. RepairMarkupText asks LookupEntity whether
 * a reference resolves, so only references the entity table or the XML character ranges allow stay
 * unescaped.
 */
#include "text/ZZZStrings.h"

#include <string.h>

#include <algorithm>
#include <charconv>

#include "text/ZZZHTMLEntities.h"

namespace quor {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal returns false for texts of different length.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithNoCase(std::string_view s, std::string_view Prefix) {
  return s.size() >= Prefix.size() && SameTextAscii(s.substr(0, Prefix.size()), Prefix);
}

std::optional<std::int32_t> ParseInt32(std::string_view s) {
  // from_chars takes no leading '+', so one is stripped; "+-5" keeps it and fails, as does a lone
  // "+". Trailing bytes or a value outside int32 give nullopt.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int32_t Value = 0;
  const auto [End, Error] = std::from_chars(s.data(), s.data() + s.size(), Value);
  if (Error != std::errc() || End != s.data() + s.size()) return std::nullopt;
  return Value;
}

namespace {

// A reference a page may keep: a name the entity table knows, or a number that is a character
// XML allows.
bool IsKnownReference(std::string_view Name) {
  const int Code = LookupEntity(Name);
  if (Code < 0) return false;
  // Numeric references must name a character XML allows; named ones only need a table entry.
  if (Name.front() != '#') return true;
  return Code == 0x9 || Code == 0xA || Code == 0xD || (Code >= 0x20 && Code <= 0xD7FF) ||
         (Code >= 0xE000 && Code <= 0xFFFD) || (Code >= 0x10000 && Code <= 0x10FFFF);
}

}  // namespace

std::string RepairMarkupText(std::string_view s) {
  auto is_name = [](char c) {
    // '#' counts as a name byte so that "&#123;" and "&#x41;" are scanned whole.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '#';
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      std::size_t end = i + 1;
      while (end < s.size() && is_name(s[end])) ++end;
      // "&amp;" and "&#65;" stay; "&foo;", "& x" and "&#0;" get their '&' turned into "&amp;".
      // Only the '&' is rewritten, the bytes after it are copied by later iterations.
      const bool reference = end > i + 1 && end < s.size() && s[end] == ';' &&
                             IsKnownReference(s.substr(i + 1, end - i - 1));
      out += reference ? "&" : "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string EscapeMarkup(std::string_view s, bool Quotes) {
  std::string Out;
  Out.reserve(s.size() + s.size() / 8);
  for (const char c : s) {
    // A null reference means the byte needs no escaping and is copied as it is.
    const char* const Reference = MarkupEscapeOf(static_cast<unsigned char>(c), Quotes);
    if (Reference) {
      Out += Reference;
    } else {
      Out += c;
    }
  }
  return Out;
}

}  // namespace

// One pass gives the same text as replacing "&" first and then the other four.
std::string XmlEscape(std::string_view s) { return EscapeMarkup(s, true); }

std::string XmlEscapeText(std::string_view s) { return EscapeMarkup(s, false); }

std::string XmlUnescape(std::string_view s) {
  // Separate passes with "&amp;" last resolve exactly one level of escaping.
  std::string r = ReplaceAll(s, "&lt;", "<");
  r = ReplaceAll(r, "&gt;", ">");
  r = ReplaceAll(r, "&quot;", "\"");
  r = ReplaceAll(r, "&apos;", "'");
  return ReplaceAll(r, "&amp;", "&");
}

std::string ReplaceAll(std::string_view s, std::string_view Old, std::string_view New) {
  // An empty Old would match everywhere, so the text is returned unchanged.
  if (Old.empty()) return std::string(s);
  std::string Out;
  Out.reserve(s.size());
  std::size_t From = 0;
  // Matches are taken left to right without overlap: replacing "aa" in "aaa" gives one
  // replacement.
  for (std::size_t At; (At = s.find(Old, From)) != std::string_view::npos; From = At + Old.size()) {
    Out.append(s.substr(From, At - From));
    Out.append(New);
  }
  Out.append(s.substr(From));
  return Out;
}

std::string ReplaceChar(std::string_view s, char C, char By) {
  std::string Out(s);
  std::replace(Out.begin(), Out.end(), C, By);
  return Out;
}

std::string ReplaceCharSet(std::string_view s, const TCharSet& Set, char By) {
  std::string Out(s);
  for (char& c : Out)
    if (Set.Contains(c)) c = By;
  return Out;
}

std::string RemoveCharSet(std::string_view s, const TCharSet& Set) {
  std::string Out;
  Out.reserve(s.size());
  for (char c : s)
    if (!Set.Contains(c)) Out += c;
  return Out;
}

std::string RemoveDelimited(std::string_view s, char Open, char Close) {
  const std::size_t First = s.find(Open);
  if (First == std::string_view::npos) return std::string(s);
  std::string Out(s.substr(0, First));
  // Pairs do not nest, a Close outside a pair is kept and an unclosed Open drops the rest:
  // "a(b)c)(d" gives "ac)".
  bool Inside = true;
  for (char c : s.substr(First + 1)) {
    if (Inside) {
      if (c == Close) Inside = false;
    } else if (c == Open) {
      Inside = true;
    } else {
      Out += c;
    }
  }
  return Out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string CollapseSpaces(std::string_view s) {
  // Only runs of blanks shrink to one; tabs are not touched.
  if (s.find("  ") == std::string_view::npos) return std::string(s);
  std::string Out;
  Out.reserve(s.size());
  for (char c : s)
    if (c != ' ' || Out.empty() || Out.back() != ' ') Out += c;
  return Out;
}

std::string LeftStr(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

std::string RightStr(std::string_view s, std::size_t n) {
  return n >= s.size() ? std::string(s) : std::string(s.substr(s.size() - n));
}

std::string DropLeft(std::string_view s, std::size_t n) {
  return n >= s.size() ? std::string() : std::string(s.substr(n));
}

std::string DropRight(std::string_view s, std::size_t n) {
  return n >= s.size() ? std::string() : std::string(s.substr(0, s.size() - n));
}

std::string TextBefore(std::string_view s, std::string_view Sub) {
  // Without Sub, find gives npos and the whole of s is returned.
  return std::string(s.substr(0, s.find(Sub)));
}

std::string TextBetween(std::string_view s, std::string_view Open, std::string_view Close) {
  const std::size_t o = s.find(Open);
  if (o == std::string_view::npos) return {};
  const std::size_t From = o + Open.size();
  // Close is searched only after Open ends; when either is missing the result is empty.
  const std::size_t c = s.find(Close, From);
  if (c == std::string_view::npos) return {};
  return std::string(s.substr(From, c - From));
}

std::size_t FindText(std::string_view s, std::string_view Needle, std::size_t From) {
  if (From > s.size()) return std::string_view::npos;
  // An empty Needle is found at From itself, even when From equals the size of s.
  if (Needle.empty()) return From;
  // glibc's memmem skips ahead by pairs of bytes; find stops at every match of the first byte,
  // which in markup is the frequent "<".
  const void* at = ::memmem(s.data() + From, s.size() - From, Needle.data(), Needle.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - s.data())
            : std::string_view::npos;
}

bool CutBetween(std::string_view s, std::string_view Open, std::string_view Close,
                std::string& Rest, std::string& Inner) {
  const std::size_t o = FindText(s, Open);
  const std::size_t From = o == std::string_view::npos ? o : o + Open.size();
  const std::size_t c = o == std::string_view::npos ? o : FindText(s, Close, From);
  if (c == std::string_view::npos) {
    // Cutting nothing out of Rest itself copies nothing.
    if (s.data() != Rest.data() || s.size() != Rest.size()) Rest.assign(s);
    Inner.clear();
    return false;
  }
  // Build into locals first: the caller may pass s as a view of Rest or Inner.
  std::string NewRest(s.substr(0, o));
  NewRest.append(s.substr(c + Close.size()));
  std::string NewInner(s.substr(From, c - From));
  Rest = std::move(NewRest);
  Inner = std::move(NewInner);
  return true;
}

std::string CutAllBetween(std::string_view s, std::string_view Open, std::string_view Close) {
  std::string Rest(s), Inner;
  // With both delimiters empty a cut removes nothing and the loop would never end.
  if (Open.empty() && Close.empty()) return Rest;
  // Each pass removes the first Open and the first Close after it, so "a[b[c]d]e" becomes "ad]e"
  // and the loop stops when no pair is left.
  while (CutBetween(std::string(Rest), Open, Close, Rest, Inner)) {
  }
  return Rest;
}

std::string TruncateAtWord(std::string_view s, std::size_t Max) {
  if (s.size() <= Max) return std::string(s);
  // When no blank is found the text is cut hard at Max; a blank at position 1 is never used.
  // "hello world" with Max 8 gives "hello ...".
  std::size_t Kept = Max;
  // 1-based positions Max down to 2; a blank at position k keeps k - 1 bytes.
  for (std::size_t k = Max; k >= 2; --k) {
    if (s[k - 1] == ' ') {
      Kept = k - 1;
      break;
    }
  }
  std::string Out(s.substr(0, Kept));
  Out += " ...";
  return Out;
}

bool StartsWith(std::string_view s, std::string_view Prefix) { return s.starts_with(Prefix); }

int LastPos(std::string_view Sub, std::string_view s) {
  // The result is 1-based, 0 when Sub does not occur, is empty or is longer than s.
  if (Sub.empty() || s.empty() || Sub.size() > s.size()) return 0;
  const std::size_t At = s.rfind(Sub);
  return At == std::string_view::npos ? 0 : static_cast<int>(At) + 1;
}

std::string ZeroPad(std::int64_t n, std::size_t Width) {
  std::string t = std::to_string(n);
  if (t.size() < Width) t.insert(0, Width - t.size(), '0');
  return t;
}

namespace {

// Inserts a dot before the last Tail characters of t.
void DotBefore(std::string& t, std::size_t Tail) {
  if (t.size() > Tail) t.insert(t.size() - Tail, 1, '.');
}

}  // namespace

std::string FormatThousands(std::int32_t n) {
  std::string t = std::to_string(n);
  const std::size_t Digits = t.size();
  if (Digits < 4) return t;
  DotBefore(t, 3);
  // The second tail of 7 counts the dot already inserted: 1234567 gives "1234.567", then
  // "1.234.567".
  if (Digits >= 7) DotBefore(t, 7);
  return t;
}

std::string FormatThousands64(std::int64_t n) {
  std::string t = std::to_string(n);
  const std::size_t Digits = t.size();
  if (Digits < 4) return t;
  DotBefore(t, 3);
  if (Digits >= 7) DotBefore(t, 7);
  // 1234567890 gives "1234.567.890" after two dots, then the tail of 11 puts a dot after the "1".
  if (Digits >= 10) DotBefore(t, 11);
  return t;
}

std::string IfThenStr(bool Cond, std::string_view A, std::string_view B) {
  return std::string(Cond ? A : B);
}

std::uint32_t StringHash(std::string_view s) {
  // Multiplier 31; the check values of image requests and captchas are built with it.
  std::uint32_t h = 0;
  // The text is read from its last byte, so the first byte gets weight 1: "ab" hashes to 'b' * 31
  // + 'a', with unsigned wrap-around.
  for (auto It = s.rbegin(); It != s.rend(); ++It) h = h * 31u + static_cast<unsigned char>(*It);
  return h;
}

std::mutex& GlobalLock() {
  // A function-local static is initialised once even when several threads call this at the same
  // time.
  static std::mutex Lock;
  return Lock;
}

}  // namespace quor
