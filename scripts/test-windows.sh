#!/usr/bin/env bash
# Builds the Windows programs and tests (cmake --preset windows, MinGW-w64)
# and runs them under Wine in a Wine prefix of their own inside the build
# folder, made afresh on every run:
#   1. the test programs (core, evaluation, link, serial, store, service);
#   2. `quirn evaluate` on every shipped listing, its files compared byte
#      for byte with those of the Linux build (build/bin/quirn, if built);
#   3. the service under Wine's service control manager: `quirn service
#      install`, `sc query`, a start that fails for want of its port, then
#      start, pause, continue and stop on a pseudo-terminal mapped as COM5;
#      the registry values it wrote read back with `quirn reg query`, its
#      event entries from Wine's event-log channel; `quirn service uninstall`.
# Every Wine call is bounded by a timeout.
#   scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-windows
WINE=/usr/lib/wine/wine64
export PATH=/usr/lib/wine:$PATH
export WINEDEBUG=-all
export WINEPREFIX=$BUILD/wine-prefix
# The tests read the same zone and locale on both systems.
export TZ=UTC LC_ALL=C

started=$(date +%s)
cmake --preset windows >/dev/null
cmake --build --preset windows
built=$(date +%s)

# A fresh prefix; its wineserver ends with this script.
if [ -d "$WINEPREFIX" ]; then
    timeout 30 wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
trap 'timeout 30 wineserver -k 2>/dev/null || true' EXIT
timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
# A new prefix goes on settling after wineboot returns (its service manager
# starts anew); waiting for its server to end gives a prefix at rest.
timeout 120 wineserver -w || true
# The regional formats of Linux's C locale (the Windows programs follow the
# user's regional settings as the Linux ones follow LC_ALL), so that both
# builds write the same dates into the spreadsheet file.
for setting in "sShortDate MM/dd/yy" "sTimeFormat HH:mm:ss" "sDecimal ."; do
    set -- $setting
    timeout 60 "$WINE" reg add 'HKCU\Control Panel\International' /v "$1" /d "$2" /f >/dev/null 2>&1
done
booted=$(date +%s)

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# --- 1. test programs --------------------------------------------------
# Left out under Windows, each for a reason of the system, not of the code:
# symbolic links (Wine cannot make them), a file system that ignores case
# (qx.TXT is QX.txt), and the Linux data folder ($XDG_DATA_HOME; Windows
# uses %LOCALAPPDATA%).
declare -A filters=(
    [win_device_tests]="-Download.LinksInTheWorkingFolderAreReplacedNotWrittenThrough"
    [win_evaluation_tests]="-OutputFiles.ALinkAtTheSpreadsheetsNameIsReplacedAndItsTargetLeftAlone:Walk.DebugWritesTracesAndShowsThem"
)
cd "$BUILD/tests"
for t in win_platform_tests win_serial_tests win_evaluation_tests win_device_tests win_watch_tests win_cli_tests; do
    filter=${filters[$t]:-*}
    if timeout 600 "$WINE" "./$t.exe" --gtest_brief=1 "--gtest_filter=$filter" >"$t.log" 2>&1; then
        echo "ok      $t ($(grep -o '[0-9]* tests\? from' "$t.log" | head -1 | cut -d' ' -f1) tests)"
    else
        fail "$t"; cat "$t.log"
    fi
done
tested=$(date +%s)

# --- 2. quirn evaluate, Windows against Linux --------------------------
QUIRN_WIN=$BUILD/bin/quirn.exe
QUIRN_LINUX=$ROOT/build/bin/quirn
work=$(mktemp -d)
if [ -x "$QUIRN_LINUX" ]; then
    for listing in "$ROOT"/sim/listings/*.DAT; do
        name=$(basename "$listing")
        mkdir -p "$work/linux/$name" "$work/windows/$name"
        cp "$listing" "$work/linux/$name/"
        cp "$listing" "$work/windows/$name/"
        (cd "$work/linux/$name" && "$QUIRN_LINUX" evaluate --no-history "$name" >/dev/null 2>&1) || true
        (cd "$work/windows/$name" && timeout 120 "$WINE" "$QUIRN_WIN" evaluate "$name" >/dev/null 2>&1) || true
        if diff -r "$work/linux/$name" "$work/windows/$name" >/dev/null \
           && [ "$(ls "$work/linux/$name" | wc -l)" -gt 1 ]; then
            echo "ok      quirn evaluate $name: $(ls "$work/linux/$name" | wc -l) files byte-identical"
        else
            fail "quirn evaluate $name differs between Linux and Windows"
            diff -r "$work/linux/$name" "$work/windows/$name" | head -20 || true
        fi
    done
else
    echo "skipped quirn evaluate comparison: no Linux build at $QUIRN_LINUX"
fi
compared=$(date +%s)

# --- 3. the service under Wine's service control manager ---------------
# Wine keeps no event log: its ReportEvent writes the entry's strings to the
# debug channel eventlog instead (errors as err:, warnings as warn:, the
# rest as trace:). The service inherits the standard
# error of the service manager, which starts with the first program of a
# fresh server: that one's standard error is kept in events.txt.
q() { timeout 60 "$WINE" "$QUIRN_WIN" "$@" 2>&1 | tr -d "\r" || true; }
sc() { timeout 60 "$WINE" sc "$@" 2>&1 | tr -d "\r" || true; }
has() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }
# Wine ends its service manager, and the services with it, once no other
# program runs: a console program waiting on a pipe keeps the session open
# until the end of this part, and is the first program of the fresh server.
timeout 30 wineserver -k 2>/dev/null || true
timeout 60 wineserver -w 2>/dev/null || true
mkfifo "$work/keep"
WINEDEBUG=-all,+eventlog timeout 600 "$WINE" cmd /c pause <"$work/keep" >/dev/null 2>"$work/events.txt" &
exec 9>"$work/keep"
sleep 2
out=$(q service install)
has "$out" "Quirnwatch: installed" || fail "quirn service install: $out"
out=$(sc query Quirnwatch); has "$out" "STOPPED" || fail "sc query before the start: $out"
out=$(sc qc Quirnwatch; timeout 30 "$WINE" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\Quirnwatch' /v ImagePath 2>&1 | tr -d "\r")
has "$out" 'quirnwatch.exe --service' || fail "the service's command line: $out"
# Requests for COM9, which this prefix does not have: the service starts,
# reports the missing port in the key and the event log, and stops.
logdir=$(cd "$work" && timeout 30 "$WINE" cmd /c cd 2>/dev/null | tr -d "\r" || true)
q reg set '\SOFTWARE\TAVRIX\ONLINE' REQ_COMNUM text 9 >/dev/null
q reg set '\SOFTWARE\TAVRIX\ONLINE' REQ_INTERVALL text 1 >/dev/null
q reg set '\SOFTWARE\TAVRIX\ONLINE' REQ_LOGFILEPATH text "${logdir}\\online.txt" >/dev/null
q reg set '\SOFTWARE\TAVRIX\ONLINE' REQ_LOGFILETYPE text 1 >/dev/null
q reg set '\SOFTWARE\TAVRIX\ONLINE' RES_COUNTER text 41 >/dev/null
sc start Quirnwatch >/dev/null
sleep 3
state=$(q service status)
# The state, then the service's own message on the next line.
[ "$(printf '%s\n' "$state" | head -n 1)" = "Quirnwatch: stopped" ] || fail "service state after a start without its port: $state"
has "$state" "message: Stop wegen" || fail "service status names the service's message: $state"
out=$(sc query Quirnwatch); has "$out" "STOPPED" || fail "sc query after the start: $out"
message=$(q reg query '\SOFTWARE\TAVRIX\ONLINE' RES_SERVICE_MESSAGE)
echo "$message" | grep "Stop wegen 'Gew.*nschter COM-Port 9 nicht verf.*gbar' !" >/dev/null \
    || fail "RES_SERVICE_MESSAGE after the start: $message"
counter=$(q reg query '\SOFTWARE\TAVRIX\ONLINE' RES_COUNTER)
has "$counter" "RES_COUNTER    REG_SZ    41" || fail "RES_COUNTER after the start: $counter"
stamp=$(q reg query '\SOFTWARE\TAVRIX\ONLINE' RES_SERVICE_TIMESTAMP)
echo "$stamp" | grep -E "REG_SZ    [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}" >/dev/null \
    || fail "RES_SERVICE_TIMESTAMP after the start: $stamp"
# The error entry's five strings: who and the last error (2, the port's
# file not found), the message, the date with the year less 1900, the time,
# the maker.
mapfile -t events < <(tr -d "\r" <"$work/events.txt" | grep 'err:eventlog:ReportEventW' \
                       | sed 's/^[0-9a-f]*:err:eventlog:ReportEventW //')
patterns=('^L"Quirnwatch Meldung : 2"$'
          '^L"Stop wegen .Gew.00fcnschter COM-Port 9 nicht verf.00fcgbar. !"$'
          '^L"[0-9]{2}\.[0-9]{2}\.1[0-9]{2} "$'
          '^L"[0-9]{2}:[0-9]{2}:[0-9]{2}"$'
          '^L"Tavrix-Suite - Quirnwatch, der Online-Dienst des Tavrix-Detektors"$')
entry_ok=1
[ "${#events[@]}" -eq 5 ] || entry_ok=0
for i in 0 1 2 3 4; do
    [[ "${events[$i]:-}" =~ ${patterns[$i]} ]] || entry_ok=0
done
[ "$entry_ok" -eq 1 ] || fail "event entry: $(printf '%s | ' "${events[@]}")"

# A running service: COM5 is a pseudo-terminal (Wine's port mapping, the
# dosdevices link com5), held open by a silent far end that keeps what it
# receives. Start, query, pause, continue and stop, with the key's values.
c++ -O1 -o "$work/pty_hold" "$ROOT/tests/windows/pty_hold.cpp"
"$work/pty_hold" "$work/device.bin" >"$work/pty.txt" &
pty_pid=$!
trap 'exec 9>&-; kill $pty_pid 2>/dev/null || true; timeout 30 wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$work/pty.txt" ] && break; sleep 0.1; done
ln -sfn "$(cat "$work/pty.txt")" "$WINEPREFIX/dosdevices/com5"
q reg set '\SOFTWARE\TAVRIX\ONLINE' REQ_COMNUM text 5 >/dev/null
q reg set '\SOFTWARE\TAVRIX\ONLINE' REQ_INTERVALL text 2 >/dev/null
out=$(q service start); has "$out" "Quirnwatch: started" || fail "quirn service start on COM5: $out"
out=$(sc query Quirnwatch); has "$out" "RUNNING" || fail "sc query of the running service: $out"
message=$(q reg query '\SOFTWARE\TAVRIX\ONLINE' RES_SERVICE_MESSAGE)
# quirn service start returns once the service reports running; by then its
# first passes may already have sent the interval again, with their message.
echo "$message" | grep -E "Gew.*nschter COM-Port 5 ist verf.*gbar !|Anforderung 'Umstellung auf neues Zeitintervall'" \
    >/dev/null || fail "message of the start: $message"
first=$(q reg query '\SOFTWARE\TAVRIX\ONLINE' RES_SERVICE_TIMESTAMP)
sleep 2
second=$(q reg query '\SOFTWARE\TAVRIX\ONLINE' RES_SERVICE_TIMESTAMP)
[ "$first" != "$second" ] || fail "no heartbeat: $first"
# The interval command went out through Wine's serial port.
[ "$(head -c 1 "$work/device.bin" 2>/dev/null)" = "2" ] || fail "interval command at the device: $(od -c "$work/device.bin" | head -2)"
out=$(q service pause); has "$out" "Quirnwatch: paused" || fail "quirn service pause: $out"
out=$(sc query Quirnwatch); has "$out" "PAUSED" || fail "sc query of the paused service: $out"
out=$(q service continue); has "$out" "Quirnwatch: continued" || fail "quirn service continue: $out"
out=$(sc query Quirnwatch); has "$out" "RUNNING" || fail "sc query after continue: $out"
sc stop Quirnwatch >/dev/null
for _ in $(seq 50); do [ "$(q service status | head -n 1)" = "Quirnwatch: stopped" ] && break; sleep 0.2; done
out=$(sc query Quirnwatch); has "$out" "STOPPED" || fail "sc query after sc stop: $out"
message=$(q reg query '\SOFTWARE\TAVRIX\ONLINE' RES_SERVICE_MESSAGE)
has "$message" "Quirn-Online-Service ist beendet !" || fail "message after the stop: $message"
entries=$(tr -d "\r" <"$work/events.txt")
for text in "incl. COM-Port wurde erfolgreich initialisiert" "er pausiert" "Aufgabe fort" "wurde beendet"; do
    has "$entries" "$text" || fail "no event entry \"$text\" among $(echo "$entries" | grep -c ReportEventW) strings"
done
kill $pty_pid 2>/dev/null || true
exec 9>&-
sc stop Quirnwatch >/dev/null
out=$(q service uninstall); has "$out" "Quirnwatch: uninstalled" || fail "quirn service uninstall: $out"
if [ "$failures" -eq 0 ]; then
    echo "ok      Quirnwatch under the service control manager: a start without its port;" \
         "start, pause, continue and stop on COM5; key values; event entries"
fi
served=$(date +%s)
# Kept for a look afterwards: the event entries as Wine wrote them.
cp "$work/events.txt" "$BUILD/wine-events.txt" 2>/dev/null || true
rm -rf "$work"

echo "Windows: build $((built - started)) s, Wine prefix $((booted - built)) s, tests $((tested - booted)) s," \
     "evaluate comparison $((compared - tested)) s, service $((served - compared)) s"
if [ "$failures" -ne 0 ]; then
    echo "$failures Windows check(s) failed"
    exit 1
fi
