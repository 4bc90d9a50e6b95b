#!/usr/bin/env bash
# Runs the browser scenarios (scenarios.mjs) against a quorserver on the demo libraries:
#   tests/browser/run.sh QUORSERVER DEMO_DIR WORK_DIR [SCENARIO]
# playwright-core and axe-core come from npm at the versions of package-lock.json, installed by
# scripts/install-deps.sh into tests/browser/node_modules, so the run needs no network; the browser
# is Debian's chromium. Screenshots go to WORK_DIR/screenshots.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 3 ]; then
  echo "usage: tests/browser/run.sh QUORSERVER DEMO_DIR WORK_DIR [SCENARIO]" >&2
  exit 64
fi
server=$1 demo=$2 work=$3
for tool in node npm /usr/bin/chromium; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
# The npm packages come from scripts/install-deps.sh, into tests/browser/node_modules at the
# versions of the lock file; node resolves them next to the script.
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.quor-package-lock.json" 2>/dev/null; then
  echo "the browser tests' npm packages are missing or stale: run scripts/install-deps.sh" >&2
  exit 1
fi
rm -rf "$work/screenshots"
exec node "$here/scenarios.mjs" --server "$server" --data "$demo" --out "$work/screenshots" \
  ${4:+--only "$4"}
