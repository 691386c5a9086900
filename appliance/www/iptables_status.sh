#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The packet-filter status: the rules of the filter, mangle and nat tables
# with their counters, as iptables lists them (escaped for the page, which
# shows it preformatted).
. ./counters.sh
for t in filter mangle nat; do
  printf '==== table %s\n' "$t"
  /ips/iptables -t "$t" -L -n -v 2>&1
  echo
done | esc_text
