#!/bin/sh
# Runs in the emulated machine: for every /job/cases/NAME (tc commands, one a
# line), makes the fixture's devices afresh, runs each command through the
# real tc and then lists what the kernel holds. Output on fd 3, tab-separated:
#   R case status error command     one per command
#   Q|C|F case dev line             tc qdisc/class/filter show
#   K line                          the kernel check's report, when given
cases=$(ls /job/cases)
set -f
tab=$(printf '\t')
for c in $cases; do
  f=/job/cases/$c
  for d in eth0 eth1 eth2 eth3 eth4; do /sbin/ip link add "$d" type dummy; /sbin/ip link set "$d" up; done
  for d in imq0 imq1 lsband0; do /sbin/ip link add "$d" type ifb; /sbin/ip link set "$d" up; done
  while IFS= read -r line; do
    # shellcheck disable=SC2086 # a command line is split into tc's arguments
    err=$(/sbin/tc $line 2>&1 >/dev/null)
    st=$?
    err=$(printf '%s' "$err" | tr '\t\n' '  ')
    printf 'R\t%s\t%s\t%s\t%s\n' "$c" "$st" "$err" "$line" >&3
  done <"$f"
  for d in eth0 eth1 eth2 eth3 eth4 imq0 imq1 lsband0; do
    /sbin/tc qdisc show dev "$d" | sed "s/^/Q$tab$c$tab$d$tab/" >&3
    /sbin/tc class show dev "$d" | sed "s/^/C$tab$c$tab$d$tab/" >&3
    /sbin/tc filter show dev "$d" | sed "s/^/F$tab$c$tab$d$tab/" >&3
    # The filters of an ingress qdisc and of the hooks of a clsact qdisc.
    for hook in ingress egress; do
      /sbin/tc filter show dev "$d" "$hook" 2>/dev/null | sed "s|^|F$tab$c$tab$d/$hook$tab|" >&3
    done
  done
  for d in eth0 eth1 eth2 eth3 eth4 imq0 imq1 lsband0; do /sbin/ip link del "$d"; done
done
if [ -f /job/kernel-check ]; then
  sh /job/kernel-check 2>&1 | sed "s/^/K$tab/" >&3
fi
echo END >&3
