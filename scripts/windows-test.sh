#!/bin/sh
# Runs the Windows build's tests under wine64, in a prefix inside the build
# folder, then a command-line round trip with Cyrillic file names: a
# simulated upload, read-back and verify, as an operator would type them;
# then the window, vestrel.exe, driven as an operator would
# (scripts/windows-window-test.sh).
# Usage: scripts/windows-test.sh BUILD_FOLDER     Environment: JOBS (default 2).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
JOBS=${JOBS:-2}
RUN="$ROOT/scripts/wine-run.sh $BUILD/wineprefix"
start=$(date +%s)

export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all
WINESERVER=$(command -v wineserver || true)
[ -n "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
# The prefix is made once; one wine server serves every test program while
# the tests run (each program would otherwise start and stop its own).
mkdir -p "$WINEPREFIX"
# An X server for the tests: wine draws a console (AllocConsole) as a window
# of the wine session's desktop, and the console tests read what it shows.
# The session is started on it: this script runs again there, with
# --on-display, up to the round trip; the window test starts servers of its
# own.
if [ "${2:-}" != --on-display ]; then
  "$ROOT/scripts/with-x-server.sh" "$0" "$BUILD" --on-display || exit $?
  "$ROOT/scripts/windows-window-test.sh" "$BUILD"
  echo "windows tests: $(( $(date +%s) - start )) s"
  exit 0
fi
stop_session() { "$WINESERVER" -k 2>/dev/null || true; }
"$WINESERVER" -p 2>/dev/null || true
$RUN cmd /c exit 0 || true
trap stop_session EXIT
echo "wine prefix ready: $(( $(date +%s) - start )) s"

(cd "$BUILD" && ctest --output-on-failure -j "$JOBS")

# The ZIP carries the notice of every library compiled into vestrel-cli.exe.
ZIPDIR=$(mktemp -d)
(cd "$ZIPDIR" && cmake -E tar xf "$(ls "$BUILD"/vestrel-*-windows-x64.zip)")
for notice in "Henry Schreiner" "Niels Lohmann" "mingw-w64 project"; do
  grep -q "$notice" "$ZIPDIR"/*/LICENSE.txt || { echo "LICENSE.txt in the ZIP lacks $notice's notice" >&2; exit 1; }
done
rm -rf "$ZIPDIR"
echo "licence notices in the ZIP: ok"

# The round trip, in a folder with a Cyrillic name, through a pipe.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"; stop_session' EXIT
cp "$BUILD/src/cli/vestrel-cli.exe" "$WORK/"
mkdir "$WORK/Прошивки"
cd "$WORK/Прошивки"
cli() { $RUN ../vestrel-cli.exe --simulate --sim-state "Состояние.bin" "$@" </dev/null; }
expect() {
  if [ "$1" != "$2" ]; then
    echo "windows round trip: expected \"$2\", got \"$1\"" >&2
    exit 1
  fi
}
# A first read gives a whole file to upload.
expect "$(cli read -o "Исходный образ.p572" --program --settings | tr -d '\r')" "Чтение закончено"
expect "$(cli upload "Исходный образ.p572" --program --settings | tr -d '\r')" "Запись и проверка закончена"
expect "$(cli read -o "Считанный образ.p572" --program --settings | tr -d '\r')" "Чтение закончено"
cmp "Исходный образ.p572" "Считанный образ.p572"
cli verify "Считанный образ.p572" --program --settings | tr -d '\r' | tail -n 1 | {
  read -r last
  expect "$last" "same"
}
echo "windows round trip with Cyrillic file names: ok"

