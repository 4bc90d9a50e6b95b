#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite, the threaded parts and end-to-end tests again under ThreadSanitizer, and
# a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

bash scripts/check-format.sh

JOBS=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON -DQUOR_TESTS=ON \
  -DQUOR_WERROR=ON
cmake --build build/asan -j "$JOBS"
ctest --test-dir build/asan --output-on-failure -j "$JOBS"

bash scripts/tsan.sh

bash scripts/fuzz.sh "${QUOR_FUZZ_SECONDS:-60}"
