/*
 * Finds the titles that begin with a typed prefix and writes them as JSON. SuggestTitles packs the
 * prefix, starts each article namespace at FindEntry's position, steps back over names that fold
 * to the same text, and walks forward while the folded names still begin with the folded prefix.
 */
#include "search/QuorServerSuggest.h"

#include <algorithm>

#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

// Longer prefixes name no title; they are cut rather than compared byte by byte.
constexpr std::size_t MaxPrefixBytes = 256;

// The entry's address as a browser navigates to it: a "#" or "?" in a name must not end the
// path.
std::string SuggestionUrl(const TQuorLibrary& Library, char Letter, std::string_view NameUtf8) {
  // Any "?" still in the encoded segment becomes %3F, so it cannot start a query string.
  auto encode = [](std::string_view Segment) {
    return ReplaceAll(UrlEncodeParam(Segment), "?", "%3F");
  };
  return "/" + encode(Library.NameUTF8()) + "/" + Letter + "/" + encode(NameUtf8);
}

}  // namespace

std::vector<TSuggestion> SuggestTitles(TQuorLibrary& Library, std::string_view Prefix, int Max) {
  std::vector<TSuggestion> found;
  const std::string packed =
      Utf8ToPacked(Prefix.substr(0, std::min(Prefix.size(), MaxPrefixBytes)));
  const std::string folded = PackedToFoldedLower(packed);
  // A prefix that folds to nothing would match every name, since every string starts with the
  // empty one.
  if (folded.empty()) return found;
  TQuorLibraryLock lock(Library);
  for (char letter = TLibNamespaces::FirstLetter; letter <= TLibNamespaces::LastLetter; ++letter) {
    const TLibNamespace& ns = Library.Namespaces().ByLetter(letter);
    if (!ns.AnyOf(ArticleNamespaces) || ns.Count() <= 0) continue;
    const int first = ns.First();
    // The end is clamped to the directory's size even when the namespace claims more entries.
    const int end = std::min(first + ns.Count(), Library.Count());
    int i = 0;
    Library.FindEntry(std::string(1, letter) + "/" + packed, i);
    // Names equal to the prefix but for case or accents may sort before it.
    while (i > first && PackedToFoldedLower(Library.EntryName(i - 1)) == folded) --i;
    for (i = std::max(i, first); i < end && static_cast<int>(found.size()) < Max; ++i) {
      const std::string name = Library.EntryName(i);
      // The directory is sorted, so the first name that no longer begins with the folded prefix
      // ends this namespace's walk.
      if (!PackedToFoldedLower(name).starts_with(folded)) break;
      const std::string utf8 = PackedToUtf8(name);
      found.push_back({utf8, SuggestionUrl(Library, letter, utf8)});
    }
    // Once Max is reached, later namespaces are not searched.
    if (static_cast<int>(found.size()) >= Max) break;
  }
  return found;
}

std::string JsonString(std::string_view Utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < Utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(Utf8[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += HexDigits[c >> 4];
      out += HexDigits[c & 15];
    } else if (c == 0xE2 && i + 2 < Utf8.size() && Utf8[i + 1] == '\x80' &&
               (Utf8[i + 2] == '\xA8' || Utf8[i + 2] == '\xA9')) {
      out += Utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string SuggestionsJson(const std::vector<TSuggestion>& Suggestions) {
  std::string json = "[";
  for (const TSuggestion& s : Suggestions) {
    // A comma goes before every object but the first, which is recognised by the array still being
    // just "[".
    if (json.size() > 1) json += ',';
    json += "{\"title\":" + JsonString(s.Title) + ",\"url\":" + JsonString(s.Url) + "}";
  }
  json += "]";
  return json;
}

}  // namespace quor
