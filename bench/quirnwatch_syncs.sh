#!/usr/bin/env bash
# How hard an idle quirnwatch --service works the disk: it runs for SECONDS
# (default 60) under strace against quirnsim --online sending a record every
# 10 s to a CSV log, and prints the data syncs (fsync, fdatasync,
# sync_file_range, syncfs) and the writes, per record and between records,
# split by file (the store, its WAL, the log, the rest).
# A call counts for a record when it falls within 600 ms before the record's
# log row is written or 50 ms after it; every other call counts between
# records. Needs strace (scripts/setup.sh installs it) and python3.
#   [QUIRN_BIN=other/build/bin] bench/quirnwatch_syncs.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
BIN="${QUIRN_BIN:-build/bin}"   # another build's programs, to compare
command -v strace >/dev/null || { echo "needs strace (apt-get install strace)" >&2; exit 1; }
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
[ -n "${KEEP_TRACE:-}" ] && trap 'cp "$DIR/trace" "$KEEP_TRACE"; rm -rf "$DIR"' EXIT
mkdir -m 700 "$DIR/run"
export TAVRIX_REGISTRY="$DIR/store.sqlite3" XDG_RUNTIME_DIR="$DIR/run"
"$BIN/quirnsim" --link "$DIR/tty" --online --interval 10 >/dev/null 2>&1 &
SIM=$!
sleep 1
"$BIN/quirn" reg set '\SOFTWARE\TAVRIX\Ports' COM3 text "$DIR/tty" >/dev/null
for v in "REQ_COMNUM 3" "REQ_INTERVALL 1" "REQ_LOGFILEPATH $DIR/log" "REQ_LOGFILETYPE 1"; do
    set -- $v
    "$BIN/quirn" reg set '\SOFTWARE\TAVRIX\ONLINE' "$1" text "$2" >/dev/null
done
strace -f -y -ttt -s 0 -o "$DIR/trace" \
    -e trace=write,pwrite64,writev,pwritev,fsync,fdatasync,sync_file_range,syncfs \
    "$BIN/quirnwatch" --service &
WATCH=$!
sleep 3   # past the start-up wait
START=$(date +%s.%N)
sleep "$SECONDS_TO_RUN"
END=$(date +%s.%N)
# strace hands no SIGTERM on: the service itself is told to stop.
kill -TERM $(pgrep -P "$WATCH") 2>/dev/null || true
wait "$WATCH" || true
kill "$SIM"; wait "$SIM" || true

python3 - "$DIR/trace" "$DIR/log.csv" "$START" "$END" <<'EOF'
import re, sys
trace, log, start, end = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
call = re.compile(r'^\d+\s+([\d.]+)\s+(\w+)\((\d+)<([^>]*)>')
events = []
for line in open(trace, errors='replace'):
    m = call.match(line)
    if not m:
        continue
    t, name, path = float(m.group(1)), m.group(2), m.group(4)
    if start <= t <= end:
        events.append((t, name, path))
def kind(path):
    if path.endswith('.csv'): return 'log'
    if path.endswith('-wal'): return 'wal'
    if path.endswith('.sqlite3'): return 'store'
    return 'other'
records = [t for t, name, path in events if kind(path) == 'log' and name.startswith('write')]
def in_record(t):
    return any(r - 0.600 <= t <= r + 0.050 for r in records)
n = len(records)
span = end - start
table = {}
for t, name, path in events:
    what = 'sync' if 'sync' in name else 'write'
    key = (('record' if in_record(t) else 'between'), what, kind(path))
    table[key] = table.get(key, 0) + 1
def total(where, what):
    return sum(v for (w, x, _), v in table.items() if w == where and x == what)
print(f"{span:.0f} s, {n} records")
for where in ('record', 'between'):
    per = f"per record" if where == 'record' else "between records, per record interval"
    for what in ('sync', 'write'):
        parts = ', '.join(f"{k[2]} {v}" for k, v in sorted(table.items()) if k[0] == where and k[1] == what)
        count = total(where, what)
        print(f"{where:8} {what}s: {count:4d} in all, {count / max(n, 1):5.1f} {per}  ({parts or 'none'})")
print(f"all: {total('record','sync') + total('between','sync')} syncs, "
      f"{total('record','write') + total('between','write')} writes")
EOF
