#include "search/QuorPosQPhrase.h"

namespace quor {

bool TPosQPhrase::Advance(const TPostingKey& Key) {
  RequireChildren();
  TPostingKey Start = Key;
  std::size_t i = 0;
  while (i < Children.size()) {
    TPosQ& Child = *Children[i];
    const auto Offset = static_cast<std::int64_t>(i);
    // Child i is looked for at its own place behind the start, so a word repeated in the phrase
    // ("a a") is not matched against the occurrence child 0 stands on.
    const TPostingKey Want =
        i == 0 ? Start : TPostingKey{Start.Doc, ClampPosition(Start.Pos + Offset)};
    if (!Child.SkipTo(Want)) {
      Current = PostingEnd;
      return false;
    }
    if (i == 0) {
      Start = {Child.Current.Doc, Child.Current.Pos};
      i = 1;
    } else if (Child.Current.Doc != Start.Doc) {
      Start = {Child.Current.Doc, ClampPosition(Child.Current.Pos - Offset)};
      i = 0;
    } else if (Child.Current.Pos - Offset != Start.Pos) {
      Start.Pos = ClampPosition(std::int64_t{Start.Pos} + 1);
      i = 0;
    } else {
      ++i;
    }
  }
  Current = Children.back()->Current;
  return true;
}

}  // namespace quor
