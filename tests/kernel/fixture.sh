#!/bin/sh
# Writes a rich appliance tree for the real-kernel tests: LAN devices with
# their own addresses, aliases, marked hosts, groups with port and address
# ranges (one wide, around a host's address), GRE and P2P pseudo-hosts,
# squid, the router's own mark and several outside addresses.
#   fixture.sh DIR IMQ
set -e
dir=$1
imq=$2
mkdir -p "$dir/ips/setup" "$dir/ip2"
cat >"$dir/ips/setup/.config" <<CONF
# shaping
export SUBNET="192.168.1."
export SNET="0"
export SMASK="24"
export SCAST="255"
export ADR="1"
export OURDEV="eth1"
export ANYIP=""
export ANYDEV=""
export ANYIPS="203.0.113.10 203.0.113.11"
export LANDEV="eth2 eth3 eth4"
export IP_eth2="192.168.2.1"
export IP_eth4="192.168.4.1"
export QOS_BRIDGE="0"
export ALL="2 3 4 5 6 7 10 11 12 13 20 40 41 256 257 300 310 311 312 313 590"
export QOS_BAND_IN="12500"
export QOS_BAND_OUT="2500"
export QOS3="1"
export PRIO255="1"
export ALLMARKS="40 41"
export IP_MARKS="_192.168.1.40_40 _192.168.2.11_311 _192.168.1.5_5"
export QOS_LOC_MARK="255"
export IGRE="1"
export VPNS="10.8.0.0-10.8.0.255"
export IPP2P="1"
export CL_IPP2P="300"
export SQUID="1"
export SQUID_PORT="3128"
export IMQ="$imq"
CONF
echo 'export QVERSION="kernel"' >"$dir/ips/setup/.version"
echo 203.0.113.10 >"$dir/ip2/IP1"
echo eth0 >"$dir/ip2/DEV1"
echo eth1 >"$dir/ip2/DEV2"
# One file per line: its path under ips/, a tab, its text.
while IFS='	' read -r rel text; do
  mkdir -p "$dir/ips/$(dirname "$rel")"
  printf '%s\n' "$text" >"$dir/ips/$rel"
done <<'FILES'
qos.in/2	250 B
qos.out/2	64
pri/2	2
qos.in/3	125
qos.in/3+	100 500 50 250
qos.out/3+	20 64 10 32
qos.in/4	16  I 16
qos.out/4	16  I 8
pri/4	1
ind/4	
qos.in/5	500 B I
qos.out/5	16 B
pri/5	6
qos.in/7	64 B I 32
qos.out/7	32 B I
qos.in/7+	200 128 100 64
qos.out/7+	
ali/10-dev	eth2
qos.in/10	250
ali/11-dev	eth2
ali/11-ip	192.168.2.11
qos.in/11	125 B
ali/12-dev	eth3
qos.in/12	64
ali/13-dev	eth4
ali/13-ip	192.168.4.13
pri/13	3
qos.in/20	0
qos.out/20	0
qos.out/40	32
qos.out/41	32 B
qos.in/256	250
qos.out/256	250
qos.in/257	50 B
qos.out/257	12 B
qos.in/300	50 B
qos.out/300	12 B
gro/c-310	T80 T443 U53 I
ind/310	1
qos.in/310	1000
gro/s-311	T22:192.168.1.2-7 T3389:192.168.1.10 I:@ U5060:10.9.0.0/16
ind/311	2
gro/c-312	T25:@ T587
gro/s-312	T25
imq/312	
gro/s-313	T8080:192.168.1.250-260 U5000:192.168.1.64-130
gro/c-313	U1194:192.168.1.5
ind/313	3
ali/590-ip	192.168.1.99
qos.in/590	8
FILES
