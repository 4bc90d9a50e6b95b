#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes the library reader for a bounded time
# (default 60 s) on a seed corpus of real library files. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOR_FUZZ=ON -DQUOR_TESTS=OFF
cmake --build build/fuzz -j "$(nproc)" --target fuzz_library_open fuzz_make_seeds quorbuild

seeds=build/fuzz/seeds
rm -rf "$seeds" && mkdir -p "$seeds" build/fuzz/corpus build/fuzz/artifacts
build/fuzz/fuzz/fuzz_make_seeds "$seeds"
build/fuzz/tools/quorbuild demo/Wikipedia "$seeds/Wikipedia.quor"

build/fuzz/fuzz/fuzz_library_open -max_total_time="$seconds" -max_len=32768 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ \
  build/fuzz/corpus "$seeds"
echo "fuzz: no findings in ${seconds} s"
