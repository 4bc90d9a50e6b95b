// The advanced search form ("Erweiterte Suche"): three text fields and three check boxes filled
// from an existing query, and the query text of the results page made from the submitted form.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// The three text fields of the form.
struct TSplitQuery {
  std::string AllWords;  // words that must all occur
  std::string Phrase;    // the exact phrase (the first quoted one)
  std::string AnyWords;  // words of which one must occur
};

// Holds no state; any thread may use it.
class TQuorServerSearchExt {
 public:
  // Distributes a query (UTF-8, "~" already turned back into "&") over the three fields: the
  // first quoted phrase, the words joined by "|" (or "ODER") and all other words. Brackets and
  // further quotation marks are dropped.
  static TSplitQuery SplitQuery(std::string_view Query);

  // The form of library LibraryName (the library segment of the request, UTF-8), filled from
  // Query. Every request text is escaped once on its way into the markup.
  static std::string BuildForm(std::string_view LibraryName, std::string_view Query,
                               bool TitlesOnly, bool ImagesOnly, bool Tolerant);

  // The parameters of the results page for the submitted fields (UTF-8): "q=" and the query, then
  // "&h=1", "&lo=1", "&o=i" for the options. The query is URL-encoded, so the text can follow a
  // "?" in a redirect as it stands.
  static std::string BuildQuery(std::string_view AllWords, std::string_view Phrase,
                                std::string_view AnyWords, bool TitlesOnly, bool ImagesOnly,
                                bool Tolerant);
};

}  // namespace quor
