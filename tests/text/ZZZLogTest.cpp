// The log's hold-back of repeated lines: which lines are written, and that every line held back
// is counted in a summary.
#include "tests/support/ScopedSetting.h"
#include "tests/support/Seed.h"
#include "text/ZZZLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace quor {
namespace {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;
using TClock = TLogRepeatFilter::TClock;

std::string Held(int Count, const std::string& First) {
  return "  (" + std::to_string(Count) + " lines like \"" + First + "\" suppressed)";
}

// The lines written for Steps (milliseconds from a start, line), then for a flush.
TLines Written(const std::vector<std::pair<int, std::string>>& Steps) {
  TLogRepeatFilter filter;
  const TClock::time_point start{};
  TLines out;
  for (const auto& [ms, line] : Steps) {
    for (std::string& written : filter.Pass(line, start + std::chrono::milliseconds(ms)))
      out.push_back(std::move(written));
  }
  for (std::string& written : filter.Flush()) out.push_back(std::move(written));
  return out;
}

TEST(LogRepeatFilter, WritesTheFirstOfAKindAndCountsTheRest) {
  const struct {
    const char* Name;
    std::vector<std::pair<int, std::string>> Steps;
    TLines Written;
  } rows[] = {
      {"different lines",
       {{0, "  /d/Wikipedia.quor (3)"}, {0, "  /d/Literatur.quor (5)"}, {1, "a"}, {2, "b"}},
       {"  /d/Wikipedia.quor (3)", "  /d/Literatur.quor (5)", "a", "b"}},
      {"alike within a second",
       {{0, " Error 4: w=10 h=20"},
        {200, " Error 4: w=3 h=5"},
        {999, " Error 4: w=1 h=1"},
        {1500, "other"}},
       {" Error 4: w=10 h=20", Held(2, " Error 4: w=10 h=20"), "other"}},
      {"digits are not letters",
       {{0, " Error 3"}, {10, " Error x"}, {20, " Error 3x"}},
       {" Error 3", " Error x", " Error 3x"}},
      {"same line again after its window",
       {{0, "E 1"}, {500, "E 2"}, {1200, "E 3"}},
       {"E 1", Held(1, "E 1"), "E 3"}},
      // The second window, after one that held a line back, is two seconds long.
      {"a flood widens the window",
       {{0, "E"}, {500, "E"}, {1000, "E"}, {2500, "E"}, {3000, "E"}},
       {"E", Held(1, "E"), "E", Held(1, "E"), "E"}},
      // Quiet for a whole window: one second again.
      {"a quiet kind starts afresh",
       {{0, "E"}, {100, "E"}, {5000, "E"}, {5100, "E"}, {6000, "E"}},
       {"E", Held(1, "E"), "E", Held(1, "E"), "E"}},
      {"a pending count is flushed", {{0, "E"}, {1, "E"}, {2, "E"}}, {"E", Held(2, "E")}},
  };
  for (const auto& row : rows) EXPECT_EQ(Written(row.Steps), row.Written) << row.Name;
}

TEST(LogRepeatFilter, LongLinesAreCutInTheSummary) {
  const std::string line = "! " + std::string(200, 'x');
  const TLines written = Written({{0, line}, {1, line}});
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1], Held(1, line.substr(0, 80) + "..."));
}

// Random lines of a few kinds at random times: no line is lost uncounted, and a kind is written
// at most once per second.
TEST(LogRepeatFilter, EveryLineIsWrittenOrCounted) {
  const test::TTestSeed seed;
  std::mt19937 random(seed);
  const char* kinds[] = {" Error 4: w=%u h=%u", "! Exception in %u: boom %u", "  line %u/%u"};
  TLogRepeatFilter filter;
  TClock::time_point now{};
  const std::regex summary(R"re(  \((\d+) lines like "(.*)" suppressed\))re");
  long total = 0, written = 0, counted = 0;
  std::vector<TClock::time_point> last_written(3);
  std::vector<bool> seen(3, false);
  // Lines is what one call gave: counts, and at most the line just logged, of kind K.
  auto take = [&](const std::vector<std::string>& lines, int k) {
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, summary)) {
        counted += std::stol(m[1]);
        continue;
      }
      ++written;
      if (seen[k]) {
        EXPECT_GE(now - last_written[k], 1s) << line;
      }
      seen[k] = true;
      last_written[k] = now;
    }
  };
  for (int i = 0; i < 20000; ++i) {
    // Mostly bursts, sometimes a pause of a few seconds.
    now += random() % 50 == 0 ? std::chrono::milliseconds(random() % 5000)
                              : std::chrono::milliseconds(random() % 20);
    const int k = static_cast<int>(random() % 3);
    char line[64];
    std::snprintf(line, sizeof line, kinds[k], static_cast<unsigned>(random() % 1000),
                  static_cast<unsigned>(random() % 1000));
    ++total;
    take(filter.Pass(line, now), k);
  }
  take(filter.Flush(), 0);
  EXPECT_EQ(written + counted, total);
  EXPECT_LT(written, total / 10);
}

// The many kinds of a flood of different lines do not pile up: past MaxKinds the counts are
// written and following starts afresh, without losing a line.
TEST(LogRepeatFilter, ManyKindsAtOnceLoseNothing) {
  TLogRepeatFilter filter;
  const TClock::time_point now{};
  long written = 0, counted = 0;
  const std::regex summary(R"re(  \((\d+) lines like ".*" suppressed\))re");
  auto take = [&](std::vector<std::string> lines) {
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, summary)) {
        counted += std::stol(m[1]);
      } else {
        ++written;
      }
    }
  };
  const long kinds = 3 * static_cast<long>(TLogRepeatFilter::MaxKinds);
  for (long i = 0; i < kinds; ++i) {
    const std::string line = "kind " + std::string(static_cast<std::size_t>(i % 26) + 1, 'a') +
                             std::string(static_cast<std::size_t>(i / 26) + 1, 'b');
    take(filter.Pass(line, now));
    take(filter.Pass(line, now));
  }
  take(filter.Flush());
  EXPECT_EQ(written, kinds);
  EXPECT_EQ(counted, kinds);
}

// Through AddLine: with the limit on, a flood leaves a few lines and a count that adds up.
TEST(Log, RepeatLimitHoldsBackAFlood) {
  const test::TScopedLogEcho quiet(false);
  const std::size_t start = LogLines().size();
  AddLine("  before");
  constexpr int Flood = 1000;
  {
    const test::TScopedLogRepeatLimit limit(true);
    for (int i = 0; i < Flood; ++i) AddFormat("  Bild abgelehnt: %d", i);
  }
  AddLine("  after");
  AddLine("  after");  // written: the limit is off again
  const TLines all = LogLines();
  const TLines lines(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_LT(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "  before");
  EXPECT_EQ(lines[1], "  Bild abgelehnt: 0");
  EXPECT_EQ(lines[lines.size() - 2], "  after");
  EXPECT_EQ(lines.back(), "  after");
  const std::regex summary(R"re(  \((\d+) lines like "  Bild abgelehnt: \d+" suppressed\))re");
  long written = 0, counted = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, summary)) counted += std::stol(m[1]);
    if (line.rfind("  Bild abgelehnt: ", 0) == 0) ++written;
  }
  EXPECT_EQ(written + counted, Flood);
}

}  // namespace
}  // namespace quor
