#!/usr/bin/env bash
# quirnwatch --service polling a silent quirnsim --online on a pseudo-terminal
# (COM3) for SECONDS (default 60): CPU time taken and resident memory.
# Runs on a store and runtime folder of its own in a temporary folder.
# With --publish it also starts a mosquitto broker on a free loopback port
# and configures MQTT and the metrics endpoint, to show what publishing adds.
#   bench/quirnwatch_idle.sh [SECONDS] [--publish]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
PUBLISH="${2:-}"
BIN=build/bin
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
mkdir -m 700 "$DIR/run"
export TAVRIX_REGISTRY="$DIR/store.sqlite3" XDG_RUNTIME_DIR="$DIR/run"
"$BIN/quirnsim" --link "$DIR/tty" --online --silent >/dev/null 2>&1 &
SIM=$!
sleep 1
"$BIN/quirn" reg set '\SOFTWARE\TAVRIX\Ports' COM3 text "$DIR/tty" >/dev/null
for v in "REQ_COMNUM 3" "REQ_INTERVALL 1" "REQ_LOGFILEPATH $DIR/log" "REQ_LOGFILETYPE 1"; do
    set -- $v
    "$BIN/quirn" reg set '\SOFTWARE\TAVRIX\ONLINE' "$1" text "$2" >/dev/null
done
BROKER=
if [ "$PUBLISH" = "--publish" ]; then
    PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' "$PORT" "$(id -un)" >"$DIR/mosquitto.conf"
    /usr/sbin/mosquitto -c "$DIR/mosquitto.conf" >/dev/null 2>&1 &
    BROKER=$!
    "$BIN/quirn" reg set '\SOFTWARE\TAVRIX\ONLINE\MQTT' Host text 127.0.0.1 >/dev/null
    "$BIN/quirn" reg set '\SOFTWARE\TAVRIX\ONLINE\MQTT' Port dword "$PORT" >/dev/null
    MPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "$BIN/quirn" reg set '\SOFTWARE\TAVRIX\ONLINE\METRICS' Port dword "$MPORT" >/dev/null
fi
"$BIN/quirnwatch" --service &
WATCH=$!
sleep 3   # past the start-up wait
t0=$(awk '{print $14 + $15}' "/proc/$WATCH/stat")
sleep "$SECONDS_TO_RUN"
t1=$(awk '{print $14 + $15}' "/proc/$WATCH/stat")
ticks=$(getconf CLK_TCK)
echo "cpu: $(( (t1 - t0) * 1000 / ticks )) ms in ${SECONDS_TO_RUN} s"
grep -E 'VmRSS|VmHWM' "/proc/$WATCH/status"
if [ -n "$BROKER" ]; then
    cat "$DIR/run/tavrix/Quirnwatch.note"
fi
kill -TERM "$WATCH"; wait "$WATCH" || true
kill "$SIM"; wait "$SIM" || true
if [ -n "$BROKER" ]; then kill "$BROKER"; wait "$BROKER" || true; fi
