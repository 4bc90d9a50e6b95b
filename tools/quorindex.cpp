// quorindex [--plain] DATADIR [--categories DEFS.xml] [-o OUT]: builds the index library of the
// data libraries in DATADIR (default output DATADIR/quor.index.quor), with the compressed stream
// tables or, with --plain, the plain ones. Progress goes to stderr (a bar on a terminal, lines
// otherwise), bad input is reported there and skipped, the summary goes to stdout.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "builder/QuorIndexBuilder.h"
#include "text/ZZZLog.h"

namespace {

using namespace quor;

constexpr const char* Usage = "usage: quorindex [--plain] DATADIR [--categories DEFS.xml] [-o OUT]";

// Draws the progress on stderr: a bar redrawn in place on a terminal, a line per tenth otherwise.
class TProgressDisplay {
 public:
  TProgressDisplay() : Terminal_(isatty(STDERR_FILENO) == 1) {}

  void Show(TIndexPhase Phase, std::int64_t Done, std::int64_t Total) {
    const char* What = Phase == TIndexPhase::ipReading ? "reading" : "writing";
    const char* Unit = Phase == TIndexPhase::ipReading ? "documents" : "index keys";
    const int Percent = Total > 0 ? static_cast<int>(Done * 100 / Total) : 100;
    if (Phase != Phase_) {
      EndBar();
      Phase_ = Phase;
      LastTenth_ = -1;
    }
    if (!Terminal_) {
      if (Percent / 10 == LastTenth_) return;
      LastTenth_ = Percent / 10;
      std::fprintf(stderr, "quorindex: %s %3d%% (%lld of %lld %s)\n", What, Percent,
                   static_cast<long long>(Done), static_cast<long long>(Total), Unit);
      return;
    }
    const auto Now = std::chrono::steady_clock::now();
    if (Drawn_ && Done < Total && Now - LastDraw_ < std::chrono::milliseconds(100)) return;
    LastDraw_ = Now;
    constexpr int Width = 30;
    const int Filled = Percent * Width / 100;
    std::fprintf(stderr, "\r%-8s [%s%s] %3d%%  %lld / %lld %s\033[K", What,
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
  bool Terminal_;
  bool Drawn_ = false;
  TIndexPhase Phase_ = TIndexPhase::ipReading;
  int LastTenth_ = -1;
  std::chrono::steady_clock::time_point LastDraw_{};
};

}  // namespace

int main(int argc, char** argv) {
  TIndexBuildOptions Options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view Arg = argv[i];
    if (Arg == "--help") {
      std::cout << Usage << "\n";
      return 0;
    } else if (Arg == "--plain") {
      Options.Compressed = false;
    } else if ((Arg == "--categories" || Arg == "-o") && i + 1 < argc) {
      (Arg == "-o" ? Options.OutFile : Options.CategoriesFile) = argv[++i];
    } else if (!Arg.starts_with("-") && Options.DataDir.empty()) {
      Options.DataDir = Arg;
    } else {
      std::cerr << Usage << "\n";
      return 1;
    }
  }
  if (Options.DataDir.empty()) {
    std::cerr << Usage << "\n";
    return 1;
  }

  // Reports come through the builder, which names library and entry; the log's own echo would
  // cut through the progress bar.
  SetLogEcho(false);
  TProgressDisplay Display;
  Options.Report = [&](const std::string& Line) { Display.Line(Line); };
  Options.Progress = [&](TIndexPhase Phase, std::int64_t Done, std::int64_t Total) {
    Display.Show(Phase, Done, Total);
  };

  TIndexBuildSummary Summary;
  std::string Error;
  const bool Ok = BuildIndex(Options, Summary, Error);
  Display.EndBar();
  if (!Ok) {
    std::cerr << "quorindex: " << Error << "\n";
    return 1;
  }
  std::printf(
      "quorindex: index written to %s\n"
      "  libraries      %d\n"
      "  documents      %lld (%lld indexed)\n"
      "  words          %lld\n"
      "  index entries  %lld\n"
      "  bytes          %lld\n"
      "  seconds        %.2f\n"
      "  peak memory    %.1f MiB\n"
      "  problems       %lld\n",
      Summary.OutFile.c_str(), Summary.Libraries, static_cast<long long>(Summary.Documents),
      static_cast<long long>(Summary.Indexed), static_cast<long long>(Summary.Words),
      static_cast<long long>(Summary.IndexEntries), static_cast<long long>(Summary.Bytes),
      Summary.Seconds, static_cast<double>(Summary.PeakMemoryKiB) / 1024.0,
      static_cast<long long>(Summary.Problems));
  return 0;
}
