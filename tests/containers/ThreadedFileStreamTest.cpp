/*
 * Tests TThreadedFileStream over a 100000-byte file whose bytes depend on their position. ReadAt
 * reads a range at an explicit position and returns whether the whole range lay inside the file.
 * Lock and Unlock serialise holders, and the open mode decides whether a second stream on the same
 * file may open. Every read can be checked byte by byte against PatternByte. The threaded tests
 * show ReadAt running alongside other readers and alongside a held lock.
 */
#include "containers/ZZZThreadedFileStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace quor {
namespace {

// Every byte differs from its neighbours, so a read at the wrong position shows.
std::uint8_t PatternByte(std::int64_t Pos) {
  // Pos * 131 changes the byte at each step. The (Pos >> 8) * 7 term shifts the sequence every 256
  // bytes, so it does not simply repeat with period 256.
  return static_cast<std::uint8_t>((Pos * 131 + (Pos >> 8) * 7) & 0xFF);
}

class ThreadedFileStreamTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kSize = 100000;
  void SetUp() override {
    Path_ = Dir_ / "data.bin";
    std::ofstream Out(Path_, std::ios::binary);
    for (std::int64_t i = 0; i < kSize; ++i) Out.put(static_cast<char>(PatternByte(i)));
  }
  test::TTempDir Dir_;
  std::string Path_;
};

TEST_F(ThreadedFileStreamTest, ReadAtRanges) {
  TThreadedFileStream Stream(Path_, TFileOpenMode::fmReadShared);
  EXPECT_EQ(Stream.Size(), kSize);
  EXPECT_EQ(Stream.FileName(), Path_);
  struct Case {
    std::int64_t Position;
    std::size_t Count;
    bool Ok;
  };
  constexpr auto Max64 = std::numeric_limits<std::int64_t>::max();
  // In these rows a read succeeds only when Position is at least zero and Position + Count stays
  // within Size. An empty read at the very end succeeds, an empty read at -1 does not, and a
  // position and count whose sum overflows are refused.
  const Case Cases[] = {
      {0, 0, true},
      {0, 16, true},
      {kSize - 1, 1, true},
      {kSize, 0, true},
      {kSize, 1, false},      // past the end
      {kSize - 1, 2, false},  // one byte short
      {kSize + 5000, 10, false},
      {-1, 1, false},
      {-1, 0, false},
      {Max64, 1, false},
      {Max64 - 2, 10, false},  // position + count overflows
      {1, std::numeric_limits<std::size_t>::max(), false},
  };
  std::vector<std::uint8_t> Buffer(64);
  for (const Case& C : Cases) {
    SCOPED_TRACE("position " + std::to_string(C.Position) + " count " + std::to_string(C.Count));
    // Poisoning the buffer makes any byte that ReadAt did not write fail the check. The SIZE_MAX
    // row must be refused without writing, since the buffer holds only 64 bytes.
    std::fill(Buffer.begin(), Buffer.end(), 0xEE);
    EXPECT_EQ(Stream.ReadAt(C.Count, Buffer.data(), C.Position), C.Ok);
    if (C.Ok) {
      for (std::size_t i = 0; i < C.Count; ++i) {
        ASSERT_EQ(Buffer[i], PatternByte(C.Position + static_cast<std::int64_t>(i)));
      }
    }
  }
  // A whole-file read in one call.
  std::vector<std::uint8_t> All(kSize);
  ASSERT_TRUE(Stream.ReadAt(All.size(), All.data(), 0));
  EXPECT_EQ(All[kSize - 1], PatternByte(kSize - 1));
}

TEST_F(ThreadedFileStreamTest, TwoThreadsReadTheirOwnBytes) {
  TThreadedFileStream Stream(Path_, TFileOpenMode::fmReadShared);
  std::atomic<int> Errors{0};
  // Each thread reads its own window, A near 0 and B near 60000, at positions stepping by 37
  // modulo 5000. A file offset shared between calls would hand one thread the other's bytes.
  auto Reader = [&](std::int64_t Base, std::size_t Length) {
    std::vector<std::uint8_t> Buf(Length);
    for (int Round = 0; Round < 2000; ++Round) {
      const std::int64_t Pos = Base + (Round * 37) % 5000;
      if (!Stream.ReadAt(Length, Buf.data(), Pos)) {
        ++Errors;
        continue;
      }
      for (std::size_t i = 0; i < Length; ++i) {
        if (Buf[i] != PatternByte(Pos + static_cast<std::int64_t>(i))) ++Errors;
      }
    }
  };
  std::thread A(Reader, 0, 97);
  std::thread B(Reader, 60000, 13);
  A.join();
  B.join();
  EXPECT_EQ(Errors.load(), 0);
}

TEST_F(ThreadedFileStreamTest, ReadAtDoesNotWaitForStreamLock) {
  TThreadedFileStream Stream(Path_, TFileOpenMode::fmReadShared);
  // The stream meets BasicLockable, so std::lock_guard holds its lock for the whole test,
  // including while the other thread reads.
  std::lock_guard<TThreadedFileStream> Held(Stream);
  bool Ok = false;
  bool Short = true;
  std::thread Other([&] {
    std::uint8_t Byte = 0;
    Ok = Stream.ReadAt(1, &Byte, 5) && Byte == PatternByte(5);
    // Out-of-range reads still fail as usual while the lock is held.
    Short = Stream.ReadAt(2, &Byte, kSize - 1);
  });
  Other.join();  // would hang if ReadAt took the lock
  EXPECT_TRUE(Ok);
  EXPECT_FALSE(Short);
}

TEST_F(ThreadedFileStreamTest, LockSerialisesHolders) {
  TThreadedFileStream Stream(Path_, TFileOpenMode::fmReadShared);
  // Counter is a plain int, so reaching exactly 20000 relies on Lock excluding the other thread
  // for every increment.
  int Counter = 0;
  auto Work = [&] {
    for (int i = 0; i < 10000; ++i) {
      Stream.Lock();
      ++Counter;
      Stream.Unlock();
    }
  };
  std::thread A(Work);
  std::thread B(Work);
  A.join();
  B.join();
  EXPECT_EQ(Counter, 20000);
}

TEST_F(ThreadedFileStreamTest, OpenFailuresThrow) {
  // Opening a missing path fails with EFileError, and so does opening a directory in either mode.
  EXPECT_THROW(TThreadedFileStream(Dir_ / "missing.bin", TFileOpenMode::fmReadShared), EFileError);
  EXPECT_THROW(TThreadedFileStream(Dir_.Path().string(), TFileOpenMode::fmReadShared), EFileError);
  EXPECT_THROW(TThreadedFileStream(Dir_.Path().string(), TFileOpenMode::fmReadWriteExclusive),
               EFileError);
}

TEST_F(ThreadedFileStreamTest, SharingRules) {
  using M = TFileOpenMode;
  struct Case {
    M First, Second;
    bool SecondOpens;
  };
  // Two shared readers may coexist. An exclusive holder excludes, and is excluded by, any other
  // open.
  const Case Cases[] = {
      {M::fmReadShared, M::fmReadShared, true},
      {M::fmReadShared, M::fmReadWriteExclusive, false},
      {M::fmReadWriteExclusive, M::fmReadShared, false},
      {M::fmReadWriteExclusive, M::fmReadWriteExclusive, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(C.First)) + "/" +
                 std::to_string(static_cast<int>(C.Second)));
    {
      TThreadedFileStream First(Path_, C.First);
      if (C.SecondOpens) {
        EXPECT_NO_THROW(TThreadedFileStream(Path_, C.Second));
      } else {
        EXPECT_THROW(TThreadedFileStream(Path_, C.Second), EFileError);
      }
    }
    // Closing the first holder frees the file for anyone.
    EXPECT_NO_THROW(TThreadedFileStream(Path_, M::fmReadWriteExclusive));
  }
}

}  // namespace
}  // namespace quor
