// The program's log: lines kept in memory for the log window and echoed to stderr.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quor {

// Appends one line; every byte 0..31 becomes a blank. Thread-safe (under GlobalLock).
void AddLine(std::string_view Text);

// printf-style formatting, then AddLine.
void AddFormat(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// Logs the exception being handled (call it inside a catch block): "! Exception in <Where>: "
// and its what(), or "! Unknown exception in <Where>". Never throws.
void LogCurrentException(const char* Where) noexcept;

// A copy of the lines logged so far, oldest first. The log keeps at most LogCapacity lines.
std::vector<std::string> LogLines();
inline constexpr std::size_t LogCapacity = 10000;

// Installs the one listener, called with each line appended from then on, on the appending thread
// while the log's lock is held: it must return quickly and must neither log nor take GlobalLock.
// Returns the lines logged before, taken in the same step, so a viewer misses and doubles none.
// An empty function removes the listener; once that returns, the old one is not called again.
std::vector<std::string> SetLogListener(std::function<void(const std::string&)> Listener);

// Whether lines are also written to stderr (default true).
void SetLogEcho(bool Echo);

// Whether AddLine holds back repeated lines through a TLogRepeatFilter, so that a flood of them
// (a refused picture per request) cannot grow the log without bound. Off by default: a tool's log
// stays complete; the server programs switch it on. Switching it off writes the pending counts.
void SetLogRepeatLimit(bool On);

// Holds back lines that repeat. Lines are alike when they are equal once every run of digits is
// taken for one digit (" Error 4: w=10 h=20" and " Error 4: w=3 h=5"). The first line of a kind is
// written and opens a window of a second; alike lines within it are only counted. The next alike
// line after the window is written again, after "  (N lines like \"FIRST\" suppressed)"; if the
// window held any back, the new one is twice as long (at most MaxWindow), so a lasting flood costs
// two lines a minute. Counts of windows that ended are also written before the next line of any
// kind, at most once a second. Not thread-safe: AddLine calls it under its lock.
class TLogRepeatFilter {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr TClock::duration Window = std::chrono::seconds(1);
  static constexpr TClock::duration MaxWindow = std::chrono::seconds(64);
  // Kinds followed at once; past that, the counts are written and following starts afresh.
  static constexpr std::size_t MaxKinds = 1000;

  // The lines to write, in order, when Line is logged at Now (which never goes back): counts
  // of ended windows, then Line unless it is held back.
  std::vector<std::string> Pass(const std::string& Line, TClock::time_point Now);

  // The counts of every window that held lines back; forgets every kind.
  std::vector<std::string> Flush();

 private:
  struct TKind {
    std::string First;  // the line written when the window opened
    TClock::time_point End;
    TClock::duration Length{};
    std::size_t HeldBack = 0;
    bool Flooded = false;  // the last window held lines back; its count is written
  };
  static std::string Summary(const TKind& Kind);
  void Sweep(TClock::time_point Now, std::vector<std::string>& Out);

  std::unordered_map<std::string, TKind> Kinds_;
  TClock::time_point NextSweep_{};
};

// A message meant for the user (a desktop program shows it in a box). It is logged, and handed to
// the handler installed with SetUserMessageHandler, if any.
void ShowUserMessage(std::string_view Text);
void SetUserMessageHandler(std::function<void(const std::string&)> Handler);

}  // namespace quor
