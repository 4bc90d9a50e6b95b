#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite, the threaded parts and end-to-end tests again under ThreadSanitizer, and
# a bounded fuzz run (QUOR_FUZZ_SECONDS, default 60 per target; 0 skips it). Prints each phase's
# time, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
phase() {
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  "$@"
  timings+=("$(printf '%-34s %4d s' "$name" $((SECONDS - start)))")
  echo "=== $name: $((SECONDS - start)) s"
}

JOBS=$(nproc)
# The sanitizer build stays at -O0: at -O1 a fresh build took 60 % longer, while the tests, which
# mostly wait on servers and processes, gained 3 %.
phase "dependencies" bash scripts/install-deps.sh
phase "format check" bash scripts/check-format.sh
phase "sanitizer build" bash -c "cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUOR_SANITIZE=ON -DQUOR_TESTS=ON -DQUOR_WERROR=ON >/dev/null && cmake --build build/asan -j $JOBS"
phase "tests (AddressSanitizer)" ctest --test-dir build/asan --output-on-failure -j "$JOBS"
phase "tests (ThreadSanitizer)" bash scripts/tsan.sh
fuzz_seconds=${QUOR_FUZZ_SECONDS:-60}
# fuzz.sh itself skips a run of 0 seconds.
phase "fuzzing (${fuzz_seconds} s per target)" bash scripts/fuzz.sh "$fuzz_seconds"

echo "=== all passed in $SECONDS s"
printf '  %s\n' "${timings[@]}"
