#!/bin/sh
# shellcheck disable=SC2154  # tree and the fixture's helpers come from collect-fixture.sh, sourced below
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

# Per device the discipline and a table of classes: the host by its name,
# rate and ceiling in kB/s, bytes and drops.
printf '%s\n' "$out" | grep -qF 'discipline: <b>htb 10:</b>' || fail "tc.sh: no discipline of eth1: $out"
printf '%s\n' "$out" | grep -qF '<td>10:12</td><td>12 camera</td><td align=right>64</td><td align=right>2500</td><td align=right>-</td><td align=right>0.1</td><td align=right>1</td>' ||
  fail "tc.sh: no row for host 12: $out"

# Which settings the shaping is from, as the apply noted it; a rollback in red.
printf 'the previous settings; the saved ones failed (2026-12-13 10:00:00)\n' >"$tree/ips/fake/in-force"
printf 'the saved settings (2026-12-13 10:05:00)\n' >"$tree/ips/fake/in-force.ok"
while IFS='|' read -r note want; do
  out=$(in_ns env LS_APPLY_IN_FORCE="/ips/fake/$note" sh ./tc.sh)
  printf '%s\n' "$out" | grep -qF -- "$want" || fail "tc.sh with the note $note: no '$want' in: $(printf '%s\n' "$out" | head -n 3)"
done <<'END'
in-force|<p>settings in force: <b class=red>the previous settings; the saved ones failed</b> (2026-12-13 10:00:00)</p>
in-force.ok|<p>settings in force: <b>the saved settings</b> (2026-12-13 10:05:00)</p>
none|<p>settings in force: <b>the saved settings (no apply noted yet)</b> </p>
END

out=$(in_ns sh ./iptables_status.sh)
for want in '==== table filter' 'Chain filter-CHAIN' 'Chain mangle-CHAIN' 'Chain nat-CHAIN' \
  '/* &lt;b&gt;boss &amp; co&lt;/b&gt; */'; do
  printf '%s\n' "$out" | grep -qF -- "$want" || fail "iptables_status.sh: no '$want' in: $out"
done
printf '%s\n' "$out" | grep -qF '<b>boss' && fail "iptables_status.sh: markup unescaped"
for t in filter mangle nat; do
  grep -qx -- "-t $t -L -n -v" "$tree/ips/fake/iptables.log" || fail "iptables_status.sh did not list table $t"
done

# The apply service's listing, grouped by purpose; the jumps into the
# appliance's own chains are no rules of their own.
cat >"$tree/ips/fake/iptables.txt" <<'EOF'
==== table filter
Chain FORWARD (policy ACCEPT 0 packets, 0 bytes)
 pkts bytes target prot opt in out source destination
    0     0 LS_FORWARD  all  --  *  *  0.0.0.0/0  0.0.0.0/0
    5   300 REJECT  tcp  --  eth0  *  0.0.0.0/0  0.0.0.0/0  tcp spt:80 STRING match  "casino" ALGO name bm TO 65535 reject-with icmp-port-unreachable
Chain LS_BLACK (2 references)
 pkts bytes target prot opt in out source destination
    7   420 DROP  all  --  *  *  198.51.100.7  0.0.0.0/0
==== table nat
Chain PREROUTING (policy ACCEPT 0 packets, 0 bytes)
 pkts bytes target prot opt in out source destination
    1    60 DNAT  tcp  --  eth0  *  0.0.0.0/0  0.0.0.0/0  tcp dpt:8080 to:192.168.1.10:80
EOF
out=$(in_ns env LS_IPTABLES_LIST=/ips/fake/iptables.txt sh ./iptables_status.sh)
for want in 'String filter (blocked web traffic)</b>: 1 rules' 'Port forwarding</b>: 1 rules' \
  'Black list (refused addresses)</b>: 1 rules' 'Other rules</b>: 0 rules' \
  '<td align=right>7</td><td align=right>420</td><td>DROP</td><td>all</td><td>*</td><td>*</td><td>198.51.100.7</td>' \
  '<details><summary>'; do
  printf '%s\n' "$out" | grep -qF -- "$want" || fail "iptables_status.sh, grouped: no '$want' in: $out"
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
