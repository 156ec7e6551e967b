#!/bin/sh
# Redraws packaging/windows/vestrel.ico (the Windows programs' icon) from
# packaging/icons/vestrel.svg at the sizes Windows asks for. The .ico is kept
# in the repository, so that the Windows build needs neither tool.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 256; do
  rsvg-convert -w $size -h $size "$ROOT/packaging/icons/vestrel.svg" -o "$work/$size.png"
done
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" \
  "$ROOT/packaging/windows/vestrel.ico"
