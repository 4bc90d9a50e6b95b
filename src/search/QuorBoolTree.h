// The query of a full-text search: the query language parsed into a tree of posting cursors,
// evaluated in passes over the index library, collected as hits and ranked; and the member list
// of one category for the category listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor {

class TQuorLibrary;
class TQuorLibraries;
class TPosQ;

// Token kinds of the query language; the order is the kinds' codes.
enum class TTokenKind : std::uint8_t {
  tkOr = 0,
  tkAnd = 1,
  tkConcat = 2,
  tkNear = 3,
  tkWord = 4,
  tkLeft = 5,
  tkRight = 6,
  tkError = 7,
  tkEnd = 8,
};

// One collected document. LibraryNo is -1 when the index names a document beyond its data
// libraries; EntryIndex is not checked against the data library's directory.
struct TQuorHit {
  std::int32_t Doc = 0;          // global document number
  std::int32_t Score = 0;        // rank score
  std::int32_t LibraryNo = -1;   // data library in the library set
  std::int32_t EntryIndex = -1;  // directory index in that library
};

// The index entries one query word was found under: display name (kind prefix and entry name)
// and posting count.
struct TQuorWords {
  std::string Key;   // the folded query word
  std::string Word;  // what was looked up: Key, or its spelling-tolerant pattern
  std::vector<std::pair<std::string, std::int32_t>> Items;
};

// One search request's query. Created, parsed, evaluated and read on one thread; reads the index
// library and the data libraries of Set, both of which must outlive it.
class TBoolTree {
 public:
  TBoolTree(TQuorLibrary& IndexLibrary, const TQuorLibraries& Set);
  ~TBoolTree();
  TBoolTree(const TBoolTree&) = delete;
  TBoolTree& operator=(const TBoolTree&) = delete;

  // Parses Query (Windows-1252 bytes) with the Restriction fragment ("cat:..." words or empty)
  // and expands every word into its index entries. True when the whole text parsed; false with
  // the reasons in Warnings (possibly none, for an empty query). Clears what a previous Parse
  // left. MaxPass is 0 for a search in titles only, 3 otherwise.
  bool Parse(std::string_view Query, std::string_view Restriction, std::uint8_t MaxPass,
             bool Tolerant);
  // Runs the passes 0..MaxPass and collects hits: up to MaxHits in pass 0, then up to 400 (one
  // beyond, when a later pass finds a new document). Throws std::runtime_error when the tree
  // cannot be evaluated (a group without operands, as for a query of operators only). Stops early
  // at Deadline and sets TimedOut; the hits found by then stay.
  void Evaluate();
  // Rank order (score, shorter title, larger entry, document), cut to 400 hits. Takes each data
  // library's directory lock while it reads that library's entries.
  void SortByRank();

  // Category listing: the members of CategoryName (UTF-8) from Start, or from the first member
  // whose title is not before FromText (UTF-8; then Start is set to that member's number), at
  // most Count of them, in listing order (switches category mode on). Total is the category's
  // member count. False when the category is unknown or its list cannot be read; true with no
  // hits for a category without members.
  bool ListCategory(std::string_view CategoryName, std::string_view FromText, std::int32_t& Total,
                    int Count, int& Start);

  // In category mode hits are kept in the order they are found, duplicates included.
  void SetCategoryMode(bool Value);
  bool CategoryMode() const { return CategoryMode_; }

  // The parsed tree in a compact form (see TPosQ::Shape); empty before a successful Parse.
  std::string TreeShape() const;

  std::string Query;
  bool Tolerant = false;
  std::uint8_t MaxPass = 3;
  // Messages for the results page, already escaped for markup.
  std::vector<std::string> Warnings;
  // The full-text words and patterns of the query, folded, separated by blanks.
  std::string HighlightWords;
  std::vector<TQuorHit> Hits;
  int MaxHits = 800;
  // Evaluation stops when this moment has passed; the hits found so far stay.
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
  bool TimedOut = false;
  // One item per query word, in query order.
  std::vector<TQuorWords> Expressions;

 private:
  // Collects one document (the root's OnHit); false when no more hits are wanted.
  bool AddHit(std::int32_t Doc);

  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
  bool CategoryMode_ = false;
};

}  // namespace quor
