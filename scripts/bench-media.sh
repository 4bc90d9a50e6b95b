#!/usr/bin/env bash
# Picture and captcha benchmark: a 2000 x 1500 JPEG (ImageMagick's plasma fractal, fixed seed)
# stored in a library, scaled to 120 x 90 over HTTP by quorserver and, side by side, by
# ImageMagick's `convert -resize` (Debian's imagemagick) from the same file; the same picture at
# its stored size beside the same bytes as a raw text entry; and captcha pictures of varying
# keys; and the same work in process (quor_media_bench). These run with the page cache off, so
# every request does the work; then the scaled picture once more from a server that keeps it (the
# default). Prints a Markdown table with the targets beside the figures (also saved as results.md
# in the work folder).
#
# REQUESTS=timed requests per HTTP case (default 300), CONVERTS=convert runs (default 40).
# QUOR_BENCH_BUILD=build folder (build/bench, shared by the benchmarks), QUOR_BENCH_WORK=work folder
# (build/bench-media-data). The build is Release, like the other benchmarks.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
REQUESTS="${REQUESTS:-300}"
CONVERTS="${CONVERTS:-40}"
WORK="${QUOR_BENCH_WORK:-$ROOT/build/bench-media-data}"
log() { echo "$*" >&2; }

source scripts/bench-common.sh

bash scripts/install-deps.sh --bench >&2
bench_build quorserver quorbuild quor_http_latency quor_media_bench
QUORBUILD=$(bench_bin quorbuild)
LATENCY=$(bench_bin quor_http_latency)
MEDIABENCH=$(bench_bin quor_media_bench)

# --- The library: the picture with its stored size, and the same bytes as a raw entry.
rm -rf "$WORK" && mkdir -p "$WORK/src/-" "$WORK/src/I" "$WORK/src/A" "$WORK/data"
# The fractal is detailed to the pixel, so at quality 90 its JPEG is large for its size (about
# 2.4 bits a pixel): the hard case. The same scene at quality 85 is nearer a common photograph.
picture="$WORK/Bild.jpg"
convert -seed 1 -size 2000x1500 plasma:fractal -quality 90 "$picture"
convert -seed 1 -size 2000x1500 plasma:fractal -quality 85 "$WORK/Foto.jpg"
: >"$WORK/src/-/RootData"
cp "$picture" "$WORK/src/I/Bild.jpg"
cp "$WORK/Foto.jpg" "$WORK/src/I/Foto.jpg"
cp "$picture" "$WORK/src/A/Bild.txt"
cat >"$WORK/src/quorbuild.manifest" <<'MANIFEST'
compress = stored
[I/Bild.jpg]
prop w=2000
prop h=1500
[I/Foto.jpg]
prop w=2000
prop h=1500
MANIFEST
"$QUORBUILD" "$WORK/src" "$WORK/data/Wikipedia.quor" >/dev/null
bytes=$(stat -c %s "$picture")
photo_bytes=$(stat -c %s "$WORK/Foto.jpg")
log "pictures: 2000 x 1500 JPEG, $bytes bytes (quality 90) and $photo_bytes bytes (quality 85)"

trap 'stop_server' EXIT

latency() {  # PATH... | @FILE -> "p50 p90 mean errors"
  local out
  out=$("$LATENCY" --port "$PORT" --requests "$REQUESTS" --seconds 120 --warmup 10 "$@" | tail -1)
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
         print v["p50"], v["p90"], v["mean"], v["errors"] }' <<<"$out"
}

printf '[Limits]\r\nPageCacheMB=0\r\n' >"$WORK/nocache.ini"
start_server "$WORK/quorserver.log" --data "$WORK/data" --config "$WORK/nocache.ini"
log "server on port $PORT (page cache off)"
# The scaled answer must be a 120 x 90 JPEG.
curl -s -o "$WORK/scaled.jpg" "http://127.0.0.1:$PORT/Wikipedia/I/Bild.jpg?w=120&h=90"
scaled_size=$(identify -format '%m %wx%h' "$WORK/scaled.jpg")
[ "$scaled_size" = "JPEG 120x90" ] || { log "scaled answer is $scaled_size"; exit 1; }

read -r scale50 scale90 scalemean scaleerr < <(latency "/Wikipedia/I/Bild.jpg?w=120&h=90")
log "scaled over HTTP: p50 $scale50 ms"
read -r photo50 photo90 photomean photoerr < <(latency "/Wikipedia/I/Foto.jpg?w=120&h=90")
log "quality 85 scaled over HTTP: p50 $photo50 ms"
# Stored size and raw entry in turn, five times each, so a drift of the machine hits both alike;
# the median of the five p50 figures of each.
stored_runs=() raw_runs=()
for _ in 1 2 3 4 5; do
  read -r p _ _ _ < <(latency "/Wikipedia/I/Bild.jpg")
  stored_runs+=("$p")
  read -r p _ _ _ < <(latency "/Wikipedia/A/Bild.txt")
  raw_runs+=("$p")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
stored50=$(median "${stored_runs[@]}")
raw50=$(median "${raw_runs[@]}")
log "stored size p50 $stored50 ms (${stored_runs[*]}), raw entry p50 $raw50 ms (${raw_runs[*]})"
for i in $(seq 0 999); do echo "/Wikipedia/0/Captcha?key=$((i * 97 % 100000))"; done >"$WORK/captchas.txt"
read -r cap50 cap90 capmean caperr < <(latency "@$WORK/captchas.txt")
log "captcha p50 $cap50 ms"
stop_server

# --- The scaled picture from a server that keeps it: the first request scales, the others are
# answered from the page cache.
start_server "$WORK/quorserver-kept.log" --data "$WORK/data"
read -r kept50 kept90 keptmean kepterr < <(latency "/Wikipedia/I/Bild.jpg?w=120&h=90")
stop_server
log "kept scaled picture: p50 $kept50 ms"
grep -q "Page cache: [1-9][0-9]* hits" "$WORK/quorserver-kept.log" ||
  { log "the kept server answered no request from its cache"; exit 1; }

# --- ImageMagick from the same file, one process per picture as a caller would run it.
convert "$picture" -resize '120x90!' "$WORK/convert.jpg"
times=()
for _ in $(seq "$CONVERTS"); do
  t0=$(date +%s%N)
  convert "$picture" -resize '120x90!' "$WORK/convert.jpg"
  t1=$(date +%s%N)
  times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')")
done
convert50=$(median "${times[@]}")
log "convert -resize: p50 $convert50 ms"

# --- The same work in process: scaling, its decode floor, a captcha (medians of 5 repetitions).
QUOR_BENCH_PICTURE="$picture" "$MEDIABENCH" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$WORK/inprocess.csv"
inprocess() { awk -F, -v n="\"BM_$1/real_time_median\"" '$1 == n { printf "%.2f", $3 }' "$WORK/inprocess.csv"; }
scale_in=$(inprocess ScaleJpegTo120x90)
decode_in=$(inprocess JpegDecodeShrink8)
captcha_in=$(inprocess CaptchaPicture)
log "in process: scaling $scale_in ms, decode floor $decode_in ms, captcha $captcha_in ms"

verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "pass" : "**miss**") }'; }
ratio_scale=$(awk -v a="$convert50" -v b="$scale50" 'BEGIN { printf "%.1f", a / b }')
ratio_stored=$(awk -v a="$stored50" -v b="$raw50" 'BEGIN { printf "%.2f", a / b }')
{
  echo "| What | Target | Measured | Result |"
  echo "|------|--------|----------|--------|"
  echo "| 2000 x 1500 JPEG ($bytes B) to 120 x 90 over HTTP | p50 < 15 ms | p50 $scale50 ms, p90 $scale90 ms, mean $scalemean ms ($scaleerr errors) | $(verdict "$(awk -v a="$scale50" 'BEGIN { print (a < 15) }')") |"
  echo "| the same scene at quality 85 ($photo_bytes B) over HTTP | p50 < 15 ms | p50 $photo50 ms, p90 $photo90 ms, mean $photomean ms ($photoerr errors) | $(verdict "$(awk -v a="$photo50" 'BEGIN { print (a < 15) }')") |"
  echo "| the same scaling in process / its JPEG decode alone (shrink 8) | report | $scale_in / $decode_in ms | — |"
  echo "| the scaled picture kept (page cache on, the default) over HTTP | report | p50 $kept50 ms, p90 $kept90 ms, mean $keptmean ms ($kepterr errors) | — |"
  echo "| \`convert -resize 120x90!\` of the same file | report | p50 $convert50 ms ($CONVERTS runs) | — |"
  echo "| speed-up over ImageMagick | >= 4x | ${ratio_scale}x | $(verdict "$(awk -v r="$ratio_scale" 'BEGIN { print (r >= 4) }')") |"
  echo "| picture at its stored size ($bytes B) / raw entry of the same bytes | <= 1.2x | medians of 5 p50: $stored50 / $raw50 ms = ${ratio_stored}x (p50s ${stored_runs[*]} / ${raw_runs[*]}) | $(verdict "$(awk -v r="$ratio_stored" 'BEGIN { print (r <= 1.2) }')") |"
  echo "| captcha picture over HTTP, 1,000 keys in turn | < 20 ms | p50 $cap50 ms, p90 $cap90 ms, mean $capmean ms ($caperr errors) | $(verdict "$(awk -v a="$cap50" 'BEGIN { print (a < 20) }')") |"
  echo "| captcha picture in process (draw and encode) | report | $captcha_in ms | — |"
} | tee "$WORK/results.md"
