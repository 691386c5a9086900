#!/bin/sh
# Settings page, LAN overview: the shaped hosts with their addresses, names
# and limits in both directions.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
subnet=$(setting SUBNET)
head_row "_SET_HOST_NR #" "_SET_HOST_ADDR address" "_SET_HOST_NAME name" \
  "_SET_HOST_IN down kB/s" "_SET_HOST_OUT up kB/s"
setting ALL | tr -s ' \t' '\n\n' | while IFS= read -r n; do
  is_number "$n" && [ ${#n} -le 3 ] || continue
  addr="$subnet$n"
  [ "$n" -gt 254 ] && addr="-"
  printf '<tr class=table11><td align=right>%s</td><td>%s</td><td>%s</td><td align=right>%s</td><td align=right>%s</td></tr>\n' \
    "$n" "$(html "$addr")" "$(html "$(host_name "$n")")" \
    "$(host_limit "$n" qos.in)" "$(host_limit "$n" qos.out)"
done
