// The global category graph of the encyclopedia: every category with its kind, super- and
// sub-categories, loaded from the index library's "-/AllCategories", with member counts read once
// from the index library's "V/" entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/ZZZXList.h"
#include "text/ZZZCharsets.h"

namespace quor {

enum class TCategoryKind : std::uint8_t { ckNone = 0, ckBook = 1, ckImage = 2, ckLicence = 3 };

class TQuorGeneratorCategories;
class TQuorLibrary;
class TQuorGeneratorCategory;

// Categories sorted by ComparePacked of their names; an equal name is not added twice.
using TCategoryList = TXList<TQuorGeneratorCategory*>;

class TQuorGeneratorCategory {
 public:
  TQuorGeneratorCategory(TQuorGeneratorCategories* Owner, PackedText Name, TCategoryKind Kind);

  TQuorGeneratorCategories* Owner;
  const PackedText Name;  // decoded: character references resolved
  // Created when the first link is made; nullptr before.
  std::unique_ptr<TCategoryList> Children;
  std::unique_ptr<TCategoryList> Parents;
  TCategoryKind Kind;
  // Articles in the category, read from the index library before requests are served.
  std::int32_t MemberCount = 0;
};

// Filled while the libraries open and counted once they are, before requests are served (the
// server owns one per start); afterwards FindCategory, GetMemberCount, CategoryNameHtml and
// CategoryLinksHtml may run on any number of threads.
class TQuorGeneratorCategories {
 public:
  TQuorGeneratorCategories();
  ~TQuorGeneratorCategories();
  TQuorGeneratorCategories(const TQuorGeneratorCategories&) = delete;
  TQuorGeneratorCategories& operator=(const TQuorGeneratorCategories&) = delete;

  // Merges the definitions of Xml ("defcat" and "defchild" elements) into the graph, with Prefix
  // put before every name. Misplaced and unknown tags are logged and skipped. False after an
  // internal error, which is logged; categories added until then stay.
  bool AddCatsFromString(std::string_view Xml, std::string_view Prefix = {});

  // The category with exactly this decoded name, or nullptr.
  TQuorGeneratorCategory* FindCategory(std::string_view Name) const;
  // Name is decoded first; nullptr when that leaves nothing. An existing category takes Kind
  // unless Kind is ckNone.
  TQuorGeneratorCategory* FindOrAddCategory(std::string_view Name, TCategoryKind Kind);
  // Finds or adds the child like FindOrAddCategory and links it below Parent, once. Returns the
  // child, or nullptr (and links nothing) for an empty decoded name.
  TQuorGeneratorCategory* AddChildCategory(TQuorGeneratorCategory* Parent, std::string_view Name,
                                           TCategoryKind Kind);

  // The number of articles in Category as CountAllMembers read it; 0 before, without an index
  // library or without the category's "V/" entry.
  std::int32_t GetMemberCount(const TQuorGeneratorCategory& Category) const;
  // Reads every category's count from the index library (nullptr: none) once the libraries are
  // open, so that pages never look one up while they hold their own library's lock.
  void CountAllMembers(TQuorLibrary* Index);

  std::string CategoryNameHtml(const TQuorGeneratorCategory& Category) const;
  // The "Oberkategorien" / "Unterkategorien" block of the category page, lines ending in CR LF;
  // sub-categories without members are left out, and so is a heading left without items. Empty
  // when Name (decoded first) is unknown.
  std::string CategoryLinksHtml(std::string_view Name) const;

  int Count() const { return All_.Count(); }
  // Sorted by name, 0 <= i < Count().
  TQuorGeneratorCategory* Category(int i) const { return All_.Get(i); }

  void Clear();

 private:
  TQuorGeneratorCategory* FindDecoded(std::string_view Decoded) const;

  TCategoryList All_;
  std::vector<std::unique_ptr<TQuorGeneratorCategory>> Owned_;
};

}  // namespace quor
