#!/usr/bin/env bash
# Renders vestrel.exe, started under wine on the simulated device, into a PNG
# as an operator sees it: on an X server of its own (Xvfb) with a window
# manager (openbox), title bar and frame included.
#
#   scripts/screenshot-windows.sh BUILD_FOLDER OUTPUT.png
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
out=$(realpath -m "$2")
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot-windows: $tool is not installed" >&2; exit 1; }
done

# On the X server and window manager with-x-server.sh starts, this script
# runs again with --on-display.
if [ "${3:-}" != --on-display ]; then
  exec "$ROOT/scripts/with-x-server.sh" --wm "$0" "$BUILD" "$out" --on-display
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-shot.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

VESTREL_WINDOW_STATE="Z:$(echo "$work/state" | tr / '\\')" \
  "$ROOT/scripts/wine-run.sh" "$BUILD/wineprefix" "$BUILD/src/win32/vestrel.exe" --simulate >/dev/null 2>&1 &
pids+=($!)
# Shown once the start-up has put its text in the status line.
for _ in $(seq 600); do grep -q "^status=Устройство" "$work/state" 2>/dev/null && break; sleep 0.1; done
window=$(xdotool search --sync --onlyvisible --name '^Vestrel$' | head -n1)
sleep 1
import -frame -window "$window" "$out"
echo "screenshot-windows: $out"
xdotool mousemove --window "$window" 432 156 click 1
