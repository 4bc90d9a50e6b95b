// The random article: an entry of the article namespaces drawn from the index library's list of
// all articles, favouring longer ones.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quor {

class TQuorLibraries;

struct TRandomPick {
  std::string LibraryName;  // the library's name, UTF-8
  std::string EntryPath;    // namespace letter, "/", stored name; UTF-8
};

// Per request; reads the libraries of Set, which must outlive it. Takes each library's directory
// lock while it reads that library's entries.
class TQuorServerRandomArticle {
 public:
  explicit TQuorServerRandomArticle(const TQuorLibraries& Set);

  // A number from 0 to Bound - 1 (0 for a Bound below 1). By default a generator of the calling
  // thread, seeded from the clock; tests put their own here.
  std::function<std::int64_t(std::int64_t Bound)> Random;

  // The article at a random byte of the list "Lexikalischer Artikel", unless it lies outside the
  // namespaces A, B and M or is much shorter than the list's first article, which is then taken.
  // Never an entry outside A, B and M: no value when a few draws found no article, and none
  // without an index library, without the list or with an empty list.
  std::optional<TRandomPick> PickRandom();

  // The weight of global document Doc: its stored size (a quarter in an encyclopedia library)
  // plus Random(10000) for an entry of namespace A, B or M; 0 for any other entry and for a
  // number that names no entry.
  std::int64_t Score(std::int32_t Doc);

 private:
  struct TEntryRef {
    int LibraryNo = -1;
    int Index = -1;
  };
  TEntryRef Map(std::int32_t Doc) const;

  const TQuorLibraries& Set_;
};

}  // namespace quor
