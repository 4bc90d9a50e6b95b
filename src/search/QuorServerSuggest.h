// Title suggestions for the search box: the entries of a library whose names begin with the text
// typed so far, found by a walk over the sorted directory, and their JSON answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quor {

class TQuorLibrary;

struct TSuggestion {
  std::string Title;  // the entry's stored name, UTF-8
  std::string Url;    // the entry's address, "/" + library + "/" + letter + "/" + name, encoded
};

// Up to Max entries of the article namespaces of Library (text and tree namespaces, in letter
// order, each in directory order) whose names begin with Prefix (UTF-8) under the library's
// collation: letters compared by their base letters, without regard to case or accents. An empty
// Prefix suggests nothing. Takes Library's directory lock.
std::vector<TSuggestion> SuggestTitles(TQuorLibrary& Library, std::string_view Prefix,
                                       int Max = 10);

// The suggestions as a JSON array of objects with "title" and "url" (UTF-8).
std::string SuggestionsJson(const std::vector<TSuggestion>& Suggestions);

// Text as a JSON string, quotes included. Besides quotation mark, backslash and control
// characters, "<", ">", "&" and the line and paragraph separators are written as \u escapes, so
// the text is also safe inside a script element.
std::string JsonString(std::string_view Utf8);

}  // namespace quor
