#!/bin/sh
# Runs a Windows program under wine64 in a prefix of its own, made on first
# use. The cross build uses this as its emulator for the tests.
# Usage: scripts/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# Environment: WINE (default: wine64 on PATH, else Debian's /usr/lib/wine/wine64).
set -eu

prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts when the prefix is made.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

if [ -z "${WINE:-}" ]; then
  WINE=$(command -v wine64 || true)
  [ -n "$WINE" ] || WINE=/usr/lib/wine/wine64
fi

# Tests start in parallel: one of them makes the prefix, the others wait.
# The lock's descriptor is closed for wineboot: the wine server and services
# it leaves running would otherwise hold the lock for as long as they live.
# Readiness is our own mark, written once wineboot has returned (the server
# writes system.reg only later, when it saves the registry).
ready="$prefix/.vestrel-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      "$WINE" wineboot --init 9>&- >/dev/null 2>&1 || true
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
fi

exec "$WINE" "$@"
