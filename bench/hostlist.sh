#!/bin/sh
# Host list benchmark. As root:
#   sh bench/hostlist.sh [RENDERS]          (default 50)
# In a private mount and network namespace holding a copy of the sample
# appliance (its web root made of appliance/www and sample/www), it builds a
# real HTB tree on veth devices named as the sample's (eth1, eth2, eth3 in,
# eth0 out) with a class for every host of the sample in both directions,
# runs the collector twice, then prints:
#   - the mean wall time and processor time (the page's shell, awk and tc
#     together) of one render of qos_in.wy and of qos_out.wy;
#   - the same for one run of the graph collector;
#   - for scale, the same for a shell that starts an empty awk and one tc.
# Nothing is asserted: these are figures, and a busy machine makes them worse.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
renders=${1:-50}
case $renders in '' | *[!0-9]*) echo "hostlist.sh: RENDERS is a number" >&2; exit 2 ;; esac
command -v tc >/dev/null || { echo "hostlist.sh: tc is missing" >&2; exit 2; }
command -v rrdtool >/dev/null || { echo "hostlist.sh: rrdtool is missing" >&2; exit 2; }
tree=$(mktemp -d /tmp/hostlist-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
mkdir -p "$tree/www"
cp -a "$src/appliance/www/." "$src/sample/www/." "$tree/www/"
printf '#!/bin/sh\nexec tc "$@"\n' >"$tree/ips/tc"
chmod +x "$tree/ips/tc"
hosts=$(sed -n 's/^export ALL="\(.*\)"$/\1/p' "$tree/ips/setup/.config")

sh "$src/tests/rig/nsrun.sh" "$tree" --net -- /bin/sh -c '
  set -e
  www=$1 collect=$2 renders=$3 hosts=$4
  ip link add eth1 type veth peer name eth0
  ip link add eth2 type veth peer name eth3
  for d in eth0 eth1 eth2 eth3; do ip link set "$d" up; done
  {
    for d in eth1 eth2 eth3; do
      i=${d#eth}; i=$((i - 1))
      echo "qdisc add dev $d root handle 1$i: htb default 400$i"
      echo "class add dev $d parent 1$i: classid 1$i:111$i htb rate 20mbit quantum 1500"
      for n in $hosts; do echo "class add dev $d parent 1$i:111$i classid 1$i:$n htb rate 512kbit ceil 20mbit quantum 1500"; done
    done
    echo "qdisc add dev eth0 root handle 20: htb default 4000"
    echo "class add dev eth0 parent 20: classid 20:1110 htb rate 5mbit quantum 1500"
    for n in $hosts; do echo "class add dev eth0 parent 20:1110 classid 20:$n htb rate 128kbit ceil 5mbit quantum 1500"; done
  } | tc -batch -
  cd "$www"
  # Each collector run is a minute after the one before.
  base=$(($(date +%s) - 600)) k=0
  collect_next() { k=$((k + 60)); LS_NOW=$((base + k)) "$collect"; }
  collect_next

  # measure LABEL COUNT CMD...: mean wall and processor time of one run.
  measure() {
    label=$1 count=$2
    shift 2
    t0=$(date +%s%N)
    c0=$(cat /proc/$$/stat | cut -d" " -f16,17)
    i=0
    while [ "$i" -lt "$count" ]; do "$@" >/dev/null; i=$((i + 1)); done
    t1=$(date +%s%N)
    c1=$(cat /proc/$$/stat | cut -d" " -f16,17)
    tick=$(getconf CLK_TCK)
    set -- $c0 $c1
    cpu=$(( ($3 + $4 - $1 - $2) * 1000000 / tick / count ))
    printf "%-34s %6d us wall  %6d us cpu  (%d runs)\n" "$label" $(( (t1 - t0) / 1000 / count )) "$cpu" "$count"
  }
  echo "hosts in the sample: $(echo $hosts | wc -w), each with a class on eth1, eth2, eth3 and eth0"
  measure "collector run" 5 collect_next
  # For scale: a shell that starts an empty awk and one tc listing, the
  # least a render could cost.
  measure "baseline: sh + awk + one tc" "$renders" sh -c "awk \"BEGIN { }\"; exec /ips/tc -s class show dev eth1"
  export QUERY_STRING="lang=en&X=97"
  measure "qos_in.wy render" "$renders" sh ./qos_in.wy
  measure "qos_out.wy render" "$renders" sh ./qos_out.wy
' sh "$tree/www" "$src/appliance/bin/lanshaper-collect" "$renders" "$hosts"
