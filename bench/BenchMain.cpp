// quor_bench: writes the benchmark libraries if they are missing, prints what they hold, then runs
// the Google Benchmark cases (all of them, or those --benchmark_filter selects).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "BenchText.h"
#include "library/QuorLibrary.h"

namespace {

using quor::bench::Cat;

std::string Percent(std::size_t Part, std::size_t Whole) {
  char text[32];
  // A Whole of 0 gives "0.0 %" instead of dividing by zero; 25 of 200 gives "12.5 %".
  std::snprintf(text, sizeof text, "%.1f %%", Whole == 0 ? 0.0 : 100.0 * Part / Whole);
  return text;
}

// One pass over the directory library in full mode: the make-up of the names the lookups use.
void DescribeDirectoryLibrary(const std::string& Path) {
  quor::TQuorLibrary library;
  // When the library cannot be opened, no context lines are added and the benchmarks still run.
  if (!library.Open(Path, false)) return;
  // Indexed by the namespace byte read as unsigned, so each of the 256 values has its own slot.
  std::array<std::size_t, 256> per_namespace{};
  std::vector<std::size_t> lengths;
  std::size_t in_range = 0, wide = 0, qualified = 0, homonyms = 0, spaced = 0;
  lengths.reserve(static_cast<std::size_t>(library.Count()));
  for (int i = 0; i < library.Count(); ++i) {
    ++per_namespace[static_cast<unsigned char>(library.EntryNamespace(i))];
    const std::string_view name = library.EntryNameBuffer(i);
    lengths.push_back(name.size());
    // Each bool adds 0 or 1 to its counter.
    in_range += name.size() >= 8 && name.size() <= 40;
    // Names holding the byte 0x01 or 0x02 are counted as beyond Latin-1.
    wide += name.find_first_of(std::string_view("\x01\x02", 2)) != std::string_view::npos;
    qualified += name.ends_with(")");
    homonyms += name.ends_with("]");
    spaced += name.find(' ') != std::string_view::npos;
  }
  // Sorted so that percentiles are plain indexes: for 1000000 names the median is lengths[500000],
  // the 5 % mark is lengths[50000] and the 95 % mark is lengths[950000].
  std::sort(lengths.begin(), lengths.end());
  const std::size_t n = lengths.size();
  std::string namespaces;
  for (char letter : {'-', 'A', 'I', 'M'}) {
    if (!namespaces.empty()) namespaces += ", ";
    namespaces += Cat(std::string(1, letter), " ",
                      std::to_string(per_namespace[static_cast<unsigned char>(letter)]));
  }
  benchmark::AddCustomContext(
      "directory library",
      Cat(Path, ", ", std::to_string(library.Count()), " entries (", namespaces, "), ",
          std::to_string(std::filesystem::file_size(Path) >> 20), " MiB"));
  benchmark::AddCustomContext(
      "name bytes",
      Cat("median ", std::to_string(lengths[n / 2]), ", 5-95 % ", std::to_string(lengths[n / 20]),
          "-", std::to_string(lengths[n * 19 / 20]), ", max ", std::to_string(lengths.back()),
          ", 8..40 bytes ", Percent(in_range, n), ", several words ", Percent(spaced, n),
          ", \"(...)\" ", Percent(qualified, n), ", \"[n]\" ", Percent(homonyms, n),
          ", beyond Latin-1 ", Percent(wide, n)));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unrecognised arguments end the run before any library is written.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    // Both libraries exist before any benchmark runs, so no file is written during a timed case; a
    // failed write is reported and the run ends with 1.
    const std::string directory = quor::bench::TBenchCorpus::DirectoryLibrary();
    const std::string inflate = quor::bench::TBenchCorpus::InflateLibrary();
    DescribeDirectoryLibrary(directory);
    benchmark::AddCustomContext("inflate library", inflate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quor_bench: cannot write the benchmark libraries: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
