// TQuorXHTMLParser: marks search words in stored article markup. One call renders the whole text
// with coloured or bold matches, the best passages of the text as a plain-text sample, or the
// first words of the text. Links, images and other markup kept are written back unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/ZZZQuickString.h"
#include "render/ZZZXHTMLParser.h"
#include "search/ZZZMatch.h"

namespace quor {

enum class THighlightMode : std::uint8_t {
  hmHighlight = 0,  // whole text, each match in a span of class quorTXHighlight0..7, in <div>
  hmSnippet = 1,    // best passages as plain text, matches in <b>, joined by " ... ", in <p>
  hmLead = 2,       // the first 21 words as plain text, then "&nbsp;..." if there are more, in <p>
  hmBold = 3,       // whole text, each match in <b>, no wrapper
};

// One token of a sample in the making.
struct RTokenExt {
  int Score = 0;  // number of match windows that cover the token
  RXMLToken Token;
  bool Selected = false;  // part of an output passage
  bool Match = false;     // a match, or added with the forced flag
};

// The tokens a sample is chosen from. Markup never reaches it except the bold tags of matches,
// and the texts of quorTXKonk links and quorTXCite boxes are left out.
class TTokenBuffer {
 public:
  TTokenBuffer() { Items.reserve(256); }

  // Appends Token unless it lies inside an excluded region. Without Forced only text, blanks,
  // line breaks, tags and non-word runs are kept, and line breaks and tags become blanks; with
  // Forced the token is kept as it is and marked as a match.
  void Add(const RXMLToken& Token, bool Forced);

  int Count() const { return static_cast<int>(Items.size()); }

  std::vector<RTokenExt> Items;
  int KonkDepth = 0;  // open links of class quorTXKonk
  int CiteDepth = 0;  // open boxes of class quorTXCite

  // Forgets what the last text was, for a new text.
  void Restart() { EndsWithoutMark_ = DashOwed_ = false; }

 private:
  void AddItem(const RXMLToken& Token, bool Forced);

  // The last text added ends in a letter or digit, not in a punctuation mark.
  bool EndsWithoutMark_ = false;
  // A block ended after such text: a dash goes before the next text.
  bool DashOwed_ = false;
};

// One instance may render any number of texts in a row; it belongs to one thread at a time.
class TQuorXHTMLParser : public TXHTMLParser {
 public:
  // Renders Xhtml (stored Latin-1 markup with references) in Mode with the words of Query (search
  // words and patterns as typed, UTF-8, separated by blanks; folded here) marked. An empty Query
  // turns hmHighlight and hmSnippet into hmLead. A query word that does not compile gives the
  // paragraph "Invalid expression:" with the query instead of the text. Never fails otherwise:
  // malformed markup is rendered as the tokenizer cuts it.
  void Render(std::string_view Xhtml, std::string_view Query, std::string& Html,
              THighlightMode Mode);

  // The patterns Render marks for Query; nullptr when a word of it does not compile (Render then
  // shows "Invalid expression:" instead of the text).
  static std::unique_ptr<TMatchExpressionList> CompileQuery(std::string_view Query);

  // When set, Render cuts the categories element out of the text and keeps the value of its all
  // attribute, unescaped, in CategoriesAttr (empty when there is none).
  bool KeepCategories = false;
  std::string CategoriesAttr;

  // Snippets only: tokenizing stops this many tokens after the first match (0: never), so a
  // sample costs the same in a long text as in a short one. A sample cut so, or of a text that
  // TextGoesOn beyond what Render was given, ends with the gap that stands before unread text.
  int SnippetTokensAfterMatch = 0;
  bool TextGoesOn = false;
  // After a snippet or lead: whether its reading stopped early (after the first match, or the
  // lead's words), so that more text after what Render was given could not have changed it.
  bool SnippetStopped = false;

 private:
  void Emit(const RXMLToken& Token);
  void SelectPassages();
  void WriteBuffer(bool GoesOn);

  // State of one Render call, made at its start and dropped at its end.
  std::unique_ptr<TQuickString> Output;
  std::unique_ptr<TMatchExpressionList> Expressions;
  std::unique_ptr<TTokenBuffer> Tokens;
  THighlightMode Mode = THighlightMode::hmHighlight;  // the effective mode
};

}  // namespace quor
