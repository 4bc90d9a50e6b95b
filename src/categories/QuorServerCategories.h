// The category lists of one page: books, categories and licence of an article, or of all hits of a
// search result, collected from the "all" attributes of stored articles, without duplicates, and
// rendered as list items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "categories/QuorCategories.h"
#include "containers/ZZZXList.h"

namespace quor {

struct TQuorServerCategoriesData {
  // As written in the attribute: markup with character references, without a leading "$".
  std::string Name;
  // Member count of the category in the global graph; 0 for a category the graph does not know.
  std::int32_t Count = 0;
};

using TServerCategoryList = TXList<TQuorServerCategoriesData>;

// One pair of a categories attribute: the name as written (markup with references, a leading "$"
// dropped, a bare "&" repaired) and its kind ("b" book, "l" licence, anything else a category).
struct TCategoryPair {
  std::string Name;
  std::string Kind;
};
// The pairs of an attribute value, already unescaped once: "\", CR, LF and CR LF separate the
// parts; an odd last part is ignored.
std::vector<TCategoryPair> CategoryPairs(std::string_view Text);

// Per page: created, filled, rendered and dropped by one request thread.
class TQuorServerCategories {
 public:
  // Member counts come from Graph, which must outlive this object.
  explicit TQuorServerCategories(TQuorGeneratorCategories& Graph);

  // Adds the pairs name, kind of one attribute value ("Faust\b\Lyrik\k"); kind "b" is a book, "l"
  // a licence, anything else a category. A name already in its list is not added again; an odd
  // last part is ignored.
  void AddFromAttribute(std::string_view Text);

  // List items, one line (ending in CR LF) per item, by member count (highest first), then by
  // name; empty for an empty list. Without SearchQuery they link to the category pages, with it
  // to the same search narrowed to the book or category.
  std::string BooksHtml() const;
  std::string CategoriesHtml() const;
  // The link to the first licence (by name), captioned without "Lizenz: "; empty without one.
  std::string LicenceHtml() const;

  void Clear();

  // Sorted by Name (byte-wise) while collecting; rendering does not reorder them.
  const TServerCategoryList& Books() const { return Books_; }
  const TServerCategoryList& CategoryItems() const { return CategoryItems_; }
  const TServerCategoryList& Licences() const { return Licences_; }

  // The query of the current search (markup, inserted into URLs as it stands); empty on article
  // pages.
  std::string SearchQuery;

 private:
  void AddItem(TServerCategoryList& List, std::string_view Name);
  std::string Render(const TServerCategoryList& List, bool IsBooks) const;

  TQuorGeneratorCategories& Graph_;
  TServerCategoryList Books_;
  TServerCategoryList CategoryItems_;
  TServerCategoryList Licences_;
};

}  // namespace quor
