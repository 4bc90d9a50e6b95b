// The worker threads that build responses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quor {

// A bounded pool sized by what its tasks do. Up to CoreThreads threads start as tasks arrive;
// more, up to MaxThreads, only when a queued task has waited StallTime while every thread was
// taken: then some task is blocked (a lock, a delay, the mail dialogue), not merely busy. So
// requests that only compute run on about as many threads as there are cores, and the same warm
// threads take task after task without sleeping, while blocking tasks still never hold up the
// others for long. Threads stay until Join.
class TWorkerPool {
 public:
  explicit TWorkerPool(int MaxThreads, int CoreThreads = DefaultCoreThreads(),
                       std::chrono::milliseconds StallTime = std::chrono::milliseconds(5));
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Queues Task; thread-safe. Tasks posted after Join has begun are dropped.
  void Post(std::function<void()> Task);
  // Runs every queued task, then ends the threads. Idempotent; not from inside a task.
  void Join();

  int ThreadCount() const;
  // Threads waiting for a task.
  int IdleThreads() const;

  static int DefaultCoreThreads();

 private:
  struct TWorker;
  struct TTask {
    std::function<void()> Run;
    std::chrono::steady_clock::time_point Queued;
  };
  void Run();
  void Watch();
  void StartThread();

  const std::size_t MaxThreads_;
  const std::size_t CoreThreads_;
  const std::chrono::milliseconds StallTime_;
  mutable std::mutex Lock_;
  std::deque<TTask> Queue_;
  std::vector<std::thread> Threads_;
  std::vector<TWorker*> Idle_;  // threads waiting for a task, the last to become idle at the end
  std::thread Watcher_;
  std::condition_variable WatcherWake_;
  bool WatcherAsleep_ = false;  // waiting for a queue to watch, not looking at one
  bool Stopping_ = false;
};

}  // namespace quor
