#include "library/QuorInflateBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "library/QuorLibrary.h"
#include "tests/support/HandLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Seed.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// Waits until Budget has Count requests waiting; false after a minute.
bool UntilWaiting(const TInflateBudget& Budget, int Count) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (Budget.Waiting() != Count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(InflateBudget, TakesAndGivesBackWithinItsCapacity) {
  // An hour's wait: a request that waited instead of being answered at once would hang the test.
  TInflateBudget budget(100, 1h);
  EXPECT_EQ(budget.Capacity(), 100);
  EXPECT_TRUE(budget.Acquire(60));
  EXPECT_TRUE(budget.Acquire(0));
  EXPECT_TRUE(budget.Acquire(-5));
  EXPECT_EQ(budget.InUse(), 60);
  // More than the whole capacity can never fit, held or not.
  EXPECT_FALSE(budget.Acquire(101));
  EXPECT_EQ(budget.InUse(), 60);
  EXPECT_TRUE(budget.Acquire(40));
  EXPECT_EQ(budget.InUse(), 100);
  budget.Release(100);
  EXPECT_EQ(budget.InUse(), 0);
  EXPECT_TRUE(budget.Acquire(100));
  budget.Release(100);
  EXPECT_FALSE(TInflateBudget(-1, 1h).Acquire(1));
}

TEST(InflateBudget, WaitsInArrivalOrderUntilReleased) {
  TInflateBudget budget(100, 1h);
  ASSERT_TRUE(budget.Acquire(90));
  std::atomic<bool> large_done{false}, small_done{false};
  std::thread large([&] { large_done = budget.Acquire(60); });
  ASSERT_TRUE(UntilWaiting(budget, 1));
  // 10 would fit now, but the 60 ahead of it came first.
  std::thread small([&] { small_done = budget.Acquire(10); });
  ASSERT_TRUE(UntilWaiting(budget, 2));
  EXPECT_EQ(budget.InUse(), 90);
  EXPECT_FALSE(large_done);
  EXPECT_FALSE(small_done);
  budget.Release(90);
  large.join();
  small.join();
  EXPECT_TRUE(large_done);
  EXPECT_TRUE(small_done);
  EXPECT_EQ(budget.InUse(), 70);
  EXPECT_EQ(budget.Waiting(), 0);
}

TEST(InflateBudget, AWaitThatRunsOutGivesUpItsPlace) {
  TInflateBudget budget(100, 1s);
  ASSERT_TRUE(budget.Acquire(90));
  std::atomic<int> large_result{-1}, small_result{-1};
  // 60 never fits while the 90 are held; the 10 behind it fit as soon as it gives up.
  std::thread large([&] { large_result = budget.Acquire(60) ? 1 : 0; });
  ASSERT_TRUE(UntilWaiting(budget, 1));
  // Half a wait later, so the 10 are still in line when the 60 give up.
  std::this_thread::sleep_for(500ms);
  std::thread small([&] { small_result = budget.Acquire(10) ? 1 : 0; });
  large.join();
  small.join();
  EXPECT_EQ(large_result, 0);
  EXPECT_EQ(small_result, 1);
  EXPECT_EQ(budget.InUse(), 100);
  EXPECT_EQ(budget.Waiting(), 0);
}

TEST(InflateBudget, ManyThreadsNeverHoldMoreThanTheCapacity) {
  const test::TTestSeed seed;
  TInflateBudget budget(100, 1h);
  std::atomic<std::int64_t> held{0}, most{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(seed + static_cast<unsigned>(t));
      for (int i = 0; i < 300; ++i) {
        const std::int64_t bytes = 1 + static_cast<std::int64_t>(random() % 50);
        if (!budget.Acquire(bytes)) {
          ++refused;
          continue;
        }
        const std::int64_t now = held += bytes;
        std::int64_t seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        held -= bytes;
        budget.Release(bytes);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused, 0);
  EXPECT_LE(most, 100);
  EXPECT_GT(most, 0);
  EXPECT_EQ(budget.InUse(), 0);
}

// Library reads: entries above UnchargedInflateSize take their size from the library's budget
// while they inflate; smaller ones and reads in pieces take nothing.
class LibraryBudgetTest : public ::testing::Test {
 protected:
  static std::string LargeText() {
    std::string text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
      text += "Absatz " + std::to_string(i * 7919 % 100003) + " am Fluss\n";
    return text;
  }
  void SetUp() override {
    HandFile f;
    f.Add('-', "RootData");
    f.Add('A', "Gross", Deflate(LargeText()), 2);
    f.Add('A', "Klein", Deflate(std::string(500000, 'k')), 2);
    path_ = WriteFile(dir_ / "Budget.quor", f.Build());
  }
  // A library of the file that charges Budget.
  std::unique_ptr<TQuorLibrary> Open(std::shared_ptr<TInflateBudget> Budget) {
    TQuorLibraryOptions options;
    options.InflateBudget = std::move(Budget);
    auto lib = std::make_unique<TQuorLibrary>();
    EXPECT_TRUE(lib->Open(path_, false, options));
    return lib;
  }
  static constexpr int kLarge = 1, kSmall = 2;
  TTempDir dir_;
  std::string path_;
};

TEST_F(LibraryBudgetTest, LargeEntriesTakeTheirSizeWhileTheyInflate) {
  const std::string large = LargeText();
  auto budget = std::make_shared<TInflateBudget>(4 << 20, 50ms);
  const auto lib = Open(budget);
  std::string content;
  TDateTime date{};
  EXPECT_TRUE(lib->ReadEntryString(kLarge, content, date));
  EXPECT_EQ(content, large);
  EXPECT_EQ(budget->InUse(), 0);

  // Another request holds the whole budget: small entries and reads in pieces go on, a large
  // entry waits its turn, in vain, and fails.
  ASSERT_TRUE(budget->Acquire(4 << 20));
  {
    LogMark log;
    EXPECT_TRUE(lib->ReadEntryString(kSmall, content, date));
    EXPECT_EQ(content, std::string(500000, 'k'));
    std::string pieces;
    EXPECT_EQ(lib->ReadEntryChunks(kLarge,
                                   [&](std::string_view Piece) {
                                     pieces.append(Piece);
                                     return true;
                                   }),
              TQuorLibrary::TChunkRead::Done);
    EXPECT_EQ(pieces, large);
    content = "stale";
    EXPECT_FALSE(lib->ReadEntryString(kLarge, content, date));
    EXPECT_EQ(content, "");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"! Entry A/Gross of Budget: no room in the "
                                                    "inflation budget of 4194304 bytes; not read"});
  }
  budget->Release(4 << 20);
  EXPECT_TRUE(lib->ReadEntryString(kLarge, content, date));
  EXPECT_EQ(content, large);

  // A budget smaller than the entry refuses it at once (an hour's wait would hang the test).
  const auto small_budget = Open(std::make_shared<TInflateBudget>(2 << 20, 1h));
  LogMark log;
  EXPECT_FALSE(small_budget->ReadEntryString(kLarge, content, date));
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(LibraryBudgetTest, ALargeEntryWaitsUntilTheBudgetHasRoom) {
  auto budget = std::make_shared<TInflateBudget>(4 << 20, 1h);
  const auto lib = Open(budget);
  ASSERT_TRUE(budget->Acquire(2 << 20));
  std::atomic<bool> done{false};
  std::string content;
  std::thread reader([&] {
    TDateTime date{};
    EXPECT_TRUE(lib->ReadEntryString(kLarge, content, date));
    done = true;
  });
  ASSERT_TRUE(UntilWaiting(*budget, 1));
  EXPECT_FALSE(done);
  budget->Release(2 << 20);
  reader.join();
  EXPECT_EQ(content, LargeText());
  EXPECT_EQ(budget->InUse(), 0);
}

}  // namespace
}  // namespace quor::test
