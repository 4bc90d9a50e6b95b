#include "text/ZZZUtilInternet.h"

#include <algorithm>

#include "text/ZZZStrings.h"

namespace quor {
namespace {

// Characters of unquoted words in the local part (RFC 5322 atext, plus every byte above 127).
constexpr TCharSet AtomChars = TCharSet()
                                   .Add('!')
                                   .AddRange('#', '\'')
                                   .Add('*')
                                   .Add('+')
                                   .Add('-')
                                   .AddRange('0', '9')
                                   .Add('=')
                                   .Add('?')
                                   .AddRange('A', 'Z')
                                   .AddRange('^', '`')
                                   .AddRange('a', '~')
                                   .AddRange(128, 255);
constexpr TCharSet AsciiLetters = TCharSet().AddRange('A', 'Z').AddRange('a', 'z');
constexpr TCharSet LabelChars = TCharSet(AsciiLetters).AddRange('0', '9');

constexpr bool IsControl(unsigned char c) { return c < 32 || c == 127; }

enum class TMailState {
  LocalStart,   // start of the local part
  Atom,         // inside an unquoted word
  Quoted,       // inside a quoted word
  Escaped,      // after a backslash inside a quoted word
  AfterQuote,   // after the closing quote
  AfterDot,     // after a dot in the local part
  LabelStart,   // at the start of a domain label
  Label,        // inside a domain label
  AfterHyphen,  // after a hyphen in a domain label
};

}  // namespace

bool IsValidEmail(std::string_view s) {
  using enum TMailState;
  TMailState state = LocalStart;
  int labels = 1;
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (state) {
      case LocalStart:
      case AfterDot:
        if (AtomChars.Contains(c)) {
          state = Atom;
        } else if (c == '"') {
          state = Quoted;
        } else {
          return false;
        }
        break;
      case Atom:
        if (c == '@') {
          state = LabelStart;
        } else if (c == '.') {
          state = AfterDot;
        } else if (!AtomChars.Contains(c)) {
          return false;
        }
        break;
      case Quoted:
        if (IsControl(c)) return false;
        if (c == '"') {
          state = AfterQuote;
        } else if (c == '\\') {
          state = Escaped;
        }
        break;
      case Escaped:
        if (IsControl(c)) return false;
        state = Quoted;
        break;
      case AfterQuote:
        if (c == '@') {
          state = LabelStart;
        } else if (c == '.') {
          state = AfterDot;
        } else {
          return false;
        }
        break;
      case LabelStart:
        if (!AsciiLetters.Contains(c)) return false;
        state = Label;
        break;
      case Label:
      case AfterHyphen:
        if (c == '-') {
          state = AfterHyphen;
        } else if (c == '.' && state == Label) {
          state = LabelStart;
          ++labels;
        } else if (LabelChars.Contains(c)) {
          state = Label;
        } else {
          return false;
        }
        break;
    }
  }
  return state == Label && labels > 1;
}

std::string FixPlusAfterEquals(std::string_view s) {
  std::string out(s);
  const std::size_t at = out.find("=+");
  if (at != std::string::npos) std::replace(out.begin() + at, out.end(), '+', ' ');
  return out;
}

}  // namespace quor
