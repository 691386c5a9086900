#!/bin/sh
# Real transfers through trees built with the settings that make shaping hold
# on stock kernels, on this machine's kernel (no u32 mark matching, no SFQ):
#   held:   HTB with QOS_DEFAULT_CLASS and QOS_MARK_COMPAT (mark filters in the
#           firewall): a marked and an unmarked host and a UDP flow to and
#           from an address in no host's list, each held to its class.
#   band:   QOS_SHARED_BAND: three LAN devices' downloads together held to
#           QOS_BAND_IN (each host alone may take the whole band).
#   ifb:    IMQ 2 with QOS_IFB: ifb devices imq0 and imq1 with the
#           redirections of lanshaper-shape-extra, both directions shaped.
#   options.test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
here=$src/tests/kernel
secs=${LS_TRAFFIC_SECONDS:-7}
tmp=$(mktemp -d /tmp/lanshaper-options.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
command -v iperf3 >/dev/null || { echo "iperf3 missing"; exit 1; }
extra=$src/appliance/bin/lanshaper-shape-extra

# fixture NAME CONFIG-LINES: the traffic fixture with marks, the outside
# device named in the settings, and more settings.
fixture() {
  f=$tmp/$1/fixture
  "$here/traffic-fixture.sh" "$f" 1
  { echo 'export ANYDEV="eth0"'; printf '%s\n' "$2"; } >>"$f/ips/setup/.config"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>/ips/.ipt.log\n' >"$f/ips/iptables"
  chmod +x "$f/ips/iptables"
}

# record NAME PROGRAM: the trees in NAME/in and NAME/out, the firewall rules
# of both runs in NAME/ipt.
record() {
  d=$tmp/$1
  for dir in in out; do
    LS_MARK_FORM=classify "$here/record.sh" "$src" "$build/bin" "$d/fixture" "$2" "$dir" \
      >"$d/$dir" 2>"$d/$dir.err"
    cat "$d/fixture/ips/.ipt.log" >>"$d/ipt" 2>/dev/null || true
    rm -f "$d/fixture/ips/.ipt.log"
  done
  touch "$d/ipt"
}

# check NAME: the rows of a report against their rates (no SFQ on this
# kernel). A flow the machine was too busy to judge skips the test (77)
# unless another faulted.
status=0
check() {
  echo "== $1"
  st=0
  awk -v nosfq=1 -f "$here/check-traffic.awk" "$tmp/$1/report" || st=$?
  if [ "$st" -eq 77 ]; then [ "$status" -ne 0 ] || status=77; elif [ "$st" -ne 0 ]; then status=1; fi
}

# held: hosts 2 (by address) and 40 (by mark), and 99, in no host's list,
# sending UDP; the default class's ceilings are 2000 and 1000 kbit/s.
fixture held 'export QOS_DEFAULT_CLASS="1"
export QOS_MARK_COMPAT="1"
export QOS_DEFAULT_CEIL_IN="250"
export QOS_DEFAULT_CEIL_OUT="125"'
record held shaper-htb
cat >"$tmp/held/hosts" <<'HOSTS'
2 192.168.1.2 lan1 2000 1000 -
40 192.168.1.40 lan1 2000 3000 40
99 192.168.1.99 lan1 2000 1000 - udp
HOSTS
# The firewall marks host 40's packets, as the appliance's mark rules would.
cat >"$tmp/held/setup" <<SETUP
[ "\$1" = after ] || exit 0
iptables -t mangle -A PREROUTING -s 192.168.1.40 -j MARK --set-mark 40
$(sed 's/^/iptables /; /^iptables -t mangle -[DFX] /s/$/ 2>\/dev\/null/' "$tmp/held/ipt")
SETUP
if grep -q 'match mark' "$tmp/held/in" "$tmp/held/out"; then
  echo "FAULT held: a mark filter reached tc"; status=1
fi
LS_TRAFFIC_ONEDIR=1 timeout 900 "$here/traffic.sh" held "$tmp/held/hosts" "$tmp/held/in" "$tmp/held/out" "$secs" "down up" 0 \
  "$tmp/held/setup" >"$tmp/held/report"
check held

# band: one host per LAN device, each allowed the whole band, a third of it
# guaranteed; together their downloads share the band of 6000 kbit/s (each
# device's tree alone would let its host take it all, three times the band).
fixture band 'export QOS_SHARED_BAND="1"
export QOS_BAND_IN="750"
export LANDEV="eth2 eth3"
export IP_eth3="192.168.3.1"
export ALL="2 11 21"
export QOS_MARK_COMPAT="1"'
echo "250" >"$tmp/band/fixture/ips/qos.in/2"
echo "250" >"$tmp/band/fixture/ips/qos.in/11"
echo "250" >"$tmp/band/fixture/ips/qos.in/21"
echo eth3 >"$tmp/band/fixture/ips/ali/21-dev"
echo 192.168.3.21 >"$tmp/band/fixture/ips/ali/21-ip"
record band shaper-htb
cat >"$tmp/band/hosts" <<'HOSTS'
2 192.168.1.2 lan1 2000 1000 -
11 192.168.2.11 lan2 2000 1000 -
21 192.168.3.21 lan3 2000 1000 -
HOSTS
cat >"$tmp/band/setup" <<SETUP
[ "\$1" = after ] || exit 0
LS_CONFIG=$tmp/band/fixture/ips/setup/.config LS_TC=/sbin/tc "$extra"
SETUP
LS_TRAFFIC_SUM=6000 LS_TRAFFIC_ALONE=0 timeout 900 "$here/traffic.sh" band "$tmp/band/hosts" "$tmp/band/in" "$tmp/band/out" \
  "$secs" down 0 "$tmp/band/setup" >"$tmp/band/report"
# One shared queue has no fairness among the hosts on a kernel without fair
# queues: what counts is their sum against the band (LS_TRAFFIC_SUM).
check band

# ifb: IMQ 2, the trees on ifb devices imq0 and imq1 that lanshaper-shape-extra
# makes before the trees and feeds after them.
fixture ifb 'export IMQ="2"
export QOS_IFB="1"
export QOS_MARK_COMPAT="1"
export ALL="2 3"'
record ifb shaper-htb
cat >"$tmp/ifb/hosts" <<'HOSTS'
2 192.168.1.2 lan1 2000 1000 -
3 192.168.1.3 lan1 3000 2000 -
HOSTS
cat >"$tmp/ifb/setup" <<SETUP
case \$1 in before) opt=--before ;; *) opt= ;; esac
LS_CONFIG=$tmp/ifb/fixture/ips/setup/.config LS_TC=/sbin/tc "$extra" \$opt
SETUP
LS_TRAFFIC_ONEDIR=1 timeout 900 "$here/traffic.sh" ifb "$tmp/ifb/hosts" "$tmp/ifb/in" "$tmp/ifb/out" "$secs" "down up" 0 \
  "$tmp/ifb/setup" >"$tmp/ifb/report"
check ifb
exit "$status"
