#!/bin/sh
# Real transfers through a shaper's trees, in network namespaces: a router
# (eth0 outside, eth1 and eth2 on the LAN), LAN side lan1 and lan2 holding the
# hosts' addresses, and an outside host running iperf3 servers.
#   traffic.sh LABEL HOSTS CMDS_IN CMDS_OUT SECONDS DIRS [MARKS [SETUP]]
# HOSTS: lines "host address lan1|lan2|lan3 down-kbit up-kbit mark|- [udp]";
# a host marked udp sends UDP at three times its rates instead of TCP (lan3:
# a third LAN device, eth3). CMDS_IN and CMDS_OUT: the tc commands of the two
# trees, run in the router. SETUP: a shell script run in the router with the
# argument "before" ahead of the trees and "after" behind them (ifb devices,
# firewall rules).
# LS_TRAFFIC_ALONE=0 skips the rounds of each host alone; LS_TRAFFIC_ONEDIR=1
# runs a host's directions alone one after the other; LS_TRAFFIC_SUM=KBIT
# judges each round by the flows' sum against KBIT (one row).
# DIRS: "down", "up" or "down up". MARKS=1 marks a host's packets at the
# router's ingress, as the firewall's mark rules would, so that the trees'
# mark filters meet real marks. Each host runs alone (its directions at
# once), then all hosts together, one direction at a time. Prints,
# tab-separated:
#   A LABEL status error command       each tc command the kernel refused
#   T LABEL host dir mode configured measured proto offered overlimits
#     drops backlog attempt busy
#                   (kbit/s, steady state; the sender's own rate; what the
#                   host's classes counted over the transfer: overlimits and
#                   drops added, packets queued halfway; attempt 1 to 3;
#                   processors busy %)
set -u
# The namespaces' names live in a private mount namespace with its own
# /run/netns: however this script ends, even killed outright, they go with
# it and none is left behind on the machine. (In the emulated machine, which
# is thrown away whole, LS_NETNS_PRIVATE=1 skips this.)
if [ "${LS_NETNS_PRIVATE:-0}" != 1 ]; then
  LS_NETNS_PRIVATE=1 exec unshare -m --propagation private /bin/sh -c \
    'mkdir -p /run/netns && mount -t tmpfs -o mode=0755 lsnetns /run/netns && exec /bin/sh "$0" "$@"' \
    "$0" "$@"
fi
label=$1 hosts=$2 cin=$3 cout=$4 secs=$5 dirs=$6 marks=${7:-0} setup=${8:-}
p=ls$$
r=$p-r o=$p-o l1=$p-l1 l2=$p-l2 l3=$p-l3
out_ip=203.0.113.20
tmp=$(mktemp -d /tmp/lanshaper-traffic.XXXXXX)
pids=

cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  for n in $r $o $l1 $l2 $l3; do /sbin/ip netns del "$n" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
# A signal ends the script (its EXIT trap cleans up) rather than resuming it.
trap 'exit 1' INT TERM

in_ns() { ns=$1; shift; /sbin/ip netns exec "$ns" "$@"; }

for n in $r $o $l1 $l2 $l3; do /sbin/ip netns add "$n" && in_ns "$n" /sbin/ip link set lo up || exit 1; done
# veth pairs: router side named as the appliance names its devices.
link() {  # router-dev, other-ns, other-dev, router-addr, other-addr, other-route
  /sbin/ip link add "$p-a" netns "$r" type veth peer name "$p-b" netns "$2" || exit 1
  in_ns "$r" /sbin/ip link set "$p-a" name "$1"
  in_ns "$2" /sbin/ip link set "$p-b" name "$3"
  in_ns "$r" /sbin/ip addr add "$4" dev "$1"
  in_ns "$r" /sbin/ip link set "$1" up
  in_ns "$2" /sbin/ip link set "$3" up
  for a in $5; do in_ns "$2" /sbin/ip addr add "$a" dev "$3"; done
  # A side without addresses (no host there) gets no route.
  [ -z "$5" ] || in_ns "$2" /sbin/ip route add $6
}
link eth0 "$o" o0 203.0.113.10/24 "$out_ip/24" "192.168.0.0/16 via 203.0.113.10"
a1=$(awk '$3 == "lan1" { printf "%s/24 ", $2 }' "$hosts")
a2=$(awk '$3 == "lan2" { printf "%s/24 ", $2 }' "$hosts")
link eth1 "$l1" l1 192.168.1.1/24 "$a1" "default via 192.168.1.1"
link eth2 "$l2" l2 192.168.2.1/24 "$a2" "default via 192.168.2.1"
a3=$(awk '$3 == "lan3" { printf "%s/24 ", $2 }' "$hosts")
[ -z "$a3" ] || link eth3 "$l3" l3 192.168.3.1/24 "$a3" "default via 192.168.3.1"
in_ns "$r" sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'

setup() {  # before|after
  [ -n "$setup" ] || return 0
  err=$(in_ns "$r" /bin/sh "$setup" "$1" 2>&1 >/dev/null)
  [ -z "$err" ] || printf 'A\t%s\t%s\t%s\t%s\n' "$label" 1 "$(printf '%s' "$err" | tr '\t\n' '  ')" "setup $1"
}

all_dirs=$dirs
setup before
# The trees, as the shapers would issue them.
set -f
for f in "$cin" "$cout"; do
  while IFS= read -r line; do
    # shellcheck disable=SC2086 # a command line is split into tc's arguments
    err=$(in_ns "$r" /sbin/tc $line 2>&1 >/dev/null)
    st=$?
    [ "$st" -eq 0 ] || printf 'A\t%s\t%s\t%s\t%s\n' "$label" "$st" "$(printf '%s' "$err" | tr '\t\n' '  ')" "$line"
  done <"$f"
done
set +f
setup after

if [ "$marks" = 1 ]; then
  for dev in eth0 eth1 eth2; do in_ns "$r" /sbin/tc qdisc add dev "$dev" handle ffff: ingress 2>/dev/null; done
  while read -r h addr side down up mark proto; do
    [ "$mark" = - ] && continue
    dev=eth1; [ "$side" = lan2 ] && dev=eth2
    in_ns "$r" /sbin/tc filter add dev "$dev" parent ffff: prio 1 protocol ip u32 \
      match ip src "$addr/32" action skbedit mark "$mark" || exit 1
    in_ns "$r" /sbin/tc filter add dev eth0 parent ffff: prio 1 protocol ip u32 \
      match ip dst "$addr/32" action skbedit mark "$mark" || exit 1
  done <"$hosts"
fi

# The mean receiving rate (kbit/s) of iperf3's one-second reports from the
# second second to one before the end: no slow start, no drain.
steady() {  # log
  awk -v end="$secs" '
    / sec / && !/sender|receiver/ {
      for (i = 1; i <= NF; i++) if ($i == "sec") break
      split($(i - 1), t, "-")
      if (t[1] + 0 >= 2 && t[2] + 0 <= end - 1 && $(i + 4) == "Kbits/sec") { s += $(i + 3); n++ }
    }
    END { if (n) printf "%.0f", s / n; else printf "0" }' "$1"
}

# The counters of every class of the router: "classid overlimits drops
# backlog-packets" a line, from one tc (a program costs much in the emulated
# machine, and this runs during the transfers). The trees' class ids are
# unique among the devices: 20: for uploads (on the outside device or imq1),
# 1: for the shared band's device, the others for downloads.
printf 'class show dev %s\n' eth0 eth1 eth2 eth3 imq0 imq1 lsband0 >"$tmp/show"
counters() {
  in_ns "$r" /sbin/tc -s -force -batch "$tmp/show" 2>/dev/null |
    awk '$1 == "class" { c = $3; next }
         $1 == "Sent" { for (i = 1; i < NF; i++) { if ($i == "(dropped") d = $(i + 1) + 0; if ($i == "overlimits") o = $(i + 1) + 0 } }
         $1 == "backlog" { print c, o, d, $3 + 0 }'
}

# class_counts BEFORE HALFWAY AFTER HOSTS DIR: what the classes of a flow
# counted: "overlimits drops backlog" (the first two added from BEFORE to
# AFTER, the queue HALFWAY). A flow's classes are those numbered as its hosts
# (HOSTS: "2" or "2+11+21") in the trees of its direction, the default class
# 4000 for a host without a class of its own, and every class of the shared
# band's device for downloads.
class_counts() {
  awk -v hosts="$4" -v dir="$5" '
    FILENAME == ARGV[1] { o0[$1] = $2; d0[$1] = $3; next }
    FILENAME == ARGV[2] { q[$1] = $4; next }
    {
      major = $1; sub(/:.*/, "", major); minor = $1; sub(/.*:/, "", minor)
      if ((dir == "up") != (major == "20")) next
      k = $1
      ov[k] = $2 - o0[k]; dr[k] = $3 - d0[k]; bl[k] = q[k]
      if (major == "1") shared[k] = 1; else mine[minor] = mine[minor] " " k
    }
    END {
      n = split(hosts, h, "+")
      for (i = 1; i <= n; i++) keys = keys ((h[i] in mine) ? mine[h[i]] : mine["4000"])
      if (dir == "down") for (k in shared) keys = keys " " k
      m = split(keys, ks, " ")
      for (i = 1; i <= m; i++) { o += ov[ks[i]]; d += dr[ks[i]]; b += bl[ks[i]] }
      printf "%d\t%d\t%d", o, d, b
    }' "$1" "$2" "$3"
}

# The processors' time so far: "busy idle" in clock ticks.
ticks() { awk '$1 == "cpu" { print $2 + $3 + $4 + $7 + $8, $5 + $6; exit }' /proc/stat; }

# One round: flows "host addr side down up" on stdin, all at once. A round
# where a flow stayed below 0.85 of its rate runs again, up to three times in
# all (a busy machine can starve the transfers themselves, and in the
# emulated machine a saturated upload has once held its own download's
# acknowledgements back twice running), and so does one where a flow passed
# 1.05 of it (the emulated machine's timers, late under load, have let a
# low-rate HTB class through 5-6% fast once); a tree that really lets a host
# through too fast or holds it back does so every time. Rows carry the attempt's number and
# how busy the processors were (percent), which tells starved emulation from
# a tree that holds a host back.
round() {  # mode
  mode=$1
  cat >"$tmp/round"
  for attempt in 1 2 3; do
    t0=$(ticks)
    measure "$mode" <"$tmp/round" >"$tmp/rows"
    # LS_TRAFFIC_SUM=KBIT: the flows count together, as one row against it.
    if [ -n "${LS_TRAFFIC_SUM:-}" ]; then
      awk -F '\t' -v OFS='\t' -v band="$LS_TRAFFIC_SUM" '{ s += $7; h = h (h ? "+" : "") $3; l = $2; d = $4; m = $5
          p = $8; f += $9; o = $10; r = $11; b = $12 }
        END { print "T", l, h, d, m, band, s, p, f, o, r, b }' "$tmp/rows" >"$tmp/sum"
      mv "$tmp/sum" "$tmp/rows"
    fi
    t1=$(ticks)
    busy=$(echo "$t0 $t1" | awk '{ b = $3 - $1; i = $4 - $2; printf "%.0f", (b + i > 0 ? 100 * b / (b + i) : 0) }')
    awk -F '\t' '$7 * 100 < $6 * 85 || $7 * 100 > $6 * 105 { off = 1 } END { exit !off }' "$tmp/rows" || break
  done
  awk -v a="$attempt" -v b="$busy" '{ print $0 "\t" a "\t" b }' "$tmp/rows"
}

measure() {  # mode
  mode=$1
  port=5300
  : >"$tmp/flows"
  while read -r h addr side down up proto; do
    for d in $dirs; do
      port=$((port + 1))
      ns=$l1; [ "$side" = lan2 ] && ns=$l2; [ "$side" = lan3 ] && ns=$l3
      echo "$h $addr $ns $d $port $down $up ${proto:-tcp}" >>"$tmp/flows"
      in_ns "$o" timeout $((secs + 20)) iperf3 -s -1 -p "$port" -i 1 -f k --forceflush \
        >"$tmp/s$port" 2>&1 &
      pids="$pids $!"
    done
  done
  sleep 1
  cpids=
  while read -r h addr ns d port down up proto; do
    rev=; [ "$d" = down ] && rev=-R
    # UDP offers three times the configured rate: what passes is the tree's doing.
    rate=$up; [ "$d" = down ] && rate=$down
    udp=; [ "$proto" = udp ] && udp="-u -b $((rate * 3))k"
    # shellcheck disable=SC2086 # udp holds options
    in_ns "$ns" timeout $((secs + 15)) iperf3 -c "$out_ip" -p "$port" -B "$addr" -t "$secs" \
      -i 1 -f k --forceflush $rev $udp >"$tmp/c$port" 2>&1 &
    cpids="$cpids $!"
  done <"$tmp/flows"
  # The classes' counters at the start, halfway and at the end.
  counters >"$tmp/k0"
  sleep $((secs / 2)) && counters >"$tmp/k1"
  for pid in $cpids; do wait "$pid"; done
  counters >"$tmp/k2"
  sleep 1
  hs=$(awk '{ h = h (h ? "+" : "") $1 } END { print h }' "$tmp/flows")
  while read -r h addr ns d port down up proto; do
    # The receiver's log gives the rate through the tree, the sender's what
    # it offered.
    if [ "$d" = down ]; then conf=$down log=$tmp/c$port sent=$tmp/s$port; else conf=$up log=$tmp/s$port sent=$tmp/c$port; fi
    # A sum row's classes are those of all its flows.
    k=$h; [ -z "${LS_TRAFFIC_SUM:-}" ] || k=$hs
    printf 'T\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$h" "$d" "$mode" "$conf" "$(steady "$log")" "$proto" \
      "$(steady "$sent")" "$(class_counts "$tmp/k0" "$tmp/k1" "$tmp/k2" "$k" "$d")"
  done <"$tmp/flows"
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  pids=
}

if [ "${LS_TRAFFIC_ALONE:-1}" != 0 ]; then
  # LS_TRAFFIC_ONEDIR=1: a host's directions one after the other (without
  # fair queues a saturated upload holds its own download's acknowledgements).
  alone_dirs=$dirs
  [ "${LS_TRAFFIC_ONEDIR:-0}" = 1 ] || alone_dirs=all
  for ad in $alone_dirs; do
    [ "$ad" = all ] || dirs=$ad
    while read -r h addr side down up mark proto; do
      echo "$h $addr $side $down $up $proto" | round alone
    done <"$hosts"
  done
fi
# All hosts at once, each direction on its own: together both directions of
# every host are more flows than emulation reliably carries.
for dirs in $all_dirs; do
  awk '{ print $1, $2, $3, $4, $5, $7 }' "$hosts" | round together
done
