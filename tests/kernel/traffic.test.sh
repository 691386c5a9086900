#!/bin/sh
# Real transfers through the shapers' trees: each host's download and upload,
# alone and all hosts at once, held to its configured rate (0.85-1.05 of it).
#   traffic.test.sh SOURCE_DIR BUILD_DIR host|vm
# host: the HTB trees on this machine's kernel, downloads only and no marks
#       (a kernel without u32 mark matching lets the upload tree's mark
#       filters take every packet).
# vm:   the HFSC and HTB trees in a full Debian kernel in an emulated
#       machine, both directions, with a host matched by its mark and the
#       router's own mark set.
set -eu
src=$1 build=$2 where=$3
here=$src/tests/kernel
secs=${LS_TRAFFIC_SECONDS:-7}
tmp=$(mktemp -d /tmp/lanshaper-traffic-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
command -v iperf3 >/dev/null || { echo "iperf3 missing"; exit 1; }

# tree NAME PROGRAM MARKS: a fixture and its recorded IMQ 0 trees in DIR/NAME.
tree() {
  rm -rf "$tmp/fixture"
  "$here/traffic-fixture.sh" "$tmp/fixture" "$3"
  mkdir -p "$tmp/job/trees/$1"
  cp "$tmp/fixture/hosts" "$tmp/job/trees/$1/hosts"
  for dir in in out; do
    "$here/record.sh" "$src" "$build/bin" "$tmp/fixture" "$2" "$dir" >"$tmp/job/trees/$1/$dir"
  done
}

case $where in
  host)
    tree htb shaper-htb 0
    t=$tmp/job/trees/htb
    timeout 600 "$here/traffic.sh" htb "$t/hosts" "$t/in" "$t/out" "$secs" down >"$tmp/report"
    awk -v nosfq=1 -f "$here/check-traffic.awk" "$tmp/report"
    ;;
  vm)
    "$here/vm.sh" prepare >/dev/null
    tree hfsc shaper-hfsc 1
    tree htb shaper-htb 1
    cp "$here/traffic-job.sh" "$tmp/job/run.sh"
    cp "$here/traffic.sh" "$tmp/job/traffic.sh"
    echo "$secs" >"$tmp/job/seconds"
    # Two processors: the transfers' ends and the router run side by side.
    LS_VM_CPUS=2 "$here/vm.sh" run "$tmp/job" "$tmp/report" 1500
    awk -f "$here/check-traffic.awk" "$tmp/report"
    ;;
  *) echo "usage: traffic.test.sh SOURCE_DIR BUILD_DIR host|vm" >&2; exit 2 ;;
esac
