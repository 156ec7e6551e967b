#!/usr/bin/env bash
# The style as tools check it: every C++ file formatted as .clang-format says,
# and clang-tidy (.clang-tidy: names, a few fault checks) clean over every
# file the build compiles on this platform.
# Usage: scripts/check-style.sh [--format-only] [BUILD]   BUILD: a configured
# build tree with its compile database (default build); its generated sources
# (Qt's moc) are made first.
set -euo pipefail
cd "$(dirname "$0")/.."
formatOnly=0
if [ "${1:-}" = --format-only ]; then
  formatOnly=1
  shift
fi
build=${1:-build}
jobs=${JOBS:-$(nproc)}

echo "clang-format: checking"
git ls-files -- '*.h' '*.cpp' | xargs clang-format --dry-run -Werror
echo "clang-format: clean"
[ "$formatOnly" = 1 ] && exit 0

# Qt's generated sources must exist for the window's files to parse.
cmake --build "$build" --target vestrel_qt_window_autogen vestrel_qt_window_test_autogen >/dev/null 2>&1 || true
echo "clang-tidy: checking $(grep -c '"file"' "$build/compile_commands.json") files with $jobs jobs"
root=$(pwd)
run-clang-tidy -quiet -p "$build" -j "$jobs" "^$root/(src|tests|bench|fuzz)/" >"$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u
  echo "clang-tidy: not clean (whole output in $build/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: clean"
