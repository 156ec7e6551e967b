#!/usr/bin/env bash
# The demonstration on the command line, for a machine with no display: a
# demo image (random tables and program code, as for the block loader) is
# uploaded to the simulated device, read back into a file and verified
# against the device, then the two files are compared. The simulated device
# runs in real time, so the progress line moves as it would on a device.
#
#   scripts/demo.sh [--instant] [BUILD_DIR]
#
# --instant runs the simulated device at full speed. Ends with status 0 only
# when every step succeeded and the file read back is the demo image.
set -euo pipefail

pace=--pace
if [ "${1:-}" = "--instant" ]; then
  pace=
  shift
fi
build=${1:-build}
cli="$build/src/cli/vestrel-cli"
if [ ! -x "$cli" ]; then
  echo "demo: $cli is not built (make build)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Block loader version 11, tables 25600 bytes, program 34304 bytes, no settings.
image="$work/demo.p572"
printf '\x0b\x00\x00\x64\x00\x86\x00\x00' >"$image"
head -c $((25600 + 34304)) /dev/urandom >>"$image"
back="$work/read-back.p572"

run() { "$cli" --simulate=block --sim-state "$work/device.state" $pace "$@"; }

echo "== upload of the demo image (tables and program code) to the simulated block loader"
run upload "$image" --program
echo "== read-back of the program part"
run read -o "$back" --program
echo "== the device against the demo image"
run verify "$image" --program
if cmp -s "$image" "$back"; then
  echo "== the file read back is the demo image, byte for byte ($(stat -c %s "$back") bytes)"
else
  echo "== the file read back differs from the demo image" >&2
  exit 1
fi
