// The content area of the page of one stored entry: headline with previous/next links, hierarchy
// box, the text (with search words marked on request), the table of contents of the children and
// the footer lines made from the meta boxes embedded in the stored markup.
#pragma once

#include <string>
#include <string_view>

#include "containers/ZZZDate.h"
#include "library/QuorLibrary.h"

namespace quor {

class TQuorGeneratorCategories;

// Address of the encyclopedia the Wikipedia libraries were taken from (scheme and host).
inline constexpr std::string_view EncyclopediaBase = "https://de.wikipedia.org";

// Holds only the category graph the counts come from. The caller holds Library's directory lock
// while any of these run.
class TQuorServerArticle {
 public:
  // The category boxes take their member counts from Categories, which must outlive this object.
  explicit TQuorServerArticle(TQuorGeneratorCategories& Categories) : Categories_(Categories) {}

  // Builds the content area of entry Index (0 <= Index < Library.Count() expected) and marks the
  // words of Highlight when it is not empty. Body is the markup, ContentClass the id of the
  // content element ("quorCOText", "quorCOImage", "quorCOFacsimile" or "quorCOSigel"),
  // CategoryItems the list items of the entry's categories, LastModified the content's date.
  // False when the content cannot be read or anything on the way fails; nothing is thrown.
  bool BuildArticle(TQuorLibrary& Library, int Index, std::string_view Highlight, std::string& Body,
                    std::string& ContentClass, std::string& CategoryItems,
                    TDateTime& LastModified) const;

  // The previous and next links of the headline; empty in namespaces without reading order.
  std::string BuildPrevNext(TQuorLibrary& Library, int Index) const;
  // Ancestors of a tree entry, outermost first, with its siblings innermost.
  std::string BuildHierarchyBox(TQuorLibrary& Library, int Index) const;
  // Table of contents of a tree entry's children (and grandchildren when they are few); empty
  // without children.
  std::string BuildChildrenBox(TQuorLibrary& Library, int Index) const;
  // The source line of an entry of an encyclopedia library: links to the article and to its
  // version history; empty outside namespaces "A", "B" and "I".
  std::string WikipediaSource(TQuorLibrary& Library, int Index) const;

  // One footer line; Label and Value are markup.
  static std::string FooterLine(std::string_view Label, std::string_view Value);

 private:
  TQuorGeneratorCategories& Categories_;
};

}  // namespace quor
