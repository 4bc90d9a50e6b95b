#include "search/QuorPosQOr.h"

#include <algorithm>

namespace quor {

namespace {

bool CurrentBefore(const TPosting& a, const TPosting& b) {
  return a.Doc < b.Doc || (a.Doc == b.Doc && a.Pos < b.Pos);
}

}  // namespace

int TPosQOr::Score() const {
  if (Children.empty()) return 0;
  const TPosQ& First = *Children.front();
  int s = First.Score();
  constexpr std::size_t MaxFollowers = 4;
  for (std::size_t k = 1; k < Children.size() && k <= MaxFollowers; ++k) {
    if (Children[k]->Current.Doc != First.Current.Doc) break;
    s += Children[k]->Score() / 3;
  }
  return s;
}

void TPosQOr::SortChildren() {
  std::stable_sort(Children.begin(), Children.end(), [](const auto& a, const auto& b) {
    return CurrentBefore(a->Current, b->Current);
  });
  TPosQ::SortChildren();
}

bool TPosQOr::Advance(const TPostingKey& Key) {
  RequireChildren();
  for (;;) {
    TPosQ& First = *Children.front();
    if (First.Current.Doc == PostingEndValue) {
      Current = PostingEnd;
      return false;
    }
    // The first child is the smallest; standing at or after Key it is the answer. Re-inserting it
    // behind an equal child instead would hand the turn back and forth between the two forever.
    if (!PostingBefore(First.Current, Key)) {
      Current = First.Current;
      return true;
    }
    if (!First.SkipTo(Key)) {
      std::rotate(Children.begin(), Children.begin() + 1, Children.end());
      continue;
    }
    if (Children.size() == 1) {
      Current = First.Current;
      return true;
    }
    // Behind every child that stands on an equal posting.
    std::unique_ptr<TPosQ> Moved = std::move(Children.front());
    Children.erase(Children.begin());
    const auto At = std::upper_bound(
        Children.begin(), Children.end(), Moved->Current,
        [](const TPosting& p, const auto& Child) { return CurrentBefore(p, Child->Current); });
    const bool Landed = At == Children.begin();
    Children.insert(At, std::move(Moved));
    if (Landed) {
      Current = Children.front()->Current;
      return true;
    }
  }
}

}  // namespace quor
