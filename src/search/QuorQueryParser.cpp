/*
 * Turns a search text into a tree of query nodes in two passes. PrepareQuery rewrites the user's
 * text into operator form. TQueryParser::Parse then runs a TQueryTokenizer over that form, and
 * ParseGroup descends one call per bracket, handing each word, split by SplitFieldPrefix into
 * index kind and key, to the word builder. Tokenizer and parser append to one shared warnings
 * vector, so a failed parse leaves its reasons there.
 */
#include "search/QuorQueryParser.h"

#include <optional>

#include "library/QuorUtil.h"
#include "search/QuorPosQ.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

constexpr TCharSet QueryWordChars = TCharSet()
                                        .Add('!')
                                        .Add('#')
                                        .Add('$')
                                        .Add('%')
                                        .Add('*')
                                        .Add(',')
                                        .Add('-')
                                        .AddRange('0', '9')
                                        .Add(':')
                                        .Add(';')
                                        .Add('?')
                                        .Add('@')
                                        .AddRange('A', 'Z')
                                        .AddRange('a', 'z')
                                        .Add('[')
                                        .Add(']')
                                        .Add('^')
                                        .Add('{')
                                        .Add('}')
                                        .Add(138)
                                        .Add(140)
                                        .Add(154)
                                        .Add(156)
                                        .AddRange(192, 255);

constexpr TCharSet PatternChars = TCharSet().Add('%').Add('*').Add('?').Add('@').Add('[').Add(']');

struct TFieldPrefix {
  std::string_view Prefix;
  char Kind;
};
constexpr TFieldPrefix FieldPrefixes[] = {
    {"lem:", 'V'}, {"cat:", 'W'}, {"link:", 'Y'}, {"class:", 'Z'}};

std::string FormatLimit(std::string_view Text, int Limit) {
  return ReplaceAll(Text, "%s", std::to_string(Limit));
}

// Bytes of the prepared text a warning quotes; the search box above already shows all of it.
constexpr std::size_t QuotedTextBytes = 100;

// The prepared text (single-byte) as a warning quotes it, markup, shortened with an ellipsis.
std::string QuotedText(std::string_view Prepared) {
  if (Prepared.size() <= QuotedTextBytes) return XmlEscapeText(Prepared);
  return XmlEscapeText(Prepared.substr(0, QuotedTextBytes)) + "&#8230;";
}

}  // namespace

// Works byte by byte: ASCII capitals and the bytes 192..222 other than 215 gain 32 ('Q', 81,
// becomes 113, 'q'), the bytes 138, 140 and 142 gain 16, and 159 becomes 255; every other byte
// passes unchanged.
std::string LowerWin1252(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 192 && b <= 222 && b != 215))
      c = static_cast<char>(b + 32);
    else if (b == 138 || b == 140 || b == 142)
      c = static_cast<char>(b + 16);
    else if (b == 159)
      c = static_cast<char>(255);
  }
  return r;
}

bool IsQueryWordChar(unsigned char c) { return QueryWordChars.Contains(c); }

bool IsPatternWord(std::string_view Word) {
  for (const char c : Word)
    if (PatternChars.Contains(c)) return true;
  return false;
}

// The search for ':' spares plain words the lowered copy. Only the prefix comparison uses the
// lowered text, so the key keeps its case: "Cat:Roman" gives ('W', "Roman"), while "foo:bar" stays
// whole under 'X'.
std::pair<char, std::string> SplitFieldPrefix(std::string_view Word) {
  if (Word.find(':') != std::string_view::npos) {
    const std::string Lower = LowerWin1252(Word);
    for (const TFieldPrefix& f : FieldPrefixes)
      if (StartsWith(Lower, f.Prefix)) return {f.Kind, std::string(Word.substr(f.Prefix.size()))};
  }
  return {'X', std::string(Word)};
}

// Blanks outside quotes become '&' and each quotation mark opens or closes a bracket, so a
// normalized `rote "alte stadt"` gives "rote&(alte stadt)". An odd number of marks leaves a
// bracket open, which the parser reports as incomplete. A non-empty text goes bracketed behind the
// restriction; an empty one leaves the restriction alone.
std::string PrepareQuery(std::string_view Query, std::string_view Restriction) {
  const std::string Lower = LowerWin1252(NormalizeQuery(Query));
  std::string Text;
  Text.reserve(Lower.size());
  bool InQuotes = false;
  for (const char c : Lower) {
    if (c == '"') {
      Text += InQuotes ? ')' : '(';
      InQuotes = !InQuotes;
    } else if (c == ' ') {
      Text += InQuotes ? ' ' : '&';
    } else {
      Text += c;
    }
  }
  if (Restriction.empty()) return Text;
  if (Text.empty()) return std::string(Restriction);
  return std::string(Restriction) + "&(" + Text + ")";
}

// Words are maximal runs of word bytes; any other byte is consumed as a one-byte token, so the
// call after an invalid byte continues behind it.
TQueryToken TQueryTokenizer::Next() {
  if (Pos_ >= Text_.size()) return {TTokenKind::tkEnd, {}};
  const auto c = static_cast<unsigned char>(Text_[Pos_]);
  if (IsQueryWordChar(c)) {
    const std::size_t Start = Pos_;
    while (Pos_ < Text_.size() && IsQueryWordChar(static_cast<unsigned char>(Text_[Pos_]))) ++Pos_;
    return {TTokenKind::tkWord, std::string(Text_.substr(Start, Pos_ - Start))};
  }
  ++Pos_;
  switch (c) {
    case '|':
      return {TTokenKind::tkOr, {}};
    case '&':
      return {TTokenKind::tkAnd, {}};
    case ' ':
      return {TTokenKind::tkConcat, {}};
    case '(':
      return {TTokenKind::tkLeft, {}};
    case ')':
      return {TTokenKind::tkRight, {}};
    default:
      // The character itself is not shown.
      Warnings_.push_back("Ungültiges Zeichen im Suchausdruck:");
      return {TTokenKind::tkError, {}};
  }
}

bool TQueryParser::Fail(std::string Warning) {
  Warnings_.push_back(std::move(Warning));
  return false;
}

// Prepared_ keeps a copy because the tokenizer holds only a view into it, and the incomplete-text
// warning quotes it. A fresh tokenizer per call starts at offset 0.
std::unique_ptr<TPosQ> TQueryParser::Parse(std::string_view Prepared) {
  PatternWords_ = 0;
  PlainWords_ = 0;
  if (Prepared.empty()) return nullptr;
  Prepared_ = Prepared;
  Tokens_ = std::make_unique<TQueryTokenizer>(Prepared_, Warnings_);
  std::unique_ptr<TPosQ> Root;
  if (!ParseGroup(0, Root)) return nullptr;
  return Root;
}

// Collects operands up to this group's ")" (or END for the root) and builds the group with the one
// operator kind seen, or none. An error returns false at once. The word limits count over the
// whole query, because the counters are members reset only by Parse.
bool TQueryParser::ParseGroup(int Depth, std::unique_ptr<TPosQ>& Group) {
  const bool Root = Depth == 0;
  std::optional<TTokenKind> Op;
  std::vector<std::unique_ptr<TPosQ>> Operands;
  for (;;) {
    TQueryToken Token = Tokens_->Next();
    switch (Token.Kind) {
      case TTokenKind::tkWord: {
        if (IsPatternWord(Token.Text)) {
          if (++PatternWords_ > MaxPatternWords)
            return Fail(FormatLimit(
                "Im Suchausdruck dürfen höchstens %s Wörter mit Platzhaltern vorkommen.",
                MaxPatternWords));
        } else if (++PlainWords_ > MaxPlainWords) {
          return Fail(
              FormatLimit("Im Suchausdruck dürfen höchstens %s Wörter vorkommen.", MaxPlainWords));
        }
        auto [Kind, Key] = SplitFieldPrefix(Token.Text);
        // A null node from the builder drops the word, but the word has already counted toward the
        // limits above.
        if (std::unique_ptr<TPosQ> Word = Builder_(Key, Kind)) Operands.push_back(std::move(Word));
        break;
      }
      case TTokenKind::tkOr:
      case TTokenKind::tkAnd:
      case TTokenKind::tkConcat:
      case TTokenKind::tkNear:
        // The first operator fixes the group's kind and repeating it is allowed, so "a|b|c" is one
        // group of three operands, while "a|b&c" fails and needs brackets.
        if (!Op) {
          Op = Token.Kind;
        } else if (*Op != Token.Kind) {
          return Fail(std::string(TokenKindName(*Op)) + " erwartet, " + TokenKindName(Token.Kind) +
                      " gefunden.");
        }
        break;
      case TTokenKind::tkLeft: {
        // One call per bracket: without a limit a text of brackets alone overflows the stack.
        if (Depth >= MaxDepth)
          return Fail(FormatLimit(
              "Im Suchausdruck dürfen Klammern höchstens %s Ebenen tief verschachtelt sein.",
              MaxDepth));
        std::unique_ptr<TPosQ> Inner;
        // A failed inner group has already recorded its warning, so the failure passes up
        // unchanged.
        if (!ParseGroup(Depth + 1, Inner)) return false;
        Operands.push_back(std::move(Inner));
        break;
      }
      case TTokenKind::tkRight:
        if (Root) return Fail("Mehr schließende als öffnende Klammern.");
        // The system's own wording, typo included.
        if (Operands.empty()) return Fail("Unfültige leere Klammer gefunden.");
        Group = MakeGroup(Op, std::move(Operands));
        return true;
      case TTokenKind::tkEnd:
        if (!Root) return Fail("Der Suchausdruck ist nicht vollständig: " + QuotedText(Prepared_));
        Group = MakeGroup(Op, std::move(Operands));
        return true;
      // The tokenizer has already recorded the warning for this character.
      case TTokenKind::tkError:
        return false;
    }
  }
}

}  // namespace quor
