#include "library/QuorInflateBudget.h"

#include <algorithm>

namespace quor {

TInflateBudget::TInflateBudget(std::int64_t Capacity, std::chrono::milliseconds MaxWait)
    : Capacity_(std::max<std::int64_t>(Capacity, 0)), MaxWait_(MaxWait) {}

bool TInflateBudget::Acquire(std::int64_t Bytes) {
  if (Bytes <= 0) return true;
  if (Bytes > Capacity_) return false;  // no amount of waiting would make it fit
  std::unique_lock lock(Mutex_);
  if (Queue_.empty() && InUse_ + Bytes <= Capacity_) {
    InUse_ += Bytes;
    return true;
  }
  const std::uint64_t ticket = NextTicket_++;
  Queue_.push_back(ticket);
  const bool turn = Changed_.wait_for(
      lock, MaxWait_, [&] { return Queue_.front() == ticket && InUse_ + Bytes <= Capacity_; });
  Queue_.erase(std::find(Queue_.begin(), Queue_.end(), ticket));
  if (turn) InUse_ += Bytes;
  // The next in line may fit now, whether this one took its share or gave up its place.
  Changed_.notify_all();
  return turn;
}

void TInflateBudget::Release(std::int64_t Bytes) {
  if (Bytes <= 0) return;
  {
    std::lock_guard lock(Mutex_);
    InUse_ -= Bytes;
  }
  Changed_.notify_all();
}

std::int64_t TInflateBudget::InUse() const {
  std::lock_guard lock(Mutex_);
  return InUse_;
}

int TInflateBudget::Waiting() const {
  std::lock_guard lock(Mutex_);
  return static_cast<int>(Queue_.size());
}

}  // namespace quor
