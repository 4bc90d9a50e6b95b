#!/usr/bin/env bash
# Serving many readers at once, on the demo libraries (scripts/build-demo.sh) with the page cache
# on, on a release build:
#   soak   64 connections over rotating articles, searches, category listings and scaled
#          pictures for SOAK_MINUTES minutes (10): per minute the requests, the errors (socket
#          errors and answers other than 2xx/3xx), p99 and the server's resident memory;
#   idle   IDLE_CONNECTIONS (10,000) keep-alive connections that ask for a kept article every
#          7.2-8 s (the server closes a connection idle for 10 s) beside 32 connections of other
#          readers: their requests/s, p50 and p99 with and without them and the server's memory
#          for them; then as many connections that ask once and then wait, and how many of them
#          the server has closed 12 s later;
#   slow   SLOW_CLIENTS (500) clients sending a request one byte a second beside the other
#          readers: their p50 and p99 with and without them;
#   gzip   a kept article page and the demo's search page with and without "Accept-Encoding:
#          gzip": requests/s, p50, p99 and the bytes on the wire.
# scripts/bench-serving.sh [soak] [idle] [slow] [gzip] runs the parts named (all without any).
# SOAK_MINUTES=minutes of the soak (10), MINUTE=seconds of its minute (60, less for a short try),
# DURATION=seconds of every other wrk run (10; the slow part's at least 15).
# QUOR_BENCH_BUILD=build folder (build/bench), QUOR_BENCH_WORK=work folder (build/bench-serving).
# Prints Markdown (also saved as serving-results.md in the work folder).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
SOAK_MINUTES="${SOAK_MINUTES:-10}"
MINUTE="${MINUTE:-60}"
DURATION="${DURATION:-10}"
IDLE_CONNECTIONS="${IDLE_CONNECTIONS:-10000}"
SLOW_CLIENTS="${SLOW_CLIENTS:-500}"
WORK="${QUOR_BENCH_WORK:-$ROOT/build/bench-serving}"

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(soak idle slow gzip)
for part in "${parts[@]}"; do
  case "$part" in
    soak | idle | slow | gzip) ;;
    *)
      echo "usage: scripts/bench-serving.sh [soak] [idle] [slow] [gzip]" >&2
      exit 64
      ;;
  esac
done
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

source scripts/bench-common.sh

bash scripts/install-deps.sh --bench >&2
bench_build quorserver quorbuild quorbuildpictures quorindex quor_hold_connections
HOLD=$(bench_bin quor_hold_connections)
mkdir -p "$WORK"
bash scripts/build-demo.sh "$BENCH_BUILD/tools" "$WORK/demo" >&2
demo="$WORK/demo"
# Thousands of connections: the client needs descriptors too (the server raises its own limit).
ulimit -n "$(ulimit -Hn)"
[ "$(ulimit -n)" -gt $((IDLE_CONNECTIONS + 1000)) ] || ulimit -n $((IDLE_CONNECTIONS + 1000))

hold_pid=""
trap 'stop_server; [ -z "$hold_pid" ] || kill "$hold_pid" 2>/dev/null || true' EXIT
printf '[Limits]\r\nPageCacheMB=64\r\n' >"$WORK/QuorServer.ini"
serve() { start_server "$WORK/server.log" --data "$demo" --config "$WORK/QuorServer.ini"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status"; }

# --- The paths, read from the demo's own pages: from the start page on, every link to an article,
# a search or a category listing and every scaled picture; and searches for the words of the
# article names.
serve
python3 - "http://127.0.0.1:$PORT" "$WORK" <<'PY'
import collections, html, re, sys, urllib.parse, urllib.request
base, work = sys.argv[1], sys.argv[2]
seen, queue, sizes = set(), collections.deque(["/"]), {}
kinds = {"article": [], "category": [], "picture": [], "search": []}
def kind(path):
    p = urllib.parse.urlsplit(path)
    if p.path.endswith("/0/Suche") and "q=" in p.query:
        return "search"
    if "/0/" in p.path:
        return None
    if "/T/" in p.path:
        return "category"
    if "/I/" in p.path:
        return "picture" if "w=" in p.query else None
    if re.match(r"^/[^/]+/[ABM]/", p.path) and not p.query:
        return "article"
    return None
while queue and len(seen) < 1000:
    path = queue.popleft()
    try:
        with urllib.request.urlopen(base + path, timeout=10) as answer:
            if not answer.headers.get("Content-Type", "").startswith("text/html"):
                continue
            page = answer.read().decode("latin-1")
    except Exception:
        continue
    sizes[path] = len(page)
    for link in re.findall(r'(?:href|src)="(/[^"#]*)"', page):
        link = html.unescape(link)
        k = kind(link)
        # Beside the classified links, the start pages of the libraries lead on.
        if k is None and not re.match(r"^/([^/]+/?|[^/]+/-/Hauptseite)?$", link):
            continue
        if link in seen:
            continue
        seen.add(link)
        if k:
            kinds[k].append(link)
        if k not in ("picture", "search"):
            queue.append(link)
# Words of the article names, searched for.
words = set()
for path in kinds["article"]:
    name = urllib.parse.unquote(path.rsplit("/", 1)[1])
    words.update(w for w in re.findall(r"\w{4,}", name))
kinds["search"] += ["/Wikipedia/0/Suche?q=" + urllib.parse.quote(w) for w in sorted(words)]
for k, paths in kinds.items():
    if not paths:
        sys.exit(f"no {k} paths found on the demo's pages")
    with open(f"{work}/{k}.txt", "w") as out:
        out.write("\n".join(paths) + "\n")
# The mix: for every two articles one search, one category listing and one picture.
mixed, n = [], max(len(paths) for paths in kinds.values())
for i in range(n):
    for k in ("article", "search", "article", "category", "picture"):
        mixed.append(kinds[k][i % len(kinds[k])])
with open(f"{work}/mixed.txt", "w") as out:
    out.write("\n".join(mixed) + "\n")
# The smallest and the largest article page.
articles = sorted(kinds["article"], key=lambda path: sizes.get(path, 0))
with open(f"{work}/smallest.txt", "w") as out:
    out.write(articles[0] + "\n")
with open(f"{work}/largest.txt", "w") as out:
    out.write(articles[-1] + "\n")
print(" ".join(f"{k}={len(v)}" for k, v in kinds.items()), file=sys.stderr)
PY
stop_server

write_rotate_lua "$WORK/rotate.lua"

# run_wrk SECONDS CONNECTIONS LISTFILE|PATH [WRK_OPTION...] -> "requests req/s p50 p99 errors"
run_wrk() {
  local seconds=$1 conns=$2 target=$3 out
  shift 3
  if [ -f "$target" ]; then
    out=$(URLS="$target" wrk -t2 -c"$conns" -d"${seconds}s" --timeout 5s --latency \
      -s "$WORK/rotate.lua" "$@" "http://127.0.0.1:$PORT")
  else
    out=$(wrk -t2 -c"$conns" -d"${seconds}s" --timeout 5s --latency "$@" "http://127.0.0.1:$PORT$target")
  fi
  echo "$out" >>"$WORK/wrk.log"
  awk '
    / requests in / { requests = $1 }
    /^Requests\/sec:/ { rps = sprintf("%.0f", $2) }
    $1 == "50%" { p50 = $2 }
    $1 == "99%" { p99 = $2 }
    /Socket errors:/ { gsub(",", ""); errors += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx responses:/ { errors += $NF }
    END { print requests, rps, p50, p99, errors + 0 }' <<<"$out"
}

# hold MODE CONNECTIONS PATH: starts quor_hold_connections (hold_pid, its lines in hold.log) and
# waits until all connections are open (keepalive, slow) or have their answer (idle).
hold() {
  : >"$WORK/hold.log"
  "$HOLD" --port "$PORT" --mode "$1" --connections "$2" --path "$3" >"$WORK/hold.log" &
  hold_pid=$!
  local field=open
  [ "$1" = idle ] && field=answers
  for _ in $(seq 300); do
    sleep 1
    [ "$(hold_field "$field")" -ge "$2" ] 2>/dev/null && return 0
  done
  log "only $(hold_field "$field") of $2 connections came up: $(tail -1 "$WORK/hold.log")"
}
hold_field() { tail -1 "$WORK/hold.log" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
unhold() {
  kill "$hold_pid" 2>/dev/null || true
  wait "$hold_pid" 2>/dev/null || true
  hold_pid=""
}

results="$WORK/serving-results.md"
{
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)," \
    "$(nproc) cores, load average at the start $(cut -d' ' -f1-3 /proc/loadavg); demo" \
    "paths: $(wc -l <"$WORK/article.txt") articles, $(wc -l <"$WORK/search.txt") searches," \
    "$(wc -l <"$WORK/category.txt") category listings, $(wc -l <"$WORK/picture.txt") scaled pictures."
  echo
} >"$results"
: >"$WORK/wrk.log"

if wants soak; then
  serve
  {
    echo "Soak: 64 connections over the mixed paths (2 articles : 1 search : 1 category" \
      "listing : 1 scaled picture), page cache 64 MB, minutes of ${MINUTE} s."
    echo
    echo "| minute | requests | req/s | errors | p50 | p99 | resident memory (MB) |"
    echo "|---|---|---|---|---|---|---|"
  } >>"$results"
  total_errors=0
  for minute in $(seq "$SOAK_MINUTES"); do
    read -r requests rps p50 p99 errors < <(run_wrk "$MINUTE" 64 "$WORK/mixed.txt")
    rss=$(rss_mb "$PID")
    total_errors=$((total_errors + errors))
    [ "$minute" = 2 ] && rss2=$rss
    log "soak minute $minute: $requests requests, $errors errors, p99 $p99, $rss MB"
    echo "| $minute | $requests | $rps | $errors | $p50 | $p99 | $rss |" >>"$results"
  done
  stop_server
  {
    echo
    if [ -n "${rss2:-}" ]; then
      echo "Errors in all: $total_errors. Resident memory at the end $(awk -v a="$rss" -v b="$rss2" \
        'BEGIN { printf "%+.1f %%", 100 * (a - b) / b }') against minute 2" \
        "(target: no errors, within 10 %, p99 flat)."
    else
      echo "Errors in all: $total_errors."
    fi
    echo "Page cache: $(sed -n 's/.*Page cache: //p' "$WORK/server.log")."
    echo
  } >>"$results"
fi

if wants idle; then
  serve
  run_wrk "$DURATION" 32 "$WORK/mixed.txt" >/dev/null  # warms the page cache
  rss0=$(rss_mb "$PID")
  threads0=$(threads "$PID")
  read -r _ alone_rps alone_p50 alone_p99 alone_errors < <(run_wrk "$DURATION" 32 "$WORK/mixed.txt")
  # The holders ask for the smallest article, kept by the page cache and so answered on the
  # network threads: what is measured is the connections, not more workers.
  ping=$(cat "$WORK/smallest.txt")
  curl -s -o /dev/null "http://127.0.0.1:$PORT$ping"
  hold keepalive "$IDLE_CONNECTIONS" "$ping"
  sleep 2
  rss1=$(rss_mb "$PID")
  threads1=$(threads "$PID")
  read -r _ beside_rps beside_p50 beside_p99 beside_errors < <(run_wrk "$DURATION" 32 "$WORK/mixed.txt")
  rss2=$(rss_mb "$PID")
  kept=$(tail -1 "$WORK/hold.log")
  unhold
  sleep 2
  rss3=$(rss_mb "$PID")
  log "idle: $kept; $rss0 -> $rss1 / $rss2 -> $rss3 MB"
  # Connections that ask once and then wait: the server ends them after its idle timeout.
  hold idle "$IDLE_CONNECTIONS" "$ping"
  rss4=$(rss_mb "$PID")
  waited=$(tail -1 "$WORK/hold.log")
  sleep 12
  after12=$(tail -1 "$WORK/hold.log")
  unhold
  rss5=$(rss_mb "$PID")
  stop_server
  {
    echo "$IDLE_CONNECTIONS keep-alive connections, each asking for a kept article (\`$ping\`)" \
      "every 7.2-8 s," \
      "beside 32 connections of other readers over the mixed paths (${DURATION} s each):"
    echo
    echo "| | other readers req/s | p50 | p99 | errors | server threads | resident memory (MB) |"
    echo "|---|---|---|---|---|---|---|"
    echo "| alone | $alone_rps | $alone_p50 | $alone_p99 | $alone_errors | $threads0 | $rss0 |"
    echo "| beside $IDLE_CONNECTIONS connections | $beside_rps | $beside_p50 | $beside_p99 |" \
      "$beside_errors | $threads1 | $rss1 (after the readers: $rss2) |"
    echo
    echo "- memory of the $IDLE_CONNECTIONS connections: $(awk -v a="$rss1" -v b="$rss0" \
      'BEGIN { printf "%.1f MB", a - b }') (target ≤ 100 MB); $rss3 MB 2 s after they closed;" \
      "the holders at the end: $kept"
    echo "- $IDLE_CONNECTIONS connections that asked once and waited: $rss4 MB resident with all" \
      "answered ($waited); 12 s later: $after12; then $rss5 MB"
    echo
  } >>"$results"
fi

if wants slow; then
  # Long enough for the server's header deadline (10 s) to drop the slow clients during the run.
  seconds=$((DURATION > 15 ? DURATION : 15))
  serve
  run_wrk "$DURATION" 32 "$WORK/mixed.txt" >/dev/null
  threads0=$(threads "$PID")
  read -r _ alone_rps alone_p50 alone_p99 alone_errors < <(run_wrk "$seconds" 32 "$WORK/mixed.txt")
  hold slow "$SLOW_CLIENTS" "$(head -1 "$WORK/article.txt")"
  threads1=$(threads "$PID")
  read -r _ beside_rps beside_p50 beside_p99 beside_errors < <(run_wrk "$seconds" 32 "$WORK/mixed.txt")
  threads2=$(threads "$PID")
  slow_end=$(tail -1 "$WORK/hold.log")
  unhold
  stop_server
  {
    echo "$SLOW_CLIENTS clients sending their request one byte a second (connecting again when" \
      "the server drops them) beside 32 connections of other readers over the mixed paths" \
      "(${seconds} s each):"
    echo
    echo "| | other readers req/s | p50 | p99 | errors | server threads |"
    echo "|---|---|---|---|---|---|"
    echo "| alone | $alone_rps | $alone_p50 | $alone_p99 | $alone_errors | $threads0 |"
    echo "| beside $SLOW_CLIENTS slow clients | $beside_rps | $beside_p50 | $beside_p99 |" \
      "$beside_errors | $threads1 → $threads2 |"
    echo
    echo "- the slow clients at the end: $slow_end (closed: dropped by the server's header deadline)"
    echo
  } >>"$results"
fi

if wants gzip; then
  serve
  # The largest article and the search for the word that the most article names hold.
  article=$(cat "$WORK/largest.txt")
  search="/Wikipedia/0/Suche?q=$(python3 - "$WORK/article.txt" <<'PY'
import collections, re, sys, urllib.parse
words = collections.Counter()
for line in open(sys.argv[1]):
    words.update(set(re.findall(r"\w{4,}", urllib.parse.unquote(line.rsplit("/", 1)[1]))))
print(urllib.parse.quote(words.most_common(1)[0][0]))
PY
)"
  {
    echo "Compression: 32 connections, ${DURATION} s each, the page asked for once before (kept);" \
      "bytes on the wire as curl counts them (body, without the head)."
    echo
    echo "| page | Accept-Encoding | Content-Encoding | bytes | req/s | p50 | p99 | errors |"
    echo "|---|---|---|---|---|---|---|---|"
  } >>"$results"
  for path in "$article" "$search"; do
    for encoding in identity gzip; do
      url="http://127.0.0.1:$PORT$path"
      bytes=$(curl -s -o /dev/null -H "Accept-Encoding: $encoding" -w '%{size_download}' "$url")
      coding=$(curl -s -o /dev/null -D - -H "Accept-Encoding: $encoding" "$url" |
        sed -n 's/^[Cc]ontent-[Ee]ncoding: *\([^\r]*\).*/\1/p')
      read -r _ rps p50 p99 errors < <(run_wrk "$DURATION" 32 "$path" -H "Accept-Encoding: $encoding")
      echo "| \`$path\` | $encoding | ${coding:--} | $bytes | $rps | $p50 | $p99 | $errors |" >>"$results"
    done
  done
  stop_server
  echo >>"$results"
fi

echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)." >>"$results"
cat "$results"
