// AND node: documents where every child matches; positions play no part.
#pragma once

#include "search/QuorPosQ.h"

namespace quor {

class TPosQAnd : public TPosQ {
 public:
  // The sum of the children's scores.
  int Score() const override { return ChildScoreSum(); }
  std::optional<TTokenKind> Operator() const override { return TTokenKind::tkAnd; }

 protected:
  // Cycles through the children, each asked for the highest document seen so far, until all of
  // them agree on one; the node then stands where the last child does.
  bool Advance(const TPostingKey& Key) override;
};

}  // namespace quor
