// TMatchExpression::Matches over a list of folded lower-case words, as the expansion of a pattern
// search word tests index words one after another. The words come from German-like running text
// and entry names (mixed lengths, with repeats), one in a thousand is a "goethe" word so the plain
// pattern has something to find; they lie in one buffer and are made before timing. Every pass
// counts its matches and compares them with a plain string test of what the pattern means, so a
// broken matcher cannot pass as a fast one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "BenchLabel.h"
#include "BenchText.h"
#include "search/ZZZMatch.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor::bench {

namespace {

constexpr std::size_t WordCount = 200000;

struct TWordList {
  std::string Buffer;                   // the words one after another
  std::vector<std::string_view> Words;  // views into Buffer
  std::size_t Bytes = 0;
};

// Splits packed text at non-word characters into folded lower-case words.
void AddWords(std::string_view Packed, std::vector<std::string>& Out) {
  const std::string folded = PackedToFoldedLower(Packed);
  std::size_t i = 0;
  while (i < folded.size()) {
    while (i < folded.size() && !WordChars.Contains(folded[i])) ++i;
    std::size_t end = i;
    while (end < folded.size() && WordChars.Contains(folded[end])) ++end;
    if (end > i) Out.emplace_back(folded.substr(i, end - i));
    i = end;
  }
}

const TWordList& Words() {
  static const TWordList list = [] {
    constexpr std::string_view Goethe[] = {"goethe", "goethes", "goethestrase", "goethehaus",
                                           "goetheinstitut"};
    TBenchText text(4711);
    std::vector<std::string> words;
    words.reserve(WordCount + 64);
    while (words.size() < WordCount) {
      if (text.Chance(50)) {
        // Running text without its link markup.
        AddWords(RemoveDelimited(Utf8ToPacked(text.Sentence()), '<', '>'), words);
      } else {
        AddWords(text.ArticleName(), words);
      }
      if (text.Chance(1)) words.emplace_back(Goethe[text.Below(std::size(Goethe))]);
    }
    words.resize(WordCount);
    TWordList l;
    for (const std::string& w : words) l.Bytes += w.size();
    l.Buffer.reserve(l.Bytes);
    for (const std::string& w : words) l.Buffer += w;
    std::size_t at = 0;
    for (const std::string& w : words) {
      l.Words.emplace_back(l.Buffer.data() + at, w.size());
      at += w.size();
    }
    return l;
  }();
  return list;
}

void Match(benchmark::State& state, std::string_view Pattern,
           const std::function<bool(std::string_view)>& Expected) {
  const TWordList& list = Words();
  TMatchExpression expression;
  if (!expression.Compile(Pattern)) {
    state.SkipWithError("the pattern does not compile");
    return;
  }
  std::size_t expected = 0;
  for (const std::string_view w : list.Words) expected += Expected(w);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const std::string_view w : list.Words) hits += expression.Matches(w);
    benchmark::DoNotOptimize(hits);
    if (hits != expected) {
      state.SkipWithError("Matches disagrees with the plain string test");
      return;
    }
  }
  const auto words = static_cast<std::int64_t>(list.Words.size());
  state.SetItemsProcessed(state.iterations() * words);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.Bytes));
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["B/word"] = static_cast<double>(list.Bytes) / static_cast<double>(words);
  state.SetLabel(Printable(Pattern));
}

void BM_MatchPlain(benchmark::State& state) {
  Match(state, "goethe", [](std::string_view w) { return w == "goethe"; });
}

void BM_MatchTrailingStar(benchmark::State& state) {
  Match(state, "goethe*", [](std::string_view w) { return w.starts_with("goethe"); });
}

// The star is tried at every position of every word.
void BM_MatchLeadingStar(benchmark::State& state) {
  Match(state, "*bahn", [](std::string_view w) { return w.ends_with("bahn"); });
}

void BM_MatchOptional(benchmark::State& state) {
  Match(state, "goethes%", [](std::string_view w) { return w == "goethe" || w == "goethes"; });
}

// The spelling-tolerant form of "goethe", "goe%h%th%[e\xE4]h%": optional elements and a set. No
// optional element can take a character the next element needs, so the greedy matcher and a
// backtracking regular expression agree.
void BM_MatchTolerant(benchmark::State& state) {
  const std::string pattern = TMatchExpression().ToTolerant("goethe");
  if (pattern != "goe%h%th%[e\xE4]h%") {
    state.SkipWithError("the tolerant form is not the one the reference test stands for");
    return;
  }
  static const std::regex same("goe?h?th?[e\xE4]h?");
  Match(state, pattern,
        [](std::string_view w) { return std::regex_match(w.begin(), w.end(), same); });
}

BENCHMARK(BM_MatchPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchTrailingStar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchLeadingStar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchOptional)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchTolerant)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace quor::bench
