#!/usr/bin/env bash
# `quirn history chart` of ten years of one-minute intervals (5,259,600, made
# by build/bench/history_bench) to PNG, as a whole process: exec of quirn,
# quirn-chart in its place, the history opened, the columns aggregated in the
# database, Qt's start on the offscreen platform, drawing, encoding and
# writing. Goal: at most 500 ms median.
#   bench/quirn_history_chart.sh [BUILD] [RUNS] [HISTORY]
# HISTORY: a ten-year history made before (HISTORY_BENCH_FILE of
# history_bench); made in a temporary folder when not given (half a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-15}"
HISTORY="${3:-}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
QUIRN="$BUILD/bin/quirn"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR="$WORK/run" XDG_DATA_HOME="$WORK/data"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/tavrix"
if [ -n "$HISTORY" ]; then
  ln -s "$(realpath "$HISTORY")" "$XDG_DATA_HOME/tavrix/history.sqlite3"
else
  HISTORY_BENCH_FILE="$XDG_DATA_HOME/tavrix/history.sqlite3" \
    "$BUILD/bench/history_bench" --benchmark_filter=HistoryColumnsOneDay >/dev/null
fi
cd "$WORK"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# One run first, so the page cache and fontconfig's cache are warm.
if ! "$QUIRN" history chart decade.png 2>"$WORK/err"; then
  cat "$WORK/err" >&2
  exit 1
fi
: >"$WORK/wall"; : >"$WORK/rss"
for _ in $(seq "$RUNS"); do
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$WORK/t" "$QUIRN" history chart decade.png
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }' >>"$WORK/wall"
  cat "$WORK/t" >>"$WORK/rss"
done
echo "quirn history chart of ten years of minutes to .png, whole process (ms, median of $RUNS): $(median <"$WORK/wall")"
echo "  fastest / slowest (ms): $(sort -n "$WORK/wall" | head -1) / $(sort -n "$WORK/wall" | tail -1)"
echo "  max resident memory (kB, median): $(median <"$WORK/rss")"
