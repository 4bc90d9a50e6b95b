/*
 * Checks category definition markup: only tags are read, and the decoded name of each opening
 * defcat or defchild is collected in order. It fails with a reason on a malformed tag, an empty
 * name, a defchild outside an open defcat, markup that breaks off, or no definitions.
 */
#include "builder/QuorCategoryDefinitions.h"

#include "render/ZZZXMLParser.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {

bool CheckCategoryDefinitions(std::string_view Xml, std::vector<std::string>& Names,
                              std::string& Why) {
  // On failure Names keeps the names collected before the fault.
  Names.clear();
  TXMLParser Parser;
  Parser.SetText(Xml);
  Parser.ReportKinds = XmlKindBit(TXMLTokenKind::xtTag);
  RXMLToken Token;
  RXMLTag Tag;
  bool InDefcat = false;
  while (Parser.NextToken(Token)) {
    if (!TXMLParser::ParseTag(Token.Text, Tag, false)) {
      Why = "malformed tag <" + Token.Text.substr(0, 60) + ">";
      return false;
    }
    const bool Open = (Tag.TagKind & tagOpen) != 0;
    const bool Close = (Tag.TagKind & tagClose) != 0;
    if (Tag.Name != "defcat" && Tag.Name != "defchild") continue;
    // Only an opening, non-self-closing defcat starts a scope; its closing tag or a self-closing
    // one ends it, so a defchild after <defcat name="a"/> fails.
    if (Tag.Name == "defcat") InDefcat = Open && !Close;
    if (!Open) continue;
    const std::string Name = TXMLParser::GetParam(Tag, "name");
    // Read as the loader reads it; a name that decodes to nothing defines nothing there.
    std::string Decoded = EntitiesToPacked(Trim(Name));
    if (Decoded.empty()) {
      Why = "<" + Tag.Name + "> without a name";
      return false;
    }
    // The empty-name check comes first, so a nameless defchild outside a defcat reports the
    // missing name.
    if (Tag.Name == "defchild" && !InDefcat) {
      Why = "<defchild name=\"" + Name + "\"> outside a <defcat>";
      return false;
    }
    Names.push_back(std::move(Decoded));
  }
  if (Parser.EndedEarly()) {
    Why = "the markup breaks off (unterminated tag or comment, \"<>\" or a NUL byte)";
    return false;
  }
  if (Names.empty()) {
    Why = "no category is defined";
    return false;
  }
  return true;
}

}  // namespace quor
