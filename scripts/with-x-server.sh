#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb), with DISPLAY naming it,
# and stops the server (and the window manager) afterwards, whatever
# happens. With --wm, openbox runs on the server first and the command starts
# once it manages the screen.
#
#   with-x-server.sh [--wm] [--screen WIDTHxHEIGHT] COMMAND [ARGUMENTS...]
#
# The exit status is the command's; 125 when the server or the window
# manager does not come up (their output is shown then).
set -uo pipefail

wm=0
screen=1024x768
while [ $# -gt 0 ]; do
  case $1 in
    --wm) wm=1 ;;
    --screen)
      screen=${2:-}
      shift
      ;;
    --) shift; break ;;
    -*) echo "with-x-server: unknown option $1" >&2; exit 125 ;;
    *) break ;;
  esac
  shift
done
if [ $# -eq 0 ] || ! [[ $screen =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "usage: with-x-server.sh [--wm] [--screen WIDTHxHEIGHT] COMMAND [ARGUMENTS...]" >&2
  exit 125
fi
for tool in Xvfb xprop $([ "$wm" = 1 ] && echo openbox); do
  command -v "$tool" >/dev/null || { echo "with-x-server: $tool is not installed" >&2; exit 125; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-x.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A termination request (a test's time-out) reaches the command, and the
# server goes at once.
command=
trap '[ -z "$command" ] || kill -TERM "$command" 2>/dev/null; exit 143' TERM
trap '[ -z "$command" ] || kill -INT "$command" 2>/dev/null; exit 130' INT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}
give_up() {
  echo "with-x-server: $1" >&2
  cat "$2" >&2
  exit 125
}

# Xvfb writes the display's number once it takes connections.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 60 test -s "$work/display" || give_up "Xvfb did not start" "$work/xvfb.log"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
wait_for 60 sh -c 'xprop -root >/dev/null 2>&1' || give_up "Xvfb does not answer on $DISPLAY" "$work/xvfb.log"

if [ "$wm" = 1 ]; then
  # A window manager that still finds no display (a busy machine) gets
  # another try.
  managed=0
  for _ in 1 2 3; do
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
    if wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
      managed=1
      break
    fi
    kill "${pids[-1]}" 2>/dev/null
  done
  [ "$managed" = 1 ] || give_up "openbox did not start" "$work/openbox.log"
fi

# Run aside and waited for: bash takes a signal only between commands.
"$@" <&0 &
command=$!
wait "$command"
