#include "text/ZZZUtilInternet.h"

#include <algorithm>

#include "text/ZZZStrings.h"

namespace quor {
namespace {

// Characters of the words of the local part: RFC 5322 atext without "/" (a local mailer may take
// it for a file to write to), "%" and "!" (the percent hack and bang paths of old relays route
// the mail on to the host they name).
constexpr TCharSet AtomChars = TCharSet()
                                   .Add('#')
                                   .Add('$')
                                   .Add('&')
                                   .Add('\'')
                                   .Add('*')
                                   .Add('+')
                                   .Add('-')
                                   .AddRange('0', '9')
                                   .Add('=')
                                   .Add('?')
                                   .AddRange('A', 'Z')
                                   .AddRange('^', '`')
                                   .AddRange('a', '~');
constexpr TCharSet AsciiLetters = TCharSet().AddRange('A', 'Z').AddRange('a', 'z');
constexpr TCharSet LabelChars = TCharSet(AsciiLetters).AddRange('0', '9');

// RFC 5321 section 4.5.3.1: the longest local part, domain label and forward path.
constexpr std::size_t MaxLocalPart = 64;
constexpr std::size_t MaxLabel = 63;
constexpr std::size_t MaxAddress = 254;

enum class TMailState {
  WordStart,    // at the start of the local part or after one of its dots
  Word,         // inside a word of the local part
  LabelStart,   // at the start of a domain label
  Label,        // inside a domain label
  AfterHyphen,  // after a hyphen in a domain label
};

}  // namespace

bool IsValidEmail(std::string_view s) {
  using enum TMailState;
  if (s.size() > MaxAddress) return false;
  TMailState state = WordStart;
  int labels = 1;
  std::size_t local_length = 0, label_start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (state) {
      case WordStart:
        if (!AtomChars.Contains(c)) return false;
        state = Word;
        break;
      case Word:
        if (c == '@') {
          local_length = i;
          label_start = i + 1;
          state = LabelStart;
        } else if (c == '.') {
          state = WordStart;
        } else if (!AtomChars.Contains(c)) {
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
          if (i - label_start > MaxLabel) return false;
          label_start = i + 1;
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
  return state == Label && labels > 1 && local_length <= MaxLocalPart &&
         s.size() - label_start <= MaxLabel;
}

std::string FixPlusAfterEquals(std::string_view s) {
  std::string out(s);
  const std::size_t at = out.find("=+");
  if (at != std::string::npos) std::replace(out.begin() + at, out.end(), '+', ' ');
  return out;
}

}  // namespace quor
