/*
 * Cuts the text runs of the base tokenizer into words and non-word runs and passes every other
 * token through unchanged. NextToken parks each text run in Pending and hands it out piece by
 * piece through TakeSubToken until that yields xtNone, then pulls the next base token. FoldedWord_
 * is filled only while a word is read and is cleared before any base token.
 */
#include "render/ZZZXHTMLParser.h"

#include <cstddef>
#include <string_view>

#include "text/ZZZCharsets.h"
#include "text/ZZZHTMLEntities.h"
#include "text/ZZZStrings.h"
#include "text/ZZZUnicodeSort2.h"

namespace quor {

namespace {

// Bytes of a reference name, named or numeric: in "&#81;" the name is "#81".
constexpr TCharSet ReferenceNameChars =
    TCharSet().Add('#').AddRange('0', '9').AddRange('A', 'Z').AddRange('a', 'z');

// Bytes that end a non-word run: word characters and the start of a reference.
constexpr TCharSet NonWordStop = TCharSet(WordChars).Add('&');

}  // namespace

TXHTMLParser::TXHTMLParser() { ReportKinds = XhtmlReportKinds; }

bool TXHTMLParser::FirstToken(RXMLToken& Token) {
  Pending.clear();
  PendingLength = 0;
  // With PendingLength 0 the check in NextToken fails, so the first token comes from the new text.
  PendingPos = 1;
  return TXMLParser::FirstToken(Token);
}

bool TXHTMLParser::NextToken(RXMLToken& Token) {
  using enum TXMLTokenKind;
  for (;;) {
    if (PendingPos <= PendingLength) {
      TakeSubToken(Token);
      if (Token.Kind != xtNone) return true;
    }
    FoldedWord_.clear();
    if (!TXMLParser::NextToken(Token)) return false;
    if (Token.Kind != xtText) return true;
    // A text run is never returned whole: the next loop round cuts its first word or non-word run.
    Pending = std::move(Token.Text);
    PendingLength = static_cast<int>(Pending.size());
    PendingPos = 1;
  }
}

unsigned char TXHTMLParser::DecodeReference(std::string& Name) {
  const std::string_view p(Pending);
  // TakeSubToken calls this with PendingPos still at the 1-based index of "&", which is the
  // 0-based index of the byte after it.
  std::size_t i = static_cast<std::size_t>(PendingPos);  // 0-based index just after the "&"
  const std::size_t Start = i;
  while (i < p.size() && ReferenceNameChars.Contains(p[i])) ++i;
  // Example: for "&#81;x" with "&" at 0, i stops at 4 on ";", Name is "#81" and PendingPos becomes
  // 6, the 1-based index of "x".
  Name.assign(p.substr(Start, i - Start));
  // The terminator is skipped whatever it is; past the end only the position moves.
  PendingPos = static_cast<int>(i) + 2;
  const int Code = LookupEntity(Name);
  if (Code < 0 || Code >= static_cast<int>(FoldTable.size())) return '&';
  return FoldTable[static_cast<std::size_t>(Code)];
}

// Collects either one word, made of word-character runs and of references that fold to word
// characters, or one non-word run. It returns as soon as the other kind begins, with PendingPos
// left on that byte so the next call starts there. A word goes into Token.Text as written,
// references included, and into FoldedWord_ folded.
void TXHTMLParser::TakeSubToken(RXMLToken& Token) {
  using enum TXMLTokenKind;
  std::string Word;
  std::string NonWord;
  std::string Name;
  FoldedWord_.clear();
  const auto Yield = [&Token](TXMLTokenKind Kind, std::string& Text) {
    Token.Kind = Kind;
    Token.Text = std::move(Text);
  };
  while (PendingPos <= PendingLength) {
    const std::size_t At = static_cast<std::size_t>(PendingPos - 1);
    const char c = Pending[At];
    if (WordChars.Contains(c)) {
      if (!NonWord.empty()) return Yield(xtNonWord, NonWord);
      std::size_t End = At;
      while (End < Pending.size() && WordChars.Contains(Pending[End])) ++End;
      const std::string_view Run = std::string_view(Pending).substr(At, End - At);
      PendingPos = static_cast<int>(End) + 1;
      const std::size_t Folded = FoldedWord_.size();
      FoldedWord_.resize(Folded + Run.size());
      for (std::size_t k = 0; k < Run.size(); ++k)
        FoldedWord_[Folded + k] = static_cast<char>(FoldTable[static_cast<unsigned char>(Run[k])]);
      // Most words are one run: hand it over without building Word.
      if (Word.empty() && (End >= Pending.size() || Pending[End] != '&')) {
        Token.Kind = xtText;
        Token.Text.assign(Run);
        return;
      }
      Word += Run;
    } else if (c == '&') {
      const unsigned char f = DecodeReference(Name);
      if (WordChars.Contains(f)) {
        if (!NonWord.empty()) {
          // At + 1 is the 1-based index of this "&", so the reference is decoded again as the
          // start of the next word.
          PendingPos = static_cast<int>(At) + 1;
          return Yield(xtNonWord, NonWord);
        }
        FoldedWord_ += static_cast<char>(f);
        Word += '&';
        Word += Name;
        Word += ';';
      } else {
        if (!Word.empty()) {
          PendingPos = static_cast<int>(At) + 1;
          return Yield(xtText, Word);
        }
        if (f == 0) {
          // U+FFFF marks an unknown character; its name is read again as plain text.
          NonWord += '&';
          PendingPos = static_cast<int>(At) + 2;
        } else if (Name.empty()) {
          // A bare "&" (lenient HTML) is no reference: written as one, and what follows it is
          // read on.
          NonWord += "&amp;";
          PendingPos = static_cast<int>(At) + 2;
        } else {
          // A known reference to a non-word character joins the run, written with ";" whatever
          // byte ended its name.
          NonWord += '&';
          NonWord += Name;
          NonWord += ';';
        }
      }
    } else {
      if (!Word.empty()) return Yield(xtText, Word);
      std::size_t End = At;
      while (End < Pending.size() && !NonWordStop.Contains(Pending[End])) ++End;
      if (NonWord.empty() && (End >= Pending.size() || Pending[End] != '&')) {
        PendingPos = static_cast<int>(End) + 1;
        Token.Kind = xtNonWord;
        Token.Text.assign(Pending, At, End - At);
        return;
      }
      NonWord.append(Pending, At, End - At);
      PendingPos = static_cast<int>(End) + 1;
    }
  }
  if (!Word.empty()) return Yield(xtText, Word);
  if (!NonWord.empty()) return Yield(xtNonWord, NonWord);
  Token.Kind = xtNone;
  Token.Text.clear();
}

}  // namespace quor
