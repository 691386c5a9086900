#!/bin/sh
# The status pages' scripts show the tools' own output, escaped for the
# page's preformatted block: tc's disciplines and classes of every shaped
# device, iptables' filter, mangle and nat tables, and one line per service.
src=$1
. "$src/tests/appliance/collect-fixture.sh"

classes eth1 "10:12 100000 100"
printf 'qdisc htb 10: root refcnt 2 r2q 10 default 0x4000 <x> & "y"\n Sent 5 bytes 1 pkt\n' >"$tree/ips/fake/qdisc-eth1"

out=$(in_ns sh ./tc.sh)
for want in '==== eth1 (in)' '==== eth2 (in)' '==== eth3 (in)' '==== eth0 (out)' \
  'default 0x4000 &lt;x&gt; &amp; &quot;y&quot;' 'class htb 10:12 parent' ' Sent 100000 bytes 100 pkt'; do
  printf '%s\n' "$out" | grep -qF -- "$want" || fail "tc.sh: no '$want' in: $out"
done
for call in '-s qdisc show dev eth1' '-s class show dev eth1' '-s class show dev eth0'; do
  grep -qx -- "$call" "$tree/ips/fake/tc.log" || fail "tc.sh did not run tc $call"
done

out=$(in_ns sh ./iptables_status.sh)
for want in '==== table filter' 'Chain filter-CHAIN' 'Chain mangle-CHAIN' 'Chain nat-CHAIN' \
  '/* &lt;b&gt;boss &amp; co&lt;/b&gt; */'; do
  printf '%s\n' "$out" | grep -qF -- "$want" || fail "iptables_status.sh: no '$want' in: $out"
done
printf '%s\n' "$out" | grep -q '<b>' && fail "iptables_status.sh: markup unescaped"
for t in filter mangle nat; do
  grep -qx -- "-t $t -L -n -v" "$tree/ips/fake/iptables.log" || fail "iptables_status.sh did not list table $t"
done

# Services: the web server by its process (none in this namespace's view of
# a fresh name), the shaping by the root discipline tc shows.
out=$(in_ns sh ./services.sh)
for want in 'shaping in eth1        htb 10:' 'shaping out eth0       not applied' 'graph samples          no sample yet' \
  'DNS and DHCP'; do
  printf '%s\n' "$out" | grep -qF -- "$want" || fail "services.sh: no '$want' in: $out"
done
printf '%s\n' "$out" | grep -Eq '^web server +(running \(pid [0-9 ]+\)|not running)$' || fail "services.sh: web server line: $out"

finish
