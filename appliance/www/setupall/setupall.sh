#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Settings page, LAN overview: the shaped hosts with their addresses, names
# and limits in both directions.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
conf_cache_on
head_row "_SET_HOST_NR #" "_SET_HOST_ADDR address" "_SET_HOST_NAME name" \
  "_SET_HOST_IN down kB/s" "_SET_HOST_OUT up kB/s"
setting_to all ALL
set -f
# shellcheck disable=SC2086  # the host list's words
set -- $all
set +f
for n do
  is_number "$n" && [ ${#n} -le 3 ] || continue
  host_addr_to addr "$n"
  html_to addr "$addr"
  host_name_to name "$n"
  html_to name "$name"
  host_limit_to in "$n" qos.in
  host_limit_to out "$n" qos.out
  printf '<tr class=table11><td align=right>%s</td><td>%s</td><td>%s</td><td align=right>%s</td><td align=right>%s</td></tr>\n' \
    "$n" "$addr" "$name" "$in" "$out"
done
