#!/usr/bin/env bash
# Sets up, builds, and runs the suite's main job: download the memory of a
# (simulated) Tavrix over a serial line, store it and evaluate it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
echo
echo "Programs built in build/bin:"
for f in build/bin/*; do
  [ -x "$f" ] && echo "  $(basename "$f")"
done

rm -rf build/work
mkdir -p build/work/listing build/work/download

# 1. A stored listing, evaluated as the Calculate command does.
LISTING="$PWD/sim/listings/mixed_intervals.DAT"
EVAL="$PWD/build/work/listing"
echo
echo "Evaluating the stored listing $LISTING ..."
estatus=0
(cd "$EVAL" && ../../bin/quirn evaluate --no-history "$LISTING" > calculation.log 2> messages.log) || estatus=$?
echo "  quirn evaluate exited with $estatus; report, spreadsheet file and log in $EVAL"

# 2. A download from the simulated detector, then its evaluation.
WORK="$PWD/build/work/download"
LINK="$WORK/tavrix-port"

# The simulated detector on a pseudo-terminal, linked where a cable would be.
build/bin/quirnsim --link "$LINK" --usb 2> "$WORK/quirnsim.log" &
SIM=$!
trap 'kill "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "$LINK" ] && break
  sleep 0.1
done

echo
echo "Downloading the detector's memory over $LINK (about 50 seconds at 2400 baud) ..."
status=0
(cd "$WORK" && ../../bin/quirn download --port "$LINK" --usb > calculation.log 2> download.log) || status=$?
echo "  quirn download exited with $status"
if [ "$status" -ne 0 ]; then
  sed 's/^/  | /' "$WORK/download.log"
fi
echo
echo "Outputs in $WORK:"
for f in "$WORK"/QUIRN_*.DAT; do [ -e "$f" ] && echo "  dump (dated copy):  $f"; done
echo "  working dump:       $WORK/QUIRN.DAT"
echo "  report:             $WORK/Quirn.txt"
for f in "$WORK"/*.CSV; do [ -e "$f" ] && echo "  spreadsheet file:   $f"; done
echo "  calculation log:    $WORK/calculation.log"
echo "  messages:           $WORK/download.log"
[ "$estatus" -ne 0 ] && exit "$estatus"
exit "$status"
