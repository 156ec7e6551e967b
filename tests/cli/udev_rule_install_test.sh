#!/bin/sh
# Installs the udev component with the default prefix /usr/local into a
# scratch root and checks that the rule is in udev's own folder, and nowhere
# under the prefix.
# Usage: udev_rule_install_test.sh BUILD_DIR UDEV_RULES_DIR RULE_SOURCE
set -eu
build=$1
rules=$2
source=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --component udev --prefix /usr/local >/dev/null
if ! cmp -s "$source" "$root$rules/60-vestrel.rules"; then
  echo "the rule is not at $rules/60-vestrel.rules; installed:" >&2
  find "$root" -type f >&2
  exit 1
fi
if [ -n "$(find "$root/usr/local" -name 60-vestrel.rules 2>/dev/null)" ]; then
  echo "a copy of the rule went under the prefix" >&2
  exit 1
fi
echo "ok: $rules/60-vestrel.rules"
