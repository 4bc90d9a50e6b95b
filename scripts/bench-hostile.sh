#!/usr/bin/env bash
# The bombs of hostile readers, measured on a release build: a 63 MB article hit by a search (its
# time and the server's memory); 96 connections searching without pause, and 32 connections asking
# for two PNG bombs scaled, while one client reads article pages that no cache holds (their
# latency); an entry that inflates to 1 GiB asked for by 3 and by 32 clients at once (the server's
# peak memory); and a brute force of the captcha, 100,000 random codes on one key. Prints a Markdown table (also saved as
# hostile-results.md in the work folder). With the argument "inflate" only the inflation bomb runs.
#
# DURATION=seconds of the searching load (15). QUOR_BENCH_BUILD=build folder (build/bench),
# QUOR_BENCH_WORK=work folder (build/bench-hostile).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
DURATION="${DURATION:-15}"
WORK="${QUOR_BENCH_WORK:-$ROOT/build/bench-hostile}"
log() { echo "$*" >&2; }

source scripts/bench-common.sh

bash scripts/install-deps.sh --bench >&2
bench_build quorserver quorbuild quorindex quor_http_latency
QUORBUILD=$(bench_bin quorbuild)
QUORINDEX=$(bench_bin quorindex)
LATENCY=$(bench_bin quor_http_latency)
mkdir -p "$WORK"

trap 'stop_server; kill $(jobs -p) 2>/dev/null || true' EXIT
hwm_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
declare -A R

# --- An inflation bomb: a text entry of 1 GiB of zeros, stored in about 1 MB, far past
# MaxEntrySize. For N = 3 and 32, a fresh server, N clients asking for it three times each at
# once: the server's peak memory, the time until every answer came, and the answers (404 each).
inflate_bombs() {
  local bsrc="$WORK/bomb-src" bdata="$WORK/bomb-data" n i t0 pids
  rm -rf "$bsrc" "$bdata" && mkdir -p "$bsrc/A" "$bsrc/-" "$bdata"
  : >"$bsrc/-/RootData"
  truncate -s 1G "$bsrc/A/Bombe.txt"
  "$QUORBUILD" "$bsrc" "$bdata/Wikipedia.quor" >"$WORK/build-bomb.log" 2>&1
  rm -rf "$bsrc"
  printf '[Limits]\r\nPageCacheMB=0\r\n' >"$WORK/bomb.ini"
  for n in 3 32; do
    start_server "$WORK/server-bomb.log" --data "$bdata" --config "$WORK/bomb.ini"
    R[bomb$n-hwm0]=$(hwm_mb "$PID")
    t0=$(date +%s%N)
    pids=()
    for i in $(seq "$n"); do
      for _ in 1 2 3; do
        curl -s -o /dev/null -w '%{http_code}\n' "http://127.0.0.1:$PORT/Wikipedia/A/Bombe.txt"
      done >"$WORK/bomb-$i.codes" &
      pids+=($!)
    done
    wait "${pids[@]}"
    R[bomb$n-s]=$(awk -v t="$(($(date +%s%N) - t0))" 'BEGIN { printf "%.1f", t / 1e9 }')
    R[bomb$n-hwm]=$(hwm_mb "$PID")
    R[bomb$n-codes]=$(cat "$WORK"/bomb-*.codes | sort | uniq -c | awk '{ printf "%s%s x %s", s, $1, $2; s = ", " }')
    rm -f "$WORK"/bomb-*.codes
    stop_server
    log "inflation bomb, $n clients: peak ${R[bomb$n-hwm0]} -> ${R[bomb$n-hwm]} MB in ${R[bomb$n-s]} s (${R[bomb$n-codes]})"
  done
}

bomb_table() {
  echo "| clients at once (3 requests each) for the 1 GiB inflation bomb | peak memory at start → after (MB) | time for all answers (s) | answers |"
  echo "|---|---|---|---|"
  for n in 3 32; do
    echo "| $n | ${R[bomb$n-hwm0]} → ${R[bomb$n-hwm]} | ${R[bomb$n-s]} | ${R[bomb$n-codes]} |"
  done
}

if [ "${1:-}" = inflate ]; then
  inflate_bombs
  bomb_table | tee "$WORK/inflate-results.md"
  exit 0
fi

# --- A library of 300 short articles (all of them hits, so the huge one is ranked among them), one of which is 63 MB (under the default MaxEntrySize),
# every one with the word "Mühlrad" somewhere, so every search for it hits the huge one too.
src="$WORK/src"
data="$WORK/data"
rm -rf "$src" "$data" && mkdir -p "$src/A" "$src/-" "$data"
: >"$src/-/RootData"
# Stored markup is Latin-1.
for i in $(seq 300); do
  printf '<p>Artikel %d \xfcber das M\xfchlrad und die Stadt am Fluss, Seite %d.</p>\n' "$i" "$i" \
    >"$src/A/Artikel $i"
done
python3 - "$src/A/Riesig" <<'EOF'
import sys
line = "<p>Ein langer Absatz über Wasser, Räder, Mühlen und die Stadt am Fluss, Zeile {}.</p>\n"
with open(sys.argv[1], "w", encoding="latin-1") as out:
    out.write("<p>Das Mühlrad am Anfang.</p>\n")
    n, size = 0, 0
    while size < 63 * 1024 * 1024:
        text = line.format(n)
        out.write(text)
        size += len(text)
        n += 1
    out.write("<p>Das Mühlrad am Ende.</p>\n")
EOF
# Two picture bombs: a 1000 x 1000 PNG with a zTXt chunk that inflates to 300 MB, and a PNG of
# 4,000,000 x 12 pixels; and the main library with the mail text of the send-a-link form.
mkdir -p "$src/I" "$WORK/quor/-"
python3 - "$src/I" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(width, height, extra=b""):
    rows = zlib.compress(b"".join(b"\0" + bytes(width) for _ in range(height)), 9)
    head = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + extra + chunk(b"IDAT", rows)
            + chunk(b"IEND", b""))
bomb = chunk(b"zTXt", b"Comment\0\0" + zlib.compress(bytes(300 * 1024 * 1024), 9))
open(sys.argv[1] + "/Bombe.png", "wb").write(png(1000, 1000, bomb))
open(sys.argv[1] + "/Breit.png", "wb").write(png(4000000, 12))
PY
: >"$WORK/quor/-/RootData"
printf 'Ein Link: {{url}} von {{ownemail}}\r\n{{text}}\r\n' >"$WORK/quor/-/Per E-Mail versenden - Text"
"$QUORBUILD" "$WORK/quor" "$data/Quor.quor" >"$WORK/build-quor.log" 2>&1
"$QUORBUILD" "$src" "$data/Wikipedia.quor" >"$WORK/build.log" 2>&1
"$QUORINDEX" "$data" >"$WORK/index.log" 2>&1
printf '[Limits]\r\nPageCacheMB=0\r\n' >"$WORK/QuorServer.ini"
seq 1 300 | sed 's|.*|/Wikipedia/A/Artikel+&|' >"$WORK/articles.txt"

search='/Wikipedia/0/Suche?q=m%C3%BChlrad'

for mode in full windowed; do
  opts=(--data "$data" --config "$WORK/QuorServer.ini")
  [ "$mode" = windowed ] && opts+=(--windowed)
  start_server "$WORK/server.log" "${opts[@]}"
  R[$mode-hwm0]=$(hwm_mb "$PID")
  # The huge article among the hits, page by page (its hit is on one of them).
  worst=0
  for s in 0 20 40 60 80 100; do
    t=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$PORT$search&s=$s&c=20")
    worst=$(awk -v a="$worst" -v b="$t" 'BEGIN { print (b > a) ? b : a }')
  done
  R[$mode-huge-s]=$worst
  R[$mode-hwm1]=$(hwm_mb "$PID")
  # Pages that no cache holds, alone and beside 96 connections searching.
  R[$mode-alone]=$("$LATENCY" --port "$PORT" --requests 400 --warmup 10 "@$WORK/articles.txt" |
    tail -1 | sed 's/.*p50=\([^ ]*\).*p99=\([^ ]*\).*/\1 \/ \2/')
  wrk -t2 -c96 -d"$((DURATION + 3))s" "http://127.0.0.1:$PORT$search" >"$WORK/wrk.log" 2>&1 &
  wrk_pid=$!
  sleep 2
  R[$mode-beside]=$("$LATENCY" --port "$PORT" --requests 100000 --seconds "$DURATION" --warmup 0 \
    "@$WORK/articles.txt" | tail -1 | sed 's/.*p50=\([^ ]*\).*p99=\([^ ]*\).*/\1 \/ \2/')
  wait "$wrk_pid" || true
  R[$mode-rps]=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$WORK/wrk.log")
  R[$mode-busy]=$(awk '/Non-2xx or 3xx responses:/ { print $NF }' "$WORK/wrk.log")
  R[$mode-rss]=$(rss_mb "$PID")
  # Scaled pictures of the bombs at ever other sizes (no cache holds them) from 32 connections,
  # pages beside them.
  {
    echo 'local i = 0'
    echo 'request = function()'
    echo '  i = i + 1'
    echo '  local name = (i % 4 == 0) and "Breit.png" or "Bombe.png"'
    echo '  return wrk.format("GET", "/Wikipedia/I/" .. name .. "?w=" .. (100 + i % 700))'
    echo 'end'
  } >"$WORK/bombs.lua"
  wrk -t2 -c32 -d"$((DURATION + 3))s" -s "$WORK/bombs.lua" "http://127.0.0.1:$PORT" \
    >"$WORK/bombs-wrk.log" 2>&1 &
  wrk_pid=$!
  sleep 2
  R[$mode-bombs]=$("$LATENCY" --port "$PORT" --requests 100000 --seconds "$DURATION" --warmup 0 \
    "@$WORK/articles.txt" | tail -1 | sed 's/.*p50=\([^ ]*\).*p99=\([^ ]*\).*/\1 \/ \2/')
  wait "$wrk_pid" || true
  R[$mode-bomb-rps]=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$WORK/bombs-wrk.log")
  R[$mode-hwm2]=$(hwm_mb "$PID")
  log "$mode: huge ${R[$mode-huge-s]} s, peak ${R[$mode-hwm0]} -> ${R[$mode-hwm1]} MB;" \
    "pages ${R[$mode-alone]} alone, ${R[$mode-beside]} beside ${R[$mode-rps]} searches/s"
  stop_server
done

# --- The captcha brute force: random codes on one key, with valid addresses, until 100,000
# answers were given; a passed captcha redirects (3xx), every other answer is the form again.
start_server "$WORK/server.log" --data "$data" --config "$WORK/QuorServer.ini"
cat >"$WORK/captcha.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) passed = 0; tries = 0; math.randomseed(os.time() + math.random(100000)) end
function request()
  return wrk.format("GET", string.format("/Wikipedia/0/EMail?url=/Wikipedia/A/Riesig" ..
    "&frad=leser%%40example.org&ownad=absender%%40example.org&text=x&key=12345&code=%05d",
    math.random(0, 99999)))
end
function response(status)
  tries = tries + 1
  if status >= 300 and status < 400 then passed = passed + 1 end
  if tries >= 50000 then wrk.thread:stop() end
end
function done()
  local p, t = 0, 0
  for _, thread in ipairs(threads) do p = p + thread:get("passed"); t = t + thread:get("tries") end
  io.write(string.format("captcha %d %d\n", t, p))
end
LUA
t0=$(date +%s)
wrk -t2 -c16 -d120s -s "$WORK/captcha.lua" "http://127.0.0.1:$PORT" >"$WORK/captcha-wrk.log" 2>&1 || true
CAPTCHA_SECONDS=$(($(date +%s) - t0))
read -r _ CAPTCHA_TRIES CAPTCHA_PASSED < <(grep '^captcha ' "$WORK/captcha-wrk.log")
stop_server
log "captcha: $CAPTCHA_PASSED of $CAPTCHA_TRIES passed"
inflate_bombs

{
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD), $(nproc) cores," \
    "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| mode | search hitting the 63 MB article: slowest page (s) | peak memory before → after (MB) | uncached page p50 / p99 alone (ms) | beside 96 searching connections (ms) | searches/s (503 answers) | beside 32 connections scaling the PNG bombs (ms) | bomb requests/s | peak memory at the end (MB) |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for mode in full windowed; do
    echo "| $mode | ${R[$mode-huge-s]} | ${R[$mode-hwm0]} → ${R[$mode-hwm1]} | ${R[$mode-alone]} |" \
      "${R[$mode-beside]} | ${R[$mode-rps]} (${R[$mode-busy]:-0}) | ${R[$mode-bombs]} |" \
      "${R[$mode-bomb-rps]} | ${R[$mode-hwm2]} |"
  done
  echo
  echo "Captcha brute force: $CAPTCHA_TRIES answers with random codes on one key in" \
    "${CAPTCHA_SECONDS} s, $CAPTCHA_PASSED of them passed (the form redirected)."
  echo
  bomb_table
  echo
  echo "Targets: the search within the budget (2 s) + 1 s with at most 300 MB more; pages beside" \
    "the searches at p50 ≤ 100 ms; pages beside the PNG bombs at p99 ≤ 50 ms; no captcha passed" \
    "in 100,000 tries; peak memory under the inflation bomb below 400 MB for 3 and 32 clients."
} | tee "$WORK/hostile-results.md"
