#!/usr/bin/env bash
# Installs the dependencies, builds a release and runs the main job on the demo library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF
cmake --build build/release -j "$(nproc)"

demo=build/release/demo
rm -rf "$demo" && mkdir -p "$demo"
build/release/tools/quorbuild demo/Wikipedia "$demo/Wikipedia.quor"
build/release/tools/quordump info "$demo/Wikipedia.quor"
echo
build/release/tools/quordump tree "$demo/Wikipedia.quor"
