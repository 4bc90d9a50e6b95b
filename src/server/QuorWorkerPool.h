// The worker threads that build responses.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quor {

// A bounded pool that grows on demand: a thread is started only when a task arrives and no
// started thread is free to take it, up to MaxThreads. Few concurrent tasks so run on few, warm
// threads (waking one of many sleeping threads for every request costs more than the request),
// while tasks that block make the pool grow. Threads stay until Join.
class TWorkerPool {
 public:
  explicit TWorkerPool(int MaxThreads);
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

 private:
  void Run();

  const std::size_t MaxThreads_;
  mutable std::mutex Lock_;
  std::condition_variable Wake_;
  std::deque<std::function<void()>> Queue_;
  std::vector<std::thread> Threads_;
  std::size_t Idle_ = 0;  // threads waiting for a task
  bool Stopping_ = false;
};

}  // namespace quor
