#!/usr/bin/env bash
# The window as an operator meets it: on a real X server (Xvfb, started here)
# with a window manager (openbox), driven by xdotool clicks and keystrokes.
# The window runs on the simulated image loader, paced in real time. An
# upload of an image chosen in Qt's open dialog, a read-back saved through
# the save dialog (the file must come back byte for byte), the "Файл не
# выбран" box, the about box and "Выход"; the captions, sizes, positions and
# window-manager actions of each window as the window manager has them.
#
#   window_x11_test.sh VESTREL
#
# Then on small screens (800x600, 1024x600, and 1280x800 at Qt's scale
# factor 2) the window, the open dialog, the message box after it and the
# about box must each open whole on the screen.
#
# Skipped (status 77) when Xvfb, openbox, xdotool or xprop is missing.
set -uo pipefail

vestrel=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
for tool in Xvfb openbox xdotool xprop xwininfo python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (make deps installs xvfb, openbox, xdotool, x11-utils)"
    exit 77
  fi
done

# The test runs in phases, each on an X server and window manager of its own
# (scripts/with-x-server.sh): this script runs again there with --on-display
# PHASE. The phases share one folder, made and removed by the first run.
phase=
if [ "${2:-}" = --on-display ]; then
  phase=$3
  work=$VESTREL_X11_TEST_WORK
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-x11.XXXXXX")
  export VESTREL_X11_TEST_WORK=$work
fi
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$phase" ] || rm -rf "$work"
}
trap cleanup EXIT

# Under the sanitizers (make sanitize-test) the X11 libraries beneath Qt trip
# them on their own: libxkbcommon-x11 hands strndup a name without a final
# NUL (reported under strict string checks), libdbus keeps a buffer to the
# end. Our own code stays checked: leaks elsewhere are still reported.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {  # check WHAT ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: got '$2', expected '$3'"; fi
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

unset QT_QPA_PLATFORM QT_SCALE_FACTOR

# ---- Helpers on windows ----
# The id of a shown window whose caption is exactly $1, waiting up to $2 s;
# not window $3.
window_named() {
  local name=$1 limit=${2:-20} except=${3:-none} id
  local end=$((SECONDS + limit))
  while :; do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | grep -vx "$except" | tail -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}
caption() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
allowed() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS; }
geometry() {  # x y width height of the client area, on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= \(.*\)$/\1/p' | tr -d ','; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }  # click WINDOW X Y (client coordinates)
# Keystrokes and typing go to the window with the focus, as a keyboard's do.
focus() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }
keys() {
  local id=$1
  shift
  focus "$id"
  xdotool key --clearmodifiers "$@"
}
type_text() {
  focus "$1"
  xdotool type --clearmodifiers --delay 5 "$2"
}
closed() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
windows() {  # what is on the screen, for a failure's report
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do echo "  $id $(caption "$id")"; done
}
no_maximise() {  # no maximise action offered, none asked for in the Motif hints
  local id=$1 what=$2
  if allowed "$id" | grep -q MAXIMIZE; then fail "$what: the window manager offers to maximise it"; else echo "ok: $what cannot be maximised"; fi
  local decor
  decor=$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= \(.*\)$/\1/p' | cut -d, -f3 | tr -d ' ')
  if [ -n "$decor" ] && [ $((decor & 0x40)) -ne 0 ]; then fail "$what asks for a maximise button"; fi
}

# Buttons of the main window (client coordinates: the panel at 360,8).
upload_button=(432 36)
readback_button=(432 76)
about_button=(432 116)
exit_button=(432 156)

# ---- Small screens: the window and its dialogs open whole on the screen ----
# on_screen ID WHAT WIDTH HEIGHT: the frame of window ID lies inside a screen
# of WIDTH x HEIGHT.
on_screen() {
  local id=$1 what=$2 sw=$3 sh=$4 x y w h l r t b
  wait_for 10 sh -c "xprop -id $id _NET_FRAME_EXTENTS | grep -q ="
  sleep 0.5
  read -r x y w h < <(geometry "$id")
  read -r l r t b < <(frame_extents "$id")
  if [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] && [ $((x + w + r)) -le "$sw" ] && [ $((y + h + b)) -le "$sh" ]; then
    echo "ok: $what lies on the screen ($((x - l)),$((y - t)) $((w + l + r))x$((h + t + b)))"
  else
    fail "$what: frame at $((x - l)),$((y - t)) $((w + l + r))x$((h + t + b)), off a ${sw}x${sh} screen"
  fi
}
# placed_on SIZE [SCALE]: the main window's frame lies inside a screen of
# SIZE (with Qt's scale factor SCALE), its buttons with it, and so do the
# open dialog, the message box after it and the about box.
placed_on() {
  local size=$1 scale=${2:-}
  (cd "$work" && exec env ${scale:+QT_SCALE_FACTOR=$scale} "$vestrel" --simulate=image >/dev/null 2>"$work/placed.err") &
  local pid=$!
  pids+=($pid)
  local id
  if id=$(window_named Vestrel 90); then
    local sw=${size%x*} sh=${size#*x} s=${scale:-1} on="on a ${size} screen${scale:+ at scale $scale}"
    # openbox frames it, then the window moves itself once
    on_screen "$id" "$on the main window" "$sw" "$sh"
    local dialog box about
    click "$id" $((upload_button[0] * s)) $((upload_button[1] * s))
    if dialog=$(window_named "Открыть" 20); then
      on_screen "$dialog" "$on the open dialog" "$sw" "$sh"
      keys "$dialog" Escape
      if box=$(window_named Vestrel 20 "$id"); then
        on_screen "$box" "$on the message box" "$sw" "$sh"
        keys "$box" Return
        wait_for 10 closed "$box" || fail "$on the message box did not close"
      else
        fail "$on no message box after the open dialog"
      fi
    else
      fail "$on no open dialog"
    fi
    click "$id" $((about_button[0] * s)) $((about_button[1] * s))
    if about=$(window_named "О программе" 20); then
      on_screen "$about" "$on the about box" "$sw" "$sh"
      keys "$about" Return
    else
      fail "$on no about box"
    fi
  else
    fail "no main window on the ${size} screen"
  fi
  kill "$pid" 2>/dev/null
}
# finish LOG: the phase's verdict; what is on the screen and the program's
# standard error (LOG) after a failure.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "--- windows on the screen:"
    windows
    echo "--- vestrel's standard error:"
    cat "$work/$1"
    echo "$failures check(s) failed"
    exit 1
  fi
  exit 0
}

# ---- The phases ----
case $phase in
  main) ;; # below
  placed)
    placed_on "$4" "${5:-}"
    finish placed.err
    ;;
  *)
    verdict=0
    # on_x SIZE PHASE...: a phase on a screen of SIZE.
    on_x() {
      "$here/../../scripts/with-x-server.sh" --wm --screen "$1" bash "$0" "$vestrel" --on-display "${@:2}" || verdict=1
    }
    on_x 1280x1024 main
    on_x 800x600 placed 800x600
    on_x 1024x600 placed 1024x600
    on_x 1280x800 placed 1280x800 2
    [ "$verdict" = 0 ] && echo "all checks passed"
    exit "$verdict"
    ;;
esac

# ---- The demo image: image loader, program image only ----
image="$work/demo.p572"
printf '\x0c\x00\xff\xff\x00\xd7\x00\x00' >"$image"
head -c 120576 /dev/urandom >>"$image"
back="$work/back.p572"

# ---- Start ----
(cd "$work" && exec "$vestrel" --simulate=image --stray-argument >"$work/vestrel.out" 2>"$work/vestrel.err") &
vpid=$!
pids+=($vpid)
main=$(window_named Vestrel 90) || { cat "$work/vestrel.err"; echo "FAIL: the main window did not appear"; exit 1; }
check "main window caption" "$(caption "$main")" "Vestrel"
read -r mx my mw mh < <(geometry "$main")
check "main window size" "$mw x $mh" "521 x 203"
read -r fl _ ft _ < <(frame_extents "$main")
check "main window's frame at its place" "$((mx - fl)),$((my - ft))" "435,162"
no_maximise "$main" "the main window"
grep -q 'ignoring the argument "--stray-argument"' "$work/vestrel.err" && echo "ok: stray argument ignored" ||
  fail "no note of the ignored argument on standard error"

# ---- The open dialog, cancelled: the "Файл не выбран" box ----
click "$main" "${upload_button[@]}"
open=$(window_named "Открыть" 20) || fail "no open dialog captioned \"Открыть\""
if [ -n "$open" ]; then
  check "open dialog caption" "$(caption "$open")" "Открыть"
  keys "$open" Escape
  box=$(window_named Vestrel 20 "$main")
  if [ -n "$box" ]; then
    check "message box caption" "$(caption "$box")" "Vestrel"
    read -r _ _ bw _ < <(geometry "$box")
    # Icon, caption and buttons of the title bar: openbox's buttons are 16
    # pixels wide with gaps; "Vestrel" in its title font needs about 50.
    if [ "$bw" -ge 220 ]; then echo "ok: message box $bw pixels wide"; else fail "message box only $bw pixels wide"; fi
    no_maximise "$box" "the message box"
    keys "$box" Return
    wait_for 10 closed "$box" || fail "the message box did not close"
  else
    fail "no message box captioned \"Vestrel\" after cancelling"
  fi
fi

# ---- The about box ----
click "$main" "${about_button[@]}"
about=$(window_named "О программе" 20) || fail "no about box captioned exactly \"О программе\""
if [ -n "$about" ]; then
  check "about box caption" "$(caption "$about")" "О программе"
  read -r ax ay aw ah < <(geometry "$about")
  read -r fl fr ft fb < <(frame_extents "$about")
  # The frame's centre against the screen's (1280 x 1024).
  cx=$((ax - fl + (aw + fl + fr) / 2))
  cy=$((ay - ft + (ah + ft + fb) / 2))
  if [ $((cx - 640)) -ge -2 ] && [ $((cx - 640)) -le 2 ] && [ $((cy - 512)) -ge -2 ] && [ $((cy - 512)) -le 2 ]; then
    echo "ok: about box centred on the screen"
  else
    fail "about box centred at $cx,$cy, not on the screen's centre 640,512"
  fi
  no_maximise "$about" "the about box"
  keys "$about" Return
  wait_for 10 closed "$about" || fail "the about box did not close"
fi

# ---- Upload ----
click "$main" "${upload_button[@]}"
open=$(window_named "Открыть" 20) || fail "no open dialog for the upload"
if [ -n "$open" ]; then
  type_text "$open" "$image"
  keys "$open" Return
fi

# ---- Read-back, once the upload has ended ----
# While a procedure runs the window takes no input: clicks on "Считывание"
# go nowhere until the upload is over, then the first one opens the dialog.
save=
end=$((SECONDS + 60))
while [ -z "$save" ] && [ "$SECONDS" -lt "$end" ]; do
  click "$main" "${readback_button[@]}"
  # The image loader's whole-program read takes the simulated device over a
  # second (120579 bytes at 1 Mbaud): give the dialog time to come before
  # clicking again, or the next click may land on it.
  save=$(window_named "Сохранить как" 5) || save=
done
# The status line (Label2 in GroupBox3, client coordinates) as the X server
# shows it: a digest and the number of colours.
status_line() { python3 "$here/window_pixels.py" "$1" 20 172 321 15; }
if [ -n "$save" ]; then
  check "save dialog caption" "$(caption "$save")" "Сохранить как"
  # Behind the open dialog the status line shows the text set last,
  # "Чтение закончено": the same pixels as behind the about box afterwards.
  xdotool windowmove --sync "$save" 0 440 >/dev/null 2>&1 || xdotool windowmove "$save" 0 440
  sleep 0.5
  behind_save=$(status_line "$main")
  keys "$save" ctrl+a
  type_text "$save" "$back"
  keys "$save" Return
  wait_for 30 test -s "$back" || fail "nothing was saved"
  sleep 0.5
  if cmp -s "$image" "$back"; then echo "ok: the file read back is the uploaded image"; else fail "the file read back differs from the uploaded image"; fi
  click "$main" "${about_button[@]}"
  if about=$(window_named "О программе" 20); then
    sleep 0.5
    behind_about=$(status_line "$main")
    keys "$about" Return
    wait_for 10 closed "$about" || fail "the about box did not close"
    if [ "${behind_save#* }" -le 1 ]; then
      fail "nothing drawn on the status line behind the save dialog"
    else
      check "status line behind the save dialog as at the end (\"Чтение закончено\")" "$behind_save" "$behind_about"
    fi
  else
    fail "no about box after the read-back"
  fi
else
  fail "no save dialog captioned \"Сохранить как\" after the upload"
fi

# ---- Exit ----
click "$main" "${exit_button[@]}"
if wait_for 20 sh -c "! kill -0 $vpid 2>/dev/null"; then
  wait "$vpid"
  check "exit status after Выход" "$?" "0"
else
  fail "Выход did not end the program"
fi


finish vestrel.err
