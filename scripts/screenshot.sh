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

unset QT_QPA_PLATFORM
exec "$(dirname "$0")/with-x-server.sh" --wm "$vestrel" --simulate --screenshot "$out"
