#!/usr/bin/env bash
# Sets up, builds, and runs the suite's main job: evaluating a sample listing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
echo
echo "Programs built in build/bin:"
for f in build/bin/*; do
  [ -x "$f" ] && echo "  $(basename "$f")"
done

# Evaluate a listing as the Calculate command does, in a working folder.
LISTING="$PWD/sim/listings/mixed_intervals.DAT"
WORK="$PWD/build/work"
mkdir -p "$WORK"
echo
echo "Evaluating $LISTING in $WORK:"
status=0
(cd "$WORK" && ../bin/quirn evaluate "$LISTING" > calculation.log) || status=$?
echo "  quirn evaluate exited with $status"
echo "  report:            $WORK/Quirn.txt"
echo "  spreadsheet file:  $WORK/mixed_intervals.CSV"
echo "  calculation log:   $WORK/calculation.log"
echo "  memory dump:       $WORK/Quirn.dmp"
exit "$status"
