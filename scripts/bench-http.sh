#!/usr/bin/env bash
# HTTP benchmarks on loopback, quorserver beside nginx serving the same pages, in one run:
#   small   a 7.5 KB text as a raw entry (stored, and zlib), a framed static page, an 8.6 KB
#           article;
#   syn     1,300 synthetic German articles of about 20 KB (zlib): one page, and all in rotation
#           (32 connections and one);
#   real    Debian's German reference (debian-reference-de) imported with quorbuild --html: one
#           chapter, and all pages in rotation (32 connections and one).
# Every quorserver case runs in full-directory mode with the page cache on (64 MB) and off; the
# rotations also in windowed mode. nginx serves the source files of the same pages. Then the
# resident memory of the servers after their runs, and 1,000 idle keep-alive connections.
# DURATION=seconds per wrk run (default 8). PROFILE=1 adds a perf profile of the rotating
# synthetic pages without cache (full mode). Prints Markdown.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
DURATION="${DURATION:-8}"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
bash scripts/install-deps.sh --bench

source scripts/bench-common.sh
bench_build quorserver quorbuild quordump 2>/dev/null >/dev/null
BIN="$BENCH_BUILD/tools"

work="$ROOT/build/bench-http"
rm -rf "$work" && mkdir -p "$work/src/-" "$work/src/A" "$work/data/Static" "$work/www/seiten" \
  "$work/syn/-" "$work/syn/A"
: >"$work/src/-/RootData"
# 7.5 KB of plain German-like text, the same bytes for every server.
awk 'BEGIN { for (i = 1; i <= 160; i++) printf "Zeile %03d: Die Stadt am Fluss hat eine Bruecke.\n", i }' \
  | head -c 10240 >"$work/src/A/Zehn.txt"
cp "$work/src/A/Zehn.txt" "$work/www/Zehn.txt"
# An article of the same size: paragraphs of the same text (no extension: an HTML entry).
awk '{ print "<p>" $0 "</p>" }' "$work/src/A/Zehn.txt" | head -c 10240 >"$work/src/A/Artikel"
cp "$work/src/A/Artikel" "$work/www/Artikel.html"
{
  echo "<h2>Seite</h2>"
  awk 'BEGIN { for (i = 1; i <= 150; i++) printf "<p>Absatz %03d: Die Stadt am Fluss.</p>\n", i }'
} | head -c 10240 >"$work/data/Static/seite.html"
cp "$work/data/Static/seite.html" "$work/www/seite.html"
"$BIN/quorbuild" "$work/src" "$work/data/Literatur.quor" >/dev/null
# The same entries stored without compression.
printf 'compress = stored\n' >"$work/src/quorbuild.manifest"
"$BIN/quorbuild" "$work/src" "$work/data/Roh.quor" >/dev/null

# 1,300 articles of about 19 KB: headings and paragraphs of German words (Latin-1), a few links.
: >"$work/syn/-/RootData"
LC_ALL=C awk -v n=1300 -v dir="$work/syn/A" 'BEGIN {
  srand(7);
  split("Stadt Fluss Br\374cke Haus Garten Stra\337e M\374hle Kirche Schule Markt Wald Berg Tal " \
        "Dorf Burg Hafen Insel Wiese Feld Turm Platz Zeit Jahr Geschichte Werk Kunst Musik " \
        "Sprache Land Volk", nouns, " ");
  split("der die das und mit von zu im am auf \374ber unter nach vor bei seit gegen ohne um " \
        "f\374r aus", small, " ");
  split("liegt steht f\374hrt geh\366rt entstand wurde bildet tr\344gt zeigt nennt", verbs, " ");
  for (p = 1; p <= n; p++) {
    f = sprintf("%s/Seite%04d", dir, p);
    out = "";
    while (length(out) < 19000) {
      if (rand() < 0.15) {
        out = out "<h2>" nouns[int(rand() * 30) + 1] " " nouns[int(rand() * 30) + 1] "</h2>\n";
        continue;
      }
      line = "<p>";
      for (s = 0; s < 6; s++) {
        w = int(rand() * 8) + 6;
        for (k = 0; k < w; k++) {
          r = rand();
          if (r < 0.45) word = small[int(rand() * 20) + 1];
          else if (r < 0.85) word = nouns[int(rand() * 30) + 1];
          else word = verbs[int(rand() * 10) + 1];
          if (rand() < 0.03)
            word = "<a href=\"/Seiten/A/Seite" sprintf("%04d", int(rand() * n) + 1) "\">" word "</a>";
          line = line (k ? " " : "") word;
        }
        line = line ". ";
      }
      out = out line "</p>\n";
    }
    printf "%s", out > f;
    close(f);
  }
}'
"$BIN/quorbuild" "$work/syn" "$work/data/Seiten.quor" >/dev/null
for f in "$work"/syn/A/*; do cp "$f" "$work/www/seiten/$(basename "$f").html"; done
for i in $(seq -f %04g 1 1300); do echo "/Seiten/A/Seite$i"; done >"$work/syn-quor.txt"
for i in $(seq -f %04g 1 1300); do echo "/seiten/Seite$i.html"; done >"$work/syn-nginx.txt"

# The real corpus, when the manual and the HTML importer are there.
REF=/usr/share/debian-reference
real=0
if [ -f "$REF/index.de.html" ] && "$BIN/quorbuild" --help | grep -q -- --html; then
  "$BIN/quorbuild" --html "$REF" "$work/data/Referenz.quor" >/dev/null 2>&1
  mkdir -p "$work/www/ref"
  cp "$REF"/*.de.html "$work/www/ref/"
  "$BIN/quordump" list "$work/data/Referenz.quor" | grep '^M/' \
    | python3 -c 'import sys, urllib.parse
for l in sys.stdin: print("/Referenz/" + urllib.parse.quote(l.rstrip("\n"), safe="/"))' \
    >"$work/real-quor.txt"
  (cd "$work/www" && ls ref/*.de.html | sed 's|^|/|') >"$work/real-nginx.txt"
  real=1
fi

write_rotate_lua "$work/rotate.lua"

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

# measure BASEURL TARGET CONNECTIONS -> "requests/s p99"; TARGET is a path or @listfile (rotation).
measure() {
  local out rps p99 threads=2
  [ "$3" -lt 2 ] && threads=1
  if [ "${2:0:1}" = "@" ]; then
    out=$(URLS="${2:1}" wrk -t"$threads" -c"$3" -d"${DURATION}s" --latency -s "$work/rotate.lua" "$1")
  else
    out=$(wrk -t"$threads" -c"$3" -d"${DURATION}s" --latency "$1$2")
  fi
  if grep -q "Non-2xx" <<<"$out"; then
    echo "error answers for $1$2:" >&2
    echo "$out" >&2
    exit 1
  fi
  rps=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  echo "$rps $p99"
}

start_cached_server() {  # NAME CACHE_MB [--windowed]; sets PID and PORT
  local ini="$work/$1.ini"
  printf '[Limits]\r\nPageCacheMB=%s\r\n' "$2" >"$ini"
  start_server "$work/quorserver-$1.log" --data "$work/data" --config "$ini" "${@:3}"
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status"; }
bytes() { curl -s -o /dev/null -w '%{size_download}' "$1"; }

# The cases: name | nginx target | quorserver target | connections | also windowed
cases=(
  "7.5 KB text, stored entry|/Zehn.txt|/Roh/A/Zehn.txt|32|"
  "7.5 KB text, zlib entry|/Zehn.txt|/Literatur/A/Zehn.txt|32|"
  "framed static page (5.7 KB fragment)|/seite.html|/seite.html|32|"
  "8.6 KB article|/Artikel.html|/Literatur/A/Artikel|32|"
  "synthetic article (19 KB), one page|/seiten/Seite0001.html|/Seiten/A/Seite0001|32|"
  "1,300 synthetic articles in rotation|@$work/syn-nginx.txt|@$work/syn-quor.txt|32|w"
  "1,300 synthetic articles in rotation, 1 connection|@$work/syn-nginx.txt|@$work/syn-quor.txt|1|w"
)
if [ "$real" = 1 ]; then
  ch03=$(grep -m1 'Kapitel%203' "$work/real-quor.txt" || head -1 "$work/real-quor.txt")
  cases+=(
    "real: reference chapter 3, one page|/ref/ch03.de.html|$ch03|32|"
    "real: $(wc -l <"$work/real-quor.txt") reference pages in rotation|@$work/real-nginx.txt|@$work/real-quor.txt|32|w"
    "real: reference pages in rotation, 1 connection|@$work/real-nginx.txt|@$work/real-quor.txt|1|w"
  )
fi

declare -A R
for i in "${!cases[@]}"; do
  IFS='|' read -r _ ng _ conns _ <<<"${cases[$i]}"
  R[nginx,$i]=$(measure "http://127.0.0.1:18081" "$ng" "$conns")
done
for config in "full 64" "full 0" "windowed 64" "windowed 0"; do
  read -r mode mb <<<"$config"
  if [ "$mode" = windowed ]; then start_cached_server "$mode-$mb" "$mb" --windowed; else start_cached_server "$mode-$mb" "$mb"; fi
  for i in "${!cases[@]}"; do
    IFS='|' read -r _ _ qs conns alsowin <<<"${cases[$i]}"
    [ "$mode" = windowed ] && [ -z "$alsowin" ] && continue
    R[$mode-$mb,$i]=$(measure "http://127.0.0.1:$PORT" "$qs" "$conns")
    if [ "$mode-$mb" = full-64 ] && [ "${qs:0:1}" != "@" ]; then
      R[bytes,$i]="$(bytes "http://127.0.0.1:18081$(cut -d'|' -f2 <<<"${cases[$i]}")") / $(bytes "http://127.0.0.1:$PORT$qs")"
    fi
  done
  R[rss,$mode-$mb]=$(rss_kb "$PID")
  if [ "$mode-$mb" = full-0 ] && [ "${PROFILE:-0}" = 1 ] && command -v perf >/dev/null; then
    (URLS="$work/syn-quor.txt" wrk -t2 -c32 -d12s -s "$work/rotate.lua" "http://127.0.0.1:$PORT" >/dev/null &)
    sleep 2
    perf record -F 999 -g -p "$PID" -o "$work/perf.data" -- sleep 8 >/dev/null 2>&1
    sleep 3
  fi
  stop_server
  R[cache,$mode-$mb]=$(sed -n 's/.*Page cache: //p' "$work/quorserver-$mode-$mb.log")
done

pct() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0f %%", 100 * a / b; else print "-" }'; }
echo "Machine: $(nproc) cores; load average (1, 5, 15 min) before the run ${load_before}, after" \
  "$(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| case | bytes nginx / quor | nginx req/s (p99) | full, cache | % nginx | p99 | full, no cache | % nginx | p99 | windowed, cache: % full | windowed, no cache: % full |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for i in "${!cases[@]}"; do
  IFS='|' read -r name _ _ _ alsowin <<<"${cases[$i]}"
  read -r n_rps n_p99 <<<"${R[nginx,$i]}"
  read -r c_rps c_p99 <<<"${R[full-64,$i]}"
  read -r u_rps u_p99 <<<"${R[full-0,$i]}"
  win_c="-" win_u="-"
  if [ -n "$alsowin" ]; then
    read -r wc_rps _ <<<"${R[windowed-64,$i]}"
    read -r wu_rps _ <<<"${R[windowed-0,$i]}"
    win_c="$wc_rps ($(pct "$wc_rps" "$c_rps"))"
    win_u="$wu_rps ($(pct "$wu_rps" "$u_rps"))"
  fi
  echo "| $name | ${R[bytes,$i]:-rotating} | $n_rps ($n_p99) | $c_rps | $(pct "$c_rps" "$n_rps") | $c_p99 | $u_rps | $(pct "$u_rps" "$n_rps") | $u_p99 | $win_c | $win_u |"
done
echo
for config in full-64 full-0 windowed-64 windowed-0; do
  echo "- quorserver $config (page cache MB): resident ${R[rss,$config]} KB after its runs; cache: ${R[cache,$config]:-off}"
done
[ "$real" = 1 ] || echo "- no real corpus: debian-reference-de or quorbuild --html is missing"

# 1,000 idle keep-alive connections.
start_cached_server idle 64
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
stop_server
echo "- idle server with the benchmark libraries: ${idle_rss} KB resident, ${idle_threads} threads;" \
  "with 1,000 idle keep-alive connections (each after one answered request): ${busy_rss} KB" \
  "($(((busy_rss - idle_rss) / 1024)) MB more), ${busy_threads} threads; a further request" \
  "answered with status ${status}."

if [ -f "$work/perf.data" ]; then
  echo
  echo "Profile of the rotating synthetic articles, full mode, no cache (share of samples):"
  echo
  echo '```'
  perf report -i "$work/perf.data" --no-children --sort dso --stdio -g none 2>/dev/null \
    | grep -E '^ +[0-9]' | awk 'NR <= 6'
  perf report -i "$work/perf.data" --no-children --sort symbol --stdio -g none 2>/dev/null \
    | grep -E '^ +[0-9]' | cut -c1-110 | awk 'NR <= 25'
  echo '```'
fi
