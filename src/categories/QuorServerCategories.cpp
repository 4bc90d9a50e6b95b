#include "categories/QuorServerCategories.h"

#include <algorithm>
#include <vector>

#include "containers/ZZZQuickString.h"
#include "library/QuorUtil.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

int CompareNames(const std::string& a, const std::string& b) { return a.compare(b); }

void InitList(TServerCategoryList& List) {
  List.Compare = [](const TQuorServerCategoriesData& a, const TQuorServerCategoriesData& b) {
    return CompareNames(a.Name, b.Name);
  };
  List.Duplicates = TDuplicates::dupIgnore;
  List.Sorted = true;
}

// The parts of an attribute value: "\" separates them, and so do CR, LF and CR LF, as in any
// multi-line text; a separator at the very end opens no further part.
std::vector<std::string_view> SplitParts(std::string_view Text) {
  std::vector<std::string_view> Parts;
  std::size_t i = 0;
  while (i < Text.size()) {
    const std::size_t Start = i;
    while (i < Text.size() && Text[i] != '\\' && Text[i] != '\r' && Text[i] != '\n') ++i;
    Parts.push_back(Text.substr(Start, i - Start));
    if (i < Text.size() && Text[i] == '\\') {
      ++i;
      continue;
    }
    if (i < Text.size() && Text[i] == '\r') ++i;
    if (i < Text.size() && Text[i] == '\n') ++i;
  }
  return Parts;
}

}  // namespace

TQuorServerCategories::TQuorServerCategories(TQuorGeneratorCategories& Graph) : Graph_(Graph) {
  InitList(Books_);
  InitList(CategoryItems_);
  InitList(Licences_);
}

std::vector<TCategoryPair> CategoryPairs(std::string_view Text) {
  const std::vector<std::string_view> Parts = SplitParts(Text);
  std::vector<TCategoryPair> Pairs;
  Pairs.reserve(Parts.size() / 2);
  for (std::size_t i = 0; i + 1 < Parts.size(); i += 2) {
    std::string_view Stored = Parts[i];
    if (!Stored.empty() && Stored.front() == '$') Stored.remove_prefix(1);
    // Names are markup with references, but an attribute escaped only once leaves a bare "&"
    // after unescaping; repaired, the name is well-formed in the page and found by its text.
    Pairs.push_back({RepairMarkupText(Stored), std::string(Parts[i + 1])});
  }
  return Pairs;
}

void TQuorServerCategories::AddFromAttribute(std::string_view Text) {
  for (const TCategoryPair& Pair : CategoryPairs(Text)) {
    if (Pair.Kind == "b") {
      AddItem(Books_, Pair.Name);
    } else if (Pair.Kind == "l") {
      AddItem(Licences_, Pair.Name);
    } else {
      AddItem(CategoryItems_, Pair.Name);
    }
  }
}

void TQuorServerCategories::AddItem(TServerCategoryList& List, std::string_view Name) {
  int Position = 0;
  const bool Known = List.FindBy(
      [&](const TQuorServerCategoriesData& Item) { return Item.Name.compare(Name); }, Position);
  if (Known) return;
  TQuorServerCategoriesData Item;
  Item.Name.assign(Name);
  TQuorGeneratorCategory* Category = Graph_.FindCategory(EntitiesToPacked(Name));
  Item.Count = Category != nullptr ? Graph_.GetMemberCount(*Category) : 0;
  List.Insert(Position, Item);
}

std::string TQuorServerCategories::Render(const TServerCategoryList& List, bool IsBooks) const {
  // The collection stays sorted by name, so a later AddFromAttribute still finds its duplicates.
  std::vector<const TQuorServerCategoriesData*> Order;
  Order.reserve(List.Items().size());
  for (const TQuorServerCategoriesData& Item : List.Items()) Order.push_back(&Item);
  std::sort(Order.begin(), Order.end(),
            [](const TQuorServerCategoriesData* a, const TQuorServerCategoriesData* b) {
              if (a->Count != b->Count) return a->Count > b->Count;
              return CompareNames(a->Name, b->Name) < 0;
            });
  TQuickString Out;
  for (const TQuorServerCategoriesData* Item : Order) {
    // Names are stored markup: they go into the caption as they stand.
    std::string Link;
    if (SearchQuery.empty()) {
      Link = EntryLink("Wikipedia", 'T', EntitiesToPacked(Item->Name), {}, Item->Name);
    } else if (IsBooks) {
      // The book is a library: its name is the first path segment, encoded like entry names.
      Link = SearchLink(XhtmlToUtf8(Item->Name), SearchQuery, Item->Name);
    } else {
      Link =
          SearchLink("Wikipedia", SearchQuery + "&amp;k=" + UrlEncodeParam(XhtmlToUtf8(Item->Name)),
                     Item->Name);
    }
    Out.AddLine("<li>" + Link + "</li>");
  }
  std::string Text;
  Out.GetText(Text);
  return Text;
}

std::string TQuorServerCategories::BooksHtml() const { return Render(Books_, true); }

std::string TQuorServerCategories::CategoriesHtml() const { return Render(CategoryItems_, false); }

std::string TQuorServerCategories::LicenceHtml() const {
  if (Licences_.Count() == 0) return {};
  const std::string& Name = Licences_.Get(0).Name;
  return EntryLink("Wikipedia", '-', EntitiesToPacked(Name), {}, ReplaceAll(Name, "Lizenz: ", ""));
}

void TQuorServerCategories::Clear() {
  Books_.Clear();
  CategoryItems_.Clear();
  Licences_.Clear();
}

}  // namespace quor
