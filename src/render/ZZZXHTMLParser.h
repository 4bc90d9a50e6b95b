// TXHTMLParser: the XML tokenizer narrowed to running text. Every text run is cut into words and
// non-word runs; a word carries its markup as written and its folded form (upper-case base letters
// and digits), on which search words are matched. References inside a word are decoded for the
// folded form, so "&#x0160;koda" is the word SKODA.
#pragma once

#include <cstdint>
#include <string>

#include "render/ZZZXMLParser.h"

namespace quor {

class TXHTMLParser : public TXMLParser {
 public:
  // End, text, space, line break, tag and instruction. Comments, DOCTYPE declarations and CDATA
  // sections vanish from the stream.
  //
  // Line breaks are delivered (xtNewLine) rather than consumed: stored articles break lines
  // between words, and a consumed break would leave the words on either side directly next to
  // each other, so "Haus<LF>Garten" would be written back as "HausGarten" in every rendering.
  static constexpr std::uint16_t XhtmlReportKinds = 190;

  TXHTMLParser();

  // Restarts at the beginning of the text, dropping any half-cut text run.
  bool FirstToken(RXMLToken& Token) override;
  // The next token: a word (xtText), a non-word run (xtNonWord), a blank, a line break, a tag or a
  // processing instruction. False at the end of the stream, as for the base tokenizer.
  bool NextToken(RXMLToken& Token) override;

  // The folded form of the word token returned last; empty after any other token.
  const std::string& FoldedWord() const { return FoldedWord_; }

 protected:
  // Cuts the next word or non-word run off Pending; Token.Kind is xtNone when nothing is pending.
  void TakeSubToken(RXMLToken& Token);

  std::string Pending;    // the text run being cut up
  int PendingLength = 0;  // its length
  int PendingPos = 1;     // 1-based index of the next byte of Pending to read

 private:
  // Decodes the reference whose "&" is at PendingPos: steps past the name and one terminator
  // byte, sets Name and returns the fold character of the referenced character ("&" when the
  // reference is unknown or beyond U+FFFF).
  unsigned char DecodeReference(std::string& Name);

  std::string FoldedWord_;
};

}  // namespace quor
