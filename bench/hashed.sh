#!/bin/sh
# Classification benchmark of the two filter layouts. As root, after building:
#   sh bench/hashed.sh [BUILD_DIR [RUNS [PACKETS]]]     defaults: build, 5, 10000
# For appliances of 16, 256 and 589 hosts (every host number the host list can
# hold; hosts above 255 by alias addresses), with the sample's three groups and
# with twenty groups whose address ranges run over the whole network (and, at
# 589 hosts, twenty groups of 3,527 single outside addresses: 4,096 address
# filters, past what one flat priority list keeps in order), and the
# sample's other settings but its marks (squid, local mark, P2P, GRE), it issues
# shaper-htb's in-direction "--init" commands in the flat layout (QOS_HASHED=0)
# and the hashed one (QOS_HASHED=1) and prints, for a packet to the first and to
# the last host:
#   - the u32 filters the packet passes on DEVIN (bench/hashed.py follows the
#     kernel's walk over the commands);
#   - the extra time per packet over a device without qdisc, measured in a
#     private network namespace: 64-byte frames through each tree and through
#     the bare device, interleaved, median of RUNS (bench/hashed.py time).
# Figures only; nothing is asserted. A busy machine makes the times noisy;
# the filter counts are exact.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-5}
packets=${3:-10000}
[ -x "$build/bin/shaper-htb" ] || { echo "hashed.sh: build shaper-htb first" >&2; exit 2; }
work=$(mktemp -d /tmp/bench-hashed.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# fixture DIR HOSTS GROUPS: the sample appliance on one LAN device with
# HOSTS entries in ALL; GROUPS "sample" (300-302) or "wide" (300-319).
fixture() {
  dir=$1 n=$2 groups=$3
  mkdir -p "$dir"
  cp -r "$src/sample/ips" "$src/sample/ip2" "$dir/"
  rm -rf "$dir/ips/gro" "$dir/ips/ind" "$dir/ips/imq" "$dir/ips/ali" "$dir/ips/qos.in" "$dir/ips/qos.out"
  mkdir -p "$dir/ips/gro" "$dir/ips/ind" "$dir/ips/imq" "$dir/ips/ali"
  if [ "$groups" = spread ]; then
    # 3,527 single addresses outside the LAN, every other one (no range to
    # merge), in twenty groups: with the hosts, 4,096 address filters.
    gs=
    g=0
    while [ $g -lt 20 ]; do
      k=0 entries=
      per=176; [ $g -lt 7 ] && per=177
      while [ $k -lt $per ]; do
        entries="$entries T$((8000 + g)):10.2.$((2 * g + k / 128)).$((2 * (k % 128) + 1))"
        k=$((k + 1))
      done
      echo "${entries# }" >"$dir/ips/gro/s-$((300 + g))"
      echo $((g % 4)) >"$dir/ips/ind/$((300 + g))"
      gs="$gs $((300 + g))"
      g=$((g + 1))
    done
  elif [ "$groups" = sample ]; then
    cp "$src/sample/ips/gro/"* "$dir/ips/gro/"
    cp "$src/sample/ips/ind/300" "$src/sample/ips/ind/301" "$dir/ips/ind/"
    cp "$src/sample/ips/imq/302" "$dir/ips/imq/"
    gs="300 301 302"
  else
    gs=
    g=0
    while [ $g -lt 20 ]; do
      echo "T$((8000 + g)):192.168.1.1-300" >"$dir/ips/gro/s-$((300 + g))"
      echo "U$((5000 + g))" >"$dir/ips/gro/c-$((300 + g))"
      echo $((g % 4)) >"$dir/ips/ind/$((300 + g))"
      gs="$gs $((300 + g))"
      g=$((g + 1))
    done
  fi
  # shellcheck disable=SC2086 # one word per group
  ngroups=$(echo $gs | wc -w)
  all="" h=2 count=0
  while [ $count -lt $((n - ngroups)) ] && [ $h -le 590 ]; do
    case " $gs " in *" $h "*) h=$((h + 1)); continue ;; esac
    if [ $h -eq 255 ] || [ $h -eq 256 ] || [ $h -eq 257 ]; then h=$((h + 1)); continue; fi
    # Hosts above 255 have their own address only as an alias.
    [ $h -gt 255 ] && echo "10.1.$((h / 256)).$((h % 256))" >"$dir/ips/ali/$h-ip"
    all="$all $h" count=$((count + 1)) last=$h
    h=$((h + 1))
  done
  # No mark filters: a kernel whose u32 drops a mark match's key would send
  # every packet to the first of them, and nothing would be measured.
  for key in ALL LANDEV QOS_HASHED SQUID QOS_LOC_MARK IPP2P IGRE ALLMARKS IP_MARKS; do
    sed -i "/^export $key=/d" "$dir/ips/setup/.config"
  done
  {
    printf 'export SQUID="0"\nexport QOS_LOC_MARK="0"\nexport IPP2P="0"\nexport IGRE="0"\n'
    echo "export ALL=\"${all# }$gs\""
    echo 'export LANDEV=""'
  } >>"$dir/ips/setup/.config"
  first=192.168.1.2
  if [ "$last" -gt 255 ]; then lastip=10.1.$((last / 256)).$((last % 256)); else lastip=192.168.1.$last; fi
  echo "$first $lastip" >"$dir/probe"
}

# The commands of an "--init" run, handed over as one batch (TC_BATCH=1, the
# same texts) to a tc that only keeps it.
record() {  # DIR LAYOUT
  sed -i -e '/^export QOS_HASHED=/d' -e '/^export TC_BATCH=/d' "$1/ips/setup/.config"
  printf 'export QOS_HASHED="%s"\nexport TC_BATCH="1"\n' "$2" >>"$1/ips/setup/.config"
  # shellcheck disable=SC2016 # the fake's own words
  printf '#!/bin/sh\n[ "$1" = -force ] && cat "$3" >/ips/.batch\nexit 0\n' >"$1/ips/tc"
  chmod +x "$1/ips/tc"
  DOIT=1 sh "$src/tests/rig/nsrun.sh" "$1" -- "$build/bin/shaper-htb" --init >/dev/null
  cat "$1/ips/.batch"
}

printf '%-7s %5s | %-22s | %-22s | %-27s | %-27s\n' groups hosts "filters flat (1st/last)" \
  "filters hashed" "extra us/pkt flat (1st/last)" "extra us/pkt hashed"
for row in sample:16 sample:256 sample:589 wide:16 wide:256 wide:589 spread:589; do
  groups=${row%:*} n=${row#*:}
  dir=$work/$groups-$n
  fixture "$dir" "$n" "$groups"
  record "$dir" 0 >"$dir/flat"
  record "$dir" 1 >"$dir/hashed"
  # shellcheck disable=SC2046 # the two probe addresses
  set -- $(cat "$dir/probe")
  wf=$(python3 "$src/bench/hashed.py" walk "$dir/flat" eth1 "$1" "$2")
  wh=$(python3 "$src/bench/hashed.py" walk "$dir/hashed" eth1 "$1" "$2")
  times=$(unshare -n python3 "$src/bench/hashed.py" time "$dir/flat" "$dir/hashed" "$runs" "$packets" "$1" "$2")
  tf=$(echo "$times" | awk '{ printf "%s%.2f", (NR > 1 ? " / " : ""), $3 }')
  th=$(echo "$times" | awk '{ printf "%s%.2f", (NR > 1 ? " / " : ""), $4 }')
  base=$(echo "$times" | awk 'NR == 1 { printf "%.2f", $2 }')
  printf '%-7s %5s | %-22s | %-22s | %-27s | %-27s (bare path %s us)\n' "$groups" "$n" \
    "$(echo "$wf" | sed 's/ / \/ /')" "$(echo "$wh" | sed 's/ / \/ /')" "$tf" "$th" "$base"
done
echo "filters: u32 filters a TCP packet to the first / last host passes on DEVIN; extra: time per"
echo "packet through the tree less the time through a device without qdisc, same run, median of $runs"
