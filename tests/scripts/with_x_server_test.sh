#!/usr/bin/env bash
# scripts/with-x-server.sh: the command runs on a server of the size asked
# for (with a window manager already managing it under --wm), its exit status
# comes back, and the server is gone afterwards, also when the run is
# stopped by a termination request.
# Skipped (status 77) when Xvfb, openbox or xprop is missing.
set -uo pipefail

wrapper="$(dirname "$(realpath "$0")")/../../scripts/with-x-server.sh"
for tool in Xvfb openbox xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-xtest.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# gone DISPLAY: nothing answers on it any more.
gone() { ! xprop -display "$1" -root >/dev/null 2>&1; }

# The screen, the window manager, the status.
# shellcheck disable=SC2016
"$wrapper" --wm --screen 800x600 sh -c '
  echo "$DISPLAY" >"$1/display"
  xwininfo -root | awk "/Width:/ {w=\$2} /Height:/ {h=\$2} END {print w \"x\" h}" >"$1/size"
  xprop -root _NET_SUPPORTING_WM_CHECK >"$1/wm" 2>&1
  exit 7' sh "$work"
status=$?
[ "$status" = 7 ] || fail "exit status $status, not the command's 7"
[ "$(cat "$work/size")" = 800x600 ] || fail "screen $(cat "$work/size"), not 800x600"
grep -q "window id" "$work/wm" || fail "no window manager when the command started: $(cat "$work/wm")"
display=$(cat "$work/display")
[ -n "$display" ] && gone "$display" || fail "the server on '$display' outlived the command"

# Without --wm, no window manager; a success is passed on as well.
"$wrapper" sh -c 'echo "$DISPLAY" >"$1/display"; xprop -root _NET_SUPPORTING_WM_CHECK >"$1/wm" 2>&1' sh "$work"
status=$?
[ "$status" = 0 ] || fail "exit status $status, not 0"
grep -q "window id" "$work/wm" && fail "a window manager without --wm"
gone "$(cat "$work/display")" || fail "the server outlived a command that succeeded"

# Stopped from outside while the command runs: the command and the server go.
rm -f "$work/display"
"$wrapper" --wm sh -c 'echo "$DISPLAY" >"$1/display"; exec sleep 60' sh "$work" &
runner=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
sleep 0.2
kill -TERM "$runner"
start=$SECONDS
wait "$runner"
status=$?
[ "$status" = 143 ] || fail "exit status $status after a termination request, not 143"
[ $((SECONDS - start)) -lt 10 ] || fail "a termination request waited for the command to end"
[ -s "$work/display" ] && gone "$(cat "$work/display")" || fail "the server outlived a termination request"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
