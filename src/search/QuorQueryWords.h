// The index entries of query words: a plain word is looked up under its key, a pattern is
// matched against the entry names of its kind's namespace (at most 1000 entries), a
// spelling-tolerant word is rewritten into a pattern first. Each word becomes an OR node over
// one node per entry, which is an OR over the entry's posting streams.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "search/QuorBoolTree.h"
#include "search/QuorPostings.h"

namespace quor {

class TPosQ;
class TQuorLibrary;

class TQueryWords {
 public:
  static constexpr int MaxPatternEntries = 1000;

  // Library is the index library; Budget (must outlive the nodes built) limits the cursors and
  // the namespace scans of patterns.
  TQueryWords(TQuorLibrary& Library, bool Tolerant, TStepBudget& Budget)
      : Library_(Library), Tolerant_(Tolerant), Budget_(Budget) {}

  // The node of the query word Word (field prefix removed) searching index kind Kind; a word
  // found under no entry gets a leaf that never matches. Records the word in Expressions and,
  // for kind X, in HighlightWords (each word followed by a blank). Holds the library's directory
  // lock around its lookups and scans.
  std::unique_ptr<TPosQ> ExpandWord(const std::string& Word, char Kind);

  // Adds to WordNode the node of the entry Kind/Name: Index is its directory index, -1 to look
  // it up by name, -2 for none. Adds a never-matching leaf instead when there is no such entry.
  void AddIndexEntry(TPosQ& WordNode, const std::string& Name, char Kind, TQuorWords& Words,
                     int Index);

  std::string HighlightWords;
  std::vector<TQuorWords> Expressions;

 private:
  TQuorLibrary& Library_;
  bool Tolerant_;
  TStepBudget& Budget_;
};

// The display prefix of an index kind in word lists: "lem:", "cat:", "", "link:", "class:".
const char* KindPrefix(char Kind);

}  // namespace quor
