#!/bin/sh
# The acceptance checker on small made-up reports: a complete one passes; a
# filter listed back without its mark key, a class missing, a refused add, a
# filter whose merged port key differs, a qdisc or class stored with another
# default class, curve or ceiling, and in the hashed layout a link without its
# hash key, a filter in another bucket and a table missing each fail with
# their own line.
#   checker.test.sh SOURCE_DIR BUILD_DIR
here=$1/tests/kernel
tmp=$(mktemp -d /tmp/lanshaper-checker.XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
fail=0
T=$(printf '\t')

# A small tree: root, one class with its leaf, a mark filter, a filter
# whose protocol, port and address keys tc packs into three keys, and a
# hashed layout: a table of 256 buckets, a filter with its own handle in one,
# and the link to the table keyed on the destination's last octet.
cat >"$tmp/good" <<EOF2
R${T}c.in.imq0${T}2${T}Error: Cannot delete qdisc with handle of zero.${T}qdisc del root dev eth1
R${T}c.in.imq0${T}0${T}${T}qdisc add dev eth1 root handle 10: hfsc default 4000
R${T}c.in.imq0${T}0${T}${T}class add dev eth1 parent 10: classid 10:1110 hfsc sc rate 100000kbit ul rate 100000kbit
R${T}c.in.imq0${T}0${T}${T}qdisc add dev eth1 parent 10:1110 handle 1110 sfq quantum 1500 perturb 5
R${T}c.in.imq0${T}0${T}${T}filter add dev eth1 parent 10: prio 3 protocol ip u32 match mark 255 0xffff flowid 10:1110
R${T}c.in.imq0${T}0${T}${T}filter add dev eth1 parent 10: prio 4 protocol ip u32 match ip protocol 6 0xff match ip sport 22 0xffff match ip dport 80 0xffff match ip dst 192.168.1.0/24 flowid 10:1110
R${T}c.in.imq0${T}0${T}${T}qdisc add dev eth2 root handle 11: htb default 4001
R${T}c.in.imq0${T}0${T}${T}class add dev eth2 parent 11: classid 11:1111 htb rate 6000000 ceil 6000000 prio 2
Q${T}c.in.imq0${T}eth1${T}qdisc hfsc 10: root refcnt 2 default 4000
Q${T}c.in.imq0${T}eth2${T}qdisc htb 11: root refcnt 2 r2q 10 default 0x4001 direct_packets_stat 0 direct_qlen 1000
C${T}c.in.imq0${T}eth2${T}class htb 11:1111 root rate 6Mbit ceil 6Mbit burst 1599b cburst 1599b
Q${T}c.in.imq0${T}eth1${T}qdisc sfq 1110: parent 10:1110 limit 127p quantum 1500b depth 127 divisor 1024 perturb 5sec
C${T}c.in.imq0${T}eth1${T}class hfsc 10: root
C${T}c.in.imq0${T}eth1${T}class hfsc 10:1110 parent 10: leaf 1110: sc m1 0bit d 0us m2 100Mbit ul m1 0bit d 0us m2 100Mbit
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 3 u32 chain 0
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 3 u32 chain 0 fh 800: ht divisor 1
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 3 u32 chain 0 fh 800::800 order 2048 key ht 800 bkt 0 *flowid 10:1110 not_in_hw
F${T}c.in.imq0${T}eth1${T}  mark 0x00ff 0xffff (success 0)
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 4 u32 chain 0 fh 801::800 order 2048 key ht 801 bkt 0 *flowid 10:1110 not_in_hw
F${T}c.in.imq0${T}eth1${T}  match 00060000/00ff0000 at 8
F${T}c.in.imq0${T}eth1${T}  match 00160050/ffffffff at 20
F${T}c.in.imq0${T}eth1${T}  match c0a80100/ffffff00 at 16
R${T}c.in.imq0${T}0${T}${T}filter add dev eth1 parent 10: prio 5 handle 2: protocol ip u32 divisor 256
R${T}c.in.imq0${T}0${T}${T}filter add dev eth1 parent 10: prio 5 handle 2:2:8 protocol ip u32 ht 2:2: match ip dst 192.168.1.2/32 flowid 10:1110
R${T}c.in.imq0${T}0${T}${T}filter add dev eth1 parent 10: prio 5 handle ::1 protocol ip u32 match u32 0 0 link 2: hashkey mask 0x000000ff at 16
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 5 u32 chain 0
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 5 u32 chain 0 fh 2: ht divisor 256
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 5 u32 chain 0 fh 2:2:8 order 8 key ht 2 bkt 2 *flowid 10:1110 not_in_hw
F${T}c.in.imq0${T}eth1${T}  match c0a80102/ffffffff at 16
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 5 u32 chain 0 fh 802: ht divisor 1
F${T}c.in.imq0${T}eth1${T}filter parent 10: protocol ip pref 5 u32 chain 0 fh 802::1 order 1 key ht 802 bkt 0 link 2: not_in_hw
F${T}c.in.imq0${T}eth1${T}  match 00000000/00000000 at 0
F${T}c.in.imq0${T}eth1${T}    hash mask 000000ff at 16
END
EOF2

check() {  # name, expected status, expected text or "", report
  out=$(awk -f "$here/check-accept.awk" "$4")
  st=$?
  if [ "$st" -ne "$2" ] || { [ -n "$3" ] && ! printf '%s\n' "$out" | grep -qF "$3"; }; then
    echo "FAIL: $1 (status $st)"
    printf '%s\n' "$out" | sed 's/^/  /'
    fail=1
  fi
}
check "complete report" 0 "" "$tmp/good"
grep -v "mark 0x00ff" "$tmp/good" >"$tmp/nomark"
check "mark key dropped" 1 "not listed back as asked: filter add dev eth1 parent 10: prio 3" "$tmp/nomark"
grep -v "class hfsc 10:1110" "$tmp/good" >"$tmp/noclass"
check "class missing" 1 "not listed back as asked: class add dev eth1 parent 10: classid 10:1110" "$tmp/noclass"
sed "s/^R${T}\(c.in.imq0\)${T}0${T}${T}qdisc add dev eth1 parent/R${T}\1${T}2${T}Error: Specified qdisc kind is unknown.${T}qdisc add dev eth1 parent/" \
  "$tmp/good" >"$tmp/refused"
check "refused add" 1 "refused (2): qdisc add dev eth1 parent 10:1110" "$tmp/refused"
sed "s|00160050/ffffffff|00160051/ffffffff|" "$tmp/good" >"$tmp/port"
check "wrong port key" 1 "prio 4 protocol ip u32 match ip protocol 6" "$tmp/port"
grep -v "hash mask" "$tmp/good" >"$tmp/nohash"
check "hash key dropped" 1 "prio 5 handle ::1 protocol ip u32 match u32 0 0 link 2:" "$tmp/nohash"
sed "s/fh 2:2:8 order 8 key ht 2 bkt 2/fh 2:3:8 order 8 key ht 2 bkt 3/" "$tmp/good" >"$tmp/bucket"
check "filter in another bucket" 1 "prio 5 handle 2:2:8 protocol ip u32 ht 2:2:" "$tmp/bucket"
grep -v "fh 2: ht divisor" "$tmp/good" >"$tmp/notable"
check "table missing" 1 "prio 5 handle 2: protocol ip u32 divisor 256" "$tmp/notable"
# Stored keys of qdiscs and classes: a default class, a curve, a ceiling.
sed "s/qdisc hfsc 10: root refcnt 2 default 4000/qdisc hfsc 10: root refcnt 2/" "$tmp/good" >"$tmp/nodefault"
check "default class dropped" 1 "not listed back as asked: qdisc add dev eth1 root handle 10: hfsc default 4000" "$tmp/nodefault"
sed "s/leaf 1110: sc m1 0bit d 0us m2 100Mbit/leaf 1110: sc m1 0bit d 0us m2 10Mbit/" "$tmp/good" >"$tmp/curve"
check "other curve" 1 "not listed back as asked: class add dev eth1 parent 10: classid 10:1110" "$tmp/curve"
sed "s/rate 6Mbit ceil 6Mbit/rate 6Mbit ceil 12Mbit/" "$tmp/good" >"$tmp/ceil"
check "other ceiling" 1 "not listed back as asked: class add dev eth2 parent 11: classid 11:1111" "$tmp/ceil"
# Rates past 32 bits: a 40 Gbit/s class listed back as asked, and one the
# kernel holds at what 32 bits of bytes per second leave of it.
{
  grep -v '^END' "$tmp/good"
  echo "R${T}r.in.imq0-40G${T}0${T}${T}class add dev eth1 parent 10:1110 classid 10:2 htb rate 40000000000 ceil 40000000000 prio 4 quantum 1500"
  echo "C${T}r.in.imq0-40G${T}eth1${T}class htb 10:2 parent 10:1110 prio 4 rate 40Gbit ceil 40Gbit burst 0b cburst 0b"
  echo END
} >"$tmp/fast"
check "40 Gbit/s listed back" 0 "rate case r.in.imq0-40G: listed:  class htb 10:2 parent 10:1110 prio 4 rate 40Gbit" "$tmp/fast"
sed "s/rate 40Gbit ceil 40Gbit/rate 34359Mbit ceil 34359Mbit/" "$tmp/fast" >"$tmp/cut"
check "40 Gbit/s held at 32 bits" 1 "not listed back as asked: class add dev eth1 parent 10:1110 classid 10:2 htb rate 40000000000" "$tmp/cut"

# The traffic checker: a flow within its rate passes; one held back while
# its classes limited it (overlimits, drops or a queue) is the tree's fault;
# one held back while they did not, or whose UDP sender offered less, is a
# machine too busy to judge (77), unless another flow faulted.
traffic() {  # name, expected status, expected text, rows...
  name=$1 want=$2 text=$3
  shift 3
  printf '%s\n' "$@" >"$tmp/rows"
  out=$(awk -f "$here/check-traffic.awk" "$tmp/rows")
  st=$?
  if [ "$st" -ne "$want" ] || ! printf '%s\n' "$out" | grep -qF "$text"; then
    echo "FAIL: traffic $name (status $st)"
    printf '%s\n' "$out" | sed 's/^/  /'
    fail=1
  fi
}
ok="T${T}htb${T}2${T}down${T}alone${T}2000${T}1980${T}tcp${T}1990${T}120${T}3${T}4${T}1${T}40"
slow="T${T}htb${T}11${T}down${T}together${T}4000${T}3387${T}tcp${T}3390${T}57${T}0${T}2${T}3${T}97"
idle="T${T}htb${T}11${T}down${T}together${T}4000${T}3387${T}tcp${T}3390${T}0${T}0${T}0${T}3${T}97"
udp="T${T}ifb${T}99${T}up${T}alone${T}1000${T}700${T}udp${T}710${T}5${T}0${T}1${T}3${T}99"
traffic "within the rate" 0 "htb    2" "$ok"
traffic "held back by the tree" 1 "FAULT htb: host 11 down (together) at 3387 kbit/s, configured 4000: ratio 0.85" "$ok" "$slow"
traffic "classes not limiting" 77 "machine too busy: htb: host 11 down (together) at 3387 kbit/s, configured 4000: its classes did not limit it" "$ok" "$idle"
traffic "UDP sender starved" 77 "its sender offered 710 kbit/s" "$udp"
traffic "too busy beside a fault" 1 "FAULT htb: host 11" "$idle" "$slow"
traffic "too fast" 1 "ratio 1.10" "T${T}htb${T}2${T}down${T}alone${T}2000${T}2200${T}tcp${T}2200${T}0${T}0${T}0${T}1${T}40"
[ "$fail" -eq 0 ] && echo "checker: all cases passed"
exit "$fail"
