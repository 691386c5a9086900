#!/bin/sh
# Real transfers through the shapers' trees: each host's download and upload,
# alone and all hosts at once, held to its configured rate (0.85-1.05 of it).
# A flow held back while its classes did not limit it, or whose sender
# offered less, was held back by a busy machine: the test is then skipped
# (status 77, "machine too busy"), unless something else faulted.
#   traffic.test.sh SOURCE_DIR BUILD_DIR host|vm
# host: the HTB trees on this machine's kernel, downloads only and no marks
#       (a kernel without u32 mark matching lets the upload tree's mark
#       filters take every packet).
# vm:   the HFSC and HTB trees in a full Debian kernel in an emulated
#       machine, both directions, with a host matched by its mark and the
#       router's own mark set (each host alone in the HFSC trees only: the
#       HTB trees' hosts alone are this machine's part); HFSC trees in IMQ
#       mode 2 on ifb devices with the default class held inside the band;
#       and three LAN devices' downloads held together to one shared band.
#       In the same boot, for the HFSC shaper (this machine's kernel has no
#       HFSC): from the sample's settings, a host's rate, the bands, hosts
#       added and removed and a group's ports applied in place (class
#       changes and edits, as for HTB) give the tree a fresh whole apply
#       gives (tests/rig/apply-tree.sh, the rows of
#       tests/appliance/apply-tree.cases marked "vm"). CBQ cannot be proven
#       here: Debian's kernels lost it at 6.1.80.
#       All in one boot; LS_TRAFFIC_TREES picks trees ("none": no transfers),
#       LS_APPLY_TREE_SHAPERS the shapers of the applies ("" for none).
# The trees use the hashed filter layout, as the appliance ships, but for
# HTB in the emulated machine, which keeps the flat one (with its marked
# host); LS_QOS_HASHED=0 or 1 puts every tree in one layout.
set -eu
src=$1 build=$2 where=$3
here=$src/tests/kernel
secs=${LS_TRAFFIC_SECONDS:-7}
tmp=$(mktemp -d /tmp/lanshaper-traffic-test.XXXXXX)
flat=
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
command -v iperf3 >/dev/null || { echo "iperf3 missing"; exit 1; }

# tree NAME PROGRAM MARKS [SETTINGS [FILES]]: a fixture (with more settings
# lines, and more files from the function FILES) and its recorded trees in
# DIR/NAME.
tree() {
  rm -rf "$tmp/fixture"
  "$here/traffic-fixture.sh" "$tmp/fixture" "$3"
  [ -z "${4:-}" ] || printf '%s\n' "$4" >>"$tmp/fixture/ips/setup/.config"
  [ -z "${5:-}" ] || "$5" "$tmp/fixture"  # a function that writes more files
  # The filter layout: hashed (QOS_HASHED, as shipped) but for the tree
  # named in $flat; LS_QOS_HASHED=0 or 1 puts every tree in one layout.
  layout=1
  [ "$1" != "$flat" ] || layout=0
  layout=${LS_QOS_HASHED:-$layout}
  echo "export QOS_HASHED=\"$layout\"" >>"$tmp/fixture/ips/setup/.config"
  [ "$layout" = 0 ] && echo "tree $1: flat filter layout" || echo "tree $1: hashed filter layout"
  mkdir -p "$tmp/job/trees/$1"
  cp "$tmp/fixture/hosts" "$tmp/job/trees/$1/hosts"
  cp "$tmp/fixture/ips/setup/.config" "$tmp/job/trees/$1/config"
  for dir in in out; do
    "$here/record.sh" "$src" "$build/bin" "$tmp/fixture" "$2" "$dir" >"$tmp/job/trees/$1/$dir"
    [ "$layout" = 0 ] || grep -q ' link ' "$tmp/job/trees/$1/$dir" ||
      { echo "FAULT $1: the $dir tree has no hashed layout"; exit 1; }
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

# One host per LAN device, each allowed the whole band and guaranteed a
# third of it; with QOS_SHARED_BAND their downloads together share the band
# of 6000 kbit/s (each device's tree alone would let its host take it all).
band_files() {  # fixture
  for h in 2 11 21; do echo 250 >"$1/ips/qos.in/$h"; done
  echo eth3 >"$1/ips/ali/21-dev"
  echo 192.168.3.21 >"$1/ips/ali/21-ip"
}
band_tree() {
  tree band shaper-htb 0 'export QOS_SHARED_BAND="1"
export QOS_BAND_IN="750"
export ANYDEV="eth0"
export LANDEV="eth2 eth3"
export IP_eth3="192.168.3.1"
export ALL="2 11 21"' band_files
  f=$tmp/job/trees/band
  printf '2 192.168.1.2 lan1 2000 1000 -\n11 192.168.2.11 lan2 2000 1000 -\n21 192.168.3.21 lan3 2000 1000 -\n' >"$f/hosts"
  echo down >"$f/dirs"
  echo 0 >"$f/alone"
  echo 6000 >"$f/sum"
  cp "$src/appliance/bin/lanshaper-shape-extra" "$tmp/job/extra"
  cat >"$f/setup" <<'SETUP'
[ "$1" = after ] || exit 0
LS_CONFIG=/job/trees/band/config LS_TC=/sbin/tc LS_IP=/sbin/ip /bin/sh /job/extra
SETUP
}

# apply_tree SHAPERS: the files of the applies' section in the job: the
# sample's settings, the shapers' programs with the libraries they load,
# the apply and its helpers, the checks and their table. The libraries go
# to the job's lib (LD_LIBRARY_PATH there).
apply_tree() {
  a=$tmp/job/applytree
  mkdir -p "$a/bin" "$a/lib"
  cp -a "$src/sample/ips" "$src/sample/ip2" "$a/"
  for s in $1; do
    cp "$build/bin/shaper-$s" "$build/bin/.shaper-$s.out" "$a/bin/"
    # Those the machine's tc loads are there already, matching its loader.
    ldd /sbin/tc "$build/bin/shaper-$s" | awk '$1 ~ /:$/ { tc = $1 == "/sbin/tc:"; next }
      $2 == "=>" && $3 ~ /^\// { if (tc) have[$3] = 1; else if (!($3 in have)) print $3 }' | xargs -r cp -L -t "$a/lib/"
  done
  cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-shape-extra" "$src/appliance/bin/lanshaper-tc-plan" \
    "$src/tests/rig/apply-tree.sh" "$src/tests/appliance/apply-tree.cases" "$a/"
  cp "$src/appliance/www/rules.sh" "$a/lanshaper-rules.sh"
  cp "$here/apply-tree-job.sh" "$a/run.sh"
  echo "$1" >"$a/shapers"
}

# apply_tree_check SHAPERS: the section's faults, and a pass line from each shaper.
apply_tree_check() {
  grep -A 20 '^FAIL' "$tmp/report" && return 1
  for s in $1; do
    grep "^apply tree $s: passed" "$tmp/report" || { echo "FAULT: the applies of $s did not finish"; return 1; }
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
    # HTB with the marked host keeps the flat layout here; HFSC (marks too)
    # and the ifb tree run hashed, as does HTB on this machine's kernel.
    flat=htb
    # LS_TRAFFIC_TREES: the trees to run.
    for t in ${LS_TRAFFIC_TREES:-hfsc htb ifb band}; do
      case $t in
        hfsc) tree hfsc shaper-hfsc 1 ;;
        htb)
          tree htb shaper-htb 1
          echo 0 >"$tmp/job/trees/htb/alone"
          ;;
        ifb) ifb_tree ;;
        band) band_tree ;;
      esac
    done
    shapers=${LS_APPLY_TREE_SHAPERS-hfsc}
    [ -z "$shapers" ] || apply_tree "$shapers"
    cp "$here/traffic-job.sh" "$tmp/job/run.sh"
    cp "$here/traffic.sh" "$tmp/job/traffic.sh"
    echo "$secs" >"$tmp/job/seconds"
    # Two processors: the transfers' ends and the router run side by side.
    LS_VM_CPUS=2 "$here/vm.sh" run "$tmp/job" "$tmp/report" 1500
    # 77: a flow the machine was too busy to judge, and no fault: skipped.
    st=0
    [ "${LS_TRAFFIC_TREES-}" = none ] || awk -f "$here/check-traffic.awk" "$tmp/report" || st=$?
    [ "$st" -eq 0 ] || [ "$st" -eq 77 ] || st=1
    [ -z "$shapers" ] || apply_tree_check "$shapers" || st=1
    exit "$st"
    ;;
  *) echo "usage: traffic.test.sh SOURCE_DIR BUILD_DIR host|vm" >&2; exit 2 ;;
esac
