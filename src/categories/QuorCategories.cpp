/*
 * Keeps the category graph, with every category owned by Owned_ and indexed by raw pointer in
 * All_, a list kept sorted by ComparePacked of the names. Parent and child lists of each category
 * use the same order and are created the first time a link is made. AddCatsFromString walks the
 * tags of the category XML and feeds FindOrAddCategory and AddChildCategory. CountAllMembers then
 * copies member counts from the index library into the categories, so the read-only lookups and
 * CategoryLinksHtml only read fields.
 */
#include "categories/QuorCategories.h"

#include <exception>

#include "containers/ZZZQuickString.h"
#include "library/QuorIndexKeys.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "render/ZZZXMLParser.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

// One comparator serves All_ and every parent and child list, so all of them share one name order.
int CompareCategories(TQuorGeneratorCategory* const& a, TQuorGeneratorCategory* const& b) {
  return ComparePacked(a->Name, b->Name);
}

std::unique_ptr<TCategoryList> NewCategoryList() {
  auto list = std::make_unique<TCategoryList>();
  list->Compare = CompareCategories;
  // With dupIgnore, linking the same pair twice leaves one entry.
  list->Duplicates = TDuplicates::dupIgnore;
  list->Sorted = true;
  return list;
}

// Only the exact strings "book", "image" and "licence" are recognised; any other value, including
// an empty one, gives ckNone, which FindOrAddCategory treats as "keep the existing kind".
TCategoryKind KindOf(std::string_view Type) {
  if (Type == "book") return TCategoryKind::ckBook;
  if (Type == "image") return TCategoryKind::ckImage;
  if (Type == "licence") return TCategoryKind::ckLicence;
  return TCategoryKind::ckNone;
}

}  // namespace

TQuorGeneratorCategory::TQuorGeneratorCategory(TQuorGeneratorCategories* Owner, PackedText Name,
                                               TCategoryKind Kind)
    : Owner(Owner), Name(std::move(Name)), Kind(Kind) {}

TQuorGeneratorCategories::TQuorGeneratorCategories() {
  All_.Compare = CompareCategories;
  All_.Duplicates = TDuplicates::dupIgnore;
  All_.Sorted = true;
}

TQuorGeneratorCategories::~TQuorGeneratorCategories() { Clear(); }

void TQuorGeneratorCategories::Clear() {
  // All_ is cleared before Owned_ destroys the objects its pointers refer to.
  All_.Clear();
  Owned_.clear();
}

// Decoded must already have its character references resolved; the lambda compares each stored
// name with the key, and nullptr is returned when FindBy reports no match.
TQuorGeneratorCategory* TQuorGeneratorCategories::FindDecoded(std::string_view Decoded) const {
  // The key lives on this call's stack: lookups run on many threads at once.
  int i = -1;
  if (!All_.FindBy(
          [&](TQuorGeneratorCategory* const& c) { return ComparePacked(c->Name, Decoded); }, i)) {
    return nullptr;
  }
  return All_.Get(i);
}

TQuorGeneratorCategory* TQuorGeneratorCategories::FindCategory(std::string_view Name) const {
  // No decoding happens here, so callers pass a name that is already decoded.
  return FindDecoded(Name);
}

TQuorGeneratorCategory* TQuorGeneratorCategories::FindOrAddCategory(std::string_view Name,
                                                                    TCategoryKind Kind) {
  // Decoding first means spellings that differ only in character references end up in one
  // category.
  PackedText decoded = EntitiesToPacked(Name);
  if (decoded.empty()) return nullptr;
  if (TQuorGeneratorCategory* existing = FindDecoded(decoded)) {
    // A later definition with a real kind overrides the stored kind; ckNone leaves it unchanged.
    if (Kind != TCategoryKind::ckNone) existing->Kind = Kind;
    return existing;
  }
  // The unique_ptr keeps each category's address stable while Owned_ grows, so the raw pointers in
  // All_ and in the link lists stay valid.
  Owned_.push_back(std::make_unique<TQuorGeneratorCategory>(this, std::move(decoded), Kind));
  All_.Add(Owned_.back().get());
  return Owned_.back().get();
}

TQuorGeneratorCategory* TQuorGeneratorCategories::AddChildCategory(TQuorGeneratorCategory* Parent,
                                                                   std::string_view Name,
                                                                   TCategoryKind Kind) {
  if (Parent == nullptr) return nullptr;
  TQuorGeneratorCategory* child = FindOrAddCategory(Name, Kind);
  if (child == nullptr) return nullptr;
  // Both lists are created on first use, so a category without links keeps nullptr for them.
  if (!Parent->Children) Parent->Children = NewCategoryList();
  if (!child->Parents) child->Parents = NewCategoryList();
  Parent->Children->Add(child);
  child->Parents->Add(Parent);
  return child;
}

bool TQuorGeneratorCategories::AddCatsFromString(std::string_view Xml, std::string_view Prefix) {
  try {
    TXMLParser parser;
    parser.SetText(Xml);
    parser.ReportKinds = XmlKindBit(TXMLTokenKind::xtTag);
    // Text is tab, CR, LF and bytes 32 to 255 except "<"; only tag tokens are reported.
    parser.TextChars = TCharSet().Add('\t').Add('\n').Add('\r').AddRange(32, 255).Remove('<');
    TQuorGeneratorCategory* current = nullptr;
    RXMLToken token;
    RXMLTag tag;
    const std::string prefix(Prefix);
    while (parser.NextToken(token)) {
      if (!TXMLParser::ParseTag(token.Text, tag, false)) {
        // Such a tag's name and attributes are unreliable, so it is reported whole.
        AddFormat("! LoadGlobalCats: unknown tag \"%s\"", token.Text.c_str());
        continue;
      }
      // A tag with both bits set registers the category and then clears current at once, so any
      // defchild after it is logged as not surrounded.
      const bool open = (tag.TagKind & tagOpen) != 0;
      const bool close = (tag.TagKind & tagClose) != 0;
      if (tag.Name == "defcat") {
        if (open) {
          // Only the attribute value is trimmed, not the prefix; an empty name with an empty
          // prefix gives nullptr, so the defchild elements that follow are logged.
          current = FindOrAddCategory(prefix + std::string(Trim(TXMLParser::GetParam(tag, "name"))),
                                      KindOf(TXMLParser::GetParam(tag, "type")));
        }
        if (close) current = nullptr;
      } else if (tag.Name == "defchild") {
        if (!open) continue;
        const std::string name = prefix + std::string(Trim(TXMLParser::GetParam(tag, "name")));
        if (current != nullptr) {
          AddChildCategory(current, name, KindOf(TXMLParser::GetParam(tag, "type")));
        } else {
          AddFormat("! LoadGlobalCats: <defchild> \"%s\" not surrounded by <defcat>", name.c_str());
        }
      } else if (tag.Name != "doc" && tag.Name != "defcats") {
        AddFormat("! LoadGlobalCats: unknown tag \"%s\"", tag.Name.c_str());
      }
    }
  } catch (const std::exception&) {
    AddLine("! Exception in AddCatsFromString");
    return false;
  }
  return true;
}

std::int32_t TQuorGeneratorCategories::GetMemberCount(
    const TQuorGeneratorCategory& Category) const {
  return Category.MemberCount;
}

void TQuorGeneratorCategories::CountAllMembers(TQuorLibrary* Index) {
  for (TQuorGeneratorCategory* c : All_.Items()) {
    std::int32_t count = 0;
    if (Index != nullptr) {
      // Each lookup takes the index library's lock for that single entry; a missing entry or a
      // missing library sets the count to 0, which overwrites any earlier count.
      const std::string key = "V/" + CategoryKey(c->Name);
      TQuorLibraryLock lock(*Index);
      int found = -1;
      if (Index->FindEntry(key, found)) count = Index->MemberCount(found);
    }
    c->MemberCount = count;
  }
}

std::string TQuorGeneratorCategories::CategoryNameHtml(
    const TQuorGeneratorCategory& Category) const {
  return PackedToXhtml(Category.Name);
}

// Name is decoded before the lookup. Parents are listed in full, but children only when their
// count is above 0: a category whose two children have counts 0 and 4 gets one item under
// "Unterkategorien".
std::string TQuorGeneratorCategories::CategoryLinksHtml(std::string_view Name) const {
  const TQuorGeneratorCategory* c = FindDecoded(EntitiesToPacked(Name));
  if (c == nullptr) return {};
  TQuickString out;
  // A heading and its list, or nothing when no item is left: a list without items is no
  // valid markup.
  auto add_block = [&](std::string_view Heading, const TCategoryList& List, bool OnlyWithMembers) {
    std::string items;
    for (TQuorGeneratorCategory* item : List.Items()) {
      if (OnlyWithMembers && GetMemberCount(*item) <= 0) continue;
      items += "<li>" + EntryLink("Wikipedia", 'T', item->Name, "", CategoryNameHtml(*item)) +
               "</li>\r\n";
    }
    // No heading is written when no item is left.
    if (items.empty()) return;
    out.AddLine(Heading);
    out.AddLine("<ul>");
    out.Add(items);
    out.AddLine("</ul>");
  };
  if (c->Parents) add_block("<p>Oberkategorien</p>", *c->Parents, false);
  if (c->Children) add_block("<p>Unterkategorien</p>", *c->Children, true);
  std::string text;
  out.GetText(text);
  return text;
}

}  // namespace quor
