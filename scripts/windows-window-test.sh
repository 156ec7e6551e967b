#!/usr/bin/env bash
# vestrel.exe as an operator meets it, under wine on an X server of its own
# (Xvfb) with a window manager (openbox), driven by xdotool: the captions, an
# upload of a file chosen in Windows' open dialog, a read-back saved through
# the save dialog under a name typed without its extension (the file must
# come back as NAME.p572, byte for byte), input held off while a procedure
# runs (a click on "Выход" and Alt+F4 change nothing), the about box opened
# by Enter on the focused button, "Файл не выбран" on a cancelled dialog,
# "Файл не удается открыть" and "Файл не удается создать" for typed names of
# a missing file and of a file in a missing folder (the dialogs let them
# through), the end of the reading on the status line behind the save dialog,
# and "Выход" ending the program with status 0. Then on small screens
# (800x600, 1024x600) and at 144 dots per inch (on 1024x768 and 1024x600)
# the main window, both file dialogs, the message box and the about box
# must each open whole on the screen.
# What the status line shows is read from the window's own report
# (VESTREL_WINDOW_STATE). First the face's own tests (win32_window_tests),
# which ctest skips where no display is.
#
#   windows-window-test.sh BUILD_FOLDER     (the wine prefix in it is made already)
#
# Skipped, saying why, when Xvfb, openbox, xdotool or xwininfo is missing.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
exe="$BUILD/src/win32/vestrel.exe"
for tool in Xvfb openbox xdotool xwininfo xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows window test: SKIPPED, $tool is not installed (make test-windows installs xvfb, openbox, xdotool, x11-utils)"
    exit 0
  fi
done
start=$SECONDS

# The test runs in phases, each on an X server and window manager of its own
# (with-x-server.sh): this script runs again there with --on-display PHASE.
# The phases share one folder, made and removed by the first run.
phase=
if [ "${2:-}" = --on-display ]; then
  phase=$3
  work=$VESTREL_WINDOW_TEST_WORK
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-win32.XXXXXX")
  export VESTREL_WINDOW_TEST_WORK=$work
fi
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$phase" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "windows window test: FAIL: $*" >&2
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  window $id: $(xdotool getwindowname "$id" 2>/dev/null)" >&2
  done
  [ -f "$work/state" ] && sed 's/^/  state: /' "$work/state" >&2
  exit 1
}
check() {  # check WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
  echo "ok: $1"
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}

# ---- Helpers ----
# The window's report, one key.
state() { sed -n "s/^$1=//p" "$work/state" 2>/dev/null; }
status_is() { [ "$(state status)" = "$1" ] && [ "$(state busy)" = 0 ]; }
# The id of a shown window whose caption is exactly $1 (not $2), waiting up
# to WAIT seconds (30).
window_named() {
  local id end=$((SECONDS + ${WAIT:-30}))
  while :; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" | tail -n1)
    # Wine may make a window's X window anew as it is shown: the one kept
    # must still be there a moment later.
    if [ -n "$id" ]; then
      sleep 0.3
      xwininfo -id "$id" >/dev/null 2>&1 && xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$id" &&
        { echo "$id"; return 0; }
    fi
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}
gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# Clicks the main window's client area at ($1, $2), the layout's pixels.
click() {
  xwininfo -id "$main" >/dev/null 2>&1 || main=$(window_named Vestrel) || fail "the main window is gone"
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool mousemove --window "$main" "$1" "$2" click 1
}
# Clicks at ($2, $3) until a window captioned $1 shows (a click that comes
# while the window is still taking back its input after a modal box is lost;
# a second one on a window that has a modal box open goes nowhere).
click_for() {
  local id
  for _ in 1 2 3; do
    click "$2" "$3"
    id=$(WAIT=10 window_named "$1") && { echo "$id"; return 0; }
  done
  return 1
}
# Presses key $2 in window $1, as the keyboard would (the window made active
# first): a key sent to a window as an X event was at times taken again later,
# after the box it closed had gone.
press() {
  xdotool windowactivate --sync "$1" 2>/dev/null
  xdotool key "$2"
}
# Clicks at ($2, $3), then types $4 into the file dialog captioned $1 and confirms it.
answer_dialog() {
  local dialog
  dialog=$(click_for "$1" "$2" "$3") || fail "no dialog \"$1\""
  press "$dialog" ctrl+a
  xdotool type --delay 10 "$4"
  xdotool key Return
}

# Closes the message box in front of the main window; the procedure that
# opened it ends.
dismiss_box() {
  local box
  box=$(window_named Vestrel "$main") || fail "no message box captioned \"Vestrel\""
  for _ in 1 2 3; do
    press "$box" Return
    wait_for 10 sh -c "grep -qx busy=0 '$work/state'" && break
    box=$(window_named Vestrel "$main") || true
  done
  grep -qx busy=0 "$work/state" || fail "the procedure did not end after the message"
}

# ---- Small screens and 144 dots per inch: every window whole on the screen ----
WINESERVER=$(command -v wineserver || true)
[ -n "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
desktop_key='HKCU\Control Panel\Desktop'
wine_session_ends() { WINEPREFIX="$BUILD/wineprefix" "$WINESERVER" -k 2>/dev/null || true; }
# The dots per inch wine gives every program of the prefix; back to the
# default whatever happens, for the tests that run in the prefix later.
set_dpi() {
  if [ "$1" = 96 ]; then
    "$ROOT/scripts/wine-run.sh" "$BUILD/wineprefix" reg delete "$desktop_key" /v LogPixels /f >/dev/null 2>&1
  else
    "$ROOT/scripts/wine-run.sh" "$BUILD/wineprefix" reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
      fail "wine took no LogPixels of $1"
  fi
  wine_session_ends
}
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= \(.*\)$/\1/p' | tr -d ','; }
# on_screen ID WHAT WIDTH HEIGHT: the frame of window ID lies inside a
# screen of WIDTH x HEIGHT.
on_screen() {
  local id=$1 what=$2 sw=$3 sh=$4 x y w h l r t b
  wait_for 10 sh -c "xprop -id $id _NET_FRAME_EXTENTS | grep -q ="
  sleep 0.5
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  read -r l r t b < <(frame_extents "$id")
  if [ $((x - ${l:-0})) -ge 0 ] && [ $((y - ${t:-0})) -ge 0 ] && [ $((x + w + ${r:-0})) -le "$sw" ] &&
    [ $((y + h + ${b:-0})) -le "$sh" ]; then
    echo "ok: $what lies on the screen ($((x - ${l:-0})),$((y - ${t:-0})) $((w + ${l:-0} + ${r:-0}))x$((h + ${t:-0} + ${b:-0})))"
  else
    fail "$what: frame at $((x - ${l:-0})),$((y - ${t:-0})) $((w + ${l:-0} + ${r:-0}))x$((h + ${t:-0} + ${b:-0})), off a ${sw}x${sh} screen"
  fi
}
# placed_on SIZE [DPI]: on a screen of SIZE, wine at DPI dots per inch, the
# main window, the open dialog, the message box after it, the save dialog
# and the about box each open whole on the screen.
placed_on() {
  local size=$1 dpi=${2:-96}
  local sw=${size%x*} sh=${size#*x} on="on a $size screen${2:+ at $dpi dots per inch}"
  if [ "$dpi" != 96 ]; then
    set_dpi "$dpi"
    trap 'set_dpi 96; cleanup' EXIT
  fi
  rm -f "$work/state"
  (
    export LC_ALL=C.UTF-8 VESTREL_WINDOW_STATE="Z:$(echo "$work/state" | tr / '\\')"
    "$ROOT/scripts/wine-run.sh" "$BUILD/wineprefix" "$exe" --simulate=image >"$work/placed.log" 2>&1
  ) &
  pids+=($!)
  main=$(window_named Vestrel) || fail "$on: no main window (log: $(cat "$work/placed.log"))"
  wait_for 30 status_is "Устройство USB TBP-572 ver 1.2 подключено" || fail "$on: start-up status"
  on_screen "$main" "$on the main window" "$sw" "$sh"
  # The buttons' places at this many dots per inch.
  local at=(432 36 76 116 156)
  local i
  for i in "${!at[@]}"; do at[i]=$((at[i] * dpi / 96)); done
  local dialog box about
  dialog=$(click_for Open "${at[0]}" "${at[1]}") || fail "$on: no open dialog"
  on_screen "$dialog" "$on the open dialog" "$sw" "$sh"
  press "$dialog" Escape
  box=$(window_named Vestrel "$main") || fail "$on: no message box after the open dialog"
  on_screen "$box" "$on the message box" "$sw" "$sh"
  dismiss_box
  dialog=$(click_for "Save As" "${at[0]}" "${at[2]}") || fail "$on: no save dialog"
  on_screen "$dialog" "$on the save dialog" "$sw" "$sh"
  press "$dialog" Escape
  wait_for 30 status_is "Чтение закончено" || fail "$on: the read-back did not end after its cancelled dialog"
  about=$(click_for "О программе" "${at[0]}" "${at[3]}") || fail "$on: no about box"
  on_screen "$about" "$on the about box" "$sw" "$sh"
  press "$about" Return
  wait_for 30 gone "О программе" || fail "$on: the about box did not close"
  [ "$dpi" = 96 ] || set_dpi 96
}

# ---- The phases ----
case $phase in
  main) ;; # below
  placed)
    cd "$work"
    placed_on "$4" "${5:-}"
    exit 0
    ;;
  *)
    # on_x SIZE PHASE...: a phase on a screen of SIZE, in a wine session of its own.
    on_x() {
      wine_session_ends
      "$ROOT/scripts/with-x-server.sh" --wm --screen "$1" "$0" "$BUILD" --on-display "${@:2}" || exit 1
    }
    on_x 1024x768 main
    on_x 800x600 placed 800x600
    on_x 1024x600 placed 1024x600
    on_x 1024x768 placed 1024x768 144
    on_x 1024x600 placed 1024x600 144
    wine_session_ends
    echo "windows window test: ok ($((SECONDS - start)) s)"
    exit 0
    ;;
esac

# ---- The face's own tests, which need a display to make windows ----
"$ROOT/scripts/wine-run.sh" "$BUILD/wineprefix" "$BUILD/tests/win32/win32_window_tests.exe" >"$work/face.log" 2>&1 ||
  { cat "$work/face.log"; fail "win32_window_tests"; }
grep -q SKIPPED "$work/face.log" && { cat "$work/face.log"; fail "win32_window_tests skipped a test on a display"; }
echo "ok: win32_window_tests on a display ($(grep -c '^\[       OK' "$work/face.log") tests)"

# ---- The window on the simulated image loader ----
cd "$work"
# An image-loader file of both parts: version 12, the whole program image and
# the settings (header lengths as a read-back of both parts writes them).
printf '\014\000\377\377\000\327\000\010' >upload.p572
head -c 122624 /dev/urandom >>upload.p572

# English dialog captions ("Open", "Save As"), whatever the machine's locale.
(
  export LC_ALL=C.UTF-8 VESTREL_WINDOW_STATE="Z:$(echo "$work/state" | tr / '\\')"
  "$ROOT/scripts/wine-run.sh" "$BUILD/wineprefix" "$exe" --simulate=image >"$work/vestrel.log" 2>&1
  echo $? >"$work/exit"
) &
pids+=($!)

main=$(window_named Vestrel) || fail "no window captioned \"Vestrel\" (log: $(cat "$work/vestrel.log"))"
check "main window caption" "$(xdotool getwindowname "$main")" "Vestrel"
check "main window client size" "$(xwininfo -id "$main" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')" "521x203"
wait_for 30 status_is "Устройство USB TBP-572 ver 1.2 подключено" || fail "start-up status"
echo "ok: start-up status"

# Both "Настройки" boxes ticked: the whole image goes down and comes back.
click 56 72
click 240 72

# Upload ("Загрузка"). While it runs, "Выход" and Alt+F4 change nothing.
answer_dialog Open 432 36 upload.p572
wait_for 30 sh -c "grep -qx busy=1 '$work/state'" || fail "the upload did not start"
click 432 156
xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key alt+F4  # to the window manager, which asks the window to close
wait_for 60 status_is "Запись и проверка закончена" || fail "upload"
echo "ok: upload, with Выход and Alt+F4 held off while it ran"
xdotool search --onlyvisible --name '^Vestrel$' >/dev/null || fail "the window closed during the upload"

# Read-back ("Считывание"), saved under a name typed without its extension.
# Behind the open save dialog the status line shows the end of the reading.
dialog=$(click_for "Save As" 432 76) || fail "no dialog \"Save As\""
check "status behind the save dialog" "$(state status)" "Чтение закончено"
press "$dialog" ctrl+a
xdotool type --delay 10 readback
xdotool key Return
wait_for 60 sh -c "test -f readback.p572 && grep -qx busy=0 '$work/state'" || fail "read-back: no readback.p572"
check "read-back status" "$(state status)" "Чтение закончено"
cmp upload.p572 readback.p572 || fail "the file read back differs from the one uploaded"
echo "ok: read-back equals the upload byte for byte"

# The about box opens by keyboard (Tab from "Считывание", which has the
# focus since its click, to "О программе", then Enter) and closes.
press "$main" Tab
xdotool key Return
about=$(window_named "О программе") || fail "Enter on the focused \"О программе\" opened no about box"
check "about box caption" "$(xdotool getwindowname "$about")" "О программе"
check "about box client size" "$(xwininfo -id "$about" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')" "298x213"
press "$about" Return
wait_for 30 gone "О программе" || fail "the about box did not close"
echo "ok: about box closed"

# A cancelled open dialog: "Файл не выбран" in a box captioned "Vestrel".
dialog=$(click_for Open 432 36) || fail "no open dialog"
press "$dialog" Escape
wait_for 30 sh -c "grep -qx messages=1 '$work/state'" || fail "no message after a cancelled dialog"
check "message after a cancelled dialog" "$(state message)" "Файл не выбран"
dismiss_box
echo "ok: message box dismissed"

# Names the dialogs take as typed, the file not there: the procedures' own texts.
answer_dialog Open 432 36 missing.p572
wait_for 30 sh -c "grep -qx messages=2 '$work/state'" || fail "no message after a missing file"
check "message after a missing file" "$(state message)" "Файл не удается открыть"
dismiss_box
answer_dialog "Save As" 432 76 'gone\readback'
wait_for 60 sh -c "grep -qx messages=3 '$work/state'" || fail "no message after a missing folder"
check "message after a missing folder" "$(state message)" "Файл не удается создать"
check "status behind that message" "$(state status)" "Чтение закончено"
dismiss_box

# "Выход" ends the program with status 0.
for _ in 1 2 3; do
  click 432 156
  wait_for 10 test -s "$work/exit" && break
done
test -s "$work/exit" || fail "Выход did not end the program"
check "exit status after Выход" "$(cat "$work/exit")" 0

exit 0
