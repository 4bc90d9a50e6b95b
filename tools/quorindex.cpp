// quorindex [--plain] [--memory MB] DATADIR [--categories DEFS.xml] [-o OUT]: builds the index
// library of the data libraries in DATADIR (default output DATADIR/quor.index.quor), with the
// compressed stream tables or, with --plain, the plain ones. The postings take at most about MB
// megabytes of memory (default 512) while the documents are read; beyond that they go to temporary
// files, which are merged at the end: the index is the same. Progress goes to stderr (a bar on a
// terminal, lines otherwise), bad input is reported there and skipped, the summary goes to stdout.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "builder/QuorBuilderFiles.h"
#include "builder/QuorIndexBuilder.h"
#include "text/ZZZLog.h"
#include "tools/QuorToolProgress.h"
#include "tools/QuorToolVersion.h"

namespace {

using namespace quor;

constexpr const char* Usage =
    "usage: quorindex [--plain] [--memory MB] DATADIR [--categories DEFS.xml] [-o OUT]";

}  // namespace

int main(int argc, char** argv) {
  if (quor::PrintVersion(argc, argv, "quorindex")) return 0;
  TIndexBuildOptions Options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view Arg = argv[i];
    if (Arg == "--help") {
      std::cout << Usage << "\n";
      return 0;
    } else if (Arg == "--plain") {
      Options.Compressed = false;
    } else if (Arg == "--memory" && i + 1 < argc) {
      const std::string_view Value = argv[++i];
      long long Mb = 0;
      const auto [End, Ec] = std::from_chars(Value.data(), Value.data() + Value.size(), Mb);
      if (Ec != std::errc() || End != Value.data() + Value.size() || Mb < 1 || Mb > 1048576) {
        std::cerr << "quorindex: --memory takes megabytes, 1..1048576\n";
        return 1;
      }
      Options.MemoryBudget = static_cast<std::int64_t>(Mb) << 20;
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
  RemoveOutputFilesOnSignal();
  TProgressDisplay Display("quorindex");
  Options.Report = [&](const std::string& Line) { Display.Line(Line); };
  Options.Progress = [&](TIndexPhase Phase, std::int64_t Done, std::int64_t Total) {
    if (Phase == TIndexPhase::ipReading)
      Display.Show("reading", "documents", Done, Total);
    else
      Display.Show("writing", "index keys", Done, Total);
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
      "  postings runs  %lld\n"
      "  problems       %lld\n",
      Summary.OutFile.c_str(), Summary.Libraries, static_cast<long long>(Summary.Documents),
      static_cast<long long>(Summary.Indexed), static_cast<long long>(Summary.Words),
      static_cast<long long>(Summary.IndexEntries), static_cast<long long>(Summary.Bytes),
      Summary.Seconds, static_cast<double>(Summary.PeakMemoryKiB) / 1024.0,
      static_cast<long long>(Summary.Runs), static_cast<long long>(Summary.Problems));
  return 0;
}
