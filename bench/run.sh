#!/bin/sh
# Shaper benchmark. As root, after building (the "shaper-bench" target builds
# what it needs and runs this script):
#   cmake --build build --target shaper-bench
# or by hand:
#   cmake --build build --target shaper-bench-helper shaper-hfsc shaper-htb shaper-cbq
#   sh bench/run.sh [BUILD_DIR [RUNS [SECTION [HOSTS...]]]]
#     defaults: build, 3 runs, every section; SECTION is all, memory, trivial
#     or batch; HOSTS (batch only) the fixture sizes, default 50 589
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
#   - batch: shaper-htb "--init" in each direction against the real tc, in a
#     private network namespace holding the fixture's devices: the commands,
#     the median time one command at a time (one shell and one tc each) and
#     as one tc batch (TC_BATCH=1), their ratio, the microseconds per command
#     of each, and the "error executing" lines of each mode (the kernel may
#     lack sfq, whose leaves then fail in both). One command at a time takes
#     minutes per direction, so it is timed once; batches run RUNS times.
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
section=${3:-all}
[ $# -gt 3 ] && shift 3 && hosts=$* || hosts="50 589"
case $section in
  all | memory | trivial | batch) ;;
  *) echo "run.sh: unknown section $section (all, memory, trivial, batch)" >&2; exit 2 ;;
esac
work=$(mktemp -d /tmp/shaper-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
chmod 755 "$work"
"$helper" fixture "$work/full" 589
"$helper" fixture "$work/small" 50

if [ "$section" = all ] || [ "$section" = memory ]; then
  echo "== peak RSS of a dry run, 589 hosts =="
  "$src/tests/rig/nsrun.sh" "$work/full" -- "$helper" rss "$bin"
  echo "== peak RSS of a dry run, 50 hosts =="
  "$src/tests/rig/nsrun.sh" "$work/small" -- "$helper" rss "$bin"
  echo
fi
if [ "$section" = all ] || [ "$section" = trivial ]; then
  echo "== 589 hosts, median of $runs runs (times in seconds unless marked) =="
  "$src/tests/rig/nsrun.sh" "$work/full" -- "$helper" measure "$bin" "$runs"
  echo
fi
if [ "$section" = all ] || [ "$section" = batch ]; then
  # The fixture's devices: OURDEV eth1, ANYDEV eth0, LAN devices eth2 to eth4.
  devices='for d in eth0 eth1 eth2 eth3 eth4; do
    ip link add "$d" type veth peer name "p$d" && ip link set "$d" up && ip link set "p$d" up || exit 1
  done
  exec "$@"'
  echo "== shaper-htb with the real tc: one by one (one run) and as one batch (median of $runs runs) =="
  for n in $hosts; do
    tree=$work/hosts-$n
    "$helper" fixture "$tree" "$n"
    "$src/tests/rig/nsrun.sh" "$tree" --net -- /bin/sh -c "$devices" devices \
      "$helper" batch "$bin" "$n" "$runs" 1
  done
fi
