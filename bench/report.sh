#!/bin/sh
# Benchmark report: builds a Release tree, runs vestrel_bench (frame codec
# figures; host time and modelled device time of a whole upload and
# read-back per loader generation) and measures the peak memory (max RSS) of
# vestrel-cli doing each on a simulated device. Prints one table.
# Usage: bench/report.sh        Environment: BUILD (default build-bench), JOBS (default 2).
# Needs /usr/bin/time (Debian package "time") for the memory column.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
JOBS=${JOBS:-2}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

(cd "$ROOT" && cmake --preset bench -B "$BUILD" >/dev/null)
cmake --build "$BUILD" -j "$JOBS" --target vestrel_bench
CLI="$BUILD/src/cli/vestrel-cli"
if cmake --build "$BUILD" -j "$JOBS" --target vestrel-cli >"$WORK/cli-build.log" 2>&1; then :; else
  echo "bench: vestrel-cli did not build; its memory column stays empty (see below)" >&2
  tail -n 20 "$WORK/cli-build.log" >&2
  CLI=""
fi

echo "== machine"
lscpu | grep -E '^(Architecture|CPU\(s\)|Model name|Thread\(s\) per core|CPU MHz|L2 cache|L3 cache):' || true
echo

"$BUILD/bench/vestrel_bench" --benchmark_min_time=0.5 --benchmark_counters_tabular=false >"$WORK/bench.txt"
cat "$WORK/bench.txt"
echo

# The libusb port on the emulated chip (needs umockdev; skipped without it).
if cmake --build "$BUILD" -j "$JOBS" --target vestrel_usb_bench >"$WORK/usb-build.log" 2>&1; then
  echo "== libusb port on the emulated FT232R"
  "$BUILD/bench/vestrel_usb_bench" --benchmark_min_time=0.5 || echo "bench: vestrel_usb_bench failed" >&2
  echo
fi

# Peak memory of the command line doing each procedure on a simulated device.
block="$WORK/block.p572"
image="$WORK/image.p572"
printf '\013\000\000\144\000\206\000\010' >"$block"       # version 11: 25600, 34304, 2048
head -c 59904 /dev/urandom >>"$block"
# Settings bytes 0 to 9 are never written: blank, so that the read-back gives the file back.
printf '\377\377\377\377\377\377\377\377\377\377' >>"$block"
head -c 2038 /dev/urandom >>"$block"
printf '\014\000\377\377\000\327\000\010' >"$image"       # version 12: program image and settings
head -c 122624 /dev/urandom >>"$image"

rss() {  # max RSS in KiB of the given command, or "-"
  if [ -z "$CLI" ] || [ ! -x /usr/bin/time ]; then echo "-"; return; fi
  if /usr/bin/time -v -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt"; then
    sed -n 's/.*Maximum resident set size (kbytes): *//p' "$WORK/time.txt"
  else
    echo "failed"; cat "$WORK/err.txt" >&2
  fi
}
mem_ub=$(rss "$CLI" --quiet --simulate=block --sim-state "$WORK/b.state" upload "$block" --program --settings)
mem_rb=$(rss "$CLI" --quiet --simulate=block --sim-state "$WORK/b.state" read -o "$WORK/b-out.p572" --program --settings)
mem_ui=$(rss "$CLI" --quiet --simulate=image --sim-state "$WORK/i.state" upload "$image" --program --settings)
mem_ri=$(rss "$CLI" --quiet --simulate=image --sim-state "$WORK/i.state" read -o "$WORK/i-out.p572" --program --settings)
if [ -n "$CLI" ]; then
  cmp -s "$block" "$WORK/b-out.p572" || echo "bench: block-loader read-back differs from the uploaded file" >&2
  cmp -s "$image" "$WORK/i-out.p572" || echo "bench: image-loader read-back differs from the uploaded file" >&2
fi

# Table: host time (wall, per run) against the modelled device time.
awk -v ub="$mem_ub" -v rb="$mem_rb" -v ui="$mem_ui" -v ri="$mem_ri" '
  function ms(v, unit) { return unit == "ns" ? v / 1e6 : unit == "us" ? v / 1e3 : unit == "s" ? v * 1e3 : v }
  /^BM_BuildWholeProgramFrame/ { build = $2 " " $3; for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) buildRate = substr($i, 18) }
  /^BM_SumWholeProgramFrame/ { sum = $2 " " $3; for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) sumRate = substr($i, 18) }
  /^BM_BlockWriteThroughSimulatedChip/ { blk = $2 " " $3 }
  /^BM_(Upload|ReadBack)(Block|Image)Loader/ {
    name = $1; host = ms($2, $3); dev = "";
    for (i = 1; i <= NF; i++) if ($i ~ /^device_s=/) dev = substr($i, 10);
    hostMs[name] = host; devS[name] = dev
  }
  END {
    printf "Frame codec\n"
    printf "  build the 120579-byte program frame   %s  (%s)\n", build, buildRate
    printf "  sum the 120579-byte program frame     %s  (%s)\n", sum, sumRate
    printf "  one 121-byte block write + reply      %s  (host side, simulated chip)\n\n", blk
    printf "%-28s %12s %14s %10s %16s\n", "Procedure (both parts)", "host ms", "device s", "host %", "cli max RSS KiB"
    split("BM_UploadBlockLoader BM_ReadBackBlockLoader BM_UploadImageLoader BM_ReadBackImageLoader", order, " ")
    label["BM_UploadBlockLoader"] = "upload, block loader";   mem["BM_UploadBlockLoader"] = ub
    label["BM_ReadBackBlockLoader"] = "read-back, block loader"; mem["BM_ReadBackBlockLoader"] = rb
    label["BM_UploadImageLoader"] = "upload, image loader";   mem["BM_UploadImageLoader"] = ui
    label["BM_ReadBackImageLoader"] = "read-back, image loader"; mem["BM_ReadBackImageLoader"] = ri
    for (k = 1; k <= 4; k++) {
      n = order[k]; d = devS[n] + 0
      share = d > 0 ? 100 * (hostMs[n] / 1000) / (d + hostMs[n] / 1000) : 0
      printf "%-28s %12.3f %14.3f %9.3f%% %16s\n", label[n], hostMs[n], d, share, mem[n]
    }
  }' "$WORK/bench.txt"

# The event character (bench/event_char_bench.cpp): modelled device time at
# latency 16 with and without it, against the floor (latency 1 and 2
# extrapolated to 0), and which reply lengths wait for the timer.
echo
awk '
  function counter(name,   i) { for (i = 1; i <= NF; i++) if ($i ~ "^" name "=") return substr($i, length(name) + 2); return "" }
  /^BM_EventChar/ {
    n = $1; sub(/^BM_EventChar/, "", n); sub(/\/.*/, "", n)
    row[++rows] = sprintf("%-26s %9.3f %9.3f %9.3f %7.2fx %7.2fx %8d", n, counter("floor_s"), counter("off16_s"),
                          counter("on16_s"), counter("off16_x"), counter("on16_x"), counter("changes"))
  }
  /^BM_ReplyBeforeTheTimer/ { if (counter("wait_ms") + 0 > 8) late = late " " counter("reply_bytes") }
  END {
    printf "Event character (device s)  %9s %9s %9s %8s %8s %8s\n", "floor", "16 off", "16 on", "off/floor", "on/floor", "changes"
    for (r = 1; r <= rows; r++) print "  " row[r]
    printf "Block-read replies (57-69, 119-133 bytes) that wait for the timer with it on:%s\n", late == "" ? " none" : late
  }' "$WORK/bench.txt"
