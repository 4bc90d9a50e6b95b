#include "server/QuorWorkerPool.h"

#include <algorithm>

namespace quor {

TWorkerPool::TWorkerPool(int MaxThreads)
    : MaxThreads_(static_cast<std::size_t>(std::max(1, MaxThreads))) {}

TWorkerPool::~TWorkerPool() { Join(); }

void TWorkerPool::Post(std::function<void()> Task) {
  std::lock_guard<std::mutex> guard(Lock_);
  if (Stopping_) return;
  Queue_.push_back(std::move(Task));
  // Idle threads not yet woken may already be claimed by earlier queued tasks.
  if (Idle_ < Queue_.size() && Threads_.size() < MaxThreads_) {
    Threads_.emplace_back([this] { Run(); });
  } else {
    Wake_.notify_one();
  }
}

void TWorkerPool::Run() {
  std::unique_lock<std::mutex> lock(Lock_);
  while (true) {
    ++Idle_;
    Wake_.wait(lock, [this] { return !Queue_.empty() || Stopping_; });
    --Idle_;
    if (Queue_.empty()) return;  // stopping, and nothing left to do
    std::function<void()> task = std::move(Queue_.front());
    Queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void TWorkerPool::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    Stopping_ = true;
    threads.swap(Threads_);
  }
  Wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

int TWorkerPool::ThreadCount() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return static_cast<int>(Threads_.size());
}

int TWorkerPool::IdleThreads() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return static_cast<int>(Idle_);
}

}  // namespace quor
