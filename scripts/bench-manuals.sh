#!/usr/bin/env bash
# Search benchmark on real documents: Debian's German manuals (the reference, the FAQ, the
# developers' reference, the new maintainers' guide, the Debian Edu manual) and the German man
# pages of sections 1, 5, 7 and 8 (turned into HTML with mandoc), imported with quorbuild --html
# as one library and indexed. Serves it in both directory modes and measures searches for common
# words, rotating over 100 distinct words (so no answer is a repeat), 100 pairs of them and 50
# phrases: latency with one client, requests per second with wrk at 1 and 32 connections, start-up
# time and resident memory after the run. Prints a Markdown table (also saved as
# manuals-results.md in the work folder).
#
# DURATION=seconds per wrk run (10). REQUESTS=timed requests per latency case (300).
# QUOR_BENCH_BUILD=build folder (build/bench), QUOR_BENCH_WORK=work folder
# (build/bench-search-data).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
DURATION="${DURATION:-10}"
REQUESTS="${REQUESTS:-300}"
WORK="${QUOR_BENCH_WORK:-$ROOT/build/bench-search-data}"
log() { echo "$*" >&2; }

source scripts/bench-common.sh

bash scripts/install-deps.sh --bench >&2
bench_build quorserver quorbuild quorindex quor_http_latency
QUORBUILD=$(bench_bin quorbuild)
QUORINDEX=$(bench_bin quorindex)
LATENCY=$(bench_bin quor_http_latency)

# --- The pages: each manual in a folder of its own, the man pages as HTML.
src="$WORK/manuals-src"
data="$WORK/manuals-data"
rm -rf "$src" "$data" && mkdir -p "$src/man" "$data"
copy_manual() {  # NAME FOLDER PATTERN
  mkdir -p "$src/$1"
  find "$2" -maxdepth 1 \( -name "$3" -o -name '*.css' \) -exec cp -L {} "$src/$1/" \;
  if [ -d "$2/images" ]; then cp -rL "$2/images" "$src/$1/"; fi
}
copy_manual referenz /usr/share/debian-reference '*.de.html'
copy_manual faq /usr/share/doc/debian/FAQ/de '*.html'
copy_manual entwickler /usr/share/developers-reference/de '*.html'
copy_manual maintainer /usr/share/doc/maint-guide-de/html '*.html'
copy_manual edu /usr/share/doc/debian-edu-doc-de '*bookworm-manual.html'
for section in 1 5 7 8; do
  for page in /usr/share/man/de/man$section/*.gz; do
    name=$(basename "$page" .gz)
    zcat "$page" | mandoc -Thtml 2>/dev/null >"$src/man/$name.html" || rm -f "$src/man/$name.html"
  done
done
pages=$(find "$src" -name '*.html' | wc -l)
log "$pages pages in $src"

/usr/bin/time -f '%e %M' -o "$WORK/manuals-build.time" \
  "$QUORBUILD" --html "$src" "$data/Wikipedia.quor" --library Wikipedia --namespace A \
  >"$WORK/manuals-build.log" 2>&1 || { tail -20 "$WORK/manuals-build.log" >&2; exit 1; }
/usr/bin/time -f '%e %M' -o "$WORK/manuals-index.time" "$QUORINDEX" "$data" \
  >"$WORK/manuals-index.log" 2>&1 || { tail -20 "$WORK/manuals-index.log" >&2; exit 1; }

# --- The queries: common words of the pages (ranks 21 to 120 of the words of four letters or more,
# so not the few commonest), pairs of neighbours in that list, and the commonest word pairs of the
# text as phrases.
sed -e 's/<[^>]*>/ /g' -e 's/&[a-z]*;/ /g' $(find "$src" -name '*.html') |
  tr '[:upper:]ÄÖÜ' '[:lower:]äöü' | grep -oE '[[:alpha:]äöüß]{4,}' >"$WORK/manuals-words.txt"
sort "$WORK/manuals-words.txt" | uniq -c | sort -rn | sed -n '21,120p' | awk '{ print $2 }' \
  >"$WORK/manuals-common.txt"
awk 'NR > 1 { print prev, $0 } { prev = $0 }' "$WORK/manuals-words.txt" | sort | uniq -c |
  sort -rn | sed -n "1,50p" | awk '{ print $2, $3 }' >"$WORK/manuals-bigrams.txt"
urlq() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote_plus(sys.argv[1]))' "$1"; }
: >"$WORK/manuals-single.paths"
: >"$WORK/manuals-pair.paths"
: >"$WORK/manuals-phrase.paths"
mapfile -t common <"$WORK/manuals-common.txt"
for i in "${!common[@]}"; do
  echo "/Wikipedia/0/Suche?q=$(urlq "${common[$i]}")" >>"$WORK/manuals-single.paths"
  j=$(((i + 1) % ${#common[@]}))
  echo "/Wikipedia/0/Suche?q=$(urlq "${common[$i]} ${common[$j]}")" >>"$WORK/manuals-pair.paths"
done
while read -r a b; do
  echo "/Wikipedia/0/Suche?q=$(urlq "\"$a $b\"")" >>"$WORK/manuals-phrase.paths"
done <"$WORK/manuals-bigrams.txt"
log "queries: $(wc -l <"$WORK/manuals-single.paths") words, e.g. ${common[0]} ${common[1]} ${common[2]}"

trap 'stop_server; kill $(jobs -p) 2>/dev/null || true' EXIT
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
hwm_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

latency() {  # FILE -> "p50 p99"
  "$LATENCY" --port "$PORT" --requests "$REQUESTS" --seconds 60 --warmup 5 "@$1" 2>/dev/null |
    tail -1 | awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                     print v["p50"], v["p99"], v["errors"] }'
}
rps() {  # THREADS CONNECTIONS FILE -> "requests/s p50 p99 non-2xx"
  {
    echo 'local paths = {'
    sed 's/.*/  [[&]],/' "$3"
    echo '}'
    echo 'local i = math.random(#paths)'
    echo 'request = function() i = i % #paths + 1; return wrk.format("GET", paths[i]) end'
  } >"$WORK/manuals.lua"
  wrk -t"$1" -c"$2" -d"${DURATION}s" --latency -s "$WORK/manuals.lua" "http://127.0.0.1:$PORT" \
    >"$WORK/manuals-wrk.log" 2>&1 || true
  awk '/^Requests\/sec:/ { r = $2 } /Non-2xx or 3xx responses:/ { bad = $NF }
       $1 == "50%" { p50 = $2 } $1 == "99%" { p99 = $2 }
       END { printf "%.0f %s %s %d\n", r, p50, p99, bad }' "$WORK/manuals-wrk.log"
}

declare -A R
for mode in full windowed; do
  opts=(--data "$data")
  [ "$mode" = windowed ] && opts+=(--windowed)
  start_server "$WORK/manuals-server.log" "${opts[@]}"
  R[$mode-rss0]=$(rss_mb "$PID")
  for kind in single pair phrase; do
    read -r R[$mode-$kind-p50] R[$mode-$kind-p99] R[$mode-$kind-err] < <(latency "$WORK/manuals-$kind.paths")
    read -r R[$mode-$kind-r1] _ _ R[$mode-$kind-bad1] < <(rps 1 1 "$WORK/manuals-$kind.paths")
    read -r R[$mode-$kind-r32] R[$mode-$kind-w50] R[$mode-$kind-w99] R[$mode-$kind-bad32] < <(rps 2 32 "$WORK/manuals-$kind.paths")
    log "  $mode $kind: p50 ${R[$mode-$kind-p50]} ms; ${R[$mode-$kind-r1]}/s at 1, ${R[$mode-$kind-r32]}/s at 32 (p50 ${R[$mode-$kind-w50]}, p99 ${R[$mode-$kind-w99]})"
  done
  R[$mode-rss]=$(rss_mb "$PID")
  R[$mode-hwm]=$(hwm_mb "$PID")
  stop_server
done

best=$(startup_ms --data "$data")

read -r build_s build_kb <"$WORK/manuals-build.time"
read -r index_s index_kb <"$WORK/manuals-index.time"
{
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD): $pages pages" \
    "of Debian's German manuals and man pages ($(du -sm "$src" | cut -f1) MB of HTML), $(nproc) cores," \
    "load average at the end $(cut -d' ' -f1-3 /proc/loadavg). quorbuild --html ${build_s} s," \
    "$((build_kb / 1024)) MB; quorindex ${index_s} s, $((index_kb / 1024)) MB."
  echo
  echo "| query (rotating) | mode | p50 / p99 at 1 client (ms) | req/s 1 conn. | req/s 32 conn. | 32 / 1 | p50 / p99 at 32 (wrk) | errors |"
  echo "|---|---|---|---|---|---|---|---|"
  for kind in single pair phrase; do
    for mode in full windowed; do
      ratio=$(awk -v a="${R[$mode-$kind-r32]}" -v b="${R[$mode-$kind-r1]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      echo "| $kind | $mode | ${R[$mode-$kind-p50]} / ${R[$mode-$kind-p99]} | ${R[$mode-$kind-r1]} |" \
        "${R[$mode-$kind-r32]} | $ratio | ${R[$mode-$kind-w50]} / ${R[$mode-$kind-w99]} |" \
        "${R[$mode-$kind-err]} + ${R[$mode-$kind-bad1]} + ${R[$mode-$kind-bad32]} |"
    done
  done
  echo
  echo "Start-up (exec to listening, best of five, full mode): ${best} ms. Resident memory: full" \
    "${R[full-rss0]} MB after start, ${R[full-rss]} MB after the run (peak ${R[full-hwm]} MB);" \
    "windowed ${R[windowed-rss0]} MB, ${R[windowed-rss]} MB (peak ${R[windowed-hwm]} MB)."
} | tee "$WORK/manuals-results.md"
