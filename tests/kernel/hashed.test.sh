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
# kernel that keeps the key they are classified too. A last case makes a flat
# list longer than the kernel keeps in order (see "big" below).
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
# Past the kernel's ordering limit: a group of 2,100 single addresses and a
# port-only group behind it at the same priority make one flat list of more
# than 2,048 filters, where the kernel runs out of the handles it keeps in
# order and may walk the last filters first. The hashed layout, whose lists
# stay short and whose handles are its own, must give every probe the class
# the commands' order gives it (worked out from the flat commands); where the
# flat layout does not, the report says so.
big=$tmp/big
"$here/fixture.sh" "$big" 0
sed -i 's/^export ALL="\(.*\)"$/export ALL="\1 320 321"/' "$big/ips/setup/.config"
python3 -c "print(' '.join('T8000:10.2.%d.%d' % (k // 128, 2 * (k % 128) + 1) for k in range(2100)))" \
  >"$big/ips/gro/s-320"
echo T8000 >"$big/ips/gro/s-321"
echo 2 >"$big/ips/ind/320"
echo 2 >"$big/ips/ind/321"
# The commands as one batch (TC_BATCH=1, the same texts) to a tc that keeps it.
# shellcheck disable=SC2016 # the fake's own words
printf '#!/bin/sh\n[ "$1" = -force ] && cat "$3" >>/ips/.batch\nexit 0\n' >"$big/ips/tc"
chmod +x "$big/ips/tc"
for layout in 0 1; do
  sed -i -e '/QOS_HASHED=/d' -e '/TC_BATCH=/d' "$big/ips/setup/.config"
  printf 'export QOS_HASHED="%s"\nexport TC_BATCH="1"\n' "$layout" >>"$big/ips/setup/.config"
  rm -f "$big/ips/.batch"
  DOIT=1 sh "$src/tests/rig/nsrun.sh" "$big" -- "$build/bin/shaper-htb" --init >/dev/null
  mv "$big/ips/.batch" "$tmp/big.cmds$layout"
done
n=$(grep -c 'dev eth1 parent 10: prio 5 ' "$tmp/big.cmds0" || true)
[ "$n" -gt 2048 ] || { echo "FAULT big: the flat list holds only $n filters"; faults=$((faults + 1)); }
# TCP to port 8000 and to another port at the group's first, 2,048th and last
# addresses, an address between them, a host and an unlisted address.
for a in 10.2.0.1 10.2.15.255 10.2.16.103 10.2.3.4 192.168.1.2 198.51.100.77; do
  for port in 8000 40000; do echo "198.51.100.78 $a 6 40000 $port 0"; done
done >"$tmp/big.probes"
for layout in 0 1; do
  # shellcheck disable=SC2086 # $marks is one option or none
  unshare -n python3 "$here/classify.py" run "$tmp/big.cmds$layout" "$tmp/big.probes" $marks |
    grep "^eth1	" >"$tmp/big.got$layout"
done
# shellcheck disable=SC2086
python3 "$here/classify.py" model "$tmp/big.cmds0" "$tmp/big.probes" eth1 $marks >"$tmp/big.order"
probes=$(wc -l <"$tmp/big.order")
if [ "$probes" -gt 0 ] && cmp -s "$tmp/big.order" "$tmp/big.got1"; then
  printf '%-8s %-12s %-3s  %4d probes, every one in the class of the commands'"'"' order (flat list: %d filters, hashed: %d filters in all)\n' \
    big shaper-htb in "$probes" "$n" "$(grep -c '^filter add' "$tmp/big.cmds1")"
else
  echo "FAULT big: the hashed layout leaves the commands' order (order < > hashed):"
  diff "$tmp/big.order" "$tmp/big.got1" | head -20 || true
  faults=$((faults + 1))
fi
off=$(diff "$tmp/big.order" "$tmp/big.got0" | grep -c '^>' || true)
if [ "$off" -gt 0 ]; then
  echo "big: the flat layout's list of $n filters is past the kernel's ordering limit: $off of $probes probes land elsewhere than the commands' order says:"
  diff "$tmp/big.order" "$tmp/big.got0" | grep '^>' | sed 's/^> /  flat: /' | head -6
else
  echo "big: the flat layout's list of $n filters still followed the commands' order on this kernel"
fi

[ "$faults" = 0 ] || { echo "$faults faults"; exit 1; }
echo "hashed and flat layouts: every probe of the sample and rich trees in the same class; the hashed layout in the commands' order past the kernel's ordering limit"
