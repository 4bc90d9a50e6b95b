// TXMLParser: a small, forgiving pull tokenizer for 8-bit XML and XHTML. It cuts text into a flat
// token sequence (text runs, blanks, line breaks, tags, declarations, processing instructions,
// CDATA sections) without checking nesting or decoding references, and parses the inside of one
// tag into its name and raw attribute values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/ZZZStrings.h"

namespace quor {

enum class TXMLTokenKind : std::uint8_t {
  xtNone = 0,         // derived tokenizers: nothing pending
  xtEnd = 1,          // the token after NextToken returned false
  xtText = 2,         // a run of TextChars bytes
  xtSpace = 3,        // one blank or tab, always given as " "
  xtNewLine = 4,      // one CR LF, LF or CR, always given as CR LF
  xtTag = 5,          // bytes between "<" and ">", both excluded
  xtDeclaration = 6,  // a tag starting with "!" (comments, DOCTYPE), "!" included
  xtInstruction = 7,  // a tag starting with "?", both "?" included
  xtCData = 8,        // bytes between "<![CDATA[" and "]]>"
  xtNonWord = 9,      // derived tokenizers: a run of non-word characters
};

// The bit of Kind in TXMLParser::ReportKinds.
constexpr std::uint16_t XmlKindBit(TXMLTokenKind Kind) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(Kind));
}

struct RXMLToken {
  TXMLTokenKind Kind = TXMLTokenKind::xtEnd;
  std::string Text;
};

struct RTagParam {
  std::string Name;
  std::string Value;  // raw, without the quotes, references not decoded
};

// Bits of RXMLTag::TagKind: <p> is tagOpen, </p> tagClose, <br/> both.
inline constexpr std::uint8_t tagOpen = 1;
inline constexpr std::uint8_t tagClose = 2;

struct RXMLTag {
  // A tag with this many attributes or more is refused rather than cut short.
  static constexpr int MaxParams = 100;

  std::string Name;  // as written
  std::uint8_t TagKind = 0;
  int Count = 0;  // valid entries in Params, at most MaxParams - 1
  std::array<RTagParam, MaxParams> Params;
};

class TXMLParser {
 public:
  // Every byte above the blank except "<".
  static constexpr TCharSet DefaultTextChars = TCharSet().AddRange(33, 59).AddRange(61, 255);
  // Every kind this class produces.
  static constexpr std::uint16_t DefaultReportKinds = 1021;

  TXMLParser();
  virtual ~TXMLParser() = default;

  // Takes a private copy of s; a NUL byte inside s ends the text there. Restarts at the beginning.
  void SetText(std::string_view s);

  // Restarts at the beginning and returns the first reported token.
  virtual bool FirstToken(RXMLToken& Token);
  // The next token of a kind in ReportKinds (others are skipped). False, with Token (xtEnd, ""),
  // at the end of the text and, ending the text early, at an unterminated tag, comment or CDATA
  // section and at "<>"; it stays false until SetText or FirstToken.
  virtual bool NextToken(RXMLToken& Token);

  // Parses the text of an xtTag token: element name, open/close bits and quoted attributes (names
  // lower-cased when LowerCaseNames; the element name never is). False for a malformed tag, and
  // then Tag is partly filled and meaningless. Uses no instance state, so one instance may serve
  // any number of threads.
  static bool ParseTag(std::string_view TagText, RXMLTag& Tag, bool LowerCaseNames);
  // The value of the first attribute named exactly Name (case-sensitive); empty when absent.
  static std::string GetParam(const RXMLTag& Tag, std::string_view Name);

  // After NextToken returned false: whether the text ended early, at malformed markup (an
  // unterminated tag, comment or CDATA section, "<>", a NUL byte) rather than at its end.
  bool EndedEarly() const { return EndedEarly_; }

  // The bytes that form xtText runs. NUL never does, whatever is set here.
  TCharSet TextChars = DefaultTextChars;
  // XmlKindBit of each kind that NextToken returns.
  std::uint16_t ReportKinds = DefaultReportKinds;

 private:
  bool Reported(TXMLTokenKind Kind) const { return (ReportKinds & XmlKindBit(Kind)) != 0; }

  // The text followed by one NUL, which ends every scan. Allocated at its exact size, so the
  // sanitizers would see a scan that ran past the sentinel.
  std::unique_ptr<char[]> Buffer_;
  std::size_t Position_ = 0;  // next byte of Buffer_ to read
  std::size_t Length_ = 0;    // bytes of the text given to SetText
  bool EndedEarly_ = false;
};

}  // namespace quor
