#!/bin/sh
# The hashed classification layout (QOS_HASHED=1) sends every probe packet to
# the class the flat layout sends it to, on the running kernel: for the
# sample appliance and the rich fixture (IMQ 0 and 2), each program and
# direction issues its "--init" commands in both layouts; classify.py builds
# the filters of each in a fresh network namespace and writes probe packets
# (every address a filter names, an unlisted one, each port, protocol and
# mark filter's own packet, every catch-all protocol) on every device that has
# filters, reading the class each one lands in from the class counters.
# Where the kernel's u32 stores "match mark" without its key, the filters that
# match a mark are left out of both layouts alike (the report says so); on a
# kernel that keeps the key they are classified too.
#   hashed.test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
here=$src/tests/kernel
tmp=$(mktemp -d /tmp/lanshaper-hashed.XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
command -v python3 >/dev/null || { echo "python3 is missing (scripts/deps.sh installs it)"; exit 1; }

# Does this kernel keep the key of a u32 mark match?
marks=--no-marks
if unshare -n sh -c 'ip link add k0 type ifb 2>/dev/null || ip link add k0 type dummy
  ip link set k0 up && tc qdisc add dev k0 root handle 1: htb &&
  tc filter add dev k0 parent 1: prio 1 protocol ip u32 match mark 5 0xffff flowid 1:5 &&
  tc filter show dev k0 | grep -q "mark 0x"' 2>/dev/null; then
  marks=
fi
[ -n "$marks" ] && echo "this kernel's u32 drops the key of a mark match: mark filters are left out of both layouts"

set_layout() {  # TREE 0|1
  sed -i '/QOS_HASHED=/d' "$1/ips/setup/.config"
  echo "export QOS_HASHED=\"$2\"" >>"$1/ips/setup/.config"
}

faults=0
check() {  # NAME TREE PROGRAM DIR
  name=$1 tree=$2 prog=$3 dir=$4
  case=$tmp/$name.$prog.$dir
  for layout in 0 1; do
    set_layout "$tree" "$layout"
    "$here/record.sh" "$src" "$build/bin" "$tree" "$prog" "$dir" >"$case.cmds$layout"
  done
  # The hashed run is hashed: one priority, tables, links, explicit handles.
  if grep '^filter add' "$case.cmds1" | grep -v ' prio 1 handle ' | grep -q .; then
    echo "FAULT $name $prog $dir: a hashed filter without priority 1 and an explicit handle"
    faults=$((faults + 1))
  fi
  grep -q ' link ' "$case.cmds1" || { echo "FAULT $name $prog $dir: no hash table linked"; faults=$((faults + 1)); }
  python3 "$here/classify.py" probes "$case.cmds0" >"$case.probes"
  # shellcheck disable=SC2086 # $marks is one option or none
  unshare -n python3 "$here/classify.py" run "$case.cmds0" "$case.probes" $marks >"$case.flat"
  # shellcheck disable=SC2086
  unshare -n python3 "$here/classify.py" run "$case.cmds1" "$case.probes" $marks >"$case.hashed"
  n=$(wc -l <"$case.flat")
  classes=$(cut -f3 "$case.flat" | sort -u | wc -l)
  flat=$(grep -c '^filter add' "$case.cmds0" || true)
  hashed=$(grep -c '^filter add' "$case.cmds1" || true)
  if [ "$n" -gt 0 ] && cmp -s "$case.flat" "$case.hashed" && ! grep -q unclear "$case.flat"; then
    printf '%-8s %-12s %-3s  %4d probes x devices, %2d classes, same in both (filters: flat %d, hashed %d)\n' \
      "$name" "$prog" "$dir" "$n" "$classes" "$flat" "$hashed"
  else
    echo "FAULT $name $prog $dir: the layouts classify differently (flat < > hashed):"
    diff "$case.flat" "$case.hashed" | head -20 || true
    faults=$((faults + 1))
  fi
}

sample=$tmp/sample
mkdir -p "$sample"
cp -r "$src/sample/ips" "$src/sample/ip2" "$sample/"
for prog in shaper-hfsc shaper-htb; do
  for dir in in out; do check sample "$sample" "$prog" "$dir"; done
done
for imq in 0 2; do
  rich=$tmp/rich$imq
  "$here/fixture.sh" "$rich" "$imq"
  # shaper-cbq issues shaper-htb's filters but for the GRE filter's device,
  # which shaper-hfsc shares.
  progs="shaper-htb"
  [ "$imq" = 0 ] && progs="shaper-hfsc shaper-htb"
  for prog in $progs; do
    for dir in in out; do check "rich$imq" "$rich" "$prog" "$dir"; done
  done
done
[ "$faults" = 0 ] || { echo "$faults faults"; exit 1; }
echo "hashed and flat layouts: every probe in the same class"
