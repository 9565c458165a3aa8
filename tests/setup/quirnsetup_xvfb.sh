#!/usr/bin/env bash
# quirnsetup itself on an X display (run under xvfb-run): copied into a CD
# laid out in a temporary folder with names in other cases, with a recording
# xdg-open and an xdg-mime that names a PDF viewer earlier on PATH, so nothing
# real opens. Presses buttons with the mouse and by accelerator, answers the
# failure boxes, and starts a second copy.
#   quirnsetup_xvfb.sh BUILD/bin/quirnsetup
# Exit 77 (skipped) without xdotool.
set -euo pipefail
PROGRAM="$1"
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }

WORK="$(mktemp -d)"
PID=""
cleanup() {
  if [ -n "$PID" ]; then
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; echo "--- opened:" >&2; cat "$LOG" >&2 || true; exit 1; }

CD="$WORK/Tavrix CD"
mkdir -p "$CD/App" "$CD/ADOBE" "$CD/txt" "$CD/Pdf" "$CD/USB" "$CD/USB-W7"
for f in App/INST_D_QUIRN_330.exe App/inst_gb_quirn_330.EXE ADOBE/adobeRdr90Deu.exe ADOBE/ADOBERDR90ENGL.EXE \
         txt/Deu-Installation.txt txt/Engl-Installation.TXT Pdf/d-tavrix.pdf Pdf/GB-TAVRIX.PDF Pdf/f-Tavrix.pdf \
         Pdf/I-Tavrix.PDF Pdf/s-tavrix.pdf Pdf/J-Tavrix.pdf Pdf/r-TAVRIX.pdf Pdf/Online-Doku-Deu.pdf \
         Pdf/ONLINE-DOKU-ENG.pdf; do
  echo file > "$CD/$f"
done
cp "$PROGRAM" "$CD/quirnsetup"

FAKE="$WORK/fake bin"
mkdir -p "$FAKE"
export LOG="$WORK/opened.txt"
: > "$LOG"
# The recording opener: working folder and arguments; the English
# installation notes it refuses.
cat > "$FAKE/xdg-open" <<'EOF'
#!/bin/sh
printf '%s|%s|%s\n' "$PWD" "$#" "$1" >> "$LOG"
case "$1" in *Engl-Installation.TXT) exit 4 ;; esac
exit 0
EOF
# A desktop that takes its time to answer: the launcher must not ask again
# after every closed box, holding back the clicks that follow.
printf '#!/bin/sh\nsleep 0.3\necho fake-viewer.desktop\n' > "$FAKE/xdg-mime"
chmod 755 "$FAKE/xdg-open" "$FAKE/xdg-mime"
export PATH="$FAKE:$PATH"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

lines() { wc -l < "$LOG"; }
# Waits until the log has N lines.
wait_lines() {
  for _ in $(seq 100); do [ "$(lines)" -ge "$1" ] && return 0; sleep 0.1; done
  fail "expected $1 starts, got $(lines)"
}
find_window() {   # NAME-REGEX: the id of a window of that name, waiting up to 15 s
  timeout 15 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1
}
# Clicks at X,Y inside the launcher window.
click() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; }
# Answers the "Info" box, which must be there.
answer_info() {
  BOX="$(find_window '^Info$')" || true
  [ -n "$BOX" ] || fail "no Info box after $1"
  xdotool mousemove --window "$BOX" 10 10 key Return
  for _ in $(seq 50); do xdotool search --onlyvisible --name '^Info$' >/dev/null 2>&1 || return 0; sleep 0.1; done
  fail "the Info box after $1 stays"
}

"$CD/quirnsetup" &
PID=$!
WIN="$(find_window "^Tavrix-Quirnsetup   01' 2010 - V\\.2\\.0\$")" || true
[ -n "$WIN" ] || fail "no launcher window"
sleep 0.5

# Column of buttons on the right (x 270..519, rows 32 pixels apart from y 8);
# reader installers on the left.
click 394 21;   answer_info "Info USB"                       # Button1: a note, nothing starts
[ "$(lines)" -eq 0 ] || fail "the USB note started something"
click 330 53;   wait_lines 1                                 # Button16 ON&LINE-Eng
click 458 53;   wait_lines 2                                 # Button15 &ONLINE-Deu
click 394 85;   answer_info "a Windows installer"          # Button2 German installer: for Windows, not started
click 330 149;  wait_lines 3                                 # Button4 German notes
click 394 181;  wait_lines 4                                 # Button5 German manual
xdotool mousemove --window "$WIN" 394 300 key alt+r; wait_lines 5   # &Russian Manual by its accelerator
click 120 341;  answer_info "the reader's Windows installer" # Button12 German reader installer: not started
[ "$(lines)" -eq 5 ] || fail "a Windows installer was handed to the desktop"

expected="$CD/Pdf|1|$CD/Pdf/ONLINE-DOKU-ENG.pdf
$CD/Pdf|1|$CD/Pdf/Online-Doku-Deu.pdf
$CD/txt|1|$CD/txt/Deu-Installation.txt
$CD/Pdf|1|$CD/Pdf/d-tavrix.pdf
$CD/Pdf|1|$CD/Pdf/r-TAVRIX.pdf"
[ "$(cat "$LOG")" = "$expected" ] || fail "wrong starts"

# The opener refuses the English installation notes: its box.
click 458 149;  wait_lines 6; answer_info "a refused start"  # Button13 English notes
# A manual that is not on the CD: its box, and nothing started.
rm "$CD/Pdf/GB-TAVRIX.PDF"
click 394 213;  answer_info "a missing file"
[ "$(lines)" -eq 6 ] || fail "a missing file started something"
# The buttons work again after the boxes.
click 394 245;  wait_lines 7                                 # Button11 French manual
[ "$(tail -1 "$LOG")" = "$CD/Pdf|1|$CD/Pdf/f-Tavrix.pdf" ] || fail "French manual"

# A second copy: its box, no second window, and it ends when answered.
"$CD/quirnsetup" &
SECOND=$!
BOX="$(find_window '^Tavrix-Quirnsetup$')" || true
[ -n "$BOX" ] || fail "no box from the second copy"
[ "$(xdotool search --onlyvisible --name 'V\.2\.0$' | wc -l)" -eq 1 ] || fail "a second launcher window"
xdotool mousemove --window "$BOX" 10 10 key Return
for _ in $(seq 50); do kill -0 "$SECOND" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$SECOND" 2>/dev/null; then kill "$SECOND"; fail "the second copy did not end"; fi
wait "$SECOND" || fail "the second copy's exit status"
kill -0 "$PID" 2>/dev/null || fail "the first copy ended"
echo "quirnsetup under X: all good"
