#!/usr/bin/env bash
# Builds the threaded parts and the end-to-end tests with ThreadSanitizer and runs them: the worker
# pool, the HTTP layer, the page cache, file streams, captchas, and every test that drives a real
# quorserver (which is built with ThreadSanitizer too, so its races and lock-order inversions fail
# the test through its exit code).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_TSAN=ON -DQUOR_TESTS=ON \
  -DQUOR_WERROR=ON
targets=(server_tests server_e2e_tests media_e2e_tests containers_tests library_tests mail_tests)
cmake --build build/tsan -j "$JOBS" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
regex=$(IFS='|'; echo "${targets[*]}")
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -L "^(${regex})$"
