// Opening the 1,000,000-entry library, windowed and whole-directory: wall time of Open on a fresh
// TQuorLibrary, and what the open library holds afterwards. Warm page cache: the file has been
// read before, and nothing here drops the cache.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchCorpus.h"
#include "BenchMemory.h"
#include "library/QuorLibrary.h"

namespace quor::bench {

namespace {

// TXTree keeps Capacity + 2 nodes of six int32.
constexpr std::int64_t TreeNodeBytes = 24;
constexpr std::int64_t WindowBufferBytes = 16384 + 1024;

void OpenLibrary(benchmark::State& state, bool Windowed) {
  const std::string path = TBenchCorpus::DirectoryLibrary();
  TQuorLibraryOptions options;
  options.WindowedDirectory = Windowed;
  std::int64_t heap = 0, arena = 0, mapped = 0, resident = 0, records = 0, tree = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The object itself and the empty tree its constructor makes are not part of the open.
    auto library = std::make_unique<TQuorLibrary>();
    const TMemorySnapshot before = TMemorySnapshot::TakeTrimmed();
    state.ResumeTiming();
    const bool opened = library->Open(path, false, options);
    state.PauseTiming();
    const TMemorySnapshot after = TMemorySnapshot::Take();
    if (!opened || library->Windowed() != Windowed) {
      state.SkipWithError("Open failed");
      break;
    }
    heap = Delta(after.HeapInUse(), before.HeapInUse());
    arena = Delta(after.ArenaInUse, before.ArenaInUse);
    mapped = Delta(after.MappedInUse, before.MappedInUse);
    resident = Delta(after.Resident, before.Resident);
    records = library->Count();
    tree = (library->Tree().Capacity() + 2) * TreeNodeBytes;
    library.reset();
    state.ResumeTiming();
  }
  if (records == 0) return;
  // Figures of the last open; they hardly vary between opens.
  state.counters["records"] = static_cast<double>(records);
  state.counters["heap_B"] = static_cast<double>(heap);
  state.counters["arena_B"] = static_cast<double>(arena);
  state.counters["mmap_B"] = static_cast<double>(mapped);
  state.counters["heap_B/rec"] = static_cast<double>(heap) / static_cast<double>(records);
  state.counters["rss_B"] = static_cast<double>(resident);
  state.counters["tree_B"] = static_cast<double>(tree);
  if (Windowed) {
    // What the open keeps besides the 4-byte offsets, the tree and the directory window.
    state.counters["rest_B"] = static_cast<double>(heap - 4 * records - tree - WindowBufferBytes);
    state.counters["budget_B"] = static_cast<double>(4 * records + 65536);
  }
}

void BM_OpenWindowed(benchmark::State& state) { OpenLibrary(state, true); }
void BM_OpenFull(benchmark::State& state) { OpenLibrary(state, false); }

BENCHMARK(BM_OpenWindowed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenFull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

}  // namespace quor::bench
