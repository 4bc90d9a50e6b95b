#!/usr/bin/env bash
# Search benchmark on a synthetic corpus, in one run: writes the corpus with quor_make_corpus
# (kept between runs), times quorbuild and quorindex (wall time and peak memory), then serves the
# result with quorserver in both directory modes and measures the latency of the search page, the
# category listing and the title suggestions with one client, their requests per second with wrk
# at 1 and 32 connections, article pages beside 32 connections of searches and the start-up time;
# then, unless MANUALS=0, the same kind of search on real documents (scripts/bench-manuals.sh).
# Prints Markdown tables with the targets beside the figures (also saved as results.md in the work
# folder).
#
# ARTICLES=N (default 100000), SEED=S (1): the corpus. DURATION=seconds per wrk run (10).
# REQUESTS=timed requests per latency case (200; a case stops after 60 s in any case).
# QUOR_BENCH_BUILD=build folder (build/bench, shared by the benchmarks), QUOR_BENCH_WORK=work folder
# (build/bench-search-data). The build is Release with frame pointers, so perf record -g works on
# the same binaries.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
ARTICLES="${ARTICLES:-100000}"
SEED="${SEED:-1}"
DURATION="${DURATION:-10}"
REQUESTS="${REQUESTS:-200}"
WORK="${QUOR_BENCH_WORK:-$ROOT/build/bench-search-data}"
source scripts/bench-common.sh

bash scripts/install-deps.sh --bench >&2
bench_build quorserver quorbuild quorindex quor_make_corpus quor_http_latency
QUORBUILD=$(bench_bin quorbuild)
QUORINDEX=$(bench_bin quorindex)
MAKECORPUS=$(bench_bin quor_make_corpus)
LATENCY=$(bench_bin quor_http_latency)

# --- The corpus.
bench_corpus "$MAKECORPUS" "$ARTICLES" "$SEED"

# --- quorbuild and quorindex: wall seconds and peak resident memory (GNU time).
data="$WORK/data-$ARTICLES-$SEED"
rm -rf "$data" && mkdir -p "$data"
log "quorbuild ..."
sync
timed quorbuild "$QUORBUILD" "$corpus/Wikipedia" "$data/Wikipedia.quor"
read -r build_s build_kb <"$WORK/quorbuild.time"
index_s=0 index_kb=0
if [ -n "$QUORINDEX" ]; then
  log "quorindex ..."
  timed quorindex "$QUORINDEX" "$data" --categories "$corpus/Kategorien.xml"
  tail -5 "$WORK/quorindex.log" >&2
  read -r index_s index_kb <"$WORK/quorindex.time"
fi

# --- The requests: name, URL path, description (written by the generator).
read_queries "$corpus/queries.tsv"
target_ms() {
  case "$1" in
    common | two-common | phrase | rare | category) echo 10 ;;
    tolerant | pattern) echo 100 ;;
    suggest) echo 2 ;;
    *) echo "" ;;
  esac
}

trap 'stop_server; kill $(jobs -p) 2>/dev/null || true' EXIT

# What one answer shows: the hit count of a results page, the member count of a listing, the
# number of suggestions, and the first warning of a page (a search past its time budget says so);
# or the status when it is not 200.
answer() {
  local status body="$WORK/answer.body" warning
  status=$(curl -s -o "$body" -w '%{http_code}' "http://127.0.0.1:$PORT$1")
  if [ "$status" != 200 ]; then
    echo "status $status"
    return
  fi
  if grep -q '<small>(' "$body"; then
    LC_ALL=C sed -n 's/.*<small>(\([^)]*\))<\/small>.*/\1/p' "$body" | head -1 | iconv -f latin1 -t utf-8
  elif grep -q 'quorSRNotFound' "$body"; then
    echo "no hits"
  else
    echo "$(grep -o '"title"' "$body" | wc -l) entries"
  fi | tr -d '\n'
  warning=$(tr -d '\r\n' <"$body" |
    LC_ALL=C sed -n 's/.*class="quorSRWarnings">[^<]*<p>\([^<]*\)<\/p>.*/\1/p' | iconv -f latin1 -t utf-8)
  [ -z "$warning" ] || echo -n "; warning: $warning"
  echo
}

rps() {  # THREADS CONNECTIONS PATH -> "requests/s non-2xx"
  local out r bad
  out=$(wrk -t"$1" -c"$2" -d"${DURATION}s" "http://127.0.0.1:$PORT$3" 2>&1) || true
  r=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<<"$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ { print $NF }' <<<"$out")
  echo "${r:-0} ${bad:-0}"
}

# Start-up with the index, full mode.
startup_ms=$(startup_ms --data "$data")
log "start-up ${startup_ms} ms"

declare -A HITS P50 P99 ERR R1 R32 BAD MIXED RSS
for mode in full windowed; do
  if [ "$mode" = windowed ]; then
    start_server "$WORK/quorserver.log" --data "$data" --windowed
  else
    start_server "$WORK/quorserver.log" --data "$data"
  fi
  RSS[$mode-start]=$(rss_mb "$PID")
  log "$mode: server on port $PORT, ${RSS[$mode-start]} MB resident"
  for i in "${!names[@]}"; do
    n=${names[$i]} p=${paths[$i]}
    HITS[$mode-$n]=$(answer "$p")
    read -r P50[$mode-$n] P99[$mode-$n] ERR[$mode-$n] < <(latency "$p")
    log "  $n: ${HITS[$mode-$n]}, p50 ${P50[$mode-$n]} ms, p99 ${P99[$mode-$n]} ms"
  done
  for i in "${!names[@]}"; do
    n=${names[$i]} p=${paths[$i]}
    read -r R1[$mode-$n] b1 < <(rps 1 1 "$p")
    read -r R32[$mode-$n] b32 < <(rps 2 32 "$p")
    BAD[$mode-$n]=$((b1 + b32))
    log "  $n: ${R1[$mode-$n]}/s at 1 connection, ${R32[$mode-$n]}/s at 32"
  done
  # Article pages alone, then beside 32 connections searching the common words.
  read -r MIXED[$mode-idle50] MIXED[$mode-idle99] _ < <(latency "@$corpus/articles.txt")
  common_paths=()
  for i in "${!names[@]}"; do
    case "${names[$i]}" in common | two-common) common_paths+=("${paths[$i]}") ;; esac
  done
  {
    echo 'local paths = {'
    for p in "${common_paths[@]}"; do echo "  [[$p]],"; done
    echo '}'
    echo 'local i = 0'
    echo 'request = function() i = i % #paths + 1; return wrk.format("GET", paths[i]) end'
  } >"$WORK/searches.lua"
  wrk -t2 -c32 -d"$((DURATION + 4))s" -s "$WORK/searches.lua" "http://127.0.0.1:$PORT" \
    >"$WORK/mixed-wrk.log" 2>&1 &
  wrk_pid=$!
  sleep 2
  read -r MIXED[$mode-50] MIXED[$mode-99] MIXED[$mode-err] < <(
    "$LATENCY" --port "$PORT" --requests 1000000 --seconds "$DURATION" --warmup 0 \
      "@$corpus/articles.txt" 2>/dev/null | tail -1 |
      awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
             print v["p50"], v["p99"], v["errors"] "/" v["requests"] }')
  wait "$wrk_pid" || true
  MIXED[$mode-rps]=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$WORK/mixed-wrk.log")
  log "  mixed: article p99 ${MIXED[$mode-99]} ms beside ${MIXED[$mode-rps]} searches/s"
  RSS[$mode-end]=$(rss_mb "$PID")
  stop_server
done

# --- The report.
verdict() {  # VALUE LIMIT -> pass / **fail** / -
  if [ -z "$2" ] || [ "$1" = - ]; then echo "—"; else
    awk -v v="$1" -v l="$2" 'BEGIN { print (v + 0 < l + 0) ? "pass" : "**fail**" }'
  fi
}
{
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)," \
    "$ARTICLES articles (seed $SEED), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo |
      cut -d: -f2- | sed 's/^ *//')), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| step | wall time | peak memory | output | target | result |"
  echo "|---|---|---|---|---|---|"
  echo "| quorbuild | ${build_s} s | $((build_kb / 1024)) MB | Wikipedia.quor $(size_mb "$data/Wikipedia.quor") | | |"
  echo "| quorindex | ${index_s} s | $((index_kb / 1024)) MB | quor.index.quor $(size_mb "$data/quor.index.quor") | | |"
  total_s=$(awk -v a="$build_s" -v b="$index_s" 'BEGIN { print a + b }')
  peak_kb=$((build_kb > index_kb ? build_kb : index_kb))
  together="$(verdict "$total_s" 60), $(verdict "$((peak_kb / 1024))" 1024)"
  [ -n "$QUORINDEX" ] || together="— (no index built)"
  echo "| together | ${total_s} s | $((peak_kb / 1024)) MB | | < 60 s, < 1024 MB | $together |"
  echo
  echo "Latency with one client (ms; $REQUESTS requests after 5 untimed ones, one keep-alive connection):"
  echo
  echo "| request | answer | p50 full | p99 full | p50 windowed | p99 windowed | target p50 | result |"
  echo "|---|---|---|---|---|---|---|---|"
  for i in "${!names[@]}"; do
    n=${names[$i]}
    t=$(target_ms "$n")
    r=$(verdict "${P50[full-$n]}" "$t")
    [ -n "$t" ] && r="$r / $(verdict "${P50[windowed-$n]}" "$t")"
    errs=""
    [ "${ERR[full-$n]}${ERR[windowed-$n]}" != 00 ] && errs=" (errors: ${ERR[full-$n]} / ${ERR[windowed-$n]})"
    echo "| ${whats[$i]} | ${HITS[full-$n]}$errs | ${P50[full-$n]} | ${P99[full-$n]} |" \
      "${P50[windowed-$n]} | ${P99[windowed-$n]} | ${t:+< $t} | $r |"
  done
  echo
  echo "Requests per second with wrk (${DURATION} s each; -t1 -c1 and -t2 -c32):"
  echo
  echo "| request | full, 1 conn. | full, 32 conn. | 32 / 1 | windowed, 1 conn. | windowed, 32 conn. | 32 / 1 | scales in full mode (≥ 1.6) |"
  echo "|---|---|---|---|---|---|---|---|"
  for i in "${!names[@]}"; do
    n=${names[$i]}
    f=$(awk -v a="${R32[full-$n]}" -v b="${R1[full-$n]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    w=$(awk -v a="${R32[windowed-$n]}" -v b="${R1[windowed-$n]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    s=$(awk -v x="$f" 'BEGIN { print (x != "-" && x + 0 >= 1.6) ? "pass" : "**fail**" }')
    bad=""
    if [ "${BAD[full-$n]}${BAD[windowed-$n]}" != 00 ]; then
      bad=" (answers other than 200: ${BAD[full-$n]} / ${BAD[windowed-$n]})"
      s="— (not measured)"
    fi
    echo "| $n$bad | ${R1[full-$n]} | ${R32[full-$n]} | $f | ${R1[windowed-$n]} | ${R32[windowed-$n]} | $w | $s |"
  done
  echo
  echo "Article pages (one client, sequential, $ARTICLES-article corpus, 1,000 articles in turn) beside" \
    "wrk -t2 -c32 searching the two common-word queries:"
  echo
  echo "| mode | article p50 / p99 alone | searches/s beside | article p50 | article p99 | errors | target p99 | result |"
  echo "|---|---|---|---|---|---|---|---|"
  for mode in full windowed; do
    echo "| $mode | ${MIXED[$mode-idle50]} / ${MIXED[$mode-idle99]} | ${MIXED[$mode-rps]} |" \
      "${MIXED[$mode-50]} | ${MIXED[$mode-99]} | ${MIXED[$mode-err]} | < 20 | $(verdict "${MIXED[$mode-99]}" 20) |"
  done
  echo
  echo "Server resident memory: full ${RSS[full-start]} MB after start, ${RSS[full-end]} MB at the end;" \
    "windowed ${RSS[windowed-start]} MB, ${RSS[windowed-end]} MB. Start-up (exec to listening, best" \
    "of five, full mode): ${startup_ms} ms."
} | tee "$WORK/results.md"

# The real-manual case, unless MANUALS=0.
if [ "${MANUALS:-1}" != 0 ]; then
  echo
  bash scripts/bench-manuals.sh
fi
