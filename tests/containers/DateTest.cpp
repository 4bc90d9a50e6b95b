/*
 * Checks how file timestamps become TDateTime values. FileTimeToDateTime takes a timespec, drops
 * the nanoseconds and rounds down to an even second. FileDate and GetFileTimes read real
 * timestamps from disk with the same rounding. The fixture writes a one-byte file in a temporary
 * directory and stamps its access and write times with utimensat, so the expected values are known
 * in advance. Out-of-range times and missing files are covered too.
 */
#include "containers/ZZZDate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace quor {
namespace {

// Whole seconds since the epoch, the unit every expectation here is written in.
std::int64_t SecondsOf(TDateTime T) {
  return std::chrono::duration_cast<std::chrono::seconds>(T.time_since_epoch()).count();
}

// 2009-06-01 10:00:07 UTC.
constexpr std::int64_t kTenOhSeven = 1243850407;

TEST(FileTimeToDateTime, RoundsDownToEvenSeconds) {
  struct Case {
    std::int64_t Sec;
    long Nsec;
    std::int64_t Expected;
  };
  // Rounding goes towards minus infinity, not towards zero. The odd kTenOhSeven gives kTenOhSeven
  // - 1, nanoseconds of 999999999 are dropped before rounding, and -1 gives -2 rather than 0.
  const Case Cases[] = {
      {kTenOhSeven, 0, kTenOhSeven - 1},
      {kTenOhSeven - 1, 0, kTenOhSeven - 1},
      {kTenOhSeven, 999999999, kTenOhSeven - 1},
      {1, 500000000, 0},
      {0, 0, 0},
      {-1, 0, -2},
      {-2, 0, -2},
  };
  for (const Case& C : Cases) {
    struct timespec Ts {};
    Ts.tv_sec = static_cast<time_t>(C.Sec);
    Ts.tv_nsec = C.Nsec;
    const TDateTime T = FileTimeToDateTime(Ts);
    EXPECT_EQ(SecondsOf(T), C.Expected) << C.Sec;
    // The sub-second part must also be zero, so no nanoseconds leak into the result.
    EXPECT_EQ(T.time_since_epoch() % std::chrono::seconds(1), TDateTime::duration::zero());
  }
}

// Seconds at either end of time_t give the default TDateTime rather than a wrapped value.
TEST(FileTimeToDateTime, TimeOutsideTheRangeGivesZero) {
  struct timespec Ts {};
  Ts.tv_sec = std::numeric_limits<time_t>::max();
  EXPECT_EQ(FileTimeToDateTime(Ts), TDateTime{});
  Ts.tv_sec = std::numeric_limits<time_t>::min();
  EXPECT_EQ(FileTimeToDateTime(Ts), TDateTime{});
}

class FileDateTest : public ::testing::Test {
 protected:
  // Each test gets a fresh one-byte file whose timestamps are then set explicitly.
  void SetUp() override {
    Path_ = Dir_ / "file.txt";
    std::ofstream(Path_) << "x";
  }
  // utimensat takes the access time in slot 0 and the modification time in slot 1. The
  // value-initialised array leaves tv_nsec at zero, so both times are whole seconds.
  void SetTimes(std::int64_t Accessed, std::int64_t Written) {
    struct timespec Times[2]{};
    Times[0].tv_sec = static_cast<time_t>(Accessed);
    Times[1].tv_sec = static_cast<time_t>(Written);
    ASSERT_EQ(::utimensat(AT_FDCWD, Path_.c_str(), Times, 0), 0);
  }
  test::TTempDir Dir_;
  std::string Path_;
};

TEST_F(FileDateTest, WrittenAtOddSecondGivesTheEvenSecondBefore) {
  // FileDate follows the write time, not the access time set 100 seconds later.
  SetTimes(kTenOhSeven + 100, kTenOhSeven);
  EXPECT_EQ(SecondsOf(FileDate(Path_)), kTenOhSeven - 1);
}

TEST_F(FileDateTest, GetFileTimesReportsAllThree) {
  const auto Before = SecondsOf(Now());
  SetTimes(kTenOhSeven + 101, kTenOhSeven + 4);
  TDateTime Created;
  TDateTime Accessed;
  TDateTime Written;
  GetFileTimes(Path_, Created, Accessed, Written);
  EXPECT_EQ(SecondsOf(Accessed), kTenOhSeven + 101);  // already even
  // kTenOhSeven + 4 is odd, so the written time drops one second to kTenOhSeven + 3.
  EXPECT_EQ(SecondsOf(Written), kTenOhSeven + 3);
  // Birth or status-change time: both are "just now" for a file made by this test.
  EXPECT_GE(SecondsOf(Created), Before - 2);
  EXPECT_LE(SecondsOf(Created), SecondsOf(Now()));
  // Directories have dates too.
  GetFileTimes(Dir_.Path().string(), Created, Accessed, Written);
  // The two-second allowance covers the even-second rounding plus the short gap between SetUp
  // creating the file in the directory and Before being taken.
  EXPECT_GE(SecondsOf(Written), Before - 2);
}

TEST_F(FileDateTest, MissingFile) {
  const std::string Missing = (Dir_ / "missing.txt");
  TDateTime Created;
  TDateTime Accessed;
  TDateTime Written;
  try {
    // For GetFileTimes a missing file is an error, and the message carries the path.
    GetFileTimes(Missing, Created, Accessed, Written);
    FAIL() << "no exception";
  } catch (const std::runtime_error& E) {
    EXPECT_EQ(std::string(E.what()), "File " + Missing + " not found!");
  }
  // FileDate does not throw for a missing file. It returns the current time rounded down to an
  // even second, hence the Before - 1 lower bound and the even check.
  const auto Before = SecondsOf(Now());
  const auto Date = SecondsOf(FileDate(Missing));
  const auto After = SecondsOf(Now());
  EXPECT_GE(Date, Before - 1);
  EXPECT_LE(Date, After);
  EXPECT_EQ(Date % 2, 0);
}

}  // namespace
}  // namespace quor
