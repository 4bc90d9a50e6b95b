// The global category graph of the encyclopedia: every category with its kind, super- and
// sub-categories, loaded from the index library's "-/AllCategories", with member counts taken
// lazily from the index library's "V/" entries.
#pragma once

#include <atomic>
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
  // -1 until GetMemberCount is first asked. Written lazily by request threads, the one field of the
  // graph that changes while requests are served; racing writers store the same value.
  std::atomic<std::int32_t> MemberCount{-1};
};

// Filled while the libraries open, before requests are served; afterwards FindCategory,
// GetMemberCount, CategoryNameHtml and CategoryLinksHtml may run on any number of threads.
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

  // The number of articles in Category from the index library of Libraries, computed on first
  // use and kept; 0 without an index library or without the category's "V/" entry.
  std::int32_t GetMemberCount(TQuorGeneratorCategory& Category) const;
  // Reads every category's count now, once the libraries are open, so that pages never look
  // one up in the index library while they hold their own library's lock.
  void CountAllMembers() const;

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

// The graph of the program: created on first use, lives until the program ends; server restarts
// merge into it.
TQuorGeneratorCategories& GeneratorCategories();

}  // namespace quor
