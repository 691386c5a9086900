#!/bin/sh
# Runs in the emulated machine: the shaping apply of each shaper named in
# /job/applytree/shapers, from the sample's settings, against a fresh whole
# apply after each change of the table's rows marked "vm" (the rows and the
# checks of tests/rig/apply-tree.sh: how each direction went out, the kernel
# took every planned command, the tree equals a fresh whole apply). Prints
# "FAIL: ..." for each fault and "apply tree SHAPER: passed ..." for each
# shaper without one.
a=${0%/*}
tree=$a
LS_BIN=$a/bin LS_STATE=$a/state LS_APPLY_STAMPS=$a/state/applied LD_LIBRARY_PATH=$a/lib
export LS_BIN LS_STATE LS_APPLY_STAMPS LD_LIBRARY_PATH
# The real tc and ip: busybox's shell runs its own small applets of those
# names before any program on the path.
tc() { /sbin/tc "$@"; }
ip() { /sbin/ip "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=../rig/apply-tree.sh
. "$a/apply-tree.sh"
tree_devices
read -r shapers <"$a/shapers"
for shaper in $shapers; do
  start=$(date +%s)
  failed=$failures
  # The sample's settings, with no tree of a shaper before on any device.
  for d in eth0 eth1 eth2 eth3; do tc qdisc del dev "$d" root 2>/dev/null; tc qdisc del dev "$d" ingress 2>/dev/null; done
  ip link del lsband0 2>/dev/null
  rm -rf /ips /ip2 "$LS_STATE"
  cp -a "$a/ips" "$a/ip2" /
  ln -s /sbin/tc /ips/tc
  set_conf SHAPER "$shaper"
  apply || fail "$shaper: first apply: $(cat "$tree/out")"
  grep -qx "applied: shaping in ($shaper)" "$tree/out" || fail "$shaper: first apply: $(cat "$tree/out")"
  classes=$(dump | grep -c '^class ')
  grep '|vm$' "$a/apply-tree.cases" | sed "s/^/$shaper: /" >"$a/rows"
  tree_changes <"$a/rows"
  [ "$failures" -ne "$failed" ] ||
    echo "apply tree $shaper: passed ($(grep -c . "$a/rows") changes, $classes classes, $(($(date +%s) - start)) s)"
done
