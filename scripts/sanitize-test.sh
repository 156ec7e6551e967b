#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (VESTREL_SANITIZE) and runs the whole test suite under them.
# Usage: scripts/sanitize-test.sh
# Environment: BUILD (default build-asan), JOBS (default: number of cores),
#              WITH_QT (default ON; the window tests run on Qt's offscreen platform).
# Warnings are not errors here: the sanitizers' instrumentation makes g++ 12
# report stringop/array-bounds false positives in correct code; the plain
# build keeps -Werror.
# The umockdev end-to-end tests are left out of this build: they run the
# program under umockdev's LD_PRELOAD library, which cannot load in front of
# the AddressSanitizer runtime. The plain build runs them.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-asan}
JOBS=${JOBS:-$(nproc)}
WITH_QT=${WITH_QT:-ON}

start=$(date +%s)
(cd "$ROOT" && cmake --preset sanitize -B "$BUILD" -DVESTREL_WITH_QT="$WITH_QT")
cmake --build "$BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD"
ctest --output-on-failure -j "$JOBS"
echo "sanitized build and tests: $(( $(date +%s) - start )) s"
