// The log as tests read it: the lines written while a check runs, without echoing them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/ScopedSetting.h"
#include "text/ZZZLog.h"

namespace quor::test {

// Number of log lines so far equal to Line.
inline int CountLogLines(const std::string& Line) {
  int n = 0;
  for (const std::string& l : LogLines()) n += l == Line;
  return n;
}

// The log lines written since construction; the log is not echoed meanwhile.
class LogMark {
 public:
  LogMark() : Start_(LogLines().size()) {}
  std::vector<std::string> Lines() const {
    const std::vector<std::string> all = LogLines();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(Start_, all.size())), all.end()};
  }

 private:
  TScopedLogEcho Quiet_{false};
  std::size_t Start_;
};

}  // namespace quor::test
