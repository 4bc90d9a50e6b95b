/*
 * Tests the variable-length integer format and the reader that decodes it in four modes. The
 * reader can work from a memory buffer or from a region of a shared file stream. Lists are written
 * with AppendVariableInteger or as plain 32-bit words, then read back through
 * TIntegerCompressor::Next until it returns -1. The tests check the Damaged and Failed flags after
 * cut-off lists, overflowing sums, unreadable regions and Rewind. Truncating the file mid-read
 * shows which reads come from the reader's 4096-byte window and which need a fresh read from the
 * stream.
 */
#include "containers/ZZZCompressIntegers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Seed.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

using M = TCompressionMode;

// The smallest and largest value of each encoded length from one to four bytes. Each length starts
// where the one before ends: 64 is 2^6, 16448 is 64 + 2^14, and 4210752 is 16448 + 2^22.
const std::vector<std::uint32_t> kBoundaries = {0,     63,      64,      16447,
                                                16448, 4210751, 4210752, kMaxVariableInteger};

// Formats bytes as uppercase hex pairs separated by single spaces, for example "91 00", to match
// the expected strings in the cases.
std::string Hex(const std::string& Bytes) {
  static const char* Digits = "0123456789ABCDEF";
  std::string Out;
  for (unsigned char B : Bytes) {
    if (!Out.empty()) Out += ' ';
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

// Encodes each value in turn with AppendVariableInteger. Any value the encoder refuses also fails
// the calling test.
std::string Variable(const std::vector<std::uint32_t>& Values) {
  std::string Out;
  for (std::uint32_t V : Values) EXPECT_TRUE(AppendVariableInteger(Out, V)) << V;
  return Out;
}

// Stores each value as four little-endian bytes of its two's-complement form, the layout cmPlain
// reads.
std::string Plain(const std::vector<std::int32_t>& Values) {
  std::string Out;
  for (std::int32_t V : Values) {
    const auto U = static_cast<std::uint32_t>(V);
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<char>((U >> (8 * i)) & 0xFF));
  }
  return Out;
}

// Stops at -1 or once Limit values are kept. The loop calls Next once more after the last kept
// value, so the reader has consumed Limit + 1 values when the limit ends it.
std::vector<int> ReadAll(TIntegerCompressor& Reader, std::size_t Limit = 1000000) {
  std::vector<int> Out;
  for (int V = Reader.Next(); V != -1 && Out.size() < Limit; V = Reader.Next()) Out.push_back(V);
  return Out;
}

// Opens the string's bytes as a buffer in the given mode and returns everything Next yields.
std::vector<int> ReadBuffer(M Mode, const std::string& Bytes) {
  TIntegerCompressor Reader;
  Reader.Mode = Mode;
  Reader.OpenBuffer(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
  return ReadAll(Reader);
}

// A list file with other bytes before and after the list, so reading outside it shows.
class ListFile {
 public:
  // Writes Lead bytes of 0x55, then the list, then eight bytes of 0x03, so a read outside the list
  // returns different values. Offset_ records where the list starts.
  ListFile(const std::string& Name, const std::string& List, std::int64_t Lead = 7)
      : Path_(Dir_ / Name), Offset_(Lead) {
    std::ofstream Out(Path_, std::ios::binary);
    Out << std::string(static_cast<std::size_t>(Lead), '\x55') << List << std::string(8, '\x03');
    // Closing flushes the bytes to disk before the stream opens the file for reading.
    Out.close();
    Stream_ = std::make_unique<TThreadedFileStream>(Path_, TFileOpenMode::fmReadShared);
  }
  const TThreadedFileStream* Stream() const { return Stream_.get(); }
  std::int64_t Offset() const { return Offset_; }
  const std::string& Path() const { return Path_; }

 private:
  // Dir_ is declared before Path_, so it is constructed before Path_ is built from it in the
  // initializer list.
  test::TTempDir Dir_;
  std::string Path_;
  std::int64_t Offset_;
  // Declared last, so it is destroyed first, before Path_ and Dir_.
  std::unique_ptr<TThreadedFileStream> Stream_;
};

// Reads the list through the shared stream, starting at the file's lead offset. A stream read
// error would show as Failed.
std::vector<int> ReadStream(M Mode, const ListFile& File, std::int64_t Size) {
  TIntegerCompressor Reader;
  Reader.Mode = Mode;
  Reader.OpenStream(File.Stream(), Size, File.Offset());
  auto Values = ReadAll(Reader);
  EXPECT_FALSE(Reader.Failed());
  return Values;
}

TEST(VariableInteger, WorkedExamplesAndLengths) {
  struct Case {
    std::uint32_t Value;
    std::string Bytes;
  };
  // Worked example: 100 is a two-byte value, so it is stored as (100 - 64) * 4 + 1 = 145 = 0x91,
  // written little-endian as 91 00. Likewise 20000 - 16448 = 3552, 3552 * 4 + 2 = 0x3782, giving
  // 82 37 00. The low two bits of the first byte hold the length minus one.
  const Case Cases[] = {
      {5, "14"},
      {63, "FC"},
      {100, "91 00"},
      {16447, "FD FF"},
      {20000, "82 37 00"},
      {5000000, "03 2C 30 00"},
      {0, "00"},
      {64, "01 00"},
      {16448, "02 00 00"},
      {4210751, "FE FF FF"},
      {4210752, "03 00 00 00"},
      {kMaxVariableInteger, "FF FF FF FF"},
  };
  for (const Case& C : Cases) {
    const std::string Bytes = Variable({C.Value});
    EXPECT_EQ(Hex(Bytes), C.Bytes) << C.Value;
    EXPECT_EQ(ReadBuffer(M::cmVariable, Bytes), std::vector<int>{static_cast<int>(C.Value)});
  }
}

TEST(VariableInteger, ValuesAboveTheRangeAreRefused) {
  // A refused value must leave the output string exactly as it was, so "x" stays "x".
  for (std::uint32_t Value : {kMaxVariableInteger + 1, 0xFFFFFFFFu}) {
    std::string Out = "x";
    EXPECT_FALSE(AppendVariableInteger(Out, Value));
    EXPECT_EQ(Out, "x");
  }
}

// Each mode: the stored bytes of the boundary values and what Next must give back.
struct ModeCase {
  M Mode;
  std::string Bytes;
  std::vector<int> Expected;
};

// Builds one case per mode from the boundary values. Plain, Variable and Delta read one stored
// integer per value. For Pairs, the stored list and the expected output are built to the same
// length.
std::vector<ModeCase> BoundaryCases() {
  std::vector<ModeCase> Cases;
  std::vector<int> Values(kBoundaries.begin(), kBoundaries.end());
  Cases.push_back({M::cmVariable, Variable(kBoundaries), Values});

  std::vector<int> Sums;
  std::int64_t Sum = 0;
  // The running sum is kept in 64 bits so that adding the boundary values cannot overflow before
  // the cast. The expected values are these sums.
  for (std::uint32_t V : kBoundaries) Sums.push_back(static_cast<int>(Sum += V));
  Cases.push_back({M::cmDelta, Variable(kBoundaries), Sums});

  // Pairs: every boundary as a new-document step with an absolute position, then as a
  // same-document position step.
  std::vector<std::uint32_t> Stored;
  std::vector<int> Pairs;
  std::int64_t Doc = 0;
  std::int64_t Pos = 0;
  for (std::uint32_t V : kBoundaries) {
    // A nonzero first step starts a new document, and the position restarts at the second step. A
    // zero first step keeps the document and adds to the position. Both guards keep document and
    // position below 0x7FFFFFFF.
    if (V != 0 && Doc + V < 0x7FFFFFFF) {
      Stored.insert(Stored.end(), {V, V});
      Doc += V;
      Pos = V;
      Pairs.insert(Pairs.end(), {static_cast<int>(Doc), static_cast<int>(Pos)});
    }
    if (Pos + V < 0x7FFFFFFF) {
      Stored.insert(Stored.end(), {0, V});
      Pos += V;
      Pairs.insert(Pairs.end(), {static_cast<int>(Doc), static_cast<int>(Pos)});
    }
  }
  Cases.push_back({M::cmPairs, Variable(Stored), Pairs});

  std::vector<std::int32_t> Words(kBoundaries.begin(), kBoundaries.end());
  // The largest word a nonnegative int can hold. It must come back unchanged and must not be
  // confused with the -1 end marker.
  Words.push_back(0x7FFFFFFF);
  Cases.push_back({M::cmPlain, Plain(Words), std::vector<int>(Words.begin(), Words.end())});
  return Cases;
}

TEST(IntegerCompressor, BoundaryValuesRoundTripInEveryMode) {
  for (const ModeCase& C : BoundaryCases()) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(C.Mode)));
    EXPECT_EQ(ReadBuffer(C.Mode, C.Bytes), C.Expected);
    const ListFile File("list.bin", C.Bytes);
    EXPECT_EQ(ReadStream(C.Mode, File, static_cast<std::int64_t>(C.Bytes.size())), C.Expected);
  }
}

TEST(IntegerCompressor, PairsExamples) {
  using namespace std::string_literals;
  struct Case {
    std::string Bytes;
    std::vector<int> Expected;
  };
  // Tracing the first case: 0x1C, 0x0C, 0x00, 0x1C, 0x08, 0x08 decode to 7, 3, 0, 7, 2, 2. Step
  // (7, 3) gives document 7 at position 3. Step (0, 7) stays in document 7 and moves to position
  // 10. Step (2, 2) moves to document 9 with an absolute position of 2.
  const Case Cases[] = {
      {"\x1C\x0C\x00\x1C\x08\x08"s, {7, 3, 7, 10, 9, 2}},
      {"\x00\x0C\x00\x08"s, {0, 3, 0, 5}},  // a leading 0 is document 0, positions are deltas
      {"\x08\x0C\x04\x08"s, {2, 3, 3, 2}},  // a new document makes the position absolute
  };
  for (const Case& C : Cases)
    EXPECT_EQ(ReadBuffer(M::cmPairs, C.Bytes), C.Expected) << Hex(C.Bytes);
}

TEST(IntegerCompressor, EmptyLists) {
  const ListFile File("empty.bin", "");
  const std::uint8_t Byte = 0x14;
  for (M Mode : {M::cmPlain, M::cmVariable, M::cmDelta, M::cmPairs}) {
    TIntegerCompressor Reader;
    Reader.Mode = Mode;
    EXPECT_EQ(Reader.Next(), -1);  // nothing opened yet
    Reader.OpenBuffer(&Byte, 0);
    EXPECT_EQ(Reader.Next(), -1);
    EXPECT_EQ(Reader.Next(), -1);
    Reader.OpenBuffer(nullptr, 0);
    EXPECT_EQ(Reader.Next(), -1);
    Reader.OpenStream(File.Stream(), 0, File.Offset());
    EXPECT_EQ(Reader.Next(), -1);
    Reader.OpenStream(File.Stream(), -1, 1000);  // starts past the end of the stream
    EXPECT_EQ(Reader.Next(), -1);
    // None of these empty or past-the-end opens counts as a failure. In UnreadableRegionsFail, a
    // region of one byte past the end of the file does.
    EXPECT_FALSE(Reader.Failed());
    EXPECT_FALSE(Reader.Damaged());
  }
}

// Every prefix of a list ends cleanly after its last whole integer, without reading the bytes
// that follow the prefix in the file.
TEST(IntegerCompressor, TruncatedPrefixesEndCleanly) {
  for (const ModeCase& C : BoundaryCases()) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(C.Mode)));
    // Where each integer ends in the bytes.
    std::vector<std::size_t> Ends;
    for (std::size_t Pos = 0; Pos < C.Bytes.size();) {
      // The length of a variable integer comes from the low two bits of its first byte. Plain
      // words are always four bytes.
      Pos += C.Mode == M::cmPlain ? 4 : (static_cast<unsigned char>(C.Bytes[Pos]) & 3) + 1;
      Ends.push_back(Pos);
    }
    const ListFile File("prefix.bin", C.Bytes);
    for (std::size_t Cut = 0; Cut <= C.Bytes.size(); ++Cut) {
      SCOPED_TRACE("cut at " + std::to_string(Cut));
      // Counts the integers that end at or before Cut. For the Variable case the ends are 1, 2, 4,
      // 6, 9, 12, 16, 20. A cut at 5 gives Whole = 3, and since Ends[2] is 4, the cut falls inside
      // the fourth integer.
      const auto Whole =
          static_cast<std::size_t>(std::upper_bound(Ends.begin(), Ends.end(), Cut) - Ends.begin());
      const std::vector<int> Expected(C.Expected.begin(), C.Expected.begin() + Whole);
      // A cut inside an integer must mark the list Damaged. A cut at 0 or exactly at an integer's
      // end must not.
      const bool Cuts = Cut != 0 && (Whole == 0 || Ends[Whole - 1] != Cut);

      TIntegerCompressor Reader;
      Reader.Mode = C.Mode;
      Reader.OpenBuffer(reinterpret_cast<const std::uint8_t*>(C.Bytes.data()), Cut);
      EXPECT_EQ(ReadAll(Reader), Expected);
      EXPECT_EQ(Reader.Damaged(), Cuts);
      EXPECT_EQ(Reader.Next(), -1);

      // The file holds the whole list, so reading any byte past Cut would return a value that is
      // not in Expected.
      Reader.OpenStream(File.Stream(), static_cast<std::int64_t>(Cut), File.Offset());
      EXPECT_EQ(ReadAll(Reader), Expected);
      EXPECT_EQ(Reader.Damaged(), Cuts);
      EXPECT_FALSE(Reader.Failed());
    }
  }
}

TEST(IntegerCompressor, SumsPastTheInt32RangeEndTheList) {
  const std::string Twice = Variable({kMaxVariableInteger, kMaxVariableInteger});
  TIntegerCompressor Reader;
  Reader.Mode = M::cmDelta;
  Reader.OpenBuffer(reinterpret_cast<const std::uint8_t*>(Twice.data()), Twice.size());
  // The second step would push the sum past the int range, so the list ends there and is marked
  // Damaged.
  EXPECT_EQ(Reader.Next(), static_cast<int>(kMaxVariableInteger));
  EXPECT_EQ(Reader.Next(), -1);
  EXPECT_TRUE(Reader.Damaged());
  // Three documents of the maximum step pass the range as well.
  const std::string Docs = Variable({kMaxVariableInteger, 1, kMaxVariableInteger, 1});
  EXPECT_EQ(ReadBuffer(M::cmPairs, Docs),
            (std::vector<int>{static_cast<int>(kMaxVariableInteger), 1}));
}

// Random values of every length, so integers straddle the 4096-byte window at many alignments.
class LongListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const test::TTestSeed Seed;
    std::mt19937 Rng(Seed);
    for (int i = 0; i < 6000; ++i) {
      // Picks a random length class first, so short and long encodings appear equally often rather
      // than mostly four-byte ones.
      const std::uint32_t Limit = kBoundaries[1 + Rng() % (kBoundaries.size() - 1)];
      Values_.push_back(Rng() % (Limit + 1));
    }
    Bytes_ = Variable(Values_);
    // The list must span more than three 4096-byte windows, so the reader refills several times.
    ASSERT_GT(Bytes_.size(), 3u * 4096);
  }
  std::vector<int> Expected() const { return {Values_.begin(), Values_.end()}; }
  std::vector<std::uint32_t> Values_;
  std::string Bytes_;
};

TEST_F(LongListTest, ReadsInChunksAtEveryAlignment) {
  // Each lead shifts where the list starts in the file, so integers fall across window refills at
  // different offsets.
  for (std::int64_t Lead : {0, 1, 2, 3, 4093}) {
    SCOPED_TRACE("lead " + std::to_string(Lead));
    const ListFile File("long.bin", Bytes_, Lead);
    EXPECT_EQ(ReadStream(M::cmVariable, File, static_cast<std::int64_t>(Bytes_.size())),
              Expected());
    // -1 reads to the end of the stream, where the 8 filler bytes 0x03 make two more 4-byte
    // integers.
    TIntegerCompressor Reader;
    Reader.Mode = M::cmVariable;
    Reader.OpenStream(File.Stream(), -1, File.Offset());
    auto Values = ReadAll(Reader);
    // The filler's first byte 0x03 has low bits 3, so each of the two four-byte groups decodes as
    // one integer. The eight bytes leave nothing partial, which is why the list is not Damaged.
    EXPECT_EQ(Values.size(), Values_.size() + 2);
    Values.resize(std::min(Values.size(), Values_.size()));
    EXPECT_EQ(Values, Expected());
    EXPECT_FALSE(Reader.Damaged());
  }
}

TEST_F(LongListTest, RewindRestartsWithFreshDeltaState) {
  const ListFile File("long.bin", Bytes_);
  for (M Mode : {M::cmVariable, M::cmDelta, M::cmPairs}) {
    TIntegerCompressor Reader;
    Reader.Mode = Mode;
    Reader.OpenStream(File.Stream(), static_cast<std::int64_t>(Bytes_.size()), File.Offset());
    // Consumes four values because of ReadAll's extra Next. This is enough to change the Delta and
    // Pairs state, which Rewind must reset.
    const auto First = ReadAll(Reader, 3);
    Reader.Rewind();
    const auto All = ReadAll(Reader);
    ASSERT_GE(All.size(), 3u);
    EXPECT_EQ(std::vector<int>(All.begin(), All.begin() + 3), First);
    Reader.Rewind();  // from beyond the window
    EXPECT_EQ(ReadAll(Reader), All);
  }
}

// Truncating the file after a first read shows which reads a Rewind needs: none while the window
// still holds the list's beginning, a refill from the start otherwise.
TEST(IntegerCompressor, RewindKeepsTheWindowOnlyWhenItHoldsTheStart) {
  std::vector<std::uint32_t> Small(100);
  for (std::size_t i = 0; i < Small.size(); ++i) Small[i] = static_cast<std::uint32_t>(i % 64);
  const std::string Bytes = Variable(Small);  // 100 one-byte integers
  {
    const ListFile File("within.bin", Bytes);
    TIntegerCompressor Reader;
    Reader.Mode = M::cmVariable;
    Reader.OpenStream(File.Stream(), 100, File.Offset());
    // Every value is below 64, so each takes one byte and value i sits at byte i.
    EXPECT_EQ(ReadAll(Reader, 3), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(::truncate(File.Path().c_str(), 0), 0);
    Reader.Rewind();
    // The window of 100 bytes serves positions 0..95; position 96 needs a refill.
    const auto Again = ReadAll(Reader);
    // WindowHolds4096Bytes expects the same pattern: a refill becomes due when four bytes remain
    // in the window, here at 96 of 100 bytes and there at 4092 of 4096.
    ASSERT_EQ(Again.size(), 96u);
    EXPECT_EQ(Again[95], 95 % 64);
    EXPECT_TRUE(Reader.Failed());
    Reader.Rewind();
    EXPECT_EQ(Reader.Next(), -1);  // the failure stays until the next Open
  }
  {
    std::vector<std::uint32_t> Long(5000, 1);
    const std::string LongBytes = Variable(Long);
    const ListFile File("beyond.bin", LongBytes);
    TIntegerCompressor Reader;
    Reader.Mode = M::cmDelta;
    Reader.OpenStream(File.Stream(), 5000, File.Offset());
    // With 5000 steps of 1, the running sum equals the count read. The 4501 values consumed go
    // past the 4096-byte window, so Rewind must read from the start of the list again.
    const auto First = ReadAll(Reader, 4500);
    EXPECT_EQ(First.back(), 4500);
    ASSERT_EQ(::truncate(File.Path().c_str(), 0), 0);
    Reader.Rewind();
    EXPECT_EQ(Reader.Next(), -1);
    EXPECT_TRUE(Reader.Failed());
  }
}

TEST(IntegerCompressor, WindowHolds4096Bytes) {
  const std::string Bytes = Variable(std::vector<std::uint32_t>(10000, 9));
  const ListFile File("window.bin", Bytes);
  TIntegerCompressor Reader;
  Reader.Mode = M::cmVariable;
  Reader.OpenStream(File.Stream(), 10000, File.Offset());
  // The first Next fills the window from the file. Truncating the file afterwards makes every
  // later refill fail.
  EXPECT_EQ(Reader.Next(), 9);
  ASSERT_EQ(::truncate(File.Path().c_str(), 0), 0);
  // The first refill read bytes 0..4095; the next one is due at 4092.
  EXPECT_EQ(ReadAll(Reader).size(), 4091u);
  EXPECT_TRUE(Reader.Failed());
}

TEST(IntegerCompressor, RewindOfShortPrivateBuffer) {
  const std::string Bytes = Variable({5, 7});
  TIntegerCompressor Reader;
  Reader.Mode = M::cmDelta;
  Reader.OpenBuffer(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
  // Delta mode returns running sums: 5, then 5 + 7. After Rewind the sum restarts from zero, so
  // the same values come back.
  EXPECT_EQ(ReadAll(Reader), (std::vector<int>{5, 12}));
  Reader.Rewind();
  EXPECT_EQ(ReadAll(Reader), (std::vector<int>{5, 12}));
}

TEST(IntegerCompressor, UnreadableRegionsFail) {
  const ListFile File("short.bin", Variable({1, 2, 3}));
  struct Case {
    const TThreadedFileStream* Stream;
    std::int64_t Size;
    std::int64_t Offset;
  };
  const Case Cases[] = {
      {File.Stream(), 100, 0},  // past the end of the file
      {File.Stream(), 1, 1 << 20},
      {File.Stream(), 1, -1},
      {File.Stream(), -2, 0},
      {File.Stream(), 0x7FFFFFFFFFFFFFFF, 1},  // offset + size overflow
      {nullptr, 10, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("size " + std::to_string(C.Size) + " offset " + std::to_string(C.Offset));
    TIntegerCompressor Reader;
    Reader.Mode = M::cmVariable;
    Reader.OpenStream(C.Stream, C.Size, C.Offset);
    EXPECT_EQ(Reader.Next(), -1);
    EXPECT_TRUE(Reader.Failed());
    EXPECT_EQ(Reader.Next(), -1);
    // Reopening a good list clears the failure.
    Reader.OpenStream(File.Stream(), 3, File.Offset());
    EXPECT_EQ(ReadAll(Reader), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(Reader.Failed());
  }
}

TEST_F(LongListTest, ReadersOfOneStreamInTwoThreads) {
  const ListFile File("shared.bin", Bytes_);
  std::vector<int> Results[2];
  // Each thread reuses one reader for 20 reopenings of the same shared stream, reading in a
  // different mode from the other thread. This checks that their reads do not disturb each other.
  auto Read = [&](int Which, M Mode) {
    TIntegerCompressor Reader;
    Reader.Mode = Mode;
    for (int Round = 0; Round < 20; ++Round) {
      Reader.OpenStream(File.Stream(), static_cast<std::int64_t>(Bytes_.size()), File.Offset());
      Results[Which] = ReadAll(Reader);
    }
  };
  std::thread A(Read, 0, M::cmVariable);
  std::thread B(Read, 1, M::cmPlain);
  A.join();
  B.join();
  EXPECT_EQ(Results[0], Expected());
  // Plain mode reads whole four-byte words, so the count is the byte count divided by four.
  EXPECT_EQ(Results[1].size(), Bytes_.size() / 4);
}

}  // namespace
}  // namespace quor
