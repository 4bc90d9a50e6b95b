/*
 * Tokenizes a private copy of the text that ends in one NUL byte; the scans in NextToken read
 * through raw pointers and rely on that byte to stop, so Buffer_ must always end with it.
 * NextToken resumes at Position_ and loops past every kind not in ReportKinds, so one call may
 * skip any number of bytes. ParseTag and GetParam are static and work only on a tag token's text,
 * through a cursor whose reads are bounded by its end.
 */
#include "render/ZZZXMLParser.h"

#include <cstring>
#include <utility>

namespace quor {

namespace {

constexpr TCharSet TagWhiteChars = TCharSet().Add('\t').Add('\n').Add('\r').Add(' ');
constexpr TCharSet NameChars =
    TCharSet().Add('-').AddRange('0', '9').Add(':').AddRange('A', 'Z').Add('_').AddRange('a', 'z');

// Whether the NUL-ended bytes at p begin with "![CDATA["; a NUL stops the comparison.
bool AtCDataStart(const char* p) {
  // A NUL in the text differs from every marker byte, so the loop stops there and never reads past
  // the sentinel.
  static constexpr std::string_view Marker = "![CDATA[";
  for (std::size_t i = 0; i < Marker.size(); ++i) {
    if (p[i] != Marker[i]) return false;
  }
  return true;
}

// Cursor over a tag's text; every read is checked against its end.
class TTagScanner {
 public:
  explicit TTagScanner(std::string_view s) : s_(s) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return s_[i_]; }  // only when !AtEnd()
  void Step() { ++i_; }
  void SkipWhite() {
    while (!AtEnd() && TagWhiteChars.Contains(s_[i_])) ++i_;
  }
  std::string_view TakeName() {
    const std::size_t Start = i_;
    while (!AtEnd() && NameChars.Contains(s_[i_])) ++i_;
    return s_.substr(Start, i_ - Start);
  }
  // The bytes up to the next Quote, stepping past it; false when there is none.
  bool TakeQuoted(char Quote, std::string& Value) {
    // No escapes are known: the value ends at the first matching quote, so 'it''s' yields "it" and
    // the rest then fails to parse.
    const std::size_t End = s_.find(Quote, i_);
    if (End == std::string_view::npos) return false;
    Value.assign(s_.substr(i_, End - i_));
    i_ = End + 1;
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// make_unique value-initializes the single byte to NUL, so before SetText the text is empty and
// NextToken returns false.
TXMLParser::TXMLParser() : Buffer_(std::make_unique<char[]>(1)) {}

void TXMLParser::SetText(std::string_view s) {
  auto Text = std::make_unique_for_overwrite<char[]>(s.size() + 1);
  // Skipped when empty, where data() may be null.
  if (!s.empty()) std::memcpy(Text.get(), s.data(), s.size());
  Text[s.size()] = '\0';
  Buffer_ = std::move(Text);
  Position_ = 0;
  // Length_ counts bytes past an embedded NUL, which is how NextToken tells such a NUL from the
  // sentinel.
  Length_ = s.size();
  EndedEarly_ = false;
}

bool TXMLParser::FirstToken(RXMLToken& Token) {
  Position_ = 0;
  EndedEarly_ = false;
  return NextToken(Token);
}

bool TXMLParser::NextToken(RXMLToken& Token) {
  using enum TXMLTokenKind;
  Token.Kind = xtEnd;
  Token.Text.clear();
  // The NUL sentinel must stop every run, so the loops below need no length checks.
  const TCharSet Text = TCharSet(TextChars).Remove(0);
  const char* b = Buffer_.get();
  std::size_t p = Position_;
  const auto Deliver = [&](TXMLTokenKind Kind, std::size_t From, std::size_t To) {
    Position_ = p;
    Token.Kind = Kind;
    Token.Text.assign(b + From, To - From);
    return true;
  };
  for (;;) {
    const char c = b[p];
    if (Text.Contains(c)) {
      const std::size_t Start = p;
      while (Text.Contains(b[p])) ++p;
      if (Reported(xtText)) return Deliver(xtText, Start, p);
      continue;
    }
    switch (c) {
      case '\0':
        Position_ = p;
        if (p < Length_) EndedEarly_ = true;  // an ended text stays ended the way it ended
        return false;
      case '\t':
      case ' ':
        ++p;
        if (Reported(xtSpace)) {
          Position_ = p;
          Token.Kind = xtSpace;
          Token.Text = " ";
          return true;
        }
        break;
      case '\n':
      case '\r':
        // CR LF counts as one break; b[p + 1] is in bounds because b[p] is CR, not the sentinel.
        p += (c == '\r' && b[p + 1] == '\n') ? 2 : 1;
        if (Reported(xtNewLine)) {
          Position_ = p;
          Token.Kind = xtNewLine;
          Token.Text = "\r\n";
          return true;
        }
        break;
      case '<': {
        const std::size_t s = p + 1;
        if (AtCDataStart(b + s)) {
          // 8 is the length of "![CDATA[".
          const std::size_t From = s + 8;
          p = From;
          while (b[p] != '\0' && !(b[p] == ']' && b[p + 1] == ']' && b[p + 2] == '>')) ++p;
          if (b[p] == '\0') {
            Position_ = p;
            EndedEarly_ = true;
            return false;
          }
          const std::size_t To = p;
          p += 3;
          if (Reported(xtCData)) return Deliver(xtCData, From, To);
          break;
        }
        p = s;
        while (b[p] != '>' && b[p] != '\0') ++p;
        if (b[p] == '\0') {
          Position_ = p;
          EndedEarly_ = true;
          return false;
        }
        if (p == s) {
          // "<>" ends the text; stay before it so that later calls end there as well.
          Position_ = s - 1;
          EndedEarly_ = true;
          return false;
        }
        const TXMLTokenKind Kind = b[s] == '!'   ? xtDeclaration
                                   : b[s] == '?' ? xtInstruction
                                                 : xtTag;
        const std::size_t To = p;
        ++p;
        if (Reported(Kind)) return Deliver(Kind, s, To);
        break;
      }
      default:
        // Any byte outside TextChars that no case above takes, such as a control byte, is dropped
        // without a token.
        ++p;  // stray control byte
        break;
    }
  }
}

// Example: "img src='a.png' /" gives name img, kind tagOpen | tagClose, Count 1 and src "a.png".
bool TXMLParser::ParseTag(std::string_view TagText, RXMLTag& Tag, bool LowerCaseNames) {
  TTagScanner In(TagText);
  In.SkipWhite();
  if (In.AtEnd()) return false;
  if (In.Peek() == '/') {
    Tag.TagKind = tagClose;
    In.Step();
  } else {
    Tag.TagKind = tagOpen;
  }
  Tag.Name.assign(In.TakeName());
  if (Tag.Name.empty()) return false;
  Tag.Count = 0;
  for (;;) {
    // The entry at Count is cleared before each attempt, so after a true return Params[Count] is
    // empty.
    RTagParam& Param = Tag.Params[static_cast<std::size_t>(Tag.Count)];
    Param.Name.clear();
    Param.Value.clear();
    In.SkipWhite();
    if (In.AtEnd()) return true;
    if (In.Peek() == '/') {
      // A "/" both before the name and at the end, as in "/br/", is refused.
      if (Tag.TagKind != tagOpen) return false;
      Tag.TagKind |= tagClose;
      In.Step();
      In.SkipWhite();
      return In.AtEnd();
    }
    Param.Name.assign(In.TakeName());
    if (Param.Name.empty()) return false;
    if (LowerCaseNames) {
      for (char& c : Param.Name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    In.SkipWhite();
    // An attribute without "=" and a quoted value, as in "checked", makes the tag malformed.
    if (In.AtEnd() || In.Peek() != '=') return false;
    In.Step();
    In.SkipWhite();
    if (In.AtEnd()) return false;
    const char Quote = In.Peek();
    if (Quote != '"' && Quote != '\'') return false;
    In.Step();
    if (!In.TakeQuoted(Quote, Param.Value)) return false;
    // Refusing at MaxParams keeps Count at most MaxParams - 1, so the Params lookup at the top of
    // the loop stays inside the array.
    if (++Tag.Count >= RXMLTag::MaxParams) return false;
  }
}

std::string TXMLParser::GetParam(const RXMLTag& Tag, std::string_view Name) {
  const int Count = Tag.Count < RXMLTag::MaxParams ? Tag.Count : RXMLTag::MaxParams;
  for (int i = 0; i < Count; ++i) {
    const RTagParam& Param = Tag.Params[static_cast<std::size_t>(i)];
    // With duplicate names the first one wins.
    if (Param.Name == Name) return Param.Value;
  }
  return {};
}

}  // namespace quor
