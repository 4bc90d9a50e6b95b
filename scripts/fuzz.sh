#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a bounded time (default 60 s):
# the library reader on a seed corpus of real library files, the markup renderer and pattern
# compiler on the demo pages, and the query parser and evaluator on search texts of up to 64 KB.
# Each starts from its committed corpus (fuzz/corpus, which ctest replays in every test run) and
# the seeds made here; what it finds stays in build/fuzz. Fails on any finding. 0 seconds skips
# the run. To grow the committed corpus, merge a run's finds into it:
#   build/fuzz/fuzz/fuzz_query -merge=1 -max_len=65536 fuzz/corpus/query build/fuzz/query-corpus
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
# libFuzzer reads -max_total_time=0 as "no limit".
if ! [ "$seconds" -gt 0 ] 2>/dev/null; then
  echo "fuzz: skipped (${seconds} s per target)"
  exit 0
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOR_FUZZ=ON -DQUOR_TESTS=OFF
cmake --build build/fuzz -j "$(nproc)" --target fuzz_library_open fuzz_markup fuzz_query fuzz_make_seeds \
  quorbuild

seeds=build/fuzz/seeds
rm -rf "$seeds" && mkdir -p "$seeds" build/fuzz/corpus build/fuzz/artifacts
build/fuzz/fuzz/fuzz_make_seeds "$seeds"
build/fuzz/tools/quorbuild demo/Wikipedia "$seeds/Wikipedia.quor"

build/fuzz/fuzz/fuzz_library_open -max_total_time="$seconds" -max_len=32768 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ \
  build/fuzz/corpus fuzz/corpus/library_open "$seeds"

# Markup seeds: the demo pages, each behind a query and the NUL that ends it.
markup_seeds=build/fuzz/markup-seeds
rm -rf "$markup_seeds" && mkdir -p "$markup_seeds" build/fuzz/markup-corpus
i=0
for page in demo/Wikipedia/A/* demo/Wikipedia/-/Hauptseite; do
  i=$((i + 1))
  { printf 'stadt h?us* [a-m]@ m%%{1;2}\0'; cat "$page"; } >"$markup_seeds/page-$i"
done
build/fuzz/fuzz/fuzz_markup -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ \
  build/fuzz/markup-corpus fuzz/corpus/markup "$markup_seeds"
# Query seeds: a flags byte (tolerant, titles only, restricted, listing start text), then the text.
# Texts as long as a request body may carry them: brackets 30,000 deep, a long run of words.
query_seeds=build/fuzz/query-seeds
rm -rf "$query_seeds" && mkdir -p "$query_seeds" build/fuzz/query-corpus
repeat() { local s; s=$(printf "%${2}s" ""); printf '%s' "${s// /$1}"; }
deep="$(repeat '(' 30000)apfel$(repeat ')' 30000)"
long="$(repeat 'goethe faust|' 4000)"
i=0
for query in 'Goethe Faust' '"faust gretchen"|haus*' 'cat:Roman UND (goethe ODER gretchen)' \
  'link:goethe class:zitat lem:roman' 'h?us% [a-m]@ m{1;2}' '((a|b) c' 'Meier' \
  "$(repeat '(' 100)goethe$(repeat ')' 100)" "$deep" "$long"; do
  i=$((i + 1))
  flags=$(printf '\\x%02x' $((i * 5 % 16)))
  printf "$flags%s" "$query" >"$query_seeds/query-$i"
done
build/fuzz/fuzz/fuzz_query -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ \
  build/fuzz/query-corpus fuzz/corpus/query "$query_seeds"
echo "fuzz: no findings in ${seconds} s per target"
