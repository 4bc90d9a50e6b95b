#!/usr/bin/env bash
# Large-library benchmark: the synthetic search corpus at reference-library size, written with
# quor_make_corpus, built with quorbuild and indexed with quorindex, and a picture library of
# stored entries; wall time and peak resident memory (GNU time) of each step. Then quorserver on
# the result in both directory modes: start-up time, resident memory after start, the search
# benchmark's queries (p50 and p99 with one client) and the corpus's 1,000 articles in rotation.
# Prints Markdown tables with the targets beside the figures (also saved as results.md in the
# work folder).
#
# ARTICLES=N (default 1000000), SEED=S (1): the corpus, kept between runs. PICTURE_MB=size of the
# picture library in MiB (8192), PICTURE_KB=size of one picture in KiB (1024): the pictures are 16
# drawn files (a PNG header, then random bytes) linked under as many names as the size needs, so
# their folder takes 16 pictures' room on disk while the library stores every one. REQUESTS=timed
# requests per latency case (200). QUOR_BENCH_BUILD=build folder (build/bench), QUOR_BENCH_WORK=
# work folder (build/bench-large-data); the libraries of a run are replaced by the next run's.
# A short run: ARTICLES=50000 PICTURE_MB=500 scripts/bench-large.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
ARTICLES="${ARTICLES:-1000000}"
SEED="${SEED:-1}"
PICTURE_MB="${PICTURE_MB:-8192}"
PICTURE_KB="${PICTURE_KB:-1024}"
REQUESTS="${REQUESTS:-200}"
WORK="${QUOR_BENCH_WORK:-$ROOT/build/bench-large-data}"
source scripts/bench-common.sh

bash scripts/install-deps.sh --bench >&2
bench_build quorserver quorbuild quorindex quor_make_corpus quor_http_latency
QUORBUILD=$(bench_bin quorbuild)
QUORINDEX=$(bench_bin quorindex)
MAKECORPUS=$(bench_bin quor_make_corpus)
LATENCY=$(bench_bin quor_http_latency)
mkdir -p "$WORK"

# --- The corpus.
bench_corpus "$MAKECORPUS" "$ARTICLES" "$SEED"

# --- The pictures: 16 drawn files under as many names as the size needs.
pictures="$WORK/pictures-$PICTURE_MB-$PICTURE_KB"
count=$(((PICTURE_MB * 1024 + PICTURE_KB - 1) / PICTURE_KB))
if [ ! -f "$pictures/pictures.stamp" ]; then
  log "Writing $count pictures of $PICTURE_KB KiB to $pictures"
  rm -rf "$pictures" && mkdir -p "$pictures/src/I" "$pictures/drawn"
  mkdir -p "$pictures/src/-"
  : >"$pictures/src/-/RootData"
  printf 'compress = stored\n' >"$pictures/src/quorbuild.manifest"
  for k in $(seq 0 15); do
    # PNG signature and IHDR chunk (width 1600 + k, height 1200), then random bytes.
    {
      printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x06'
      printf "\\x$(printf %02x $((0x40 + k)))"
      printf '\x00\x00\x04\xb0\x08\x02\x00\x00\x00\x00\x00\x00\x00'
      head -c $((PICTURE_KB * 1024 - 33)) /dev/urandom
    } >"$pictures/drawn/$k.png"
  done
  for i in $(seq 1 "$count"); do
    ln "$pictures/drawn/$((i % 16)).png" "$pictures/src/I/Bild$(printf %07d "$i").png"
  done
  echo "$count" >"$pictures/pictures.stamp"
fi

# --- quorbuild (articles), quorindex, quorbuild (pictures).
data="$WORK/data"
rm -rf "$data" && mkdir -p "$data"
sync
log "quorbuild, $ARTICLES articles ..."
timed build "$QUORBUILD" "$corpus/Wikipedia" "$data/Wikipedia.quor"
log "quorindex ..."
timed index "$QUORINDEX" "$data" --categories "$corpus/Kategorien.xml"
log "quorbuild, $count pictures ..."
sync
timed pictures "$QUORBUILD" "$pictures/src" "$data/Wikipedia.images.quor"
read -r build_s build_kb <"$WORK/build.time"
read -r index_s index_kb <"$WORK/index.time"
read -r pictures_s pictures_kb <"$WORK/pictures.time"
runs=$(sed -n 's/^  postings runs *//p' "$WORK/index.log")

# --- The server on the result.
read_queries "$corpus/queries.tsv"

trap 'stop_server' EXIT

declare -A START RSS P50 P99 ERR
for mode in full windowed; do
  flags=(--data "$data")
  [ "$mode" = windowed ] && flags+=(--windowed)
  START[$mode]=$(startup_ms "${flags[@]}")
  start_server "$WORK/quorserver-$mode.log" "${flags[@]}"
  RSS[$mode]=$(rss_mb "$PID")
  log "$mode: started in ${START[$mode]} ms, ${RSS[$mode]} MB resident"
  for i in "${!names[@]}"; do
    n=${names[$i]}
    read -r P50[$mode-$n] P99[$mode-$n] ERR[$mode-$n] < <(latency "${paths[$i]}")
    log "  $n: p50 ${P50[$mode-$n]} ms, p99 ${P99[$mode-$n]} ms"
  done
  read -r P50[$mode-articles] P99[$mode-articles] ERR[$mode-articles] < <(latency "@$corpus/articles.txt")
  log "  articles in rotation: p50 ${P50[$mode-articles]} ms, p99 ${P99[$mode-articles]} ms"
  RSS[$mode-end]=$(rss_mb "$PID")
  stop_server
done

# --- The report.
verdict() {  # VALUE LIMIT -> pass / **fail**
  awk -v v="$1" -v l="$2" 'BEGIN { print (v + 0 <= l + 0) ? "pass" : "**fail**" }'
}
together_s=$(awk -v a="$build_s" -v b="$index_s" 'BEGIN { print a + b }')
together_kb=$((build_kb > index_kb ? build_kb : index_kb))
{
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)," \
    "$ARTICLES articles (seed $SEED), $count stored pictures of $PICTURE_KB KiB, $(nproc) cores" \
    "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')), load average at the" \
    "end $(cut -d' ' -f1-3 /proc/loadavg). Corpus written in $corpus_s."
  echo
  echo "| step | wall time | peak memory | output | target | result |"
  echo "|---|---|---|---|---|---|"
  echo "| quorbuild, articles | ${build_s} s | $((build_kb / 1024)) MB | Wikipedia.quor $(size_mb "$data/Wikipedia.quor") | ≤ 512 MB | $(verdict $((build_kb / 1024)) 512) |"
  echo "| quorindex ($runs postings runs) | ${index_s} s | $((index_kb / 1024)) MB | quor.index.quor $(size_mb "$data/quor.index.quor") | | |"
  echo "| articles built and indexed | ${together_s} s | $((together_kb / 1024)) MB | | ≤ 600 s, ≤ 1024 MB | $(verdict "$together_s" 600), $(verdict $((together_kb / 1024)) 1024) |"
  echo "| quorbuild, pictures | ${pictures_s} s | $((pictures_kb / 1024)) MB | Wikipedia.images.quor $(size_mb "$data/Wikipedia.images.quor") | ≤ 512 MB | $(verdict $((pictures_kb / 1024)) 512) |"
  echo
  echo "quorserver on the three libraries (start-up: exec to listening, best of five; latency in ms with" \
    "one client, $REQUESTS requests after 5 untimed ones):"
  echo
  echo "| | full | windowed |"
  echo "|---|---|---|"
  echo "| start-up | ${START[full]} ms | ${START[windowed]} ms |"
  echo "| resident after start / at the end | ${RSS[full]} / ${RSS[full-end]} MB | ${RSS[windowed]} / ${RSS[windowed-end]} MB |"
  for i in "${!names[@]}"; do
    n=${names[$i]}
    errs=""
    [ "${ERR[full-$n]}${ERR[windowed-$n]}" != 00 ] && errs=" (errors: ${ERR[full-$n]} / ${ERR[windowed-$n]})"
    echo "| ${whats[$i]}$errs | ${P50[full-$n]} (p99 ${P99[full-$n]}) | ${P50[windowed-$n]} (p99 ${P99[windowed-$n]}) |"
  done
  echo "| 1,000 articles in rotation | ${P50[full-articles]} (p99 ${P99[full-articles]}) | ${P50[windowed-articles]} (p99 ${P99[windowed-articles]}) |"
} | tee "$WORK/results.md"
