// Phrase node (CONCAT): documents where child i stands exactly i positions after child 0.
#pragma once

#include "search/QuorPosQ.h"

namespace quor {

class TPosQPhrase : public TPosQ {
 public:
  // The sum of the children's scores.
  int Score() const override { return ChildScoreSum(); }
  std::optional<TTokenKind> Operator() const override { return TTokenKind::tkConcat; }

 protected:
  // A candidate start (document, position) moves forward until every child sits at its offset
  // from it; the node then stands where the last child does.
  bool Advance(const TPostingKey& Key) override;
};

}  // namespace quor
