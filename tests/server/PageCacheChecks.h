// Checks of the page cache seen from outside: a kept answer against the answer of a server that
// keeps nothing, and the figures a stopped server logs.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/HttpClient.h"

namespace quor::test {

// The figures of a stopped server's page cache line: hits, misses, evictions; empty without one.
inline std::vector<long> CacheFigures(const std::string& Log) {
  std::smatch m;
  static const std::regex line("Page cache: (\\d+) hits, (\\d+) misses, (\\d+) evictions");
  if (!std::regex_search(Log, m, line)) return {};
  return {std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
}

// A kept answer equals the one a server that keeps nothing gives, but for its Date.
inline void ExpectSameAnswer(const THttpReply& Fresh, const THttpReply& Kept,
                             const std::string& What) {
  EXPECT_EQ(Kept.Status, Fresh.Status) << What;
  EXPECT_TRUE(Kept.Complete) << What;
  EXPECT_TRUE(Kept.Body == Fresh.Body) << What << ": bodies differ";
  for (const char* header : {"Content-Type", "Content-Length", "Last-Modified", "Cache-Control"})
    EXPECT_EQ(Kept.Header(header), Fresh.Header(header)) << What << ": " << header;
  EXPECT_TRUE(Kept.HasHeader("Date")) << What;
}

// A request of the page-cache comparisons: the status it is answered with, and whether a server
// that keeps pages keeps the answer.
struct TKeptCase {
  std::string Target;
  int Status;
  bool Kept;
};

// Asks the server that keeps nothing once and the keeping one twice (the first answer may be made
// and kept, the second taken from the cache); both must equal the fresh one, which is returned.
inline THttpReply ExpectKeptLikeFresh(int FreshPort, int KeptPort, const TKeptCase& Case) {
  const THttpReply fresh = Fetch(FreshPort, Case.Target);
  EXPECT_EQ(fresh.Status, Case.Status) << Case.Target;
  for (int round = 0; round < 2; ++round)
    ExpectSameAnswer(fresh, Fetch(KeptPort, Case.Target), Case.Target);
  return fresh;
}

}  // namespace quor::test
