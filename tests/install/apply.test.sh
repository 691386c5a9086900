#!/bin/sh
# The boot-time apply as the service runs it (lanshaper-apply all), from the
# unpacked package (install_package's root) with its default settings, in a
# private network namespace holding the settings' devices eth0..eth3: the
# filter and forwarding rules are in place, and applying again leaves one set.
# Shaping with HTB: where the kernel lacks a feature the HTB tree needs, the
# service says so in one clear block instead of a screen of failed commands;
# with the check set aside the HTB tree, its classes and filters are in
# place, and the only commands that fail are those of the missing features.
src=$1
build=$2
work=$build/install-test
root=$work/root
[ -d "$root/usr/lib/lanshaper" ] || { echo "install_package has not run"; exit 1; }
if [ "${3:-}" != --inside ]; then
  exec sh "$src/tests/install/inroot.sh" "$root" --net -- /bin/sh "$0" "$src" "$build" --inside
fi

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
for d in eth0 eth1 eth2 eth3; do
  ip link add "$d" type veth peer name "${d}p" && ip link set "$d" up && ip link set "${d}p" up
done
ip addr add 192.168.1.1/24 dev eth1
ip addr add 203.0.113.10/24 dev eth0
out=$work/apply.out
export SHAPER=htb

SHAPER=htb /usr/sbin/lanshaper-apply all >"$out" 2>&1
status=$?
cat "$out"
[ "$status" -eq 0 ] || [ "$status" -eq 1 ] || fail "exit status $status"
grep -qx 'applied: string filter' "$out" || fail "string filter not applied"
grep -qx 'applied: port forwarding' "$out" || fail "port forwarding not applied"
rules() {
  echo "filter: $(iptables -S FORWARD | grep -c -- '-m string')" \
    "mangle: $(iptables -t mangle -S PREROUTING | grep -c -- '-m string')" \
    "nat: $(iptables -t nat -S PREROUTING | grep -c -- '-j DNAT')"
}
first=$(rules)
echo "rules: $first"
case $first in *": 0"*) fail "a table has none of its rules: $first" ;; esac
/usr/sbin/lanshaper-apply filter forward >/dev/null 2>&1
[ "$(rules)" = "$first" ] || fail "applying again changed the rules: $(rules)"

# The pages run as the web server's user, which changes nothing through the
# adapters; the apply service's user, with the units' capabilities, does.
# shellcheck source=service.sh
. "$src/tests/install/service.sh"
service_user
web /ips/iptables -t nat -A PREROUTING -p tcp --dport 9 -i ! eth0 -j ACCEPT 2>/dev/null && fail "www-data adds a rule through /ips/iptables"
svc /ips/iptables -t nat -A PREROUTING -p tcp --dport 9 -i ! eth0 -j ACCEPT || fail "the service's user adds no rule through /ips/iptables"
iptables -t nat -S PREROUTING | grep -q -- '! -i eth0 .*--dport 9' || fail "the rule added as the service's user is not there"
iptables -t nat -D PREROUTING -p tcp --dport 9 ! -i eth0 -j ACCEPT
web /ips/tc qdisc add dev eth2p root handle 1: htb 2>/dev/null && fail "www-data adds a qdisc through /ips/tc"
svc /ips/tc qdisc add dev eth2p root handle 1: htb || fail "the service's user adds no qdisc through /ips/tc"
web /ips/tc -s qdisc show dev eth2p | grep -q '^qdisc htb 1: root' || fail "www-data reads no counters through /ips/tc"
tc qdisc del dev eth2p root 2>/dev/null

htb_tree() { # what, device
  tc qdisc show dev "$2" | grep -q '^qdisc htb [0-9a-f]*: root' || fail "$1: no HTB root on $2"
  n=$(tc class show dev "$2" | grep -c '^class htb ')
  f=$(tc filter show dev "$2" | grep -c 'u32.*flowid')
  echo "$1 on $2: $n HTB classes, $f u32 filters"
  [ "$n" -ge 16 ] || fail "$1: $n HTB classes on $2"
  [ "$f" -ge 16 ] || fail "$1: $f u32 filters on $2"
}
check=/usr/lib/lanshaper/lanshaper-kernel-check
if [ ! -x "$check" ] || "$check" --need htb >/dev/null 2>&1; then
  [ "$status" -eq 0 ] || fail "the kernel has what HTB needs, yet a step failed"
  htb_tree "shaping in" eth1
  htb_tree "shaping out" eth0
else
  [ "$status" -eq 1 ] || fail "a missing kernel feature is not a failure"
  [ "$(grep -c 'the running kernel lacks' "$out")" -eq 1 ] || fail "the missing feature not said once"
  grep -q 'error executing' "$out" && fail "commands were issued to a kernel that lacks their feature"
  [ "$(tail -n 1 "$out")" = "lanshaper-apply: failed steps: shaping (htb)" ] ||
    fail "the last line does not name the failed step: $(tail -n 1 "$out")"
  tc qdisc show | grep -q htb && fail "shaping applied although the kernel lacks a feature"
  # The rest of the tree, on this kernel, applied as the service applies it:
  # as its user with its capabilities, for whom the check cannot run (a
  # stand-in that says so). Only the commands of the missing features may
  # fail.
  missing=$("$check" --need htb 2>&1)
  echo "$missing"
  printf '#!/bin/sh\nexit 2\n' >"$work/no-check"
  chmod 755 "$work/no-check"
  mount --bind "$work/no-check" "$check"
  for d in eth0 eth1 eth2 eth3; do tc qdisc del dev "$d" root 2>/dev/null; done
  svc /usr/sbin/lanshaper-apply shape >"$out" 2>&1
  grep -e '^applied' -e '^failed' "$out"
  grep -q 'the running kernel lacks' "$out" && fail "a check that could not run stopped the shaping"
  htb_tree "shaping in" eth1
  htb_tree "shaping out" eth0
  case $missing in *SFQ*) allowed=' sfq ' ;; *) allowed='^$' ;; esac
  grep 'error executing' "$out" | grep -v -e "$allowed" >"$work/apply.errors"
  [ -s "$work/apply.errors" ] && fail "commands failed besides those the kernel lacks: $(head -3 "$work/apply.errors")"
fi

# The graph collector as its timer's service starts it, on the tree in place:
# as the service's user, in its own directory, then the listing it refreshes.
unit=/usr/lib/systemd/system/lanshaper-collect.service
# shellcheck disable=SC2046  # the unit's words, as systemd splits them
(cd "$(sed -n 's/^WorkingDirectory=//p' "$unit")" &&
  svc env $(sed -n 's/^Environment=//p' "$unit") $(sed -n 's/^ExecStart=//p' "$unit") &&
  svc $(sed -n 's/^ExecStartPost=//p' "$unit")) ||
  fail "the collector failed"
grep -q 'Chain PREROUTING' /var/lib/lanshaper-apply/iptables.txt || fail "the collector wrote no packet-filter listing"
rrd=$(sed -n 's/^Environment=.*LS_RRD_DIR=\([^ ]*\).*/\1/p' "$unit")
n=$(find "$rrd" -name '*.rrd' 2>/dev/null | wc -l)
echo "collector: $n round-robin databases"
[ "$n" -ge 16 ] || fail "the collector made $n databases"

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "boot-time apply: all checks passed"
