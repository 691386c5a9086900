#!/bin/sh
# The last minute of one group: qos3_last_minute.sh -i|-o NUMBER. The rows
# are the group's port rules (/ips/gro/c-N, s-N).
. ./live.sh
numbered_object "$@" || exit 0
rows=""
for f in "/ips/gro/c-$n" "/ips/gro/s-$n"; do
  [ -r "$f" ] && rows="$rows $(head -n 1 "$f")"
done
set --
for rule in $rows; do
  case $rule in T*) proto=tcp ;; U*) proto=udp ;; I*) proto=icmp ;; *) proto=ip ;; esac
  port=${rule#?}
  port=${port%%:*}
  hosts=-
  case $rule in *:*) hosts=${rule#*:} ;; esac
  set -- "$@" "$proto ${port:--} $hosts"
done
live_rows "$n" "$@"
