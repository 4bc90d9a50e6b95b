// Reading zlib-compressed 20 KB articles through ReadEntryString, in MB/s of inflated output, next
// to plain zlib uncompress() of the same streams into a ready buffer: the ceiling the reader's
// own handling is measured against.
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "library/QuorLibrary.h"

namespace quor::bench {

namespace {

// Built once by Set() and shared by both benchmarks, so opening the library and deflating the
// copies stay out of every timed loop.
struct TInflateSet {
  std::unique_ptr<TQuorLibrary> Library;
  std::vector<int> Articles;            // directory indexes of the compressed entries
  std::vector<std::string> Compressed;  // the same contents, deflated as the writer does it
  // Sums over the entries kept in Articles: their inflated sizes and their stored sizes, giving
  // the stored/raw counter.
  std::size_t RawBytes = 0;
  std::size_t StoredBytes = 0;
};

const TInflateSet& Set() {
  // Function-local static, so the set is built on the first call only. A failed open leaves
  // Library null and both vectors empty, which each benchmark checks before running.
  static const TInflateSet set = [] {
    TInflateSet s;
    s.Library = std::make_unique<TQuorLibrary>();
    if (!s.Library->Open(TBenchCorpus::InflateLibrary(), false)) {
      s.Library.reset();
      return s;
    }
    std::string content;
    TDateTime date;
    for (int i = 0; i < s.Library->Count(); ++i) {
      // Only zlib-compressed entries count; all others are skipped, so Articles may hold fewer
      // indexes than Count().
      if (s.Library->EntryCompression(i) != static_cast<std::uint8_t>(TLibCompression::lcZlib))
        continue;
      if (!s.Library->ReadEntryString(i, content, date)) continue;
      s.Articles.push_back(i);
      s.RawBytes += content.size();
      s.StoredBytes += s.Library->EntrySize(i);
      // compressBound gives the worst-case deflated size; compress2 writes the real size back into
      // length, and the resize trims the string to it.
      uLongf length = compressBound(static_cast<uLong>(content.size()));
      std::string packed(length, '\0');
      if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                    reinterpret_cast<const Bytef*>(content.data()), content.size(),
                    Z_BEST_COMPRESSION) != Z_OK)
        continue;
      packed.resize(length);
      s.Compressed.push_back(std::move(packed));
    }
    return s;
  }();
  return set;
}

void BM_ReadEntryStringInflate(benchmark::State& state) {
  const TInflateSet& s = Set();
  if (!s.Library || s.Articles.empty()) {
    state.SkipWithError("inflate library did not open");
    return;
  }
  std::string content;
  TDateTime date;
  std::size_t next = 0, bytes = 0, failed = 0;
  // Cycles through Articles, inflating into one reused string. bytes sums the inflated sizes, so
  // the reported rate is in bytes of output.
  for (auto _ : state) {
    failed += !s.Library->ReadEntryString(s.Articles[next], content, date);
    benchmark::DoNotOptimize(content.data());
    bytes += content.size();
    if (++next == s.Articles.size()) next = 0;
  }
  // Failures are only counted in the loop and reported once after it.
  if (failed != 0) state.SkipWithError("ReadEntryString failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
  state.counters["stored/raw"] =
      static_cast<double>(s.StoredBytes) / static_cast<double>(s.RawBytes);
}

void BM_ZlibUncompress(benchmark::State& state) {
  const TInflateSet& s = Set();
  if (s.Compressed.empty()) {
    state.SkipWithError("inflate library did not open");
    return;
  }
  // One buffer of InflateEntrySize bytes, allocated before timing starts, so the loop measures
  // uncompress alone.
  std::string out(TBenchCorpus::InflateEntrySize, '\0');
  std::size_t next = 0, bytes = 0, failed = 0;
  for (auto _ : state) {
    const std::string& in = s.Compressed[next];
    // On input, length is the buffer's capacity; uncompress replaces it with the inflated size, so
    // it is reset on every iteration.
    uLongf length = out.size();
    failed += uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                         reinterpret_cast<const Bytef*>(in.data()), in.size()) != Z_OK;
    benchmark::DoNotOptimize(out.data());
    bytes += length;
    if (++next == s.Compressed.size()) next = 0;
  }
  if (failed != 0) state.SkipWithError("uncompress failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadEntryStringInflate)->MinTime(2.0);
BENCHMARK(BM_ZlibUncompress)->MinTime(2.0);

}  // namespace

}  // namespace quor::bench
