#!/usr/bin/env bash
# Every benchmark in one run, each part with its release build:
#   micro   scripts/bench-micro.sh   Google Benchmark cases: library reader, highlighter, matcher, ...
#   search  scripts/bench-search.sh  generates the synthetic corpus, times quorbuild and quorindex,
#                                    searches over HTTP
#   media   scripts/bench-media.sh   scaled pictures beside ImageMagick, captcha pictures
#   http    scripts/bench-http.sh    the HTTP server beside nginx
# then writes the results with machine, date, commit and commands to build/bench-results/ and into
# the section "Latest run" of bench/README.md (between its two marker comments).
#
# ONLY="micro search ..." runs some parts. The knobs of the parts pass through (ARTICLES, SEED,
# DURATION, REQUESTS, CONVERTS, PROFILE). Arguments go to the micro benchmarks, and alone (without
# ONLY) run only them, as in: scripts/bench.sh --benchmark_filter=FindEntry. Not part of the test
# command; the figures are only as quiet as the machine is.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
if [ $# -gt 0 ]; then ONLY="${ONLY:-micro}"; fi
ONLY="${ONLY:-micro search media http}"
OUT="$ROOT/build/bench-results"
mkdir -p "$OUT"

started=$(date -u '+%Y-%m-%d %H:%M UTC')
commit=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- src builder tools bench scripts ':!bench/README.md' || commit="$commit (with local changes)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
knobs=""
for k in ARTICLES SEED DURATION REQUESTS CONVERTS PROFILE; do
  [ -n "${!k:-}" ] && knobs+="$k=${!k} "
done

declare -A command=(
  [micro]="scripts/bench-micro.sh${*:+ $*}"
  [search]="scripts/bench-search.sh"
  [media]="scripts/bench-media.sh"
  [http]="scripts/bench-http.sh"
)
declare -A took
for part in $ONLY; do
  [ -n "${command[$part]:-}" ] || { echo "unknown part: $part (micro search media http)" >&2; exit 64; }
  echo "== $part: ${knobs}${command[$part]}" >&2
  t0=$(date +%s)
  # shellcheck disable=SC2086
  if ! bash ${command[$part]} | tee "$OUT/$part.out"; then
    echo "bench: part $part failed; its output so far is in $OUT/$part.out" >&2
    exit 1
  fi
  took[$part]=$(($(date +%s) - t0))
done

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
memory=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
{
  echo "<!-- latest run: begin (written by scripts/bench.sh) -->"
  echo "## Latest run"
  echo
  echo "| | |"
  echo "|---|---|"
  echo "| date | $started |"
  echo "| commit | $commit |"
  echo "| machine | $(nproc) cores, $cpu, $memory, $(uname -sr) |"
  echo "| load average before / after | $load_before / $(cut -d' ' -f1-3 /proc/loadavg) |"
  echo "| compiler | $(g++ --version | head -1) |"
  for part in $ONLY; do
    echo "| $part | \`${knobs}${command[$part]}\` (${took[$part]} s) |"
  done
  echo
  for part in $ONLY; do
    echo "### $part"
    echo
    if [ "$part" = micro ]; then
      # Google Benchmark's console table, without the progress of the library files.
      echo '```'
      sed -n '/^-\{10,\}$/,$p' "$OUT/micro.out"
      echo '```'
    else
      # The Markdown the part printed: its tables and notes.
      sed -n '/^|/,$p' "$OUT/$part.out"
    fi
    echo
  done
  echo "<!-- latest run: end -->"
} >"$OUT/latest.md"

# Replace the section in bench/README.md (or put it after the introduction the first time).
readme=bench/README.md
if grep -q '^<!-- latest run: begin' "$readme"; then
  awk -v file="$OUT/latest.md" '
    /^<!-- latest run: begin/ { while ((getline line < file) > 0) print line; skip = 1; next }
    /^<!-- latest run: end/ { skip = 0; next }
    !skip' "$readme" >"$OUT/README.new"
else
  awk -v file="$OUT/latest.md" '
    /^## / && !done { while ((getline line < file) > 0) print line; print ""; done = 1 }
    { print }' "$readme" >"$OUT/README.new"
fi
mv "$OUT/README.new" "$readme"
echo "results: $OUT/latest.md, also in $readme (section \"Latest run\")" >&2
