#!/usr/bin/env bash
# The TCP server against a plain C epoll echo server, side by side in one run:
#   bench/run_tcp.sh [PROGRAM]      (default build/release/src/core/tarnix)
# Both serve the same line echo on loopback; the C load client (compiled
# here) measures connections/s (connect, one round trip, close) and round
# trips/s (kept connections), and the servers' resident memory is read
# before and while 2,000 idle connections are held. Results are reported
# as ratios (Tarnix / C); the absolute numbers vary with the machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/release/src/core/tarnix}
[[ $program != /* ]] && program=$PWD/$program
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnix-tcp-bench.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

cc -O2 -o "$work/echo_epoll" "$here/tcp/echo_epoll.c"
cc -O2 -pthread -o "$work/load_client" "$here/tcp/load_client.c"
cp "$here/tcp/echo.wsc" "$here/tcp/echo_server.kem" "$work/"

THREADS=${THREADS:-16}
CONNECTS=${CONNECTS:-200}   # per thread
TRIPS=${TRIPS:-2000}        # per thread
IDLE=${IDLE:-2000}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

wait_port() {
    for _ in $(seq 200); do [[ -s $1 ]] && return 0; sleep 0.05; done
    echo "server did not start" >&2; exit 1
}

# measure NAME PID PORT -> sets conn_rate trip_rate idle_kb
measure() {
    local pid=$2 port=$3
    "$work/load_client" "$port" trips "$THREADS" 50 >/dev/null  # warm up
    conn_rate=$("$work/load_client" "$port" connect "$THREADS" "$CONNECTS")
    trip_rate=$("$work/load_client" "$port" trips "$THREADS" "$TRIPS")
    sleep 0.5
    local before after
    before=$(rss_kb "$pid")
    "$work/load_client" "$port" idle "$IDLE" 3 >"$work/idle.out" &
    local client=$!
    sleep 2
    after=$(rss_kb "$pid")
    wait "$client"
    idle_kb=$(awk -v a="$after" -v b="$before" -v n="$IDLE" 'BEGIN {printf "%.2f", (a - b) / n}')
    printf '%-8s connections/s %8s   round trips/s %8s   RSS per idle connection %6s KB\n' \
        "$1" "$conn_rate" "$trip_rate" "$idle_kb"
}

cd "$work"
"$work/echo_epoll" "$work/c_port.txt" &
pids+=($!)
wait_port "$work/c_port.txt"
measure "C epoll" "${pids[-1]}" "$(cat "$work/c_port.txt")"
c_conn=$conn_rate c_trip=$trip_rate c_idle=$idle_kb

TARNIX_INTERACTIVE=0 "$program" echo_server.kem &
pids+=($!)
wait_port "$work/port.txt"
measure "Tarnix" "${pids[-1]}" "$(tr -d '\r' <"$work/port.txt")"
touch "$work/stop.txt"

awk -v a="$conn_rate" -v b="$c_conn" -v c="$trip_rate" -v d="$c_trip" -v e="$idle_kb" -v f="$c_idle" \
    'BEGIN { printf "ratios (Tarnix / C): connections/s %.2f   round trips/s %.2f   idle memory %.2f\n", a / b, c / d, (f > 0 ? e / f : 0) }'
