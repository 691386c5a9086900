#!/bin/sh
# shellcheck disable=SC2154  # conf, tree and the checks' helpers come from tests/rig/apply-tree.sh, sourced below
# The shaping apply on the real tc, in a private mount and network namespace
# holding the sample's devices (veth pairs eth0 to eth3): after every kind of
# change the kernel's tree (qdiscs, classes, filters; no counters) equals what
# a fresh whole apply of the same settings gives; a change of numbers alone
# goes out as changes in place, hosts and groups that come and go as edits by
# class id and filter handle (a device's filters all anew where the tables are
# numbered anew or the layout is flat), so no other class's counters restart;
# a value the kernel would refuse is stopped before any command runs; a
# refusal the checks cannot foresee puts the previous tree back exactly. The
# sample's shared band (an ifb device before the LAN devices,
# lanshaper-shape-extra) is on: a new inbound band changes its device's class
# in place, a change of devices takes both directions whole.
# /ips/tc is the real tc; on a kernel without SFQ the hosts' leaf queues
# become FIFOs (the same for every apply, so the trees still compare).
src=$(cd "$1" && pwd)
# The page's requests carry a token issued for their form.
# shellcheck source=tests/rig/token.sh
. "$src/tests/rig/token.sh"
bin=$(cd "$2" && pwd)/bin
if [ "$3" != inside ]; then
  tree=$(mktemp -d /tmp/ls-applytree.XXXXXX)
  trap 'rm -rf "$tree"' EXIT
  cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
  tc=$(command -v tc)
  cat >"$tree/ips/tc" <<EOF2
#!/bin/sh
# The real tc; SFQ leaves as FIFOs where the kernel lacks SFQ.
tc=$tc
EOF2
  cat >>"$tree/ips/tc" <<'EOF2'
[ -f /ips/.nosfq ] || exec "$tc" "$@"
prev= n=0
for a do
  [ "$n" = 0 ] && set --
  n=1
  if [ "$prev" = -batch ]; then
    sed 's/ sfq .*/ pfifo/' "$a" >"$a.fifo"
    set -- "$@" "$a.fifo"
  elif [ "$a" = sfq ]; then
    set -- "$@" pfifo
    sfq=1
  elif [ -z "$sfq" ]; then
    set -- "$@" "$a"
  fi
  prev=$a
done
"$tc" "$@"
st=$?
for a do case $a in *.fifo) rm -f "$a" ;; esac; done
exit $st
EOF2
  mkdir -p "$tree/www"
  cp -a "$src/appliance/www/." "$src/sample/www/." "$tree/www/"
  cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-shape-extra" "$src/appliance/bin/lanshaper-tc-plan" "$tree/"
  cp "$src/appliance/www/rules.sh" "$tree/lanshaper-rules.sh"
  chmod +x "$tree/ips/tc" "$tree/lanshaper-apply"
  sh "$src/tests/rig/nsrun.sh" "$tree" --net -- sh "$0" "$src" "${bin%/bin}" inside "$tree"
  exit
fi
tree=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$src/tests/rig/apply-tree.sh"
tree_devices
tc qdisc add dev eth0p root handle 1: sfq 2>/dev/null || : >/ips/.nosfq
tc qdisc del dev eth0p root 2>/dev/null
# The times of clean applies go to the tree's state, not the machine's.
LS_BIN=$bin LS_STATE=$tree/state LS_APPLY_STAMPS=$tree/state/applied
export LS_BIN LS_STATE LS_APPLY_STAMPS

apply || fail "first apply: $(cat "$tree/out")"
grep -qx 'applied: shaping in (htb)' "$tree/out" || fail "first apply: $(cat "$tree/out")"
grep -qx full "$LS_STATE/shape.out.how" || fail "first apply not whole: $(cat "$LS_STATE/shape.out.how")"

# Each kind of change, against a fresh whole apply (the table's rows: what
# it does | the change | how each direction must go out, in out).
tree_changes <"$src/tests/appliance/apply-tree.cases"

# A zero band is stopped before any command runs: the tree stays.
dump >"$tree/before"
set_conf QOS_BAND_IN 0
apply && fail "a zero band applied"
grep -q '^failed: shaping (htb): not applied; the settings were refused before any command ran' "$tree/out" ||
  fail "zero band: $(cat "$tree/out")"
grep -q 'zero rate' "$tree/out" || fail "zero band: no reason given: $(cat "$tree/out")"
dump >"$tree/after"
cmp -s "$tree/before" "$tree/after" || fail "zero band changed the tree"
set_conf QOS_BAND_IN 2500
apply || fail "back to a sound band: $(cat "$tree/out")"

# A device the kernel does not have: refused by the kernel, the previous
# tree is back exactly and the answer says so.
dump >"$tree/before"
set_conf LANDEV "eth2 eth9"
apply && fail "a missing device applied"
grep -qx 'failed: shaping (htb): not applied; the previous settings are in force' "$tree/out" ||
  fail "missing device: $(cat "$tree/out")"
grep -q 'error executing.*eth9' "$tree/out" || fail "missing device: no error lines: $(cat "$tree/out")"
dump >"$tree/after"
diff "$tree/before" "$tree/after" >"$tree/diff" || fail "the previous tree is not back: $(head -20 "$tree/diff")"
"$tree/lanshaper-apply" --in-force | grep -q '^the previous settings; the saved ones failed' ||
  fail "in force: $("$tree/lanshaper-apply" --in-force)"

# The settings page: a value the shaping would refuse is refused with the
# field's label before anything is stored (a zero band by the page's own
# check; HFSC on a kernel without it by the kernel check of the staged
# save); a save the kernel refuses although the checks passed is taken back
# from the files too, so what is stored is what is in force. In every case
# the settings file keeps its bytes and the kernel its tree.
set_conf LANDEV "eth3 eth2"
apply || fail "before the page: $(cat "$tree/out")"
dump >"$tree/before"
sum=$(md5sum <"$conf")
# This kernel, as the page's check sees it: HTB only.
printf '#!/bin/sh\n[ "$2" = htb ] && exit 0\necho "HFSC missing (CONFIG_NET_SCH_HFSC): the HFSC shaper'"'"'s trees are refused"\nexit 1\n' \
  >"$tree/lanshaper-kernel-check"
chmod +x "$tree/lanshaper-kernel-check"
while IFS='|' read -r query want; do
  # The labels the page frame loads (page code SE, English).
  out=$(cd "$tree/www" && while IFS= read -r l; do
      case $l in 'SE '* | '* '*) r=${l#* }; r=${r#"${r%%[! ]*}"}; export "${r%%=*}=${r#*=}" ;; esac
    done <en/env
    QUERY_STRING=$(with_token setupall/x.sh "$query") LS_APPLY=$tree/lanshaper-apply sh setupall/x.sh 2>&1)
  printf '%s\n' "$out" | grep -qF "$want" || fail "page $query: no '$want': $out"
  printf '%s\n' "$out" | grep -q 'name=RES value=1' || fail "page $query: not refused: $out"
  [ "$(md5sum <"$conf")" = "$sum" ] || fail "page $query: the settings file changed: $(grep -e BAND -e LANDEV -e QOS_H "$conf")"
  dump >"$tree/after"
  diff "$tree/before" "$tree/after" >"$tree/diff" || fail "page $query: the tree changed: $(head -20 "$tree/diff")"
done <<'PAGE'
QOS_BAND_OUT=0&lang=en|<b>Band out (kB/s)</b>: must be at least 1 kB/s
QOS_HFSC=1&QOS_HTB=0&lang=en|data-field="QOS_HFSC"><b>HFSC shaper set to on; HTB shaper set to off</b>: the running kernel lacks what the hfsc shaper needs: HFSC missing
LANDEV=eth2+eth9&QOS_BAND_IN=2000|the saved values were taken back
PAGE
# A profile loaded goes the same way: one with a device the kernel does not
# have is taken back from the files, the menu's profile box too.
sed 's/^export LANDEV=.*/export LANDEV="eth2 eth9"/' "$conf" >/ips/sch/prof/far
echo before >/ips/sch/cur
out=$(cd "$tree/www" && QUERY_STRING=$(with_token web-profile-apply.sh 'act=load&NAME=far') LS_APPLY=$tree/lanshaper-apply sh web-profile-apply.sh 2>&1)
printf '%s\n' "$out" | grep -q 'the saved values were taken back' || fail "a profile the kernel refused: $out"
printf '%s\n' "$out" | grep -q opener && fail "a profile the kernel refused named in the menu: $out"
[ "$(md5sum <"$conf")" = "$sum" ] && [ "$(cat /ips/sch/cur)" = before ] || fail "a profile the kernel refused: files changed"
dump >"$tree/after"
diff "$tree/before" "$tree/after" >"$tree/diff" || fail "a profile the kernel refused: the tree changed: $(head -20 "$tree/diff")"
rm -f "$tree/lanshaper-kernel-check"

# Running flows lose no packet and every busy class keeps counting across a
# one-host rate change, band changes (out, and in through the shared band's
# device), a host added and a host removed whose removal makes the filters
# anew (the other classes stay; for one batch the packets of the hosts go
# to the default class, none is lost). The peers of eth1 and eth0 move into namespaces
# of their own: hosts 2 to 7, 20 and 40 behind eth1,
# an outside peer behind eth0, the router forwarding between them. Host 2's
# two numbered UDP flows (out through eth0 by its source, in through eth1 by
# its destination) run a little above its bounded rates, so its queues hold
# packets through every apply (a reset would drop them); the other hosts'
# datagrams both ways keep their classes counting.
# This kernel's u32 keeps no key of a mark match (the filter then takes every
# packet): the mark filters go to the firewall's CLASSIFY rules, as the apply
# has them on such a kernel, and a host added refills their chain.
ln -sf "$(command -v iptables)" /ips/iptables
LS_MARK_FORM=classify
export LS_MARK_FORM
set_conf LANDEV "eth2 eth3"
echo '100 B' >/ips/qos.out/2
apply || fail "before the flows: $(cat "$tree/out")"
ip neigh del 192.168.1.2 dev eth1 2>/dev/null
ip neigh del 203.0.113.1 dev eth0 2>/dev/null
unshare -n sleep 200 >/dev/null 2>&1 &
lan=$!
unshare -n sleep 200 >/dev/null 2>&1 &
wan=$!
sleep 0.5
ip link set eth1p netns "$lan" && ip link set eth0p netns "$wan" || fail "peers not moved"
nsenter -t "$lan" -n sh -c 'ip link set lo up && ip link set eth1p up &&
  for h in 2 3 4 5 6 7 20 40; do ip addr add 192.168.1.$h/24 dev eth1p; done &&
  ip route add default via 192.168.1.1' || fail "lan side"
nsenter -t "$wan" -n sh -c 'ip link set lo up && ip link set eth0p up && ip addr add 203.0.113.1/24 dev eth0p &&
  ip route add 192.168.1.0/24 via 203.0.113.10' || fail "outside"
echo 1 >/proc/sys/net/ipv4/ip_forward
flow=$src/tests/appliance/udpflow.py
stop=$tree/flows.stop
nsenter -t "$wan" -n python3 "$flow" receive 9001 "$stop" "$tree/out.ready" >"$tree/out.got" &
r1=$!
nsenter -t "$lan" -n python3 "$flow" receive 9002 "$stop" "$tree/in.ready" >"$tree/in.got" &
r2=$!
i=0
while [ ! -f "$tree/out.ready" ] || [ ! -f "$tree/in.ready" ]; do
  i=$((i + 1))
  [ "$i" -le 300 ] || { fail "flows: the receivers did not start"; break; }
  sleep 0.1
done
nsenter -t "$lan" -n python3 "$flow" send 192.168.1.2 203.0.113.1 9001 98 1000 "$stop" >"$tree/out.sent" &
s1=$!
nsenter -t "$wan" -n python3 "$flow" send 203.0.113.1 192.168.1.2 9002 245 1000 "$stop" >"$tree/in.sent" &
s2=$!
# The other hosts' traffic both ways, to a port where nobody listens.
others=192.168.1.3,192.168.1.4,192.168.1.5,192.168.1.6,192.168.1.7,192.168.1.20,192.168.1.40
nsenter -t "$lan" -n python3 "$flow" send "$others" 203.0.113.1 9003 140 200 "$stop" >/dev/null &
s3=$!
nsenter -t "$wan" -n python3 "$flow" send 203.0.113.1 "$others" 9003 140 200 "$stop" >/dev/null &
s4=$!
# busy: "DEV CLASS BYTES" of the classes of eth0, eth1 and the shared band's
# device that have counted.
busy() {
  for d in eth0 eth1 lsband0; do
    tc -s class show dev "$d" | awk -v d="$d" '$1 == "class" { c = $3 } $1 == "Sent" && $2 > 0 { print d, c, $2 }'
  done
}
# Until every flow is seen counting (at most 30 s).
i=0
until [ "$(busy | grep -c -e ' 20:[2-7] ' -e ' 20:[24]0 ' -e ' 10:[2-7] ' -e ' 10:[24]0 ')" -ge 16 ]; do
  i=$((i + 1))
  [ "$i" -le 60 ] || break
  sleep 0.5
done
# The busy classes: those the flows keep counting (more than 1000 bytes in
# a second; the default classes see a stray packet now and then).
busy >"$tree/busy.pre"
sleep 1
busy | awk 'NR == FNR { b[$1 " " $2] = $3; next } ($1 " " $2) in b && $3 > b[$1 " " $2] + 1000' "$tree/busy.pre" - >"$tree/busy.0"
n=0
while IFS='|' read -r what change classes_gone; do
  eval "$change"
  apply || fail "flows, $what: $(cat "$tree/out")"
  grep -q full "$LS_STATE/shape.in.how" "$LS_STATE/shape.out.how" &&
    fail "flows, $what: went out whole ($(cat "$LS_STATE/shape.in.how") / $(cat "$LS_STATE/shape.out.how"))"
  sleep 1
  busy | awk 'NR == FNR { b[$1 " " $2] = 1; next } ($1 " " $2) in b' "$tree/busy.0" - >"$tree/busy.$((n + 1))"
  # Every class that had counted counts on: more bytes than before.
  awk -v what="$what" -v gone=" $classes_gone " 'NR == FNR { b[$1 " " $2] = $3; next }
    { a[$1 " " $2] = $3 }
    END { for (k in b) {
            split(k, kw, " ")
            if (index(gone, " " kw[2] " ")) continue
            if (!(k in a) || a[k] + 0 <= b[k] + 0) { print "  " what ": " k " went from " b[k] " to " a[k] + 0; bad = 1 }
          }
          exit bad }' "$tree/busy.$n" "$tree/busy.$((n + 1))" || fail "flows, $what: a class stopped counting"
  n=$((n + 1))
done <<'FLOWS'
one host's rate|echo 44 >/ips/qos.in/3; echo '20 B' >/ips/qos.out/3
band|set_conf QOS_BAND_OUT 650
band in, through the shared band|set_conf QOS_BAND_IN 2450
add a host|set_conf ALL "2 3 4 5 6 7 8 10 11 12 20 40 256 257 300 301 302"; echo 30 >/ips/qos.in/8
remove host 4, which renumbers the tables|set_conf ALL "2 3 5 6 7 8 10 11 12 20 40 256 257 300 301 302"|10:4 20:4
FLOWS
[ "$(grep -c . "$tree/busy.0")" -ge 16 ] || fail "flows: too few busy classes: $(cat "$tree/busy.0")"
grep -q '^lsband0 1:1 ' "$tree/busy.0" || fail "flows: the shared band's class did not count: $(cat "$tree/busy.0")"
: >"$stop"
wait "$s1" "$s2" "$s3" "$s4" "$r1" "$r2"
# The trees and the firewall's chains equal a fresh whole apply's.
{ dump; iptables -t mangle -S; } >"$tree/after"
rm -f "$LS_STATE/shape.in" "$LS_STATE/shape.out"
apply || fail "flows: fresh apply: $(cat "$tree/out")"
{ dump; iptables -t mangle -S; } >"$tree/fresh"
diff "$tree/fresh" "$tree/after" >"$tree/diff" || fail "flows: the tree differs from a fresh apply: $(head -20 "$tree/diff")"
# The peers' namespaces go, and the veth pairs with them.
kill "$lan" "$wan" 2>/dev/null
wait
for d in out in; do
  sent=$(cat "$tree/$d.sent") got=$(cat "$tree/$d.got")
  echo "flow $d: $sent sent, $got received"
  [ -n "$sent" ] && [ "$sent" -gt 500 ] && [ "$got" = "$sent" ] || fail "flow $d: $sent sent, $got received"
done

[ "$failures" -eq 0 ] && echo "all apply tree checks passed"
exit "$failures"
