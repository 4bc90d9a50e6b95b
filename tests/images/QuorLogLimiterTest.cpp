// The pacing of log lines that clients can cause, on a clock the test sets.
#include "images/QuorLogLimiter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/library/LibraryTestUtil.h"

namespace quor::test {
namespace {

using std::chrono::seconds;

TEST(LogLimiter, EachKindGoesOutOncePerIntervalAndCountsTheRest) {
  struct Row {
    int At;                             // seconds from the start
    std::string Line;                   // added
    std::optional<std::string> Logged;  // what reaches the log, if anything
  } rows[] = {
      {0, " Error 4: w=4001 h=90", " Error 4: w=4001 h=90"},
      {1, " Error 4: w=5000 h=90", std::nullopt},
      {2, " Error 3: w=1 h=2 vid=3", " Error 3: w=1 h=2 vid=3"},  // another kind
      {9, " Error 4: w=6000 h=90", std::nullopt},
      {10, " Error 4: w=7000 h=90", " Error 4: w=7000 h=90 (2 more not logged)"},
      {11, " Error 3: w=1 h=2 vid=4", std::nullopt},
      {15, " Error 1", " Error 1"},  // a line without a colon is its own kind
      {16, " Error 1", std::nullopt},
      {30, " Error 4: w=8000 h=90", " Error 4: w=8000 h=90"},  // nothing held back
  };
  const auto start = TLogLimiter::TClock::now();
  std::optional<TLogLimiter> limiter(std::in_place, seconds(10));
  for (const Row& row : rows) {
    LogMark mark;
    limiter->Add(row.Line, start + seconds(row.At));
    const std::vector<std::string> lines = mark.Lines();
    if (row.Logged) {
      ASSERT_EQ(lines.size(), 1u) << row.At;
      EXPECT_EQ(lines[0], *row.Logged);
    } else {
      EXPECT_TRUE(lines.empty()) << row.At << ": " << lines.front();
    }
  }
  LogMark mark;
  limiter.reset();
  const std::vector<std::string> flushed = mark.Lines();
  // When it ends, the counts still held back are logged, kind by kind.
  EXPECT_EQ(flushed, (std::vector<std::string>{" Error 1: 1 more not logged",
                                               " Error 3: 1 more not logged"}));
}

TEST(LogLimiter, IntervalZeroLetsEveryLineThrough) {
  TLogLimiter limiter(seconds(0));
  LogMark mark;
  const auto now = TLogLimiter::TClock::now();
  for (int i = 0; i < 3; ++i) limiter.Add(" Error 4: w=4001 h=90", now);
  EXPECT_EQ(mark.Lines().size(), 3u);
}

}  // namespace
}  // namespace quor::test
