#!/usr/bin/env bash
# Builds every test that runs threads or a real server (the ctest label "threads", built by the
# target threaded_tests) with ThreadSanitizer and runs them. The quorserver the end-to-end tests
# start is built with ThreadSanitizer too, so its races and lock-order inversions fail the test
# through its exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_TSAN=ON -DQUOR_TESTS=ON \
  -DQUOR_WERROR=ON "$@"
cmake --build build/tsan -j "$JOBS" --target threaded_tests
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -L '^threads$'
