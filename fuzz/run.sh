#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time.
# Usage: fuzz/run.sh [seconds per target, default 60]
# Environment: BUILD (default build-fuzz), JOBS (default 2).
set -eu

SECONDS_PER_TARGET=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-fuzz}
JOBS=${JOBS:-2}
TARGETS="image_upload device_replies state_file"

command -v clang++ >/dev/null || { echo "fuzz: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2; exit 2; }

(cd "$ROOT" && cmake --preset fuzz -B "$BUILD" >/dev/null)
for t in $TARGETS; do
  cmake --build "$BUILD" -j "$JOBS" --target "${t}_fuzz"
done

status=0
for t in $TARGETS; do
  work="$BUILD/fuzz-run/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  max_len=4096
  [ "$t" = image_upload ] && max_len=130000
  [ "$t" = state_file ] && max_len=200000
  log="$work/log.txt"
  echo "== $t: ${SECONDS_PER_TARGET} s"
  if "$BUILD/fuzz/${t}_fuzz" -max_total_time="$SECONDS_PER_TARGET" -max_len="$max_len" -timeout=20 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
       "$work/corpus" "$ROOT/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "$t: ${runs:-?} executions, no crash"
  else
    status=1
    echo "$t: FAILED, see $log and $work/artifacts/" >&2
    tail -n 40 "$log" >&2
  fi
done
exit $status
