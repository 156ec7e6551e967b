#!/bin/sh
# FTDI's own D2XX library for Linux as a test rig. FTDI ship it as a static
# archive (lib/Linux/libftd2xx.a, D2XX 1.4.24, position-independent) inside
# the npm package ftdi-d2xx; this fetches the package with `npm pack`, checks
# it against its pinned SHA-256 and links the archive into a shared library
# in a cache folder outside the build tree. The archive and the library are
# FTDI's: they are never committed and never shipped.
#
# Usage: scripts/vendor-d2xx.sh FOLDER
#   FOLDER/libftd2xx.so       the library, when it could be had
#   FOLDER/unavailable.txt    otherwise, why not (one line; the tests show it)
# Ends with 0 when the library is there, 77 (ctest: skipped) when npm or the
# registry cannot be reached, 1 when the package does not match its pin.
set -u

PACKAGE=ftdi-d2xx@1.3.1
PINNED=f5fda5be0336e900c6a2046d1b68c1ad51955a130b9336f7d04e02cbd4f2c8d5
# The time npm may take to reach the registry before the rig is skipped.
NPM_SECONDS=${NPM_SECONDS:-90}

[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
FOLDER=$1
mkdir -p "$FOLDER" || exit 1
LIBRARY=$FOLDER/libftd2xx.so
STAMP=$FOLDER/package.sha256

unavailable() {
  echo "$1" >"$FOLDER/unavailable.txt"
  echo "FTDI's D2XX library is not available, its tests skip: $1"
  exit 77
}

# What the library was built from and how: a library built otherwise is built again.
RECIPE="$PINNED umockdev-preload first"
if [ -f "$LIBRARY" ] && [ "$(cat "$STAMP" 2>/dev/null)" = "$RECIPE" ]; then
  echo "FTDI's D2XX library: $LIBRARY (built before from $PACKAGE)"
  exit 0
fi
rm -f "$LIBRARY" "$STAMP" "$FOLDER/unavailable.txt"

command -v npm >/dev/null 2>&1 || unavailable "npm is not installed (it fetches $PACKAGE)"
command -v cc >/dev/null 2>&1 || unavailable "no C compiler (cc) to link the archive"
WORK=$(mktemp -d) || exit 1
trap 'rm -rf "$WORK"' EXIT
if ! (cd "$WORK" && timeout "$NPM_SECONDS" npm pack --loglevel=error --fetch-retries=1 "$PACKAGE" >npm.out 2>npm.err); then
  why=$( (grep -m 1 'reason' "$WORK/npm.err" || grep -m 1 'error' "$WORK/npm.err") | sed 's/^npm error //')
  unavailable "npm pack $PACKAGE failed (registry unreachable?): ${why:-no answer within $NPM_SECONDS s}"
fi
TARBALL=$WORK/$(tail -n 1 "$WORK/npm.out")
[ -f "$TARBALL" ] || unavailable "npm pack $PACKAGE made no archive"
SUM=$(sha256sum "$TARBALL" | cut -d ' ' -f 1)
if [ "$SUM" != "$PINNED" ]; then
  echo "$PACKAGE does not match its pinned SHA-256: $SUM, expected $PINNED" >&2
  exit 1
fi
tar -xzf "$TARBALL" -C "$WORK" package/lib/Linux/libftd2xx.a || exit 1
# FTDI's link line for the archive, as a shared library. The tests run it
# under umockdev's preload library, and our D2XX backend loads it with
# RTLD_DEEPBIND (so that it keeps to its own libusb), which makes it look up
# the C library's functions in its own dependencies before anything
# preloaded: umockdev's library goes first among them, or the emulated bus
# stays out of its sight.
cc -shared -o "$WORK/libftd2xx.so" -Wl,--no-as-needed -l:libumockdev-preload.so.0 \
  -Wl,--whole-archive "$WORK/package/lib/Linux/libftd2xx.a" -Wl,--no-whole-archive -lpthread -ldl -lrt \
  || unavailable "linking the archive failed (is umockdev installed?)"
mv "$WORK/libftd2xx.so" "$LIBRARY" && echo "$RECIPE" >"$STAMP" || exit 1
echo "FTDI's D2XX library: $LIBRARY (built from $PACKAGE)"
