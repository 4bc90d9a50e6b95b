/*
 * Extracts a whole HTML page's title as plain text: SetHtml stores the page and clears the
 * previous title, and Analyze fills Title only when asked.
 */
#include "search/QuorPlusHTMLAnalyzer.h"

#include <utility>

#include "text/ZZZStrings.h"

namespace quor {

void TQuorPlusHTMLAnalyzer::SetHtml(std::string Document) {
  Html = std::move(Document);
  Title.clear();
}

void TQuorPlusHTMLAnalyzer::Analyze(unsigned Options) {
  if ((Options & AnalyzeTitle) == 0) return;
  const std::string text = RemoveDelimited(TextBetween(Html, "<title>", "</title>"), '<', '>');
  Title = CollapseSpaces(ReplaceCharSet(text, TCharSet().AddRange(0, 31), ' '));
}

}  // namespace quor
