#!/bin/sh
# Shaper benchmark. As root, after building (the "shaper-bench" target builds
# what it needs and runs this script):
#   cmake --build build --target shaper-bench
# or by hand:
#   cmake --build build --target shaper-bench-helper shaper-hfsc shaper-htb shaper-cbq
#   sh bench/run.sh [BUILD_DIR [RUNS]]          (defaults: build, 3 runs)
#
# It writes a full-size appliance tree (every host number 1-254 and 256-590
# with limit and curve lines, three LAN devices, twenty groups whose address
# ranges expand to the cap of 254) and, in a private mount namespace where
# that tree is /ips and /ip2, prints:
#   - the peak memory of a dry "--init" run of each program and direction,
#     with 589 hosts and with 50, to show that memory does not grow with hosts;
#   - for each program and direction: the commands an "--init" run issues; the
#     median time of a dry run (generation alone); the median time of a DOIT=1
#     run against a trivial /ips/tc; the median time of a minimal loop that
#     starts the same number of /bin/sh -c tool commands, run side by side;
#     the ratio of the two; and the same for the processor time they used
#     (shells and tools included), which a busy machine disturbs less.
# The trivial /ips/tc only appends one byte to a count file, for the shaper's
# runs and the loop's alike. Nothing is asserted: these are figures. A run
# takes some minutes per program and direction (each DOIT=1 run starts about
# 13000 shells).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-3}
bin=$build/bin
helper=$build/bench-bin/shaper-bench-helper
for p in "$helper" "$bin/shaper-hfsc" "$bin/shaper-htb" "$bin/shaper-cbq"; do
  [ -x "$p" ] || { echo "run.sh: $p is missing; build it first" >&2; exit 2; }
done
work=$(mktemp -d /tmp/shaper-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
"$helper" fixture "$work/full" 589
"$helper" fixture "$work/small" 50

echo "== peak RSS of a dry run, 589 hosts =="
"$src/tests/rig/nsrun.sh" "$work/full" -- "$helper" rss "$bin"
echo "== peak RSS of a dry run, 50 hosts =="
"$src/tests/rig/nsrun.sh" "$work/small" -- "$helper" rss "$bin"
echo
echo "== 589 hosts, median of $runs runs (times in seconds unless marked) =="
"$src/tests/rig/nsrun.sh" "$work/full" -- "$helper" measure "$bin" "$runs"
