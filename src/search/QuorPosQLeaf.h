// Leaf node: one posting stream of one index entry, or a leaf that never matches (a word found
// under no entry).
#pragma once

#include <memory>

#include "search/QuorPosQ.h"

namespace quor {

class TPosQLeaf : public TPosQ {
 public:
  // A leaf that never matches.
  TPosQLeaf() { Current = PostingEnd; }
  // A leaf over Positions, which stands on its first posting. Budget (may be null, must outlive
  // the leaf) limits the cursor's reading.
  TPosQLeaf(std::unique_ptr<TPositions> Positions, TStepBudget* Budget);

  // 40, 30, 20 or 10 for streams 0 to 3: earlier streams weigh more.
  int Score() const override;
  void ResetForPass(int Pass) override;
  std::string Shape() const override;

  const TPositions* Positions() const { return Positions_.get(); }

 protected:
  bool Advance(const TPostingKey& Key) override;

 private:
  std::unique_ptr<TPositions> Positions_;
  TStepBudget* Budget_ = nullptr;
};

}  // namespace quor
