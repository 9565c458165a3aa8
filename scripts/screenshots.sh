#!/usr/bin/env bash
# Pictures of Quirndesk's windows and start-up message boxes, for looking at
# the layout: starts quirndesk-probe (quirndesk's windows driven without a
# user, built beside the tests) under Xvfb in each connection kind and saves
# PNGs into BUILD/screenshots/; the same for Quirnsetup's window and boxes
# with quirnsetup-probe, and for Quirnpanel through quirnpanel-probe.
#   scripts/screenshots.sh [BUILD]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
BIN="$BUILD/bin"
PROBE="$BUILD/tests/quirndesk-probe"
OUT="$BUILD/screenshots"
for tool in xvfb-run "$PROBE" "$BIN/quirn"; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
chmod 700 "$WORK"
rm -rf "$OUT"
mkdir -p "$OUT"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# The history the calculations feed stays in this run's folder.
export XDG_DATA_HOME="$WORK/data"
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")

# Each run starts from a store of its own.
fresh_store() {
  export TAVRIX_REGISTRY="$WORK/registry-$1.sqlite3"
  rm -f "$TAVRIX_REGISTRY"
}
desk() {   # KIND
  "${XVFB[@]}" "$PROBE" --screenshots "$OUT" --choose "$1" --quit-after 20 >/dev/null 2>&1 || true
}

# RS-232: the port probing and the automatic choice of the stored port.
fresh_store rs232
desk rs232

# RS-232 with the simulated detector on COM1: a download and its calculation,
# then the main window with raw data and report, the log window, and the
# chart window in 3-D and 2-D for rate, counts and dose, and zoomed by a drag.
if [ -x "$BIN/quirnsim" ]; then
  fresh_store rs232-download
  "$BIN/quirnsim" --link "$WORK/com1" --rs232 >/dev/null 2>&1 &
  SIM1_PID=$!
  sleep 0.5
  "$BIN/quirn" reg set 'SOFTWARE\TAVRIX\Ports' COM1 text "$WORK/com1" >/dev/null
  PROBE_ABS="$(cd "$(dirname "$PROBE")" && pwd)/quirndesk-probe"
  OUT_ABS="$(cd "$OUT" && pwd)"
  mkdir -p "$WORK/download"
  (cd "$WORK/download" && "${XVFB[@]}" "$PROBE_ABS" --screenshots "$OUT_ABS" --download --choose rs232 \
     --quit-after 120 >/dev/null 2>&1 || true)
  kill "$SIM1_PID" 2>/dev/null || true
  wait "$SIM1_PID" 2>/dev/null || true
fi

# USB without the driver's entries: the missing-driver box, then the end.
fresh_store usb-nodriver
desk usb

# USB with the driver's entries of a detector on COM5.
fresh_store usb
FTDI='SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_D678+QXNJR21OA\0000'
"$BIN/quirn" reg set "$FTDI" FriendlyName text "USB Serial Port (COM5)" >/dev/null
"$BIN/quirn" reg set "$FTDI\\Device Parameters" PortName text "COM5" >/dev/null
"$BIN/quirn" reg set 'HARDWARE\DEVICEMAP\SERIALCOMM' '\Device\VCP0' text "COM5" >/dev/null
SIM_PID=""
if [ -x "$BIN/quirnsim" ]; then
  # The simulated detector answers on COM5 when it is there.
  "$BIN/quirnsim" --link "$WORK/com5" --usb >/dev/null 2>&1 &
  SIM_PID=$!
  sleep 0.5
  "$BIN/quirn" reg set 'SOFTWARE\TAVRIX\Ports' COM5 text "$WORK/com5" >/dev/null
fi
desk usb
[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true

# USB with an ONLINE detector on COM5: the online window with live lines at
# the 10-second interval, lamp green, then switched off, lamp red.
if [ -x "$BIN/quirnsim" ]; then
  fresh_store usb-online
  "$BIN/quirn" reg set "$FTDI" FriendlyName text "USB Serial Port (COM5)" >/dev/null
  "$BIN/quirn" reg set "$FTDI\\Device Parameters" PortName text "COM5" >/dev/null
  "$BIN/quirn" reg set 'HARDWARE\DEVICEMAP\SERIALCOMM' '\Device\VCP0' text "COM5" >/dev/null
  "$BIN/quirnsim" --link "$WORK/com5-online" --usb --online --interval 10 --cpm 600 >/dev/null 2>&1 &
  SIM_ONLINE_PID=$!
  sleep 0.5
  "$BIN/quirn" reg set 'SOFTWARE\TAVRIX\Ports' COM5 text "$WORK/com5-online" >/dev/null
  PROBE_ABS="$(cd "$(dirname "$PROBE")" && pwd)/quirndesk-probe"
  OUT_ABS="$(cd "$OUT" && pwd)"
  mkdir -p "$WORK/online"
  (cd "$WORK/online" && "${XVFB[@]}" "$PROBE_ABS" --screenshots "$OUT_ABS" --online --choose usb \
     --quit-after 60 >/dev/null 2>&1 || true)
  kill "$SIM_ONLINE_PID" 2>/dev/null || true
  wait "$SIM_ONLINE_PID" 2>/dev/null || true
fi

# Quirnpanel with Quirnwatch under the built-in supervisor against an ONLINE
# detector on COM5: the panel with the service stopped, running with a
# record shown, just stopped, and stopped.
PANEL_PROBE="$BUILD/tests/quirnpanel-probe"
if [ -x "$PANEL_PROBE" ] && [ -x "$BIN/quirnsim" ] && [ -x "$BIN/quirnwatch" ]; then
  fresh_store panel
  "$BIN/quirnsim" --link "$WORK/com5-panel" --usb --online --interval 10 --cpm 600 >/dev/null 2>&1 &
  SIM_PANEL_PID=$!
  sleep 0.5
  "$BIN/quirn" reg set 'SOFTWARE\TAVRIX\Ports' COM5 text "$WORK/com5-panel" >/dev/null
  ONLINE='SOFTWARE\TAVRIX\ONLINE'
  "$BIN/quirn" reg set "$ONLINE" REQ_COMNUM text 5 >/dev/null
  "$BIN/quirn" reg set "$ONLINE" REQ_INTERVALL text 1 >/dev/null
  "$BIN/quirn" reg set "$ONLINE" REQ_LOGFILEPATH text "$WORK/panel-online" >/dev/null
  "$BIN/quirn" reg set "$ONLINE" REQ_LOGFILETYPE text 1 >/dev/null
  WATCH_ABS="$(cd "$BIN" && pwd)/quirnwatch"
  "${XVFB[@]}" "$PANEL_PROBE" --service "$WATCH_ABS" --screenshots "$OUT" --cycle --quit-after 90 >/dev/null 2>&1 || true
  # A service the probe could not stop ends here (its record is in this run's folder).
  for record in "$XDG_RUNTIME_DIR"/tavrix/*.service; do
    [ -f "$record" ] && read -r pid _ <"$record" && kill "$pid" 2>/dev/null || true
  done
  kill "$SIM_PANEL_PID" 2>/dev/null || true
  wait "$SIM_PANEL_PID" 2>/dev/null || true
fi

# A second copy while one runs: the "Caution !" box.
fresh_store second
"${XVFB[@]}" "$PROBE" --quit-after 8 >/dev/null 2>&1 &
FIRST=$!
sleep 3
"${XVFB[@]}" "$PROBE" --screenshots "$OUT" >/dev/null 2>&1 || true

wait "$FIRST" 2>/dev/null || true

# Quirnsetup, the CD launcher: its window, the reader box at start (when the
# desktop names no PDF application), the USB note, a manual whose CD folder is
# missing; then the second copy's box, with its mutex held by flock(1) as a
# running copy holds it.
SETUP_PROBE="$BUILD/tests/quirnsetup-probe"
if [ -x "$SETUP_PROBE" ]; then
  "${XVFB[@]}" "$SETUP_PROBE" --screenshots "$OUT" >/dev/null 2>&1 || true
  flock "$XDG_RUNTIME_DIR/Quirnsetup_Mutex.lock" "${XVFB[@]}" "$SETUP_PROBE" --screenshots "$OUT" \
    >/dev/null 2>&1 || true
fi

ls -1 "$OUT"
