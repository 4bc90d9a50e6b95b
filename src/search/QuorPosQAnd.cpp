/*
 * Intersects the children by document only: each child skips to the wanted document, and any child
 * landing later raises it, until all children agree.
 */
#include "search/QuorPosQAnd.h"

namespace quor {

bool TPosQAnd::Advance(const TPostingKey& Key) {
  RequireChildren();
  const std::size_t n = Children.size();
  TPostingKey Want{Key.Doc, 0};
  std::size_t Agreeing = 0;
  for (std::size_t i = 0;; i = (i + 1) % n) {
    TPosQ& Child = *Children[i];
    if (!Child.SkipTo(Want)) {
      Current = PostingEnd;
      return false;
    }
    if (Child.Current.Doc == Want.Doc) {
      ++Agreeing;
    } else {
      Want = {Child.Current.Doc, 0};
      Agreeing = 1;
    }
    if (Agreeing == n) {
      Current = Child.Current;
      return true;
    }
  }
}

}  // namespace quor
