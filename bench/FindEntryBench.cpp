// FindEntry on the 1,000,000-entry library: full names of existing entries in random order, one in
// ten replaced by a name that is missing, on one thread. The argument is the number of distinct
// keys cycled through: 200,000 spreads the lookups over the whole directory, 64 keeps the
// records they touch in the CPU caches and so shows the cost of a lookup without memory latency.
// Every result is checked against what the key set expects, so a broken lookup cannot pass as a
// fast one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "library/QuorLibrary.h"

namespace quor::bench {

namespace {

constexpr std::size_t KeyCount = 200000;
constexpr unsigned MissingPercent = 10;

struct TLookupKey {
  std::string FullName;
  bool Exists;
  int Index;  // the entry, or where the missing name would be inserted
};

std::unique_ptr<TQuorLibrary> OpenLibrary(bool Windowed) {
  auto library = std::make_unique<TQuorLibrary>();
  TQuorLibraryOptions options;
  options.WindowedDirectory = Windowed;
  if (!library->Open(TBenchCorpus::DirectoryLibrary(), false, options)) return nullptr;
  return library;
}

TQuorLibrary* Library(bool Windowed) {
  static std::unique_ptr<TQuorLibrary> full, windowed;
  std::unique_ptr<TQuorLibrary>& slot = Windowed ? windowed : full;
  if (!slot) slot = OpenLibrary(Windowed);
  return slot.get();
}

// Built once from the library in full mode; the same keys serve both modes.
const std::vector<TLookupKey>& Keys() {
  static const std::vector<TLookupKey> keys = [] {
    std::vector<TLookupKey> out;
    TQuorLibrary* library = Library(false);
    if (library == nullptr) return out;
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> any(0, library->Count() - 1);
    out.reserve(KeyCount);
    while (out.size() < KeyCount) {
      const int index = any(random);
      std::string name = library->EntryFullName(index);
      if (random() % 100 < MissingPercent) {
        // A name that sorts right next to an existing one, so the bisection goes all the way.
        name += random() % 2 == 0 ? "e" : " (Begriffskl\xe4rung)";
        int at = 0;
        if (library->FindEntry(name, at)) continue;
        out.push_back({std::move(name), false, at});
      } else {
        out.push_back({std::move(name), true, index});
      }
    }
    return out;
  }();
  return keys;
}

void FindEntries(benchmark::State& state, bool Windowed) {
  const std::vector<TLookupKey>& all = Keys();
  const std::size_t distinct = std::min(all.size(), static_cast<std::size_t>(state.range(0)));
  const std::span<const TLookupKey> keys(all.data(), distinct);
  TQuorLibrary* library = Library(Windowed);
  if (library == nullptr || keys.empty()) {
    state.SkipWithError("library did not open");
    return;
  }
  std::size_t next = 0, wrong = 0, found = 0;
  for (auto _ : state) {
    const TLookupKey& key = keys[next];
    int index = -1;
    const bool hit = library->FindEntry(key.FullName, index);
    benchmark::DoNotOptimize(index);
    found += hit;
    wrong += hit != key.Exists || index != key.Index;
    if (++next == keys.size()) next = 0;
  }
  if (wrong != 0) state.SkipWithError("FindEntry gave a wrong result");
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_%"] =
      100.0 * static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_FindEntryFull(benchmark::State& state) { FindEntries(state, false); }
void BM_FindEntryWindowed(benchmark::State& state) { FindEntries(state, true); }

BENCHMARK(BM_FindEntryFull)->ArgName("keys")->Arg(KeyCount)->Arg(64)->MinTime(2.0);
BENCHMARK(BM_FindEntryWindowed)->ArgName("keys")->Arg(KeyCount)->Arg(64)->MinTime(2.0);

}  // namespace

}  // namespace quor::bench
