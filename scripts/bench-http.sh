#!/usr/bin/env bash
# HTTP benchmarks on loopback: nginx serving a 10 KB file and quorserver serving the same bytes
# as a raw library entry (stored, and zlib-compressed), a framed static page and an article page
# (zlib-compressed), with the same wrk command, in both directory modes; then 1,000 idle
# keep-alive connections and the resident memory of an idle server.
# DURATION=seconds per wrk run (default 10). Prints a Markdown table.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
DURATION="${DURATION:-10}"
bash scripts/install-deps.sh --bench

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target quorserver quorbuild >/dev/null

work="$ROOT/build/bench-http"
rm -rf "$work" && mkdir -p "$work/src/-" "$work/src/A" "$work/data/Static" "$work/www"
: >"$work/src/-/RootData"
# About 10 KB of plain German-like text, the same bytes for every server.
awk 'BEGIN { for (i = 1; i <= 160; i++) printf "Zeile %03d: Die Stadt am Fluss hat eine Bruecke.\n", i }' \
  | head -c 10240 >"$work/src/A/Zehn.txt"
cp "$work/src/A/Zehn.txt" "$work/www/Zehn.txt"
# An article of the same size: paragraphs of the same text (no extension: an HTML entry).
awk '{ print "<p>" $0 "</p>" }' "$work/src/A/Zehn.txt" | head -c 10240 >"$work/src/A/Artikel"
{
  echo "<h2>Seite</h2>"
  awk 'BEGIN { for (i = 1; i <= 150; i++) printf "<p>Absatz %03d: Die Stadt am Fluss.</p>\n", i }'
} | head -c 10240 >"$work/data/Static/seite.html"
build/release/tools/quorbuild "$work/src" "$work/data/Literatur.quor" >/dev/null
# The same entries stored without compression.
printf 'compress = stored\n' >"$work/src/quorbuild.manifest"
build/release/tools/quorbuild "$work/src" "$work/data/Roh.quor" >/dev/null

cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:18081; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
trap 'nginx -c "$work/nginx.conf" -p "$work" -s stop 2>/dev/null || true; kill $(jobs -p) 2>/dev/null || true' EXIT

# wrk URL -> "requests/s p99"
bench() {
  local out rps p99
  out=$(wrk -t2 -c32 -d"${DURATION}s" --latency "$1")
  rps=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  echo "$rps $p99"
}

start_server() {  # extra options...; sets PID and PORT
  local log="$work/quorserver.log"
  build/release/tools/quorserver --data "$work/data" --port 0 "$@" 2>"$log" &
  PID=$!
  for _ in $(seq 100); do
    PORT=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$log")
    [ -n "$PORT" ] && return 0
    sleep 0.1
  done
  echo "quorserver did not start" >&2
  cat "$log" >&2
  exit 1
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status"; }

read -r nginx_rps nginx_p99 < <(bench "http://127.0.0.1:18081/Zehn.txt")
echo "| server | URL | requests/s | % of nginx | p99 latency |"
echo "|---|---|---|---|---|"
echo "| nginx | /Zehn.txt | $nginx_rps | 100 % | $nginx_p99 |"
for mode in full windowed; do
  if [ "$mode" = windowed ]; then start_server --windowed; else start_server; fi
  for url in /Roh/A/Zehn.txt /Literatur/A/Zehn.txt /seite.html /Literatur/A/Artikel; do
    read -r rps p99 < <(bench "http://127.0.0.1:$PORT$url")
    pct=$(awk -v a="$rps" -v b="$nginx_rps" 'BEGIN { printf "%.0f", 100 * a / b }')
    echo "| quorserver ($mode) | $url | $rps | $pct % | $p99 |"
  done
  if [ "$mode" = full ]; then
    kill "$PID" && wait "$PID" || true
    start_server
    sleep 1
    idle_rss=$(rss_kb "$PID")
    idle_threads=$(threads "$PID")
    ulimit -n 4096
    fds=()
    for _ in $(seq 1000); do
      exec {fd}<>"/dev/tcp/127.0.0.1/$PORT"
      printf 'GET /Literatur/A/Zehn.txt HTTP/1.1\r\nHost: x\r\n\r\n' >&"$fd"
      fds+=("$fd")
    done
    sleep 2
    busy_rss=$(rss_kb "$PID")
    busy_threads=$(threads "$PID")
    status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$PORT/Literatur/A/Zehn.txt")
    for fd in "${fds[@]}"; do exec {fd}>&-; done
  fi
  kill "$PID" && wait "$PID" || true
done
echo
echo "Idle server with one small library: ${idle_rss} KB resident, ${idle_threads} threads."
echo "With 1,000 idle keep-alive connections (each after one answered request): ${busy_rss} KB" \
  "resident ($(( (busy_rss - idle_rss) / 1024 )) MB more), ${busy_threads} threads;" \
  "a further request answered with status ${status}."
