#!/usr/bin/env bash
# `quirn chart` of a full listing (sim/listings/memory_full.DAT, a detector
# memory filled to the end: 891 intervals) to PNG, as a whole process: exec
# of quirn, quirn-chart in its place, the evaluation in its temporary
# folder, Qt's start on the offscreen platform, drawing, encoding and
# writing. Goal: at most 150 ms median.
#   bench/quirn_chart.sh [BUILD] [RUNS] [FORMAT]     (default: build 15 png)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-15}"
FORMAT="${3:-png}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
QUIRN="$BUILD/bin/quirn"
LISTING="$PWD/sim/listings/memory_full.DAT"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# One run first, so the page cache and fontconfig's cache are warm; the
# listing's "Memory full recognized !" box goes to standard error every time.
if ! "$QUIRN" chart "$LISTING" "chart.$FORMAT" 2>"$WORK/err"; then
  cat "$WORK/err" >&2
  exit 1
fi
: >"$WORK/wall"; : >"$WORK/rss"
for _ in $(seq "$RUNS"); do
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$WORK/t" "$QUIRN" chart "$LISTING" "chart.$FORMAT" 2>/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }' >>"$WORK/wall"
  cat "$WORK/t" >>"$WORK/rss"
done
echo "quirn chart of memory_full.DAT to .$FORMAT, whole process (ms, median of $RUNS): $(median <"$WORK/wall")"
echo "  fastest / slowest (ms): $(sort -n "$WORK/wall" | head -1) / $(sort -n "$WORK/wall" | tail -1)"
echo "  max resident memory (kB, median): $(median <"$WORK/rss")"
