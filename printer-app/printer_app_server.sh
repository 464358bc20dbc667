# Sourced by the printer application's test scripts: servers on free
# loopback ports, each with its state, spool, socket, log and simulated
# pages in a folder of its own, stopped whatever happens, and the folder
# $dir removed. Needs $dir and $app.

servers=()
# Its own socket (SNAP_COMMON), so no other copy's server answers.
# In sanitizer builds: PAPPL and libcups leave some of their own memory
# (the main loop's options, a client's connection) unfreed at exit; ours
# is still reported.
printf 'leak:libpappl.so\nleak:libcups.so\n' >"$dir/leaks.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$dir/leaks.supp

kill_servers() {
  for server in "${servers[@]}"; do
    kill "$server" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    # $server is timeout's process: the server under it goes first.
    pkill -KILL -P "$server" 2>/dev/null || true
    kill -9 "$server" 2>/dev/null || true
  done
  servers=()
}

cleanup() {
  kill_servers
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for log in "$dir"/*/log; do [ -f "$log" ] && tail -n 40 "$log" >&2; done
  exit 1
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# start NAME PRINTERS FAULTS STATUS_INTERVAL: a server in $dir/NAME on the
# simulated printers, ended after $server_seconds (600 when not set); sets
# $port.
start() {
  local name=$1 list=$2 faults=$3 interval=$4 server=
  mkdir -p "$dir/$name/spool"
  # A port no one listens on; another program may take it first, so the
  # server is started again on another one when it cannot listen.
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    listening "$port" && continue
    SNAP_COMMON=$dir/$name VESKSTAT_SIMULATE=$list VESKSTAT_SIMULATE_OUT=$dir/$name/pages \
      VESKSTAT_SIMULATE_FAULT=$faults timeout "${server_seconds:-600}" "$app" server -o server-port="$port" \
      -o listen-hostname=127.0.0.1 -o server-options=no-tls \
      -o spool-directory="$dir/$name/spool" -o state-file="$dir/$name/state" \
      -o log-file="$dir/$name/log" -o log-level=info -o status-interval="$interval" \
      >"$dir/$name/server.out" 2>&1 &
    server=$!
    for _ in $(seq 600); do
      listening "$port" && break
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    listening "$port" && break
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  done
  [ -n "$server" ] || fail "$name: the server did not start"
  servers+=("$server")
}

# Shuts every server down with its own sub-command and checks each ended
# well.
shutdown_servers() {
  local name
  for name in "$@"; do
    SNAP_COMMON=$dir/$name timeout 60 "$app" shutdown >"$dir/$name/shutdown" 2>&1 ||
      fail "$name: shutdown: $(cat "$dir/$name/shutdown")"
  done
  for server in "${servers[@]}"; do
    for _ in $(seq 1200); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$server" 2>/dev/null && fail "a server did not stop"
    wait "$server" || fail "a server ended with status $?"
  done
  servers=()
}
