#!/bin/sh
# Makes the Debian package of a build folder with cpack and checks it as
# Debian does: lintian must report no error, and the desktop entry must pass
# desktop-file-validate. Prints lintian's warnings and notes as well.
# Usage: packaging/check-deb.sh BUILD_FOLDER
set -eu

build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# --fail-on error: warnings are shown, errors fail; so do the hardening tags
# (the build takes dpkg-buildflags' hardening flags).
status=0
lintian --fail-on error --tag-display-limit 0 --info "$deb" >"$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
[ "$status" -eq 0 ] || exit "$status"
if grep -E "hardening-no-(bindnow|fortify-functions|relro)" "$out/lintian.txt"; then
  echo "the binaries lack Debian's hardening flags" >&2
  exit 1
fi
echo "lintian: no errors, hardened"

dpkg-deb -x "$deb" "$out/root"
for page in vestrel vestrel-cli; do
  test -s "$out/root/usr/share/man/man1/$page.1.gz" || { echo "no manual page for $page" >&2; exit 1; }
done
# The reference the manual page points to, and the notice of every library
# compiled into vestrel-cli (CLI11, nlohmann-json).
doc=$out/root/usr/share/doc/vestrel
test -s "$doc/cli.md.gz" || { echo "no $doc/cli.md.gz" >&2; exit 1; }
for notice in "Henry Schreiner" "Niels Lohmann"; do
  grep -q "$notice" "$doc/copyright" || { echo "the copyright file lacks $notice's notice" >&2; exit 1; }
done
desktop=$out/root/usr/share/applications/vestrel.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop"
  echo "desktop-file-validate: valid"
fi
