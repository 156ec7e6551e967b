#!/bin/sh
# Two stages:
#  1. Everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (VESTREL_SANITIZE), the whole test suite under them.
#  2. The device link and the USB end-to-end tests (the libusb port's event
#     thread against umockdev's emulated chip) built with ThreadSanitizer
#     (VESTREL_TSAN) and run under it. Suppressions (tests/tsan.supp) cover
#     glib and umockdev only: a report with a frame of ours, or of libusb
#     under our calls, fails the stage.
# Usage: scripts/sanitize-test.sh
# Environment: BUILD (default build-asan), TSAN_BUILD (default build-tsan),
#              JOBS (default: number of cores),
#              WITH_QT (default ON; the window tests run on Qt's offscreen platform).
# Warnings are not errors here: the sanitizers' instrumentation makes g++ 12
# report stringop/array-bounds false positives in correct code; the plain
# build keeps -Werror.
# The umockdev end-to-end tests are left out of the first stage: they run the
# program under umockdev's LD_PRELOAD library, which cannot load in front of
# the AddressSanitizer runtime. ThreadSanitizer takes it.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-asan}
TSAN_BUILD=${TSAN_BUILD:-$ROOT/build-tsan}
JOBS=${JOBS:-$(nproc)}
WITH_QT=${WITH_QT:-ON}

start=$(date +%s)
(cd "$ROOT" && cmake --preset sanitize -B "$BUILD" -DVESTREL_WITH_QT="$WITH_QT")
cmake --build "$BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS")
echo "address and undefined-behaviour sanitizers: $(( $(date +%s) - start )) s"

start=$(date +%s)
(cd "$ROOT" && cmake --preset tsan -B "$TSAN_BUILD")
cmake --build "$TSAN_BUILD" -j "$JOBS" --target link_tests port_truth_table_test usb_e2e_test
export TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=7"
# Only the three programs built above: link_tests, port_truth_table_test and
# usb_e2e_test (its cases one at a time, as in the plain build); UsbWatchCli
# runs vestrel-cli, built with the sanitizer too, on the emulated bus.
(cd "$TSAN_BUILD" && ctest --output-on-failure -j "$JOBS" \
  -R '^(Connection|Exchange|FrameCodecWrites|Table/ExchangeResults|Commands/FrameCodec|Ports/PortTruthTable|Backends/UsbEndToEnd|Backends/UsbProcedures|UsbWatchCli)\.')
echo "thread sanitizer: $(( $(date +%s) - start )) s"
