#!/bin/sh
# Runs in the emulated machine: for every /job/cases/NAME (tc commands, one a
# line), makes the fixture's devices afresh, runs each command through the
# real tc and then lists what the kernel holds. Output on fd 3, tab-separated:
#   R case status error command     one per command
#   Q|C|F case dev line             tc qdisc/class/filter show
#   K line                          the kernel check's report, when given
#   S case reason                   a case this kernel cannot run
# Starting a program costs about a fifth of a second in the emulated machine,
# so each case's commands go to tc in one batch (which goes on past a refused
# command and names its line), and so do the listings, parted by a marker
# line: the listing of a marker device's own qdisc.
cases=$(ls /job/cases)
set -f
tab=$(printf '\t')
devs="eth0 eth1 eth2 eth3 eth4 imq0 imq1 lsband0"
/sbin/ip link add lsmark0 type dummy
/sbin/ip link set lsmark0 up
/sbin/tc qdisc add dev lsmark0 root handle 7fee: pfifo limit 4242
# The listings in one batch, a marker after each: the sections' tags in order.
lists=/tmp/lists tags=/tmp/tags
: >"$lists"
: >"$tags"
list() {  # tag, dev, show command
  printf '%s\nqdisc show dev lsmark0\n' "$3" >>"$lists"
  printf '%s\t%s\n' "$1" "$2" >>"$tags"
}
for d in $devs; do
  list Q "$d" "qdisc show dev $d"
  list C "$d" "class show dev $d"
  list F "$d" "filter show dev $d"
  # The filters of an ingress qdisc and of the hooks of a clsact qdisc.
  for hook in ingress egress; do list F "$d/$hook" "filter show dev $d $hook"; done
done
# CBQ's cases only where the kernel has CBQ (it left the kernel in 6.3).
/sbin/ip link add lscbq0 type dummy
cbq=0
/sbin/tc qdisc add dev lscbq0 root cbq bandwidth 100Mbit avpkt 1000 2>/dev/null && cbq=1
/sbin/ip link del lscbq0
for c in $cases; do
  f=/job/cases/$c
  case $c in shaper-cbq.*) if [ "$cbq" = 0 ]; then printf 'S\t%s\tno CBQ in this kernel\n' "$c" >&3; continue; fi ;; esac
  for d in eth0 eth1 eth2 eth3 eth4; do printf 'link add %s type dummy\nlink set %s up\n' "$d" "$d"; done >/tmp/up
  for d in imq0 imq1 lsband0; do printf 'link add %s type ifb\nlink set %s up\n' "$d" "$d"; done >>/tmp/up
  /sbin/ip -force -batch /tmp/up
  /sbin/tc -force -batch "$f" >/dev/null 2>/tmp/err
  # tc writes a refused command's errors, then "Command failed FILE:LINE".
  awk -v c="$c" -v t="$tab" '
    BEGIN {
      while ((getline line <"/tmp/err") > 0) {
        if (line ~ /^Command failed .*:[0-9]+$/) { n = line; sub(/.*:/, "", n); why[n + 0] = text; text = ""; continue }
        gsub(/\t/, " ", line); text = text (text == "" ? "" : " ") line
      }
    }
    { st = (FNR in why) ? 1 : 0; printf "R%s%s%s%d%s%s%s%s\n", t, c, t, st, t, why[FNR], t, $0 }
  ' "$f" >&3
  /sbin/tc -force -batch "$lists" 2>/dev/null |
    awk -v c="$c" -v t="$tab" '
      BEGIN { while ((getline line <"/tmp/tags") > 0) tag[++n] = line }
      /^qdisc pfifo 7fee: root .*limit 4242p/ { i++; next }
      { split(tag[i + 1], p, "\t"); print p[1] t c t p[2] t $0 }
    ' >&3
  for d in $devs; do echo "link del $d"; done >/tmp/down
  /sbin/ip -force -batch /tmp/down
done
if [ -f /job/kernel-check ]; then
  sh /job/kernel-check 2>&1 | sed "s/^/K$tab/" >&3
fi
echo END >&3
