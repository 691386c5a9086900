#!/bin/sh
# Real transfers through the shapers' trees: each host's download and upload,
# alone and all hosts at once, held to its configured rate (0.85-1.05 of it).
#   traffic.test.sh SOURCE_DIR BUILD_DIR host|vm
# host: the HTB trees on this machine's kernel, downloads only and no marks
#       (a kernel without u32 mark matching lets the upload tree's mark
#       filters take every packet).
# vm:   the HFSC and HTB trees in a full Debian kernel in an emulated
#       machine, both directions, with a host matched by its mark and the
#       router's own mark set; and HFSC trees in IMQ mode 2 on ifb devices
#       with the default class held inside the band.
set -eu
src=$1 build=$2 where=$3
here=$src/tests/kernel
secs=${LS_TRAFFIC_SECONDS:-7}
tmp=$(mktemp -d /tmp/lanshaper-traffic-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
command -v iperf3 >/dev/null || { echo "iperf3 missing"; exit 1; }

# tree NAME PROGRAM MARKS [SETTINGS]: a fixture (with more settings lines)
# and its recorded trees in DIR/NAME.
tree() {
  rm -rf "$tmp/fixture"
  "$here/traffic-fixture.sh" "$tmp/fixture" "$3"
  [ -z "${4:-}" ] || printf '%s\n' "$4" >>"$tmp/fixture/ips/setup/.config"
  mkdir -p "$tmp/job/trees/$1"
  cp "$tmp/fixture/hosts" "$tmp/job/trees/$1/hosts"
  cp "$tmp/fixture/ips/setup/.config" "$tmp/job/trees/$1/config"
  for dir in in out; do
    "$here/record.sh" "$src" "$build/bin" "$tmp/fixture" "$2" "$dir" >"$tmp/job/trees/$1/$dir"
  done
}

# IMQ 2 on ifb devices that lanshaper-shape-extra makes and feeds, with the
# default class inside the band: UDP from and to host 99, in no host's list,
# held to the default class's ceilings.
ifb_tree() {
  tree ifb shaper-hfsc 0 'export IMQ="2"
export QOS_IFB="1"
export ANYDEV="eth0"
export QOS_DEFAULT_CLASS="1"
export QOS_DEFAULT_CEIL_IN="250"
export QOS_DEFAULT_CEIL_OUT="125"'
  echo "99 192.168.1.99 lan1 2000 1000 - udp" >>"$tmp/job/trees/ifb/hosts"
  cp "$src/appliance/bin/lanshaper-shape-extra" "$tmp/job/extra"
  cat >"$tmp/job/trees/ifb/setup" <<'SETUP'
case $1 in before) opt=--before ;; *) opt= ;; esac
LS_CONFIG=/job/trees/ifb/config LS_TC=/sbin/tc LS_IP=/sbin/ip /bin/sh /job/extra $opt
SETUP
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
    # LS_TRAFFIC_TREES: the trees to run (default all three).
    for t in ${LS_TRAFFIC_TREES:-hfsc htb ifb}; do
      case $t in
        hfsc) tree hfsc shaper-hfsc 1 ;;
        htb) tree htb shaper-htb 1 ;;
        ifb) ifb_tree ;;
      esac
    done
    cp "$here/traffic-job.sh" "$tmp/job/run.sh"
    cp "$here/traffic.sh" "$tmp/job/traffic.sh"
    echo "$secs" >"$tmp/job/seconds"
    # Two processors: the transfers' ends and the router run side by side.
    LS_VM_CPUS=2 "$here/vm.sh" run "$tmp/job" "$tmp/report" 1500
    awk -f "$here/check-traffic.awk" "$tmp/report"
    ;;
  *) echo "usage: traffic.test.sh SOURCE_DIR BUILD_DIR host|vm" >&2; exit 2 ;;
esac
