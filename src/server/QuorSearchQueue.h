// Admission of searches: a few run at once, a bounded number wait in arrival order, and a
// waiting search holds no thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quor {

class TSearchQueue {
 public:
  // Holds one running search's slot; when the last copy goes, the slot passes to the search
  // that has waited longest (or becomes free).
  using TTicket = std::shared_ptr<void>;
  using TStart = std::function<void(TTicket)>;

  // Slots searches run at once (at least one); MaxWaiting may wait (0: none).
  TSearchQueue(int Slots, int MaxWaiting);
  ~TSearchQueue();
  TSearchQueue(const TSearchQueue&) = delete;
  TSearchQueue& operator=(const TSearchQueue&) = delete;

  // Calls Start with a ticket: at once, on this thread, when a slot is free; otherwise later, on
  // the thread that frees a slot, after every search that came before. Start must not block.
  // False when MaxWaiting searches wait already: Start is then dropped without a call.
  bool Submit(TStart Start);

  // Drops every waiting search without calling it (the server stops); running ones keep their
  // slots until their tickets go. Tickets must not outlive the queue.
  void Clear();

  std::size_t Waiting() const;
  int Running() const;

 private:
  TTicket MakeTicket();
  void Release();

  const int Slots_;
  const std::size_t MaxWaiting_;
  mutable std::mutex Lock_;
  int Running_ = 0;
  std::deque<TStart> Waiting_;
};

}  // namespace quor
