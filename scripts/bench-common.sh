# Sourced by the benchmark scripts (ROOT set): one Release build of the programs and benchmark
# tools, with frame pointers so that perf record -g works on the same binaries, in build/bench
# (QUOR_BENCH_BUILD overrides), starting and stopping quorserver on a free port, and the wrk
# script that rotates over a list of paths.
BENCH_BUILD="${QUOR_BENCH_BUILD:-$ROOT/build/bench}"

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
