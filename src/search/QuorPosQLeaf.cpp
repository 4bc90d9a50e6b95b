/*
 * Wraps one posting cursor as a query leaf, or stands for a word without entries by staying at
 * PostingEnd throughout.
 */
#include "search/QuorPosQLeaf.h"

namespace quor {

TPosQLeaf::TPosQLeaf(std::unique_ptr<TPositions> Positions, TStepBudget* Budget)
    : Positions_(std::move(Positions)), Budget_(Budget) {
  Current = Positions_ ? Positions_->Current : PostingEnd;
}

// Stream 2 gives 40 - 20 = 20; a leaf without positions adds nothing to a group's sum.
int TPosQLeaf::Score() const { return Positions_ ? 40 - 10 * Positions_->StreamNo : 0; }

void TPosQLeaf::ResetForPass(int Pass) {
  if (!Positions_) {
    Current = PostingEnd;
    return;
  }
  if (Positions_->StreamNo <= Pass) {
    Positions_->Reset();
  } else {
    // Parking a later stream at the end makes SkipTo fail without reading.
    Positions_->Current = PostingEnd;
  }
  Current = Positions_->Current;
}

std::string TPosQLeaf::Shape() const {
  if (!Positions_) return "-";
  return Positions_->Word + "#" + std::to_string(Positions_->StreamNo);
}

bool TPosQLeaf::Advance(const TPostingKey& Key) {
  if (!Positions_) {
    Current = PostingEnd;
    return false;
  }
  const bool Found = Positions_->SkipTo(Key, Budget_);
  Current = Positions_->Current;
  return Found;
}

}  // namespace quor
