#!/usr/bin/env bash
# Runs the browser scenarios (scenarios.mjs) against a quorserver on the demo libraries:
#   tests/browser/run.sh QUORSERVER DEMO_DIR WORK_DIR [SCENARIO]
# playwright-core comes from npm at the version of package-lock.json, installed with `npm ci` into
# WORK_DIR (again only when the lock file changed); the browser is Debian's chromium. Screenshots
# go to WORK_DIR/screenshots.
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
export TMPDIR="$work/tmp" npm_config_cache="$work/npm-cache"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts)
fi
# Node resolves playwright-core next to the script, so the script runs from WORK_DIR.
cp "$here/scenarios.mjs" "$work/"
rm -rf "$work/screenshots"
exec node "$work/scenarios.mjs" --server "$server" --data "$demo" --out "$work/screenshots" \
  ${4:+--only "$4"}
