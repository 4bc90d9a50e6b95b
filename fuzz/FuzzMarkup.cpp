// Stored article markup and highlight queries come from library files and from requests: any
// bytes are rendered in every mode, and the query part is compiled, rewritten and matched as a
// pattern. The input is split at its first NUL: query, then markup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "render/QuorXHTMLParser.h"
#include "render/ZZZXMLParser.h"
#include "search/ZZZMatch.h"
#include "text/ZZZLog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quor::SetLogEcho(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const std::size_t split = input.find('\0');
  const std::string_view query =
      split == std::string_view::npos ? input.substr(0, 0) : input.substr(0, split);
  const std::string_view markup = split == std::string_view::npos ? input : input.substr(split + 1);

  quor::TQuorXHTMLParser parser;
  parser.KeepCategories = true;
  std::string html;
  for (quor::THighlightMode mode :
       {quor::THighlightMode::hmHighlight, quor::THighlightMode::hmSnippet,
        quor::THighlightMode::hmLead, quor::THighlightMode::hmBold}) {
    parser.Render(markup, query, html, mode);
  }

  quor::TMatchExpression expression;
  const std::string tolerant = expression.ToTolerant(query);
  if (expression.Compile(query)) {
    expression.Matches(markup);
    expression.MatchesAt(markup, 0);
  }
  if (!tolerant.empty() && expression.Compile(tolerant)) expression.Matches(markup);
  quor::TMatchExpressionList list;
  if (list.Build(query)) list.MatchText(markup);

  quor::RXMLTag tag;
  quor::TXMLParser::ParseTag(markup.substr(0, 512), tag, true);
  return 0;
}
