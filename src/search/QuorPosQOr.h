// OR node: the smallest posting of its children. Also the node of a word (over the index entries
// it was found under) and of an index entry (over its streams), which carry no operator.
#pragma once

#include <optional>

#include "search/QuorPosQ.h"

namespace quor {

class TPosQOr : public TPosQ {
 public:
  explicit TPosQOr(std::optional<TTokenKind> Op = std::nullopt) : Op_(Op) {}

  // The child it matched with, plus a third of the score of each of the next (up to four)
  // children that stand on the same document.
  int Score() const override;
  void SortChildren() override;
  std::optional<TTokenKind> Operator() const override { return Op_; }

 protected:
  // Children stay sorted by Current, so only the first one is ever advanced.
  bool Advance(const TPostingKey& Key) override;

 private:
  std::optional<TTokenKind> Op_;
};

}  // namespace quor
