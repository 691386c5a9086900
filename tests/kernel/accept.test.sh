#!/bin/sh
# Every command of the HFSC and HTB shapers' "--init" runs (both directions,
# IMQ 0 and 2) for a rich fixture, run by a full Debian kernel in an emulated
# machine: all must be accepted but the reset's deletions of roots not there
# yet, and the kernel must list back every qdisc, class and filter asked for,
# filters with all their match keys (mark matches included). The kernel check
# must find every feature there but CBQ.
#   accept.test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
here=$src/tests/kernel
tmp=$(mktemp -d /tmp/lanshaper-accept.XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
"$here/vm.sh" prepare >/dev/null
mkdir -p "$tmp/job/cases"
cp "$here/accept-job.sh" "$tmp/job/run.sh"
cp "$src/appliance/bin/lanshaper-kernel-check" "$tmp/job/kernel-check"
for prog in shaper-hfsc shaper-htb; do
  for dir in in out; do
    for imq in 0 2; do
      rm -rf "$tmp/tree"
      "$here/fixture.sh" "$tmp/tree" "$imq"
      "$here/record.sh" "$src" "$build/bin" "$tmp/tree" "$prog" "$dir" \
        >"$tmp/job/cases/$prog.$dir.imq$imq"
      [ -s "$tmp/job/cases/$prog.$dir.imq$imq" ] || { echo "no commands from $prog $dir"; exit 1; }
    done
  done
done
"$here/vm.sh" run "$tmp/job" "$tmp/report" 900
awk -v needk=1 -f "$here/check-accept.awk" "$tmp/report"
