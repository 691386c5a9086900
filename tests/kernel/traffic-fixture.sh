#!/bin/sh
# Writes a small appliance tree for the traffic tests: hosts limited to a few
# Mbit/s in each direction ("B": bounded, no borrowing), two on the first LAN
# device, one on a second LAN device and, with marks, one host matched by its
# mark and the router's own traffic marked too.
#   traffic-fixture.sh DIR 0|1
# Also writes DIR/hosts: "host address lan-side down-kbit up-kbit mark".
set -e
dir=$1
marks=$2
mkdir -p "$dir/ips/setup" "$dir/ip2"
if [ "$marks" = 1 ]; then
  all="2 3 11 40"
  extra='export ALLMARKS="40"
export IP_MARKS="_192.168.1.40_40"
export QOS_LOC_MARK="255"'
else
  all="2 3 11"
  extra=
fi
cat >"$dir/ips/setup/.config" <<CONF
export SUBNET="192.168.1."
export SNET="0"
export SMASK="24"
export SCAST="255"
export ADR="1"
export OURDEV="eth1"
export ANYIP=""
export ANYDEV=""
export ANYIPS="203.0.113.10"
export LANDEV="eth2"
export IP_eth2="192.168.2.1"
export QOS_BRIDGE="0"
export ALL="$all"
export QOS_BAND_IN="12500"
export QOS_BAND_OUT="12500"
export IMQ="0"
$extra
CONF
echo 'export QVERSION="traffic"' >"$dir/ips/setup/.version"
echo 203.0.113.10 >"$dir/ip2/IP1"
echo eth0 >"$dir/ip2/DEV1"
echo eth1 >"$dir/ip2/DEV2"
mkdir -p "$dir/ips/qos.in" "$dir/ips/qos.out" "$dir/ips/ali"
# kbyte/s figures; the shapers' rates are eight times them in kbit/s.
echo "250 B" >"$dir/ips/qos.in/2"
echo "125 B" >"$dir/ips/qos.out/2"
echo "375 B" >"$dir/ips/qos.in/3"
echo "250 B" >"$dir/ips/qos.out/3"
echo "500 B" >"$dir/ips/qos.in/11"
echo "125 B" >"$dir/ips/qos.out/11"
echo eth2 >"$dir/ips/ali/11-dev"
echo 192.168.2.11 >"$dir/ips/ali/11-ip"
cat >"$dir/hosts" <<HOSTS
2 192.168.1.2 lan1 2000 1000 -
3 192.168.1.3 lan1 3000 2000 -
11 192.168.2.11 lan2 4000 1000 -
HOSTS
if [ "$marks" = 1 ]; then
  echo "250 B" >"$dir/ips/qos.in/40"
  echo "375 B" >"$dir/ips/qos.out/40"
  echo "40 192.168.1.40 lan1 2000 3000 40" >>"$dir/hosts"
fi
