// The memory that the inflation of large compressed entries may take at once, shared by every
// library of a server, so that many requests for large entries cannot together exhaust memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace quor {

// How long a request waits for its turn by default: long enough for the inflations ahead of it
// to finish, short enough that a flood of them is answered rather than queued without end.
inline constexpr std::chrono::milliseconds DefaultInflateWait{5000};

// Thread-safe. Requests are served in arrival order: one that does not fit waits, and so does
// every later one, until enough is released or its wait runs out; a small request never
// overtakes a large one that waits.
class TInflateBudget {
 public:
  // Capacity in bytes (negative counts as 0); a request waits at most MaxWait for its turn.
  explicit TInflateBudget(std::int64_t Capacity,
                          std::chrono::milliseconds MaxWait = DefaultInflateWait);
  TInflateBudget(const TInflateBudget&) = delete;
  TInflateBudget& operator=(const TInflateBudget&) = delete;

  // Takes Bytes of the budget, waiting for its turn. False, having taken nothing, when Bytes
  // exceed the whole capacity (then at once) or when the wait ran out. Zero or fewer bytes are
  // always granted.
  [[nodiscard]] bool Acquire(std::int64_t Bytes);
  // Gives back Bytes taken by a successful Acquire.
  void Release(std::int64_t Bytes);

  std::int64_t Capacity() const { return Capacity_; }
  std::int64_t InUse() const;
  // Requests waiting for their turn right now.
  int Waiting() const;

 private:
  const std::int64_t Capacity_;
  const std::chrono::milliseconds MaxWait_;
  mutable std::mutex Mutex_;
  std::condition_variable Changed_;
  std::int64_t InUse_ = 0;
  std::uint64_t NextTicket_ = 0;
  std::deque<std::uint64_t> Queue_;  // tickets of the waiting requests, oldest first
};

}  // namespace quor
