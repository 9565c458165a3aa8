#!/usr/bin/env bash
# Quirndesk's start-up and idle cost, offscreen, measured on quirndesk-probe
# (quirndesk's own start-up and windows, built beside the tests):
#   - time from process start to the connection-type window painted (median of RUNS),
#   - resident memory at that moment,
#   - CPU of the USB port watch while idle, over SECONDS seconds: the whole
#     run, and without the start-up and quitting (a run that quits at once).
#   bench/quirndesk_start.sh [BUILD] [RUNS] [SECONDS]     (default: build 9 30)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-9}"
SECONDS_IDLE="${3:-30}"
BIN="$BUILD/bin"
PROBE="$BUILD/tests/quirndesk-probe"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export TAVRIX_REGISTRY="$WORK/registry.sqlite3"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

: >"$WORK/probe"; : >"$WORK/wall"
for _ in $(seq "$RUNS"); do
  /usr/bin/time -f "%e" -o "$WORK/t" "$PROBE" --startup >>"$WORK/probe"
  cat "$WORK/t" >>"$WORK/wall"
done
echo "start to window painted (ms, median of $RUNS): $(sed 's/.*startup-ms=\([0-9.]*\).*/\1/' "$WORK/probe" | median)"
echo "whole run, exec to exit (s, median):          $(median <"$WORK/wall")"
echo "resident memory at first paint (kB, median):  $(sed 's/.*rss-kb=\([0-9]*\).*/\1/' "$WORK/probe" | median)"

# The port watch with the driver's entries present and no detector plugged in.
FTDI='SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_D678+QXNJR21OA\0000'
"$BIN/quirn" reg set "$FTDI" FriendlyName text "USB Serial Port (COM5)" >/dev/null
"$BIN/quirn" reg set "$FTDI\\Device Parameters" PortName text "COM5" >/dev/null
/usr/bin/time -f "%U %S %e %M" -o "$WORK/idle" \
  "$PROBE" --choose usb --quit-after "$SECONDS_IDLE" >/dev/null
read -r user sys wall maxrss <"$WORK/idle"
awk -v u="$user" -v s="$sys" -v w="$wall" -v m="$maxrss" \
  'BEGIN { printf "USB port watch idle: %.2f s CPU in %.1f s = %.2f %% of a core (max RSS %d kB)\n", u+s, w, 100*(u+s)/w, m }'
/usr/bin/time -f "%U %S %e" -o "$WORK/bare" "$PROBE" --choose usb --quit-after 0 >/dev/null
read -r buser bsys bwall <"$WORK/bare"
awk -v u="$user" -v s="$sys" -v w="$wall" -v bu="$buser" -v bs="$bsys" -v bw="$bwall" \
  'BEGIN { c = (u+s) - (bu+bs); if (c < 0) c = 0;
           printf "  less start-up and quit (%.2f s CPU): %.2f s CPU in %.1f s = %.2f %% of a core\n", bu+bs, c, w-bw, 100*c/(w-bw) }'
