#include "render/QuorXHTMLParser.h"

#include "containers/ZZZXList.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

using enum TXMLTokenKind;
using enum THighlightMode;

// A lead ends after this many words.
constexpr int LeadWords = 21;
// A match scores the tokens from ScoreBefore before it up to ScoreAfter - 1 after it; a chosen
// candidate selects the tokens around it in the same way. Fixed windows keep samples short however
// long the article is.
constexpr int ScoreBefore = 10;
constexpr int ScoreAfter = 10;
constexpr int SelectBefore = 20;
constexpr int SelectAfter = 20;
// Selection stops after the first candidate that brings the sample beyond this many tokens.
constexpr int MaxTaken = 100;
// Before the first match of a snippet only the start of the text and the tokens just before the
// current one can ever be scored or selected: the beginning's candidates reach ScoreBefore
// tokens and select SelectAfter beyond them, a match's select SelectBefore + ScoreBefore before
// it. Tokens between, never shown, are dropped as reading goes on, keeping one unselected token
// on each side so that the passages and the gap between them come out as from the whole text.
constexpr int KeptAtStart = ScoreBefore + SelectAfter;
constexpr int KeptBeforeMatch = SelectBefore + ScoreBefore + 1;
constexpr int DropEvery = 256;

constexpr std::string_view PassageGap = " ... ";

// Elements inside a line of text: their tags add no blank to a sample.
bool IsInlineTag(std::string_view Tag) {
  if (Tag.starts_with('/')) Tag.remove_prefix(1);
  const std::string_view Name = Tag.substr(0, Tag.find_first_of(" \t\r\n/"));
  static constexpr std::string_view Inline[] = {
      "a",    "abbr",   "acronym", "b",   "big", "cite", "code", "dfn",
      "em",   "font",   "i",       "kbd", "q",   "s",    "samp", "small",
      "span", "strike", "strong",  "sub", "sup", "tt",   "u",    "var"};
  for (const std::string_view Known : Inline)
    if (SameTextAscii(Name, Known)) return true;
  return false;
}

bool Contains(std::string_view s, std::string_view Sub) {
  return s.find(Sub) != std::string_view::npos;
}

}  // namespace

void TTokenBuffer::Add(const RXMLToken& Token, bool Forced) {
  const bool Excluding = KonkDepth > 0 || CiteDepth > 0;
  if (Token.Kind == xtTag) {
    bool Edge = true;  // the tag opens or closes a left-out region
    if (Contains(Token.Text, "class=\"quorTXKonk\"")) {
      ++KonkDepth;
    } else if (Contains(Token.Text, "class=\"quorTXCite\"")) {
      ++CiteDepth;
    } else if (Token.Text == "/a" && KonkDepth >= 1) {
      --KonkDepth;
    } else if (Token.Text == "/div" && CiteDepth > 0) {
      --CiteDepth;
    } else if (Excluding) {
      return;
    } else {
      Edge = false;
    }
    // What is left out stands for a blank: the text around it goes on as one.
    if (Edge && !Forced) {
      AddItem(RXMLToken{xtSpace, " "}, false);
      return;
    }
  } else if (Excluding) {
    return;
  }
  if (!Forced) {
    switch (Token.Kind) {
      case xtText:
      case xtSpace:
      case xtNewLine:
      case xtTag:
      case xtNonWord:
        break;
      default:
        return;
    }
  }
  if (Token.Kind == xtTag && !Forced) {
    // Words keep the spacing of their source: an inline element (a link, an emphasis) adds no
    // blank, so "Quor</a>, die" stays "Quor, die". A block boundary separates like a blank, and
    // where the text before it ends without a mark of its own (a heading, a caption, a cell) a
    // dash keeps it apart from the next sentence.
    if (IsInlineTag(Token.Text)) return;
    // The dash goes in only when more text follows, never at the end.
    if (EndsWithoutMark_) DashOwed_ = true;
    EndsWithoutMark_ = false;
    AddItem(RXMLToken{xtSpace, " "}, false);
    return;
  }
  if (Token.Kind == xtNewLine) {
    AddItem(RXMLToken{xtSpace, " "}, Forced);
    return;
  }
  if (Token.Kind == xtText || Token.Kind == xtNonWord) {
    if (DashOwed_) {
      AddItem(RXMLToken{xtNonWord, "&#8211;"}, false);
      AddItem(RXMLToken{xtSpace, " "}, false);
      DashOwed_ = false;
    }
    const char Last = Token.Text.empty() ? ' ' : Token.Text.back();
    EndsWithoutMark_ = std::string_view(".!?:;,\"'").find(Last) == std::string_view::npos &&
                       !Token.Text.ends_with("&#8211;") && !Token.Text.ends_with(")");
  }
  AddItem(Token, Forced);
}

void TTokenBuffer::AddItem(const RXMLToken& Token, bool Forced) {
  RTokenExt& Item = Items.emplace_back();
  Item.Match = Forced;
  Item.Token = Token;
}

void TQuorXHTMLParser::Emit(const RXMLToken& Token) {
  switch (Token.Kind) {
    case xtText:
    case xtNonWord:
    case xtNewLine:
      Output->Add(Token.Text);
      break;
    case xtSpace:
      Output->AddSpace();
      break;
    case xtTag:
    case xtInstruction:
      Output->Add("<");
      Output->Add(Token.Text);
      Output->Add(">");
      break;
    default:
      break;
  }
}

void TQuorXHTMLParser::SelectPassages() {
  std::vector<RTokenExt>& Items = Tokens->Items;
  const int Count = Tokens->Count();
  if (Count == 0) return;
  // The beginning of the text always competes, so a text without matches still has a sample.
  Items[0].Match = true;
  for (int i = 0; i < Count; ++i) {
    if (!Items[static_cast<std::size_t>(i)].Match) continue;
    for (int j = std::max(0, i - ScoreBefore); j < std::min(Count, i + ScoreAfter); ++j) {
      ++Items[static_cast<std::size_t>(j)].Score;
    }
  }
  // Highest score first. The list's own sort is not stable: among equal scores it decides
  // which passages make the sample, and samples are meant to come out as that sort leaves them.
  TXList<int> Candidates;
  Candidates.Compare = [&Items](int a, int b) {
    return Items[static_cast<std::size_t>(b)].Score - Items[static_cast<std::size_t>(a)].Score;
  };
  Candidates.SetCapacity(Count);
  for (int i = 0; i < Count; ++i) {
    if (Items[static_cast<std::size_t>(i)].Score > 0) Candidates.Items().push_back(i);
  }
  Candidates.Sort();
  int Taken = 0;
  for (const int a : Candidates.Items()) {
    for (int j = std::max(0, a - SelectBefore); j < std::min(Count, a + SelectAfter); ++j) {
      RTokenExt& Item = Items[static_cast<std::size_t>(j)];
      if (Item.Selected) continue;
      Item.Selected = true;
      ++Taken;
    }
    if (Taken > MaxTaken) break;
  }
}

void TQuorXHTMLParser::WriteBuffer(bool GoesOn) {
  const bool Gaps = Mode == hmSnippet;
  bool InPassage = false;
  bool InBold = false;      // a bold run open in the output
  bool InBoldText = false;  // inside a match's bold run in the token buffer
  bool GapOwed = false;     // a passage ended; a gap follows before anything else
  const std::vector<RTokenExt>& Items = Tokens->Items;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const RTokenExt& Item = Items[i];
    const bool Tag = Item.Token.Kind == xtTag;
    const bool OpensBold = Tag && Item.Token.Text == "b";
    const bool ClosesBold = Tag && Item.Token.Text == "/b";
    if (Item.Selected) {
      if (!InPassage) {
        if (Gaps && i > 0) Output->Add(PassageGap);
        GapOwed = false;
        InPassage = true;
        // A passage that begins inside a match opens its bold run; one that begins at the
        // match's end leaves out the closing tag.
        if (InBoldText && !ClosesBold) {
          Output->Add("<b>");
          InBold = true;
        }
      }
      if (!ClosesBold || InBold) Emit(Item.Token);
      if (OpensBold) InBold = true;
      if (ClosesBold) InBold = false;
    } else if (InPassage) {
      if (InBold) Output->Add("</b>");
      InBold = false;
      // One gap where two passages meet: the next passage writes it, or the end of the text.
      GapOwed = Gaps;
      InPassage = false;
    }
    if (OpensBold) InBoldText = true;
    if (ClosesBold) InBoldText = false;
  }
  if (InBold) Output->Add("</b>");
  if (GapOwed || (InPassage && Gaps && GoesOn)) Output->Add(PassageGap);
}

std::unique_ptr<TMatchExpressionList> TQuorXHTMLParser::CompileQuery(std::string_view Query) {
  auto List = std::make_unique<TMatchExpressionList>();
  List->Literals = TCharSet(WordChars).Add('-');
  List->Separators = NonWordChars;
  // Words are matched against folded text, so the typed words are folded the same way.
  if (!List->Build(PackedToFoldedLower(Utf8ToPacked(Query)))) return nullptr;
  return List;
}

void TQuorXHTMLParser::Render(std::string_view Xhtml, std::string_view Query, std::string& Html,
                              THighlightMode RequestedMode) {
  std::string Text(Xhtml);
  std::string Inner;
  if (KeepCategories) {
    CutBetween(std::string(Text), "<categories all=\"", "\"/>", Text, Inner);
    CategoriesAttr = XmlUnescape(Inner);
  }
  // Citation box, permalink and facsimile links belong to the page, not to the article's text.
  if (Text.find("<div class=\"quorTX") != std::string::npos) {
    for (const std::string_view Open :
         {"<div class=\"quorTXCite\">", "<div class=\"quorTXPermalink\">",
          "<div class=\"quorTXFacsimiles\">"}) {
      CutBetween(std::string(Text), Open, "</div>", Text, Inner);
    }
  }

  SnippetStopped = false;
  Mode = RequestedMode;
  if (Query.empty() && (Mode == hmHighlight || Mode == hmSnippet)) Mode = hmLead;

  if (RequestedMode != hmLead) {
    Expressions = CompileQuery(Query);
    if (!Expressions) {
      // The query comes from the request, so it is escaped like any other outside text.
      Html = "<p>Invalid expression:";
      Html += Utf8ToXhtml(XmlEscapeText(Query));
      Html += "</p>";
      return;
    }
  }

  SetText(Text);
  Output = std::make_unique<TQuickString>();
  Output->SetCapacity(Mode == hmHighlight || Mode == hmBold
                          ? static_cast<int>(std::min<std::size_t>(Text.size() * 2, INT_MAX))
                          : 4096);
  if (!Tokens) Tokens = std::make_unique<TTokenBuffer>();
  Tokens->Items.clear();
  Tokens->KonkDepth = Tokens->CiteDepth = 0;
  Tokens->Restart();
  // The whole text keeps its own block markup (paragraphs, lists, tables), which a paragraph may
  // not contain; it is wrapped in a division. Plain-text renderings stay in a paragraph.
  const char* const Open = Mode == hmHighlight ? "<div>" : "<p>";
  const char* const Close = Mode == hmHighlight ? "</div>" : "</p>";
  if (Mode != hmBold) Output->Add(Open);

  RXMLToken Token;
  int Words = 0;
  const bool Whole = Mode == hmHighlight || Mode == hmBold;
  // Index of the buffered token at which a snippet's reading stops; set by the first match.
  int StopAt = INT_MAX;
  bool Stopped = false;
  bool Matched = false;
  for (bool More = FirstToken(Token); More; More = NextToken(Token)) {
    if (Tokens->Count() >= StopAt) {
      Stopped = true;
      break;
    }
    if (Token.Kind != xtText) {
      if (Whole) {
        Emit(Token);
      } else {
        Tokens->Add(Token, false);
      }
    } else if (Mode == hmLead) {
      Tokens->Add(Token, false);
      if (++Words == LeadWords) {
        Tokens->Add(RXMLToken{xtText, "&nbsp;..."}, false);
        Stopped = true;
        break;
      }
    } else if (Expressions->MatchWord(FoldedWord())) {
      const int k = Expressions->MatchedIndex;
      if (Mode == hmHighlight) {
        Output->Add("<span class=\"quorTXHighlight");
        const char Digit = static_cast<char>('0' + k % 8);
        Output->Add(std::string_view(&Digit, 1));
        Output->Add("\">");
        Output->Add(Token.Text);
        Output->Add("</span>");
      } else if (Mode == hmBold) {
        Output->Add("<b>");
        Output->Add(Token.Text);
        Output->Add("</b>");
      } else {
        if (!Matched && SnippetTokensAfterMatch > 0)
          StopAt = Tokens->Count() + SnippetTokensAfterMatch;
        Matched = true;
        Tokens->Add(RXMLToken{xtTag, "b"}, true);
        Tokens->Add(Token, true);
        Tokens->Add(RXMLToken{xtTag, "/b"}, true);
      }
    } else if (Whole) {
      Emit(Token);
    } else {
      Tokens->Add(Token, false);
    }
    if (Mode == hmSnippet && !Matched &&
        Tokens->Count() >= KeptAtStart + KeptBeforeMatch + DropEvery) {
      auto& Items = Tokens->Items;
      Items.erase(Items.begin() + KeptAtStart, Items.end() - KeptBeforeMatch);
    }
  }

  SnippetStopped = Stopped;
  if (Mode == hmSnippet) SelectPassages();
  if (Mode == hmLead) {
    for (RTokenExt& Item : Tokens->Items) Item.Selected = true;
  }
  if (Mode == hmSnippet || Mode == hmLead)
    WriteBuffer(Mode == hmSnippet && (Stopped || TextGoesOn));
  if (Mode != hmBold) Output->Add(Close);
  Output->GetText(Html);

  Output.reset();
  Expressions.reset();
}

}  // namespace quor
