/*
 * Applies the per-kind rate limit: Add decides under Lock_ whether a line goes out or is counted,
 * and the destructor reports the counts still held.
 */
#include "images/QuorLogLimiter.h"

#include "text/ZZZLog.h"

namespace quor {

TLogLimiter::~TLogLimiter() {
  for (const auto& [kind, state] : Kinds_) {
    if (state.Held > 0) AddLine(kind + ": " + std::to_string(state.Held) + " more not logged");
  }
}

void TLogLimiter::Add(std::string_view Line, TClock::time_point Now) {
  // A line without ":" gives npos here, so the whole line is its kind.
  const std::string_view kind = Line.substr(0, Line.find(':'));
  std::int64_t held = 0;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    auto it = Kinds_.find(kind);
    if (it == Kinds_.end()) {
      Kinds_.emplace(std::string(kind), RKind{Now, 0});
    } else if (Now - it->second.Logged < Interval_) {
      ++it->second.Held;
      return;
    } else {
      held = it->second.Held;
      // Held restarts at zero, so each count is reported on one line only.
      it->second = RKind{Now, 0};
    }
  }
  if (held == 0) {
    AddLine(Line);
  } else {
    AddLine(std::string(Line) + " (" + std::to_string(held) + " more not logged)");
  }
}

}  // namespace quor
