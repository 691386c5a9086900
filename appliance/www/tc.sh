#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The traffic-control status: the queueing disciplines and classes of every
# shaped device with their statistics, as tc prints them (escaped for the
# page, which shows it preformatted).
. ./counters.sh
devs=$(tc_devices)
[ -n "$devs" ] || { echo "no shaped device in the settings"; exit 0; }
printf '%s\n' "$devs" | while read -r dir dev; do
  printf '==== %s (%s)\n' "$dev" "$dir"
  printf -- '-- qdisc\n'
  /ips/tc -s qdisc show dev "$dev" 2>&1
  printf -- '-- class\n'
  /ips/tc -s class show dev "$dev" 2>&1
  echo
done | esc_text
