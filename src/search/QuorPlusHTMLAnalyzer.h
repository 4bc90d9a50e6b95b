// The title of a whole HTML document (namespaces that store complete pages instead of article
// fragments), as plain text for the hit list of the results page.
#pragma once

#include <string>

namespace quor {

class TQuorPlusHTMLAnalyzer {
 public:
  // Analysis bits of Analyze.
  static constexpr unsigned AnalyzeTitle = 1;

  // Starts over with Document; Title becomes empty.
  void SetHtml(std::string Document);
  // With AnalyzeTitle in Options: Title := the text between the first "<title>" and the first
  // "</title>" after it (exact, lower-case tags), without markup inside it, control characters
  // as blanks, runs of blanks collapsed. Character references stay as they are: the title is
  // markup text. Without the bit nothing happens.
  void Analyze(unsigned Options);

  std::string Html;
  std::string Title;
};

}  // namespace quor
