// TPosQ: one node of an evaluated query, a cursor over the postings that match it. Groups combine
// their children's cursors (OR, AND, phrase); leaves walk one posting stream. Every node stands on
// a posting (Current) and moves forward only, through SkipTo.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/QuorBoolTree.h"
#include "search/QuorPostings.h"

namespace quor {

class TPosQ {
 public:
  virtual ~TPosQ() = default;

  // Where the node stands: PostingBeforeStart after ResetForPass, PostingEnd when exhausted.
  TPosting Current = PostingBeforeStart;
  // Owned; their order matters to OR nodes, which keep them sorted by Current.
  std::vector<std::unique_ptr<TPosQ>> Children;

  // Moves to the first match at or after Key; false (Current = PostingEnd) when there is none. A
  // node already standing at or after Key stays. Throws std::runtime_error for a group without
  // children, which cannot be evaluated.
  bool SkipTo(const TPostingKey& Key) {
    if (!PostingBefore(Current, Key)) return Current.Doc < PostingEndValue;
    return Advance(Key);
  }

  // The rank score of the document the node stands on; every node below stands on it or beyond.
  virtual int Score() const = 0;
  // Prepares pass Pass: groups forget where they stood, leaves of streams up to Pass start over
  // and leaves of later streams take no part.
  virtual void ResetForPass(int Pass);
  // OR nodes sort their children by Current, recursively; AND and phrase nodes keep their order.
  virtual void SortChildren();
  // The group's operator; nullopt for groups without one (evaluated as OR) and for leaves.
  virtual std::optional<TTokenKind> Operator() const { return std::nullopt; }
  // A compact description of the subtree for diagnostics and tests: leaves as key#stream ("-"
  // for a leaf that never matches), groups as NAME(child,child) with the operator's German name
  // (empty for none).
  virtual std::string Shape() const;

 protected:
  // The node-specific move, called when Current lies before Key.
  virtual bool Advance(const TPostingKey& Key) = 0;
  // Throws when the group has no children.
  void RequireChildren() const;
  int ChildScoreSum() const;
};

// A group node for Operator (tkOr, tkAnd, tkConcat, or nullopt for a group without one) over
// Children.
std::unique_ptr<TPosQ> MakeGroup(std::optional<TTokenKind> Operator,
                                 std::vector<std::unique_ptr<TPosQ>> Children);

// German name of a token kind as messages show it ("ODER", "UND", "VOR", ...).
const char* TokenKindName(TTokenKind Kind);

// Clamps a key position computed in 64 bits into the int32 range of postings.
std::int32_t ClampPosition(std::int64_t Pos);

}  // namespace quor
