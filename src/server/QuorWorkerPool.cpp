#include "server/QuorWorkerPool.h"

#include <algorithm>

namespace quor {

// Each thread waits on a condition of its own, and the thread that became idle last is woken
// first: its stack and caches are still warm.
struct TWorkerPool::TWorker {
  std::condition_variable Wake;
  bool Signaled = false;
};

int TWorkerPool::DefaultCoreThreads() {
  return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
}

TWorkerPool::TWorkerPool(int MaxThreads, int CoreThreads, std::chrono::milliseconds StallTime)
    : MaxThreads_(static_cast<std::size_t>(std::max(1, MaxThreads))),
      CoreThreads_(std::min(MaxThreads_, static_cast<std::size_t>(std::max(1, CoreThreads)))),
      StallTime_(StallTime) {}

TWorkerPool::~TWorkerPool() { Join(); }

void TWorkerPool::StartThread() {
  Threads_.emplace_back([this] { Run(); });
}

void TWorkerPool::Post(std::function<void()> Task) {
  std::lock_guard<std::mutex> guard(Lock_);
  if (Stopping_) return;
  Queue_.push_back({std::move(Task), std::chrono::steady_clock::now()});
  if (!Idle_.empty()) {
    TWorker* worker = Idle_.back();
    Idle_.pop_back();
    worker->Signaled = true;
    worker->Wake.notify_one();
  } else if (Threads_.size() < CoreThreads_) {
    StartThread();
  } else if (Threads_.size() < MaxThreads_) {
    // Every thread is taken: the next to finish takes the task, unless they are all blocked.
    if (!Watcher_.joinable()) {
      Watcher_ = std::thread([this] { Watch(); });
    } else if (WatcherAsleep_) {
      // Only a watcher without a queue to watch needs waking; one that watches looks again soon.
      WatcherAsleep_ = false;
      WatcherWake_.notify_one();
    }
  }
}

void TWorkerPool::Run() {
  TWorker self;
  std::unique_lock<std::mutex> lock(Lock_);
  while (true) {
    if (!Queue_.empty()) {
      std::function<void()> task = std::move(Queue_.front().Run);
      Queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (Stopping_) return;
    Idle_.push_back(&self);
    self.Wake.wait(lock, [&] { return self.Signaled; });
    self.Signaled = false;
  }
}

void TWorkerPool::Watch() {
  std::unique_lock<std::mutex> lock(Lock_);
  while (!Stopping_) {
    if (Queue_.empty()) {
      WatcherAsleep_ = true;
      WatcherWake_.wait(lock, [this] { return !WatcherAsleep_ || Stopping_; });
      continue;
    }
    const auto waited = std::chrono::steady_clock::now() - Queue_.front().Queued;
    if (waited >= StallTime_ && Idle_.empty() && Threads_.size() < MaxThreads_) {
      StartThread();
      // Give the new thread a stall time before judging the queue again.
      Queue_.front().Queued = std::chrono::steady_clock::now();
    }
    WatcherWake_.wait_for(lock, StallTime_);
  }
}

void TWorkerPool::Join() {
  std::vector<std::thread> threads;
  std::thread watcher;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    Stopping_ = true;
    threads.swap(Threads_);
    watcher.swap(Watcher_);
    for (TWorker* worker : Idle_) {
      worker->Signaled = true;
      worker->Wake.notify_one();
    }
    Idle_.clear();
    WatcherAsleep_ = false;
    WatcherWake_.notify_one();
  }
  if (watcher.joinable()) watcher.join();
  for (std::thread& t : threads) t.join();
}

int TWorkerPool::ThreadCount() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return static_cast<int>(Threads_.size());
}

int TWorkerPool::IdleThreads() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return static_cast<int>(Idle_.size());
}

}  // namespace quor
