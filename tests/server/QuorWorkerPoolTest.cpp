#include "server/QuorWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace quor {
namespace {

TEST(WorkerPool, RunsEveryTaskOnFewThreadsWhenTasksDoNotOverlap) {
  TWorkerPool pool(64);
  std::atomic<int> done{0};
  for (int i = 0; i < 200; ++i) {
    std::promise<void> finished;
    std::future<void> wait = finished.get_future();
    pool.Post([&] {
      ++done;
      finished.set_value();
    });
    wait.wait();
    // The next request arrives once the thread is back waiting.
    while (pool.IdleThreads() < pool.ThreadCount()) std::this_thread::yield();
  }
  EXPECT_EQ(done, 200);
  EXPECT_EQ(pool.ThreadCount(), 1);
}

TEST(WorkerPool, BusyTasksStayOnTheCoreThreads) {
  // Tasks that compute and never block keep two threads busy; nothing waits a whole stall time.
  TWorkerPool pool(64, 2, std::chrono::seconds(5));
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) {
    pool.Post([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
      while (std::chrono::steady_clock::now() < until) {
      }
      ++done;
    });
  }
  while (done < 100) std::this_thread::yield();
  EXPECT_EQ(pool.ThreadCount(), 2);
}

TEST(WorkerPool, GrowsForBlockedTasksUpToItsBound) {
  TWorkerPool pool(4, 2, std::chrono::milliseconds(5));
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0}, done{0};
  for (int i = 0; i < 10; ++i) {
    pool.Post([&, gate] {
      ++started;
      gate.wait();
      ++done;
    });
  }
  while (started < 4) std::this_thread::yield();
  EXPECT_EQ(pool.ThreadCount(), 4);  // never more than the bound
  EXPECT_EQ(started, 4);             // the others wait in the queue
  release.set_value();
  pool.Join();
  EXPECT_EQ(done, 10);  // Join runs what was queued
}

TEST(WorkerPool, TasksAfterJoinAreDropped) {
  TWorkerPool pool(2);
  pool.Join();
  bool ran = false;
  pool.Post([&] { ran = true; });
  pool.Join();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quor
