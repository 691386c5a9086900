#!/bin/sh
# The router's own firewall step (lanshaper-apply firewall) on the real
# iptables, in a private mount and network namespace (the test runs itself
# there): each firewall setting gives its rule; applying twice leaves one
# set and one jump per hook; rules of others stay; a refused value is named
# and fails the step while the sound ones are applied; a blocked address is
# really dropped and only the administrator address reaches the admin port;
# the connection tracking values reach the kernel or are reported as not
# applied.
src=$(cd "$1" && pwd)
if [ "$3" != inside ]; then
  command -v iptables-restore >/dev/null || { echo "SKIP: no iptables-restore"; exit 0; }
  tree=$(mktemp -d /tmp/ls-firewall.XXXXXX)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/ips/setup" "$tree/ip2" "$tree/bin"
  printf '#!/bin/sh\nexec iptables "$@"\n' >"$tree/ips/iptables"
  cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-firewall" "$tree/bin/"
  cp "$src/appliance/www/rules.sh" "$tree/bin/lanshaper-rules.sh"
  chmod +x "$tree/ips/iptables"
  sh "$src/tests/rig/nsrun.sh" "$tree" --net -- sh "$0" "$src" "$2" inside "$tree"
  exit
fi
tree=$4
apply=$tree/bin/lanshaper-apply
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
settings() { printf 'export %s\n' "$@" >/ips/setup/.config; }
ours() { iptables-save -t filter | grep -E '^-A (LS_|INPUT|FORWARD|OUTPUT)'; }

# A rule of another program before the first apply must stay.
iptables -A FORWARD -p tcp --dport 9 -j ACCEPT

# 1. Every setting and the rule it gives.
settings 'ANYDEV="eth0"' 'BLACK_IP="198.51.100.7 10.1.0.0/16"' 'ADMIN_IP1="192.168.1.5"' \
  'LAN_SYN_FLO="20"' 'WAN_SYN_FLO="50"' 'LAN_PIN_DEA="5"' 'WAN_PIN_DEA="2"' \
  'LAN_LIM_UDP="100"' 'WAN_LIM_UDP="200"' 'TOTAL_LIMITS="1"' 'CONNLIMIT_IN="30"' \
  'CONNLIMIT_OUT="300"' 'LIMIT_IN="500"' 'LIMIT_OUT="100"' 'LIMIU_IN="50"' 'LIMIU_OUT="40"' \
  'QOS_MAX_IN="1000"' 'QOS_MAX_OUT="250"'
out=$("$apply" firewall 2>&1)
[ "$out" = "applied: firewall" ] || fail "first apply said: $out"
rules=$(ours)
while IFS='|' read -r what want; do
  printf '%s\n' "$rules" | grep -qF -e "$want" || fail "$what: no rule '$want' in:
$rules"
done <<'END'
hook INPUT|-A INPUT -j LS_INPUT
hook FORWARD|-A FORWARD -j LS_FORWARD
hook OUTPUT|-A OUTPUT -j LS_OUTPUT
black list from|-A LS_BLACK -s 198.51.100.7/32 -j DROP
black list to|-A LS_BLACK -d 198.51.100.7/32 -j DROP
black list network|-A LS_BLACK -d 10.1.0.0/16 -j DROP
black list in OUTPUT|-A LS_OUTPUT ! -o lo -j LS_BLACK
admin port|-A LS_INPUT ! -i lo -p tcp -m tcp --dport 8441 -j LS_ADMIN
admin address|-A LS_ADMIN -s 192.168.1.5/32 -j RETURN
admin others|-A LS_ADMIN -p tcp -j DROP
SYN LAN|-A LS_FLOOD ! -i eth0 -p tcp -m tcp --tcp-flags FIN,SYN,RST,ACK SYN -m hashlimit --hashlimit-above 20/sec --hashlimit-burst 20 --hashlimit-mode srcip --hashlimit-name ls_syn_lan -j DROP
SYN outside|-A LS_FLOOD -i eth0 -p tcp -m tcp --tcp-flags FIN,SYN,RST,ACK SYN -m hashlimit --hashlimit-above 50/sec --hashlimit-burst 50 --hashlimit-mode srcip --hashlimit-name ls_syn_wan -j DROP
ping LAN|--icmp-type 8 -m hashlimit --hashlimit-above 5/sec --hashlimit-burst 5 --hashlimit-mode srcip --hashlimit-name ls_ping_lan -j DROP
ping outside|-A LS_FLOOD -i eth0 -p icmp
UDP LAN|-m conntrack --ctstate NEW -m hashlimit --hashlimit-above 100/sec --hashlimit-burst 100 --hashlimit-mode srcip --hashlimit-name ls_udp_lan -j DROP
UDP outside|--hashlimit-name ls_udp_wan -j DROP
connections in|-A LS_LIMITS -i eth0 -p tcp -m tcp --tcp-flags FIN,SYN,RST,ACK SYN -m connlimit --connlimit-above 30 --connlimit-mask 32 --connlimit-daddr -j REJECT --reject-with tcp-reset
connections out|-A LS_LIMITS -o eth0 -p tcp -m tcp --tcp-flags FIN,SYN,RST,ACK SYN -m connlimit --connlimit-above 300 --connlimit-mask 32 --connlimit-saddr -j REJECT --reject-with tcp-reset
limit in|-A LS_LIMITS -i eth0 -m hashlimit --hashlimit-above 500kb/s --hashlimit-mode dstip --hashlimit-name ls_lim_in -j DROP
limit out|-A LS_LIMITS -o eth0 -m hashlimit --hashlimit-above 100kb/s --hashlimit-mode srcip --hashlimit-name ls_lim_out -j DROP
UDP limit in|-A LS_LIMITS -i eth0 -p udp -m hashlimit --hashlimit-above 50kb/s --hashlimit-mode dstip --hashlimit-name ls_limu_in -j DROP
UDP limit out|--hashlimit-above 40kb/s --hashlimit-mode srcip --hashlimit-name ls_limu_out -j DROP
most per host in|-A LS_LIMITS -i eth0 -m hashlimit --hashlimit-above 1000kb/s --hashlimit-mode dstip --hashlimit-name ls_max_in -j DROP
most per host out|--hashlimit-above 250kb/s --hashlimit-mode srcip --hashlimit-name ls_max_out -j DROP
rule of another program|-A FORWARD -p tcp -m tcp --dport 9 -j ACCEPT
END

# 2. Applying again gives the same rules, one jump per hook.
"$apply" firewall >/dev/null 2>&1
[ "$(ours)" = "$rules" ] || fail "applying again changed the rules:
$(ours)"
[ "$(iptables -S INPUT | grep -c 'LS_INPUT')" = 1 ] || fail "INPUT jumps: $(iptables -S INPUT)"

# 3. Settings switched off take their rules away; per-host limits need
# TOTAL_LIMITS, the most per host does not; QOS_LOG logs before each drop.
settings 'ANYDEV="eth0"' 'BLACK_IP="198.51.100.7"' 'TOTAL_LIMITS="0"' 'LIMIT_IN="500"' \
  'QOS_MAX_IN="1000"' 'QOS_LOG="1"'
"$apply" firewall >/dev/null 2>&1
rules=$(ours)
for gone in 10.1.0.0/16 LS_ADMIN ls_syn_lan connlimit ls_lim_in; do
  printf '%s\n' "$rules" | grep -q -e "$gone" && fail "$gone still in the rules after it was switched off"
done
printf '%s\n' "$rules" | grep -q 'ls_max_in' || fail "most per host in went with TOTAL_LIMITS off"
printf '%s\n' "$rules" | grep -q -- '-s 198.51.100.7/32 -m limit --limit 10/min -j LOG --log-prefix "lanshaper black: "' ||
  fail "no log rule before the black list's drop: $rules"

# 4. A stored value the pages refuse: the apply names it and sends nothing,
# the rules in force stay. The firewall program on its own refuses each
# such value by name and applies the sound ones; no outside device: the
# direction's rules are reported as not applied.
settings 'BLACK_IP="198.51.100.7 1.2.3 300.1.1.1"' 'ADMIN_IP1="192.168.1"' 'LAN_SYN_FLO="2x"' 'QOS_MAX_OUT="9"'
before=$(ours)
out=$("$apply" firewall 2>&1)
for want in 'failed: firewall' 'refused: /ips/setup/.config: BLACK_IP: "198.51.100.7 1.2.3 300.1.1.1"' \
  'refused: /ips/setup/.config: ADMIN_IP1: "192.168.1"' 'refused: /ips/setup/.config: LAN_SYN_FLO: "2x"'; do
  printf '%s\n' "$out" | grep -qF -e "$want" || fail "no '$want' in: $out"
done
[ "$(ours)" = "$before" ] || fail "refused values changed the rules in force: $(ours)"
out=$("$tree/bin/lanshaper-firewall" 2>&1 >/dev/null)
for want in 'refused: BLACK_IP: 1.2.3' 'refused: BLACK_IP: 300.1.1.1' \
  'refused: ADMIN_IP1=192.168.1' 'refused: LAN_SYN_FLO=2x' 'not applied: QOS_MAX_OUT (no outside device'; do
  printf '%s\n' "$out" | grep -qF -e "$want" || fail "no '$want' in: $out"
done
iptables -S LS_BLACK | grep -q '198.51.100.7' || fail "the sound address was not applied"
iptables -S LS_ADMIN | grep -q -- '^-A' && fail "a refused admin address left rules: $(iptables -S LS_ADMIN)"

# 5. Packets: from a peer namespace with a blocked and a free address, TCP
# probes of the router's ports 9000 and 8441 (the admin port): the blocked
# address reaches neither, only the administrator address reaches 8441.
unshare -n sleep 120 &
peer=$!
sleep 0.2
ip link add lan1 type veth peer name lan0
ip link set lan0 netns "$peer"
ip addr add 192.168.1.1/24 dev lan1
ip link set lan1 up
inpeer() { nsenter -t "$peer" -n "$@"; }
inpeer ip link set lo up
inpeer ip link set lan0 up
inpeer ip addr add 192.168.1.5/24 dev lan0
inpeer ip addr add 192.168.1.7/24 dev lan0
python3 -c '
import select, socket, time
ls = []
for p in (9000, 8441):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("192.168.1.1", p)); s.listen(8); ls.append(s)
end = time.time() + 120
while time.time() < end:
    for s in select.select(ls, [], [], 1)[0]: s.accept()[0].close()
' &
listener=$!
sleep 0.3
# probe FROM PORT: "open" or "closed".
probe() { inpeer python3 -c '
import socket, sys
s = socket.socket(); s.settimeout(1); s.bind((sys.argv[1], 0))
try: s.connect(("192.168.1.1", int(sys.argv[2]))); print("open")
except OSError: print("closed")' "$1" "$2"; }
settings 'ANYDEV="eth0"' 'BLACK_IP="192.168.1.7"' 'ADMIN_IP1="192.168.1.5"'
"$apply" firewall >/dev/null 2>&1 || fail "apply for the probes failed"
got="$(probe 192.168.1.5 9000) $(probe 192.168.1.5 8441) $(probe 192.168.1.7 9000) $(probe 192.168.1.7 8441)"
[ "$got" = "open open closed closed" ] || fail "probes .5:9000 .5:8441 .7:9000 .7:8441 gave: $got"
settings 'ANYDEV="eth0"' 'ADMIN_IP1="192.168.1.9"'
"$apply" firewall >/dev/null 2>&1
got="$(probe 192.168.1.5 9000) $(probe 192.168.1.5 8441) $(probe 192.168.1.7 9000)"
[ "$got" = "open closed open" ] || fail "after the change, probes .5:9000 .5:8441 .7:9000 gave: $got"
kill "$listener" "$peer" 2>/dev/null
wait 2>/dev/null

# 6. Connection tracking: the timeout is this namespace's own and is set; the
# table size belongs to the whole machine: set, or reported as not applied.
settings 'TCP_TOUT_EST="1234"' 'CONNTRACK_MAX="77777"'
out=$("$apply" firewall 2>&1)
t=/proc/sys/net/netfilter/nf_conntrack_tcp_timeout_established
[ ! -e $t ] || [ "$(cat $t)" = 1234 ] || fail "established timeout is $(cat $t)"
[ "$(cat /proc/sys/net/netfilter/nf_conntrack_max)" = 77777 ] ||
  printf '%s\n' "$out" | grep -q 'not applied: CONNTRACK_MAX=77777' || fail "table size neither set nor reported: $out"

[ "$failures" = 0 ] && echo "ok: firewall step"
exit $((failures > 0))
