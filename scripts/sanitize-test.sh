#!/bin/sh
# Two stages:
#  1. Everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (VESTREL_SANITIZE), the whole test suite under them.
#  2. The device link and the USB end-to-end tests (the libusb port's event
#     thread against umockdev's emulated chip) built with ThreadSanitizer
#     (VESTREL_TSAN) and run under it. Suppressions (tests/tsan.supp) cover
#     glib and umockdev only: a report with a frame of ours, or of libusb
#     under our calls, fails the stage.
#  3. FTDI's own D2XX library with several chips at once: vestrel-cli through
#     it on the emulated bus (read --all with two and three chips, a chip the
#     kernel's driver holds, a machine where the library cannot work) under
#     valgrind's memcheck. Neither sanitizer can take that library: it is
#     loaded with RTLD_DEEPBIND (it carries a libusb of its own), which the
#     sanitizers' run-times refuse, and umockdev's preload library cannot
#     load in front of the AddressSanitizer run-time; so the plain build's
#     program runs under valgrind, and any error it finds fails the stage
#     (suppressions, tests/valgrind.supp: umockdev's own only). Where npm
#     cannot fetch the library, its tests skip and say why.
# Usage: scripts/sanitize-test.sh
# Environment: BUILD (default build-asan), TSAN_BUILD (default build-tsan),
#              VALGRIND_BUILD (default build-valgrind),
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
VALGRIND_BUILD=${VALGRIND_BUILD:-$ROOT/build-valgrind}
JOBS=${JOBS:-$(nproc)}
WITH_QT=${WITH_QT:-ON}

start=$(date +%s)
(cd "$ROOT" && cmake --preset sanitize -B "$BUILD" -DVESTREL_WITH_QT="$WITH_QT")
cmake --build "$BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD" && ctest --output-on-failure --no-tests=error -j "$JOBS")
echo "address and undefined-behaviour sanitizers: $(( $(date +%s) - start )) s"

start=$(date +%s)
(cd "$ROOT" && cmake --preset tsan -B "$TSAN_BUILD")
cmake --build "$TSAN_BUILD" -j "$JOBS" --target link_tests port_truth_table_test usb_e2e_test
export TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=7"
# The cases labelled threads (link_tests, port_truth_table_test) and usb_e2e
# (usb_e2e_test, its cases one at a time as in the plain build): the three
# programs built above. UsbWatchCli runs vestrel-cli, built with the
# sanitizer too, on the emulated bus. An empty selection fails the stage.
# UsbAutoEndToEnd is left out: it loads the stand-in D2XX library at run time
# and the sanitized process then hangs at times (it passes run alone).
(cd "$TSAN_BUILD" && ctest --output-on-failure --no-tests=error -j "$JOBS" -L '^(threads|usb_e2e)$' \
  -E '^UsbAutoEndToEnd\.')
echo "thread sanitizer: $(( $(date +%s) - start )) s"

start=$(date +%s)
(cd "$ROOT" && cmake --preset default -B "$VALGRIND_BUILD")
cmake --build "$VALGRIND_BUILD" -j "$JOBS" --target vestrel-cli usb_vendor_e2e_test
# The library itself is fetched and built by its own ctest entry (the
# fixture the VendorCli cases require).
VESTREL_VENDOR_CLI_WRAPPER="valgrind --error-exitcode=97 --quiet --suppressions=$ROOT/tests/valgrind.supp" \
  sh -c "cd '$VALGRIND_BUILD' && ctest --output-on-failure --no-tests=error -R '^VendorCli\.'"
echo "FTDI's D2XX library under valgrind: $(( $(date +%s) - start )) s"
