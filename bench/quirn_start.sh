#!/usr/bin/env bash
# quirn's start-up: `quirn --version` as a whole process (exec, the dynamic
# loader, the answer, exit), and what the loader brings in. quirn links no
# Qt; its drawing command runs quirn-chart in its place. Goal: a few
# milliseconds, no Qt library.
#   bench/quirn_start.sh [BUILD] [RUNS]     (default: build 201)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-201}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for program in quirn quirn-chart; do
  exe="$BUILD/bin/$program"
  "$exe" --version >/dev/null   # page cache warm
  : >"$WORK/wall"
  for _ in $(seq "$RUNS"); do
    start=$EPOCHREALTIME
    "$exe" --version >/dev/null
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }' >>"$WORK/wall"
  done
  libraries=$(ldd "$exe" | wc -l)
  qt=$(ldd "$exe" | grep -c 'libQt' || true)
  echo "$program --version, whole process (ms, median of $RUNS): $(median <"$WORK/wall")" \
       "  shared objects: $libraries, of them Qt: $qt"
done
