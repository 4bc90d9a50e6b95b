// Shared helpers of the library tests: temporary folders, files and log capture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "library/QuorLibrary.h"
#include "text/ZZZLog.h"

namespace quor::test {

// A fresh folder below the test temp dir, removed again by the destructor.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    Path_ = std::filesystem::path(::testing::TempDir()) /
            ("quor-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(Path_);
    std::filesystem::create_directories(Path_);
  }
  ~TempDir() { std::filesystem::remove_all(Path_); }
  std::string operator/(const std::string& Name) const { return (Path_ / Name).string(); }
  const std::filesystem::path& Path() const { return Path_; }

 private:
  std::filesystem::path Path_;
};

inline std::string WriteFile(const std::string& Path, const std::string& Bytes) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  EXPECT_TRUE(WriteStringToFile(Path, Bytes)) << Path;
  return Path;
}

// Number of log lines so far equal to Line.
inline int CountLogLines(const std::string& Line) {
  int n = 0;
  for (const std::string& l : LogLines()) n += l == Line;
  return n;
}

// The log lines written since construction; the log is not echoed meanwhile.
class LogMark {
 public:
  LogMark() : Start_(LogLines().size()) { SetLogEcho(false); }
  ~LogMark() { SetLogEcho(true); }
  std::vector<std::string> Lines() const {
    const std::vector<std::string> all = LogLines();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(Start_, all.size())), all.end()};
  }

 private:
  std::size_t Start_;
};

// Library options with the given directory mode and every other option at its default.
inline TQuorLibraryOptions ModeOptions(bool Windowed) {
  TQuorLibraryOptions options;
  options.WindowedDirectory = Windowed;
  return options;
}

inline std::string ModeName(const ::testing::TestParamInfo<bool>& Info) {
  return Info.param ? "Windowed" : "Full";
}

}  // namespace quor::test
