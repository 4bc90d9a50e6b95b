#!/usr/bin/env bash
# The Google Benchmark cases (bench/*Bench.cpp): builds them in Release, without sanitizers, in
# build-bench/ and runs them. Arguments go to the benchmark binary, for example
# --benchmark_filter=FindEntry or --benchmark_repetitions=5. scripts/bench.sh runs it with the rest.
# The first run writes the benchmark libraries into build-bench/bench-data/ (about half a minute);
# later runs reuse them. Not part of the test command.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUOR_BENCH_BUILD:-$ROOT/build-bench}"

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUOR_BENCH=ON -DQUOR_TESTS=OFF -DQUOR_SANITIZE=OFF -DQUOR_FUZZ=OFF
cmake --build "$BUILD" --target quor_bench -j2

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
"$BUILD/bench/quor_bench" "$@"
