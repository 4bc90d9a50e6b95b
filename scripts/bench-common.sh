# Sourced by the benchmark scripts (ROOT set): one Release build of the programs and benchmark
# tools, with frame pointers so that perf record -g works on the same binaries, in build/bench
# (QUOR_BENCH_BUILD overrides), starting and stopping quorserver on a free port, the wrk script
# that rotates over a list of paths, and the steps the corpus benchmarks share (WORK set).
BENCH_BUILD="${QUOR_BENCH_BUILD:-$ROOT/build/bench}"

log() { echo "$*" >&2; }

bench_build() {  # TARGET...
  cmake -S "$ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOR_BENCH=ON \
    -DQUOR_TESTS=OFF -DQUOR_SANITIZE=OFF -DQUOR_TSAN=OFF -DQUOR_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS=-fno-omit-frame-pointer >/dev/null
  cmake --build "$BENCH_BUILD" -j "$(nproc)" --target "$@" >&2
}

bench_bin() { find "$BENCH_BUILD" -name "$1" -type f -perm -u+x -print -quit; }

PID=""
start_server() {  # LOG_FILE QUORSERVER_OPTION...; sets PID and PORT
  local log_file="$1" server
  shift
  server=$(bench_bin quorserver)
  # The file exists before the server starts, so the first look for the port finds it.
  : >"$log_file"
  "$server" --port 0 "$@" 2>"$log_file" &
  PID=$!
  for _ in $(seq 600); do
    PORT=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$log_file")
    [ -n "$PORT" ] && return 0
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "quorserver did not start:" >&2
  cat "$log_file" >&2
  exit 1
}

stop_server() {
  [ -n "$PID" ] || return 0
  kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  PID=""
}

startup_ms() {  # QUORSERVER_OPTION...: ms from exec to the line that says the port is bound, best of five
  local best="" t t0 spid log
  log=$(mktemp)
  for _ in 1 2 3 4 5; do
    : >"$log"
    t0=$(date +%s%N)
    "$(bench_bin quorserver)" --port 0 "$@" 2>"$log" &
    spid=$!
    until grep -q 'Listening on port' "$log"; do
      kill -0 "$spid" 2>/dev/null || { cat "$log" >&2; rm -f "$log"; return 1; }
      sleep 0.002
    done
    t=$((($(date +%s%N) - t0) / 1000000))
    kill "$spid" && wait "$spid" 2>/dev/null || true
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  rm -f "$log"
  echo "$best"
}

write_rotate_lua() {  # FILE: a wrk script requesting the paths of the file named by URLS in turn
  cat >"$1" <<'LUA'
-- Requests the paths of the file named by URLS in turn, each connection from its own start.
local paths = {}
for line in io.lines(os.getenv("URLS")) do paths[#paths + 1] = line end
local i = 0
function init(args) i = math.random(#paths) end
function request()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
LUA
}

# timed NAME COMMAND...: runs it, leaves "seconds peak_kb" (GNU time) in $WORK/NAME.time and its
# output in $WORK/NAME.log; the script ends when it fails.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$WORK/$name.time" "$@" >"$WORK/$name.log" 2>&1 || {
    log "$name failed:"
    tail -20 "$WORK/$name.log" >&2
    exit 1
  }
  log "  $name: $(cut -d' ' -f1 "$WORK/$name.time") s, $(($(cut -d' ' -f2 "$WORK/$name.time") / 1024)) MB peak"
}

size_mb() { [ -f "$1" ] && awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f MB", b / 1048576 }' || echo "missing"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

# bench_corpus MAKECORPUS ARTICLES SEED: the synthetic corpus in $WORK/corpus-ARTICLES-SEED, written
# again when its parameters or its generator changed; sets corpus, and corpus_s to the seconds it
# took to write ("(kept)" when it was kept).
bench_corpus() {
  local generator
  corpus="$WORK/corpus-$2-$3"
  corpus_s="(kept)"
  generator=$(cat "$ROOT/bench/MakeCorpus.cpp" "$ROOT/bench/BenchText.cpp" /usr/share/dict/ngerman | sha256sum | cut -c1-16)
  if [ ! -f "$corpus/corpus.stamp" ] || [ "$(cat "$corpus/generator" 2>/dev/null)" != "$generator" ]; then
    log "Writing the corpus of $2 articles to $corpus"
    rm -rf "$corpus" && mkdir -p "$corpus"
    timed corpus "$1" --articles "$2" --seed "$3" "$corpus"
    corpus_s="$(cut -d' ' -f1 "$WORK/corpus.time") s"
    echo "$generator" >"$corpus/generator"
  fi
}

# read_queries FILE: the corpus's requests (name, URL path, description a line) into the arrays
# names, paths and whats.
read_queries() {
  names=() paths=() whats=()
  local name path what
  while IFS=$'\t' read -r name path what; do
    case "$name" in '#'* | '') continue ;; esac
    names+=("$name") paths+=("$path") whats+=("$what")
  done <"$1"
}

latency() {  # PATH... -> "p50 p99 errors" of $REQUESTS requests by one client ($LATENCY on $PORT)
  local out
  out=$("$LATENCY" --port "$PORT" --requests "$REQUESTS" --seconds 60 --warmup 5 "$@" 2>/dev/null | tail -1) ||
    out=""
  if [ -z "$out" ]; then
    echo "- - all"
    return
  fi
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
         print v["p50"], v["p99"], v["errors"] }' <<<"$out"
}
