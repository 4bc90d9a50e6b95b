// The admission of searches: slots, a bounded waiting room, arrival order, and slots handed on
// when tickets go.
#include "server/QuorSearchQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace quor {
namespace {

TEST(SearchQueue, RunsUpToTheSlotsQueuesInOrderAndRefusesBeyond) {
  TSearchQueue queue(2, 3);
  std::vector<int> started;
  std::vector<TSearchQueue::TTicket> tickets(6);
  const auto start = [&](int Number) {
    return [&, Number](TSearchQueue::TTicket Ticket) {
      started.push_back(Number);
      tickets[static_cast<std::size_t>(Number)] = std::move(Ticket);
    };
  };
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(queue.Submit(start(n))) << n;
  EXPECT_FALSE(queue.Submit(start(5)));  // two run, three wait: full
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  EXPECT_EQ(queue.Waiting(), 3u);
  EXPECT_EQ(queue.Running(), 2);

  // A freed slot goes to the one that waited longest, not to a newcomer.
  tickets[1].reset();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(queue.Submit(start(5)));
  tickets[0].reset();
  tickets[2].reset();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(queue.Running(), 2);
  tickets[3].reset();
  tickets[4].reset();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  tickets[5].reset();
  EXPECT_EQ(queue.Running(), 0);
  EXPECT_EQ(queue.Waiting(), 0u);

  // Without a waiting room, a search finds a slot or is refused.
  TSearchQueue none(1, 0);
  TSearchQueue::TTicket held;
  EXPECT_TRUE(none.Submit([&](TSearchQueue::TTicket T) { held = std::move(T); }));
  EXPECT_FALSE(none.Submit([](TSearchQueue::TTicket) { FAIL() << "no room"; }));
}

TEST(SearchQueue, ClearDropsTheWaitingOnes) {
  TSearchQueue queue(1, 4);
  TSearchQueue::TTicket held;
  ASSERT_TRUE(queue.Submit([&](TSearchQueue::TTicket T) { held = std::move(T); }));
  int calls = 0;
  ASSERT_TRUE(queue.Submit([&](TSearchQueue::TTicket) { ++calls; }));
  queue.Clear();
  held.reset();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(queue.Running(), 0);
}

// Many threads submitting and finishing: never more running than slots, and every admitted
// search runs once.
TEST(SearchQueue, HoldsItsBoundsUnderThreads) {
  TSearchQueue queue(3, 1000);
  std::atomic<int> running{0}, most{0}, done{0}, admitted{0};
  std::mutex lock;
  std::vector<TSearchQueue::TTicket> pending;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const bool ok = queue.Submit([&](TSearchQueue::TTicket Ticket) {
          const int now = ++running;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          const std::lock_guard<std::mutex> guard(lock);
          pending.push_back(std::move(Ticket));
        });
        if (ok) ++admitted;
        // Finish one running search, on this thread.
        TSearchQueue::TTicket finished;
        {
          const std::lock_guard<std::mutex> guard(lock);
          if (!pending.empty()) {
            finished = std::move(pending.back());
            pending.pop_back();
            --running;
            ++done;
          }
        }
        finished.reset();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  while (true) {
    TSearchQueue::TTicket finished;
    {
      const std::lock_guard<std::mutex> guard(lock);
      if (pending.empty()) break;
      finished = std::move(pending.back());
      pending.pop_back();
      --running;
      ++done;
    }
    finished.reset();
  }
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(done.load(), admitted.load());
  EXPECT_EQ(queue.Running(), 0);
}

}  // namespace
}  // namespace quor
