#!/bin/sh
# The host lists and the live views read the class counters: after two runs
# of the collector a minute apart, each host shows its limit from its file
# (or the band) and the rate between the two samples, summed over the
# devices that carry its class; one tc call serves a whole page; an object
# that is not digits and dots is refused without reaching a command.
src=$1
. "$src/tests/appliance/collect-fixture.sh"

now=$(date +%s)
classes eth1 "10:1110 1000000 100" "10:12 100000 100" "10:3 5000 10" "10:300 0 0"
classes eth2 "12:1112 0 0" "12:12 0 0"
classes eth0 "20:1110 50000 40" "20:12 2000 5" "20:300 0 0"
in_ns env LS_NOW=$((now - 60)) "$src/appliance/bin/lanshaper-collect" || fail "first collector run"
# In the minute: host 12 got 600000 bytes on eth1 and 60000 on eth2 (11 kB/s),
# host 3 30000 (0.5 kB/s), host 12 sent 60000 (1.0 kB/s), group 300 nothing.
classes eth1 "10:1110 9000000 9000" "10:12 700000 700" "10:3 35000 40" "10:300 0 0"
classes eth2 "12:1112 0 0" "12:12 60000 50"
classes eth0 "20:1110 50000 40" "20:12 62000 50" "20:300 0 0"
in_ns env LS_NOW="$now" "$src/appliance/bin/lanshaper-collect" || fail "second collector run"

# row PAGE HOST: the host's row of a rendered list, as "LIMIT|RATE".
row() {
  printf '%s\n' "$1" | grep "X=$2&amp;" | sed -n 's/.*<td align=right>\([^<]*\)<\/td><td align=right>\([^<]*\)<\/td>.*/\1|\2/p'
}

: >"$tree/ips/fake/tc.log"
in_page=$(in_ns env LS_NOW="$now" QUERY_STRING='lang=en&X=97' sh ./qos_in.wy)
out_page=$(in_ns env LS_NOW="$now" QUERY_STRING='lang=en&X=97' sh ./qos_out.wy)
[ "$(grep -c '^-force -s -batch -$' "$tree/ips/fake/tc.log")" = 2 ] ||
  fail "one tc call per render: $(cat "$tree/ips/fake/tc.log")"
# host list page, host, expected "LIMIT|RATE" (a limit "rate / band" when the
# host may borrow up to the band; "-" where the collector saw no class)
while read -r page host want; do
  if [ "$page" = in ]; then p=$in_page; else p=$out_page; fi
  got=$(row "$p" "$host")
  [ "$got" = "$want" ] || fail "$page list, host $host: got '$got', want '$want'"
done <<'EOF'
in 192.168.1.12 64 / 2500|11
in 192.168.1.3 125 / 2500|0.5
in 192.168.1.2 250|-
in 192.168.1.6 10 / 2500|-
in 192.168.1.20 1 / 2500|-
in 300 1000 / 2500|0.0
out 192.168.1.12 16 / 625|1.0
out 300 250 / 625|0.0
EOF
printf '%s\n' "$in_page" | grep -q 'X=192.168.1.1&amp;' && fail "the router itself is listed"
printf '%s\n' "$in_page" | grep -q '<td>camera</td>' || fail "display name of host 12 missing"
printf '%s\n' "$in_page" | grep -q 'content="10"' || fail "view 97 refreshes every 10 s"

# Active hosts only (view 105 = 97 + 8), refreshed every second (69 + 8).
active=$(in_ns env LS_NOW="$now" QUERY_STRING='lang=en&X=77' sh ./qos_in.wy)
hosts=$(printf '%s\n' "$active" | grep -c 'web-live.wy')
[ "$hosts" = 2 ] || fail "active view lists $hosts hosts, want 2 (12 and 3)"
printf '%s\n' "$active" | grep -q 'content="1"' || fail "view 77 refreshes every second"

# Flat view (512 + 97): groups stand among the hosts, without their heading.
flat=$(in_ns env LS_NOW="$now" QUERY_STRING='X=609' sh ./qos_in.wy)
printf '%s\n' "$flat" | grep -q 'Groups and classes' && fail "flat view has the groups heading"
[ "$(printf '%s\n' "$flat" | grep -c 'web-live.wy')" = 16 ] || fail "flat view does not list all 16 hosts and groups"

# Ten minutes later without a new sample, the rate is the live counters'
# since the last sample: 60000 more bytes in 600 s.
classes eth1 "10:1110 9000000 9000" "10:12 760000 760" "10:3 35000 40"
later=$(in_ns env LS_NOW=$((now + 600)) QUERY_STRING='X=97' sh ./qos_in.wy)
[ "$(row "$later" 192.168.1.12)" = "64 / 2500|0.1" ] || fail "live rate since the sample: $(row "$later" 192.168.1.12)"

# The live page's reports: command line as the page writes it, expected texts.
while read -r script a1 a2 a3 want; do
  [ "$a2" = '""' ] && a2=''
  [ "$a3" = - ] && a3=''
  out=$(in_ns env LS_NOW="$now" sh "./$script" "$a1" "$a2" ${a3:+"$a3"})
  printf '%s\n' "$out" | grep -q "$want" || fail "$script $a1 $a2 $a3: no '$want' in: $out"
done <<'EOF'
qos2_last_minute.sh -i 192.168.1.12 - 10:12 12:12
qos2_last_minute.sh -i 192.168.1.12 - 820000 bytes (820.0 kB), 810 packets
qos2_last_minute.sh -i 192.168.1.12 - limit: 64 / 2500 kB/s
qos2_last_minute.sh -o "" 192.168.1.12 <b>1.0</b> kB/s
qos3_last_minute.sh -i 300 - T80 T443 U53
qos4_last_minute.sh -o 257 - not shaped now
EOF

# The settings page's statistics: the limits summed against the bands, and
# the traffic of all trees (eth1's 8000000 bytes in the minute, eth2's none).
stats=$(in_ns env LS_NOW="$now" sh ./qos9.wy en)
for want in '<b>11</b>' '<b>3362 / 2500</b>' '<b>133 / 0.0</b>'; do
  printf '%s\n' "$stats" | grep -qF "$want" || fail "qos9.wy: no '$want' in: $stats"
done

# Hostile objects: refused, and no tc call made for them.
: >"$tree/ips/fake/tc.log"
for bad in '1;touch /tmp/pwned' '$(id)' '`id`' '../../etc/passwd' '1 2' '192.168.1.' '1234567890123456'; do
  out=$(in_ns sh ./qos2_last_minute.sh -i "$bad")
  printf '%s\n' "$out" | grep -q 'No such host' || fail "object '$bad' not refused: $out"
  out=$(in_ns env QUERY_STRING="X=$bad&Y=in" sh ./details10.wy)
  printf '%s\n' "$out" | grep -q 'No such host' || fail "details10 object '$bad' not refused"
done
[ -s "$tree/ips/fake/tc.log" ] && fail "tc ran for a refused object: $(cat "$tree/ips/fake/tc.log")"
[ -e /tmp/pwned ] && fail "a request value was run"

finish
