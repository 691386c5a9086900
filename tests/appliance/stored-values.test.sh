#!/bin/sh
# The apply service trusts no stored file: each value the pages refuse,
# written straight into the files the generators read (a setting, a host's
# file under /ips, the forwarding table, the string lists, /ip2), makes its
# step fail with the file, key and reason named, and nothing of the step
# reaches tc or iptables; the staged check (--check ROOT) refuses it too.
# Runs as root: the sample appliance in a private mount namespace (the test
# runs itself there), /ips/tc, /ips/iptables, /ips/iptables-restore and
# /ips/sysctl recording fakes.
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)/bin
if [ "$3" != inside ]; then
  tree=$(mktemp -d /tmp/ls-stored.XXXXXX)
  trap 'rm -rf "$tree"' EXIT
  cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
  cp -a "$tree/ips" "$tree/ips.sample"
  cp -a "$tree/ip2" "$tree/ip2.sample"
  # Each records its command line, the batch file tc reads, the rules
  # iptables-restore reads.
  for t in tc iptables iptables-restore sysctl; do
    cat >"$tree/ips/$t" <<EOF
#!/bin/sh
echo "$t \$*" >>/ips/kernel.log
prev=
for a do [ "\$prev" = -batch ] && cat "\$a" >>/ips/kernel.log; prev=\$a; done
[ "$t" != iptables-restore ] || cat >>/ips/kernel.log
exit 0
EOF
    chmod +x "$tree/ips/$t"
  done
  cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-firewall" "$tree/"
  cp "$src/appliance/www/rules.sh" "$tree/lanshaper-rules.sh"
  sh "$src/tests/rig/nsrun.sh" "$tree" -- sh "$0" "$src" "${bin%/bin}" inside "$tree"
  exit
fi
tree=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
LS_BIN=$bin LS_STATE=$tree/state
export LS_BIN LS_STATE
apply() { "$tree/lanshaper-apply" "$@" 2>&1; }

# The sample as it ships applies, and every step reaches the recorders.
: >/ips/kernel.log
out=$(apply all)
printf '%s\n' "$out" | grep -q '^failed' && fail "the sample does not apply: $out"
for want in 'qdisc add dev eth1 root' '-t nat -i eth0 -p tcp --destination-port 80 -j DNAT' \
  '-m string --string popunder.js' ':LS_INPUT - [0:0]'; do
  grep -qF -e "$want" /ips/kernel.log || fail "the sample's apply sent no '$want'"
done

# restore: the sample's files as they ship.
restore() {
  cp -a "$tree/ips.sample/." /ips/
  cp -a "$tree/ip2.sample/." /ip2/
}

# FILE | LINE written into it (a setting: KEY=VALUE, added to the settings
# file as the pages write it) | step | what the step's answer names | "check"
# where the pages' staged check of the shaping is tried too.
while IFS='|' read -r file line step named check; do
  case $file in '' | '#'*) continue ;; esac
  restore
  case $file in
    */.config | */.version) printf 'export %s="%s"\n' "${line%%=*}" "${line#*=}" >>"$file" ;;
    *) printf '%s\n' "$line" >"$file" ;;
  esac
  : >/ips/kernel.log
  out=$(apply "$step")
  st=$?
  [ "$st" = 1 ] || fail "$file '$line': $step exited $st"
  printf '%s\n' "$out" | grep -q '^failed: .*nothing was sent' || fail "$file '$line': $step not refused: $out"
  printf '%s\n' "$out" | grep -qF -e "  refused: $named" || fail "$file '$line': '$named' not named: $out"
  [ -s /ips/kernel.log ] && fail "$file '$line': $step reached the kernel: $(head -n 5 /ips/kernel.log)"
  # What the pages' staged check gives for the shaping.
  if [ -n "$check" ]; then
    rm -rf "$tree/root"
    mkdir -p "$tree/root"
    cp -a /ips /ip2 "$tree/root/"
    out=$(apply --check "$tree/root")
    [ $? = 1 ] && printf '%s\n' "$out" | grep -qF -e "refused: $named" ||
      fail "$file '$line': the staged check passes it: $out"
  fi
done <<'EOF'
# The review's two: a DNS redirection and a mirror of every packet.
/ips/box/dnat|U0.0.0.0/0-53 -i eth1=192.168.1.66-53|forward|/ips/box/dnat, line 1: "U0.0.0.0/0-53 -i eth1=192.168.1.66-53": not a forwarding line
/ips/setup/.config|SQUID_PORT=0 0 action mirred egress mirror dev eth3|shape|/ips/setup/.config: SQUID_PORT: "0 0 action mirred egress mirror dev eth3": not a port (1-65535)|check
# Settings the settings page keeps.
/ips/setup/.config|OURDEV=eth1 root|shape|/ips/setup/.config: OURDEV: "eth1 root": not a device name
/ips/setup/.config|LANDEV=eth2 -x|shape|/ips/setup/.config: LANDEV: "eth2 -x": not a list of device names
/ips/setup/.config|SUBNET=192.168.1.0/0 |shape|/ips/setup/.config: SUBNET
/ips/setup/.config|SMASK=24 match|shape|/ips/setup/.config: SMASK
/ips/setup/.config|ADR=1 flowid 1:1|shape|/ips/setup/.config: ADR
/ips/setup/.config|QOS_BAND_IN=2500 burst 1|shape|/ips/setup/.config: QOS_BAND_IN: "2500 burst 1": not a number
/ips/setup/.config|ANYIP=0.0.0.0/0 -i eth1|forward|/ips/setup/.config: ANYIP: "0.0.0.0/0 -i eth1": not an address (a.b.c.d)
/ips/setup/.config|ANYDEV=eth0 -j ACCEPT|firewall|/ips/setup/.config: ANYDEV
/ips/setup/.config|BLACK_IP=1.2.3.4 -j ACCEPT|firewall|/ips/setup/.config: BLACK_IP: "1.2.3.4 -j ACCEPT": not a list of addresses
/ips/setup/.config|ADMIN_IP1=0.0.0.0/0|firewall|/ips/setup/.config: ADMIN_IP1
/ips/setup/.config|LAN_SYN_FLO=5/sec -j ACCEPT|firewall|/ips/setup/.config: LAN_SYN_FLO
/ips/setup/.config|STR_ALG=1 --to 9|filter|/ips/setup/.config: STR_ALG: "1 --to 9": not one of the choices 0-1
# Settings the router page and the appliance keep.
/ips/setup/.config|IP_eth2=192.168.2.1 action drop|shape|/ips/setup/.config: IP_eth2
/ips/setup/.config|IP_MARKS=_192.168.1.40_40 x|shape|/ips/setup/.config: IP_MARKS
/ips/setup/.config|VPNS=10.8.0.0 action drop|shape|/ips/setup/.config: VPNS
/ips/setup/.config|ALL=2 3 x|shape|/ips/setup/.config: ALL: "2 3 x": not a list of numbers
/ips/setup/.config|SNET=0 action drop|shape|/ips/setup/.config: SNET
/ips/setup/.version|OURDEV=eth1 root|shape|/ips/setup/.version: OURDEV
# A host's files.
/ips/qos.in/2|200 B action drop|shape|/ips/qos.in/2, line 1: "200 B action drop": not a limit
/ips/qos.out/4|16 x|shape|/ips/qos.out/4, line 1
/ips/ali/11-ip|192.168.2.11 action mirred egress mirror dev eth3|shape|/ips/ali/11-ip, line 1: "192.168.2.11 action mirred egress mirror dev eth3": not an address (a.b.c.d)|check
/ips/ali/10-dev|eth2 root|shape|/ips/ali/10-dev, line 1: "eth2 root": not a device name
/ips/gro/c-300|T80 action drop|shape|/ips/gro/c-300, line 1: "T80 action drop": not a list of entries
# The string lists.
/ips/ads/sall.in|abcd" -j ACCEPT "efgh|filter|/ips/ads/sall.in, line 1
/ips/ads/sall.out|abcd$(reboot)|filter|/ips/ads/sall.out, line 1: "abcd$(reboot)": holds a backslash, $ or a back quote
# What the uplink writes.
/ip2/DEV1|eth0 root|shape|/ip2/DEV1, line 1: "eth0 root": not a device name
/ip2/DEV2|eth1 root|shape|/ip2/DEV2, line 1
/ip2/IP1|203.0.113.10 -j ACCEPT|forward|/ip2/IP1, line 1: "203.0.113.10 -j ACCEPT": not an address (a.b.c.d)
EOF

# A refused file stops its own step only: the others apply.
restore
printf 'U0.0.0.0/0-53 -i eth1=192.168.1.66-53\n' >>/ips/box/dnat
: >/ips/kernel.log
out=$(apply all)
for want in 'applied: shaping in' 'applied: string filter' 'failed: port forwarding' 'applied: firewall'; do
  printf '%s\n' "$out" | grep -q "^$want" || fail "all with a bad forwarding line: no '$want': $out"
done
grep -q 'DNAT' /ips/kernel.log && fail "all with a bad forwarding line sent a DNAT rule: $(grep DNAT /ips/kernel.log)"

[ "$failures" = 0 ] && echo "ok: stored values the pages refuse reach neither tc nor iptables"
exit $((failures > 0))
