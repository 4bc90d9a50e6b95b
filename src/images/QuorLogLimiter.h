// A guard for log lines that clients can cause at will (refused pictures): each kind of line goes
// out at most once per interval, and the lines held back meanwhile are counted, not lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quor {

class TLogLimiter {
 public:
  using TClock = std::chrono::steady_clock;

  // Interval zero lets every line through.
  explicit TLogLimiter(TClock::duration Interval) : Interval_(Interval) {}
  // Logs, per kind, how many lines are still held back.
  ~TLogLimiter();
  TLogLimiter(const TLogLimiter&) = delete;
  TLogLimiter& operator=(const TLogLimiter&) = delete;

  // Logs Line, unless a line of its kind (the text before its first ":") went out less than
  // Interval before Now; such a line is only counted, and the next line of the kind that goes out
  // ends in "(N more not logged)". Thread-safe; logs outside its own lock.
  void Add(std::string_view Line, TClock::time_point Now = TClock::now());

 private:
  struct RKind {
    TClock::time_point Logged;
    std::int64_t Held = 0;
  };

  const TClock::duration Interval_;
  std::mutex Lock_;
  std::map<std::string, RKind, std::less<>> Kinds_;  // guarded by Lock_
};

}  // namespace quor
