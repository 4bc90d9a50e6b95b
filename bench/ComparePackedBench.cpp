// ComparePacked of two 20-byte names that agree on their first Prefix bytes (20: equal names), and
// of two names that differ only in "ü" against "u", whose folds agree so the whole name is read
// before the code points decide.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "text/ZZZCharsets.h"

namespace quor::bench {

namespace {

const std::string& Name() {
  // 20 bytes as packed text: "ü" and "ß" take one byte each.
  static const std::string name = Utf8ToPacked("Mühlenbrückenstraßen");
  return name;
}

void Compare(benchmark::State& state, std::string a, std::string b, int Expected) {
  if (a.size() != 20 || b.size() != 20 ||
      (ComparePacked(a, b) > 0) - (ComparePacked(a, b) < 0) != Expected) {
    state.SkipWithError("the test names are not what the case needs");
    return;
  }
  std::string_view va(a), vb(b);
  for (auto _ : state) {
    benchmark::DoNotOptimize(va);
    benchmark::DoNotOptimize(vb);
    int result = ComparePacked(va, vb);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ComparePacked(benchmark::State& state) {
  const auto prefix = static_cast<std::size_t>(state.range(0));
  std::string a = Name(), b = Name();
  int expected = 0;
  if (prefix < b.size()) {
    // A letter whose fold differs from the one it replaces ('n' sorts before 'x').
    b[prefix] = b[prefix] == 'x' ? 'y' : 'x';
    expected = ComparePacked(a.substr(prefix, 1), b.substr(prefix, 1)) < 0 ? -1 : 1;
  }
  Compare(state, std::move(a), std::move(b), expected);
}

void BM_ComparePackedFoldTie(benchmark::State& state) {
  std::string b = Name();
  b[1] = 'u';  // "Muhlen..." folds like "Mühlen..." and sorts before it by code point
  Compare(state, Name(), std::move(b), 1);
}

BENCHMARK(BM_ComparePacked)->ArgName("prefix")->Arg(0)->Arg(5)->Arg(10)->Arg(15)->Arg(19)->Arg(20);
BENCHMARK(BM_ComparePackedFoldTie);

}  // namespace

}  // namespace quor::bench
