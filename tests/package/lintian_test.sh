#!/bin/sh
# The Debian package as Debian's own checker judges it: made by cpack into a folder of
# its own, then lintian with its pedantic checks. Any error or warning fails; the
# informational tags are shown too.
#   lintian_test.sh CPACK CPACK_CONFIG
set -eu
cpack=$1
config=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if ! "$cpack" --config "$config" -G DEB -B "$dir" >"$dir/cpack.log" 2>&1; then
  cat "$dir/cpack.log"
  exit 1
fi
set -- "$dir"/*.deb
[ -f "$1" ] || { echo "cpack made no .deb"; cat "$dir/cpack.log"; exit 1; }
status=0
lintian --pedantic --display-info --fail-on error,warning "$1" >"$dir/lintian.log" 2>&1 || status=$?
# lintian says it would rather not run as root; that line is not a finding.
grep -v '^running with root privileges' "$dir/lintian.log" || true
exit "$status"
