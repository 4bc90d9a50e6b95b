#!/usr/bin/env bash
# Builds everything but the desktop program with ThreadSanitizer and runs every test that runs
# threads or a real server (the ctest label "threads"). The quorserver the end-to-end tests start is
# built with ThreadSanitizer too, so its races and lock-order inversions fail the test through its
# exit code. The desktop program stays out (Debian's Qt is not built for the sanitizer), which makes
# this also the build without it (QUOR_SHELL=OFF) that the test command tries.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_TSAN=ON -DQUOR_TESTS=ON \
  -DQUOR_WERROR=ON -DQUOR_SHELL=OFF "$@"
cmake --build build/tsan -j "$JOBS"
# libvips, GLib, zlib and the codecs are not instrumented: their own loads and stores are invisible
# to the sanitizer, and so is the synchronisation of their futex-based locks. Only their calls of
# memcpy, free and the like reach its interceptors, where they read as races of threads it sees
# no order between. Those calls are not checked (ignore_noninstrumented_modules), so no
# suppression list is needed; every access of our own code is checked against our other accesses.
# What the libraries do to memory we share with them stays out of sight either way.
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 ignore_noninstrumented_modules=1"
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -L '^threads$'
