// Progress of a command-line tool on stderr: a bar redrawn in place on a terminal, a line per
// tenth otherwise, and report lines that appear above the bar.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quor {

class TProgressDisplay {
 public:
  explicit TProgressDisplay(std::string Tool)
      : Tool_(std::move(Tool)), Terminal_(isatty(STDERR_FILENO) == 1) {}

  // Done of Total Units in the phase What; a new What starts a new bar.
  void Show(const std::string& What, const char* Unit, std::int64_t Done, std::int64_t Total) {
    const int Percent = Total > 0 ? static_cast<int>(Done * 100 / Total) : 100;
    if (What != Phase_) {
      EndBar();
      Phase_ = What;
      LastTenth_ = -1;
    }
    if (!Terminal_) {
      if (Percent / 10 == LastTenth_) return;
      LastTenth_ = Percent / 10;
      std::fprintf(stderr, "%s: %s %3d%% (%lld of %lld %s)\n", Tool_.c_str(), What.c_str(), Percent,
                   static_cast<long long>(Done), static_cast<long long>(Total), Unit);
      return;
    }
    const auto Now = std::chrono::steady_clock::now();
    if (Drawn_ && Done < Total && Now - LastDraw_ < std::chrono::milliseconds(100)) return;
    LastDraw_ = Now;
    constexpr int Width = 30;
    const int Filled = Percent * Width / 100;
    std::fprintf(stderr, "\r%-8s [%s%s] %3d%%  %lld / %lld %s\033[K", What.c_str(),
                 std::string(static_cast<std::size_t>(Filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(Width - Filled), '.').c_str(), Percent,
                 static_cast<long long>(Done), static_cast<long long>(Total), Unit);
    std::fflush(stderr);
    Drawn_ = true;
  }

  // A report line, above the bar.
  void Line(const std::string& Text) {
    if (Terminal_ && Drawn_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", Text.c_str());
    Drawn_ = false;
  }

  void EndBar() {
    if (Terminal_ && Drawn_) std::fputc('\n', stderr);
    Drawn_ = false;
  }

 private:
  std::string Tool_;
  bool Terminal_;
  bool Drawn_ = false;
  std::string Phase_;
  int LastTenth_ = -1;
  std::chrono::steady_clock::time_point LastDraw_{};
};

}  // namespace quor
