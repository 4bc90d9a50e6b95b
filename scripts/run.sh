#!/usr/bin/env bash
# Installs the dependencies, builds a release, builds the demo library and its search index and
# serves them with quorserver on http://localhost:8080/ (Ctrl-C stops it). PORT=N picks another
# port.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF
cmake --build build/release -j "$(nproc)"

demo=build/release/demo
rm -rf "$demo" && mkdir -p "$demo"
build/release/tools/quorbuild demo/Wikipedia "$demo/Wikipedia.quor"
# The main library "Quor" holds the server's own texts, such as the mail of the send-a-link form.
build/release/tools/quorbuild demo/Quor "$demo/Quor.quor"
build/release/tools/quordump info "$demo/Wikipedia.quor"
build/release/tools/quorindex "$demo" --categories demo/categories.xml
echo
echo "Serving $demo on http://localhost:${PORT:-8080}/ (Ctrl-C stops)"
exec build/release/tools/quorserver --data "$demo" --port "${PORT:-8080}"
