#!/usr/bin/env bash
# How the window starts where it cannot open, and with arguments it does not
# know. Needs no X server.
#
#   window_start_test.sh VESTREL
set -uo pipefail

vestrel=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# No display at all (a server reached over SSH): one line, status 1.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$vestrel" --simulate >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "no display: status $status, expected 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "no display: $(wc -l <"$work/err") lines on standard error, expected 1"
grep -q '^vestrel: no display' "$work/err" || fail "no display: said $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "no display: wrote to standard output"

# A display that is named but not there: Qt gives up; status 1, not an abort.
unused=
for n in $(seq 900 999); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { unused=$n; break; }
done
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$unused" "$vestrel" --simulate >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "unreachable display :$unused: status $status, expected 1"
[ "$(tail -n1 "$work/err")" = "vestrel: the window cannot open: This application failed to start because no Qt platform plugin could be initialized" ] ||
  fail "unreachable display: last line $(tail -n1 "$work/err")"

# Arguments it does not know are named on standard error and ignored; the
# window starts (here: renders itself into a picture and ends).
QT_QPA_PLATFORM=offscreen "$vestrel" /home/op/unit.p572 --simulate=image -x --screenshot "$work/shot.png" \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "stray arguments: status $status, expected 0"
[ -s "$work/shot.png" ] || fail "stray arguments: the window did not start"
grep -qx 'vestrel: ignoring the argument "/home/op/unit.p572"' "$work/err" || fail "stray arguments: said $(cat "$work/err")"
grep -qx 'vestrel: ignoring the argument "-x"' "$work/err" || fail "stray arguments: said $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
