#!/usr/bin/env bash
# The style as tools check it: every C++ file formatted as .clang-format says,
# docs that name only what exists and an architecture picture that is not
# stale, and clang-tidy (.clang-tidy: names, a complexity limit, a few fault
# checks) clean over every file the build compiles on this platform.
# Usage: scripts/check-style.sh [--format-only] [BUILD [WINDOWS_BUILD]]
# BUILD: a configured build tree with its compile database (default build);
# its generated sources (Qt's moc) are made first. WINDOWS_BUILD: the MinGW
# build tree, when configured: the files only Windows compiles (the Win32
# window, the platform files) are checked too, parsed as MinGW's g++ would.
set -euo pipefail
cd "$(dirname "$0")/.."
formatOnly=0
if [ "${1:-}" = --format-only ]; then
  formatOnly=1
  shift
fi
build=${1:-build}
windowsBuild=${2:-}
jobs=${JOBS:-$(nproc)}

echo "clang-format: checking"
git ls-files -- '*.h' '*.cpp' | xargs clang-format --dry-run -Werror
echo "clang-format: clean"
# The docs name only what exists.
python3 scripts/check-docs.py
[ "$formatOnly" = 1 ] && exit 0

# The architecture picture is what the targets draw (both builds when the
# Windows one is configured: the picture shows both windows).
if [ -n "$windowsBuild" ] && [ -f "$windowsBuild/CMakeCache.txt" ]; then
  ./scripts/architecture.sh --check "$build" "$windowsBuild"
else
  echo "docs/architecture.dot: not checked (needs the Windows build configured too)"
fi

# Qt's generated sources must exist for the window's files to parse.
cmake --build "$build" --target vestrel_qt_window_autogen vestrel_qt_window_test_autogen >/dev/null 2>&1 || true
echo "clang-tidy: checking $(grep -c '"file"' "$build/compile_commands.json") files with $jobs jobs"
root=$(pwd)
run-clang-tidy -quiet -p "$build" -j "$jobs" "^$root/(src|tests|bench|fuzz)/" >"$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u
  echo "clang-tidy: not clean (whole output in $build/clang-tidy.log)"
  exit 1
}

if [ -n "$windowsBuild" ] && [ -f "$windowsBuild/compile_commands.json" ]; then
  # The sources Windows compiles that Linux does not, read for a MinGW target
  # with MinGW's own C++ and Windows headers.
  mapfile -t windowsOnly < <(python3 - "$build" "$windowsBuild" "$root" <<'PY'
import json, sys
linux = {e["file"] for e in json.load(open(sys.argv[1] + "/compile_commands.json"))}
for e in json.load(open(sys.argv[2] + "/compile_commands.json")):
    f = e["file"]
    if f not in linux and f.startswith(sys.argv[3] + "/") and f[len(sys.argv[3]) + 1:].split("/")[0] in ("src", "tests", "bench", "fuzz"):
        print(f)
PY
  )
  compiler=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' \
    "$windowsBuild/compile_commands.json")
  target=$("$compiler" -dumpmachine)
  extra=(--extra-arg="--target=$target" --extra-arg=-Wno-unknown-warning-option)
  # g++'s own folders of built-in headers (intrinsics) are left out: clang
  # brings its own.
  while read -r dir; do
    case "$dir" in
      */lib/gcc/*/include | */lib/gcc/*/include-fixed) ;;
      *) extra+=(--extra-arg="-isystem$dir") ;;
    esac
  done < <(echo | "$compiler" -E -x c++ - -v 2>&1 | sed -n '/#include <...> search starts here/,/End of search list/p' | sed -n 's/^ //p')
  echo "clang-tidy: checking ${#windowsOnly[@]} files only Windows compiles"
  : >"$windowsBuild/clang-tidy.log"
  status=0
  for file in "${windowsOnly[@]}"; do
    clang-tidy -quiet -p "$windowsBuild" "${extra[@]}" "$file" >>"$windowsBuild/clang-tidy.log" 2>&1 || status=1
  done
  if [ "$status" != 0 ]; then
    grep -E 'warning:|error:' "$windowsBuild/clang-tidy.log" | sort -u
    echo "clang-tidy: not clean (whole output in $windowsBuild/clang-tidy.log)"
    exit 1
  fi
fi
echo "clang-tidy: clean"
