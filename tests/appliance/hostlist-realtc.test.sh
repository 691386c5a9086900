#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# The host list reads the counters of a real HTB tree: in a private network
# namespace, a veth pair stands for the inbound device eth1 (eth2 and eth3
# are missing, which the batch must survive) and the outbound device eth0;
# host 12's classes get every packet sent out of them, and the list shows
# that host active with a rate, from the real tc's statistics.
src=$1
. "$src/tests/appliance/collect-fixture.sh"
command -v tc >/dev/null || { echo "SKIP: no tc"; exit 0; }
printf '#!/bin/sh\nexec tc "$@"\n' >"$tree/ips/tc"

now=$(date +%s)
out=$(sh "$src/tests/rig/nsrun.sh" "$tree" --net -- /bin/sh -c '
  set -e
  www=$1 collect=$2 now=$3
  ip link add eth1 type veth peer name eth0
  ip addr add 10.9.1.1/24 dev eth1
  ip addr add 10.9.0.1/24 dev eth0
  ip link set eth1 up
  ip link set eth0 up
  # Neighbours that exist only as entries: the packets leave through each
  # device and its queueing tree, and nothing answers.
  ip neigh add 10.9.1.2 lladdr 02:00:00:00:01:02 dev eth1
  ip neigh add 10.9.0.2 lladdr 02:00:00:00:00:02 dev eth0
  tc qdisc add dev eth1 root handle 10: htb default 12
  tc class add dev eth1 parent 10: classid 10:1110 htb rate 20mbit
  tc class add dev eth1 parent 10:1110 classid 10:12 htb rate 512kbit ceil 20mbit
  tc qdisc add dev eth0 root handle 20: htb default 12
  tc class add dev eth0 parent 20: classid 20:1110 htb rate 5mbit
  tc class add dev eth0 parent 20:1110 classid 20:12 htb rate 128kbit ceil 5mbit
  cd "$www"
  LS_NOW=$((now - 60)) "$collect"
  /usr/bin/python3 -c "import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for a in (\"10.9.1.2\", \"10.9.0.2\"):
    for i in range(20): s.sendto(b\"x\" * 1000, (a, 9))"
  LS_NOW=$now "$collect"
  LS_NOW=$now QUERY_STRING="lang=en&X=105" sh ./qos_in.wy
  echo "----"
  LS_NOW=$now QUERY_STRING="lang=en&X=105" sh ./qos_out.wy
' sh "$www" "$src/appliance/bin/lanshaper-collect" "$now" 2>&1)

in_list=${out%%----*}
out_list=${out#*----}
# 20 datagrams of about 1 kB leave each device within the minute: about
# 0.35 kB/s.
for list in "$in_list" "$out_list"; do
  rate=$(printf '%s\n' "$list" | grep 'X=192.168.1.12&amp;' | sed -n 's/.*<td align=right>[^<]*<\/td><td align=right>\([^<]*\)<\/td>.*/\1/p')
  case $rate in 0.[1-9] | 0.[1-9]*) ;; *) fail "host 12's rate from the real counters: '$rate' in: $list" ;; esac
  n=$(printf '%s\n' "$list" | grep -c 'web-live.wy')
  [ "$n" = 1 ] || fail "active view lists $n hosts, want only 12"
done
grep -q "in 12 " "$tree/ips/rrd/samples" || fail "collector sample: $(cat "$tree/ips/rrd/samples")"
finish
