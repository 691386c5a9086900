#!/bin/sh
# Debian's own package checker on the built package (install_package's):
# fails on any error; prints the warnings, each with the reason it is left.
build=$2
deb=$(ls "$build"/install-test/pkg/lanshaper_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "install_package has not run"; exit 1; }
command -v lintian >/dev/null || { echo "lintian missing (scripts/deps.sh)"; exit 1; }
out=$build/install-test/lintian.out
# Root may run lintian; its unpacking needs a writable home.
HOME=$(mktemp -d) lintian --allow-root --tag-display-limit 0 --display-level '>=warning' \
  "$deb" >"$out" 2>&1
status=$?
cat "$out"
errors=$(grep -c '^E: ' "$out")
echo "lintian: $errors errors, $(grep -c '^W: ' "$out") warnings (exit status $status)"
[ "$errors" -eq 0 ] || exit 1
[ "$status" -eq 0 ] || { echo "lintian did not finish"; exit 1; }
echo "lintian: no error"
