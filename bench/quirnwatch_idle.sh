#!/usr/bin/env bash
# quirnwatch --service polling a silent quirnsim --online on a pseudo-terminal
# (COM3) for SECONDS (default 60): CPU time taken and resident memory.
# Runs on a store and runtime folder of its own in a temporary folder.
#   bench/quirnwatch_idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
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
"$BIN/quirnwatch" --service &
WATCH=$!
sleep 3   # past the start-up wait
t0=$(awk '{print $14 + $15}' "/proc/$WATCH/stat")
sleep "$SECONDS_TO_RUN"
t1=$(awk '{print $14 + $15}' "/proc/$WATCH/stat")
ticks=$(getconf CLK_TCK)
echo "cpu: $(( (t1 - t0) * 1000 / ticks )) ms in ${SECONDS_TO_RUN} s"
grep -E 'VmRSS|VmHWM' "/proc/$WATCH/status"
kill -TERM "$WATCH"; wait "$WATCH" || true
kill "$SIM"; wait "$SIM" || true
