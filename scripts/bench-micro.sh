#!/usr/bin/env bash
# The Google Benchmark cases (bench/*Bench.cpp): builds them in the benchmarks' Release build
# (build/bench/) and runs them. Arguments go to the benchmark binary, for example
# --benchmark_filter=FindEntry or --benchmark_repetitions=5. scripts/bench.sh runs it with the rest.
# The first run writes the benchmark libraries into build/bench/bench-data/ (about half a minute);
# later runs reuse them. Not part of the test command.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/bench-common.sh"

bash "$ROOT/scripts/install-deps.sh"
bench_build quor_bench

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
"$BENCH_BUILD/bench/quor_bench" "$@"
