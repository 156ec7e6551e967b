#!/bin/sh
# vestrel-cli performance ratios, on simulated chips:
#  (a) modelled device time of a whole block-loader upload (program and
#      settings) at --latency 16 against --latency 1;
#  (b) wall time of `upload --all --pace` over four simulated chips against one.
# Usage: bench/cli_ratios.sh [path/to/vestrel-cli]   (default: build/src/cli/vestrel-cli)
set -eu

CLI=${1:-build/src/cli/vestrel-cli}
[ -x "$CLI" ] || { echo "cli_ratios: no executable at $CLI" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A block-loader file with every section: header 0B 00 00 64 00 86 00 08, then 61952 bytes.
IMAGE="$WORK/block.p572"
printf '\013\000\000\144\000\206\000\010' >"$IMAGE"
head -c 61952 /dev/urandom >>"$IMAGE"

device_time() {
  "$CLI" --simulate --json --latency "$1" upload "$IMAGE" --program --settings |
    sed -n 's/.*"event":"result".*"device_time_us":\([0-9]*\).*/\1/p'
}

wall_time() {
  start=$(date +%s.%N)
  "$CLI" --simulate="$1" --pace --quiet upload --all "$IMAGE" --program --settings >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }' 
}

t16=$(device_time 16)
t1=$(device_time 1)
echo "device time, whole block-loader upload: latency 16: ${t16} us, latency 1: ${t1} us"
echo "ratio latency16/latency1: $(awk -v a="$t16" -v b="$t1" 'BEGIN { printf "%.2f", a / b }')"

w1=$(wall_time block)
w4=$(wall_time block,block,block,block)
echo "wall time, upload --all --pace: one chip: ${w1} s, four chips: ${w4} s"
echo "ratio four/one: $(awk -v a="$w4" -v b="$w1" 'BEGIN { printf "%.2f", a / b }')"
