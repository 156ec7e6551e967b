#!/usr/bin/env bash
# Renders the window, started on the simulated device, into a PNG as an
# operator sees it: on an X server of its own (Xvfb) with a window manager
# (openbox), title bar and frame included. Without Xvfb or openbox, the window
# alone through Qt's offscreen platform.
#
#   scripts/screenshot.sh BUILD_DIR OUTPUT.png
set -euo pipefail

vestrel="$1/src/qt/vestrel"
out=$2
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
  echo "screenshot: no Xvfb or openbox; the window alone, without its frame" >&2
  QT_QPA_PLATFORM=offscreen exec "$vestrel" --simulate --screenshot "$out"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-shot.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
"$vestrel" --simulate --screenshot "$out"
