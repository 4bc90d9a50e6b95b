#!/usr/bin/env bash
# Installs the dependencies, builds a release, builds the demo libraries and their search index and
# serves them with quorserver on http://localhost:8080/ (Ctrl-C stops it). PORT=N picks another
# port.
#
# The demo, in build/release/demo:
#   Wikipedia.quor         articles, portal, book and style sheet from demo/Wikipedia, with the
#                          site's icon and the envelope of the mail links from Static/ (while
#                          "Wikipedia" is open, "/NAME" means its entry "-/NAME")
#   Wikipedia.images.quor  their pictures, drawn from demo/Wikipedia.images/pictures.list
#   Debian-Referenz.quor   the German Debian reference (package debian-reference-de), imported
#                          with quorbuild --html
#   Quor.quor              the main library: the server's own texts (demo/Quor)
#   quor.index.quor        the search index of them all, with the categories of demo/categories.xml
#   Static/                the thumbnail placeholder and the site's icon, drawn from
#                          demo/Static/pictures.list
# Each is rebuilt only when its sources (or the tools that build it) changed since the last run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF
cmake --build build/release -j "$(nproc)"

bash scripts/build-demo.sh build/release/tools build/release/demo
demo=build/release/demo

echo
echo "Serving $demo on http://localhost:${PORT:-8080}/ (Ctrl-C stops)"
exec build/release/tools/quorserver --data "$demo" --port "${PORT:-8080}"
