#include "builder/QuorCategoryDefinitions.h"

#include "render/ZZZXMLParser.h"

namespace quor {

namespace {

bool BlankName(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

}  // namespace

bool CheckCategoryDefinitions(std::string_view Xml, std::string& Why) {
  TXMLParser Parser;
  Parser.SetText(Xml);
  Parser.ReportKinds = XmlKindBit(TXMLTokenKind::xtTag);
  RXMLToken Token;
  RXMLTag Tag;
  bool InDefcat = false;
  int Defined = 0;
  while (Parser.NextToken(Token)) {
    if (!TXMLParser::ParseTag(Token.Text, Tag, false)) {
      Why = "malformed tag <" + Token.Text.substr(0, 60) + ">";
      return false;
    }
    const bool Open = (Tag.TagKind & tagOpen) != 0;
    const bool Close = (Tag.TagKind & tagClose) != 0;
    if (Tag.Name != "defcat" && Tag.Name != "defchild") continue;
    if (Open && BlankName(TXMLParser::GetParam(Tag, "name"))) {
      Why = "<" + Tag.Name + "> without a name";
      return false;
    }
    if (Tag.Name == "defcat") {
      if (Open) ++Defined;
      InDefcat = Open && !Close;
    } else if (Open) {
      if (!InDefcat) {
        Why = "<defchild name=\"" + TXMLParser::GetParam(Tag, "name") + "\"> outside a <defcat>";
        return false;
      }
      ++Defined;
    }
  }
  if (Parser.EndedEarly()) {
    Why = "the markup breaks off (unterminated tag or comment, \"<>\" or a NUL byte)";
    return false;
  }
  if (Defined == 0) {
    Why = "no category is defined";
    return false;
  }
  return true;
}

}  // namespace quor
