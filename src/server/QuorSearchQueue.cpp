#include "server/QuorSearchQueue.h"

#include <algorithm>
#include <utility>

namespace quor {

TSearchQueue::TSearchQueue(int Slots, int MaxWaiting)
    : Slots_(std::max(1, Slots)), MaxWaiting_(static_cast<std::size_t>(std::max(0, MaxWaiting))) {}

TSearchQueue::~TSearchQueue() = default;

TSearchQueue::TTicket TSearchQueue::MakeTicket() {
  // The ticket owns nothing; its deleter hands the slot on.
  return TTicket(static_cast<void*>(this),
                 [](void* Queue) { static_cast<TSearchQueue*>(Queue)->Release(); });
}

bool TSearchQueue::Submit(TStart Start) {
  {
    std::lock_guard<std::mutex> lock(Lock_);
    if (Running_ >= Slots_) {
      if (Waiting_.size() >= MaxWaiting_) return false;
      Waiting_.push_back(std::move(Start));
      return true;
    }
    ++Running_;
  }
  // Outside the lock: Start may end at once and release the ticket.
  Start(MakeTicket());
  return true;
}

void TSearchQueue::Release() {
  TStart next;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    if (Waiting_.empty()) {
      --Running_;
      return;
    }
    // The slot passes on without becoming free, so a newcomer cannot overtake.
    next = std::move(Waiting_.front());
    Waiting_.pop_front();
  }
  next(MakeTicket());
}

void TSearchQueue::Clear() {
  std::deque<TStart> dropped;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    dropped.swap(Waiting_);
  }
  // Destroyed outside the lock: what they hold may release tickets of their own.
}

std::size_t TSearchQueue::Waiting() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Waiting_.size();
}

int TSearchQueue::Running() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Running_;
}

}  // namespace quor
