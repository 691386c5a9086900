#!/bin/sh
# lanshaper-tc-plan on small command lists, where the kernel test's sample
# never goes: a queue whose filters must be replaced is replaced alone and
# whole (all its filters deleted by one command, the new ones added in the
# list's order, other devices' filters untouched), and where its filters hang
# on the queue and on its classes too, or on a queue that is no root queue
# of the list (the ingress queue, where the devices around the trees hang
# their own), one command cannot take them all alone, so only a whole apply
# is right (status 1).
#   tc-plan.test.sh SOURCE_DIR BUILD_DIR
plan=$1/appliance/bin/lanshaper-tc-plan
tmp=$(mktemp -d /tmp/lanshaper-plan.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "FAIL: $*"; fail=1; }
tc=/ips/tc
# shellcheck disable=SC2034 # the cases name these lines
head="$tc qdisc add dev eth1 root handle 10: htb default 4000
$tc class add dev eth1 parent 10: classid 10:1 htb rate 100kbit
$tc class add dev eth1 parent 10:1 classid 10:2 htb rate 50kbit
$tc class add dev eth1 parent 10:1 classid 10:3 htb rate 50kbit
$tc qdisc add dev eth2 root handle 11: htb default 4000
$tc class add dev eth2 parent 11: classid 11:2 htb rate 50kbit"
# shellcheck disable=SC2034
eth2="$tc filter add dev eth2 parent 11: prio 3 protocol ip u32 match ip dst 192.168.2.2/32 flowid 11:2"
# shellcheck disable=SC2034
f2="$tc filter add dev eth1 parent 10: prio 5 protocol ip u32 match ip dst 192.168.1.2/32 flowid 10:2"
# shellcheck disable=SC2034
f3="$tc filter add dev eth1 parent 10: prio 5 protocol ip u32 match ip dst 192.168.1.3/32 flowid 10:3"
# Each case: name | old filters | new filters | status | the batch after the
# first line, or "-" (lines parted by ";").
while IFS='|' read -r name old new want lines; do
  eval "printf '%s\n' \"\$head\" $old" >"$tmp/old"
  eval "printf '%s\n' \"\$head\" $new" >"$tmp/new"
  sh "$plan" "$tmp/old" "$tmp/new" >"$tmp/plan"
  st=$?
  [ "$st" = "$want" ] || { no "$name: status $st, not $want: $(cat "$tmp/plan")"; continue; }
  [ "$lines" = - ] && continue
  printf '%s\n' "$lines" | tr ';' '\n' | sed 's/^ *//' >"$tmp/want"
  tail -n +2 "$tmp/plan" | diff "$tmp/want" - >"$tmp/diff" || no "$name: $(cat "$tmp/diff")"
done <<'CASES'
flat filters, a host added in the middle: its device's filters anew, in order|"$f2" "$eth2"|"$f3" "$f2" "$eth2"|0|filter del dev eth1 parent 10:;filter add dev eth1 parent 10: prio 5 protocol ip u32 match ip dst 192.168.1.3/32 flowid 10:3;filter add dev eth1 parent 10: prio 5 protocol ip u32 match ip dst 192.168.1.2/32 flowid 10:2
filters on the queue and on a class: whole|"$f2" "$tc filter add dev eth1 parent 10:1 prio 5 protocol ip u32 match ip dst 192.168.1.9/32 flowid 10:3"|"$f3" "$tc filter add dev eth1 parent 10:1 prio 5 protocol ip u32 match ip dst 192.168.1.9/32 flowid 10:3"|1|-
filters on an ingress queue, where others hang too: whole|"$tc qdisc add dev eth1 handle ffff: ingress" "$tc filter add dev eth1 parent ffff: prio 5 protocol ip u32 match ip src 192.168.1.2/32 flowid 10:2"|"$tc qdisc add dev eth1 handle ffff: ingress" "$tc filter add dev eth1 parent ffff: prio 5 protocol ip u32 match ip src 192.168.1.3/32 flowid 10:3"|1|-
a table numbered anew: the device's filters anew|"$tc filter add dev eth1 parent 10: prio 1 handle 1: protocol ip u32 divisor 256" "$tc filter add dev eth1 parent 10: prio 1 handle 1:2:8 protocol ip u32 ht 1:2: match ip dst 192.168.1.2/32 flowid 10:2" "$tc filter add dev eth1 parent 10: prio 1 handle ::1 protocol ip u32 match u32 0 0 link 1: hashkey mask 0x000000ff at 16" "$eth2"|"$tc filter add dev eth1 parent 10: prio 1 handle 1: protocol ip u32 divisor 1" "$tc filter add dev eth1 parent 10: prio 1 handle 1:0:8 protocol ip u32 ht 1:0: match ip dst 192.168.1.2/32 flowid 10:2" "$tc filter add dev eth1 parent 10: prio 1 handle ::1 protocol ip u32 match u32 0 0 link 1:" "$eth2"|0|filter del dev eth1 parent 10:;filter add dev eth1 parent 10: prio 1 handle 1: protocol ip u32 divisor 1;filter add dev eth1 parent 10: prio 1 handle 1:0:8 protocol ip u32 ht 1:0: match ip dst 192.168.1.2/32 flowid 10:2;filter add dev eth1 parent 10: prio 1 handle ::1 protocol ip u32 match u32 0 0 link 1:
CASES
[ "$fail" -eq 0 ] && echo "tc-plan: all checks passed"
exit "$fail"
