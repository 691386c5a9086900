#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Router page, CLI section: every host and group of the host list with its
# display name (/ips/nam/N) and its limit lines of both directions
# (/ips/qos.in/N, /ips/qos.out/N: RATE [B] [I] [GUARANTEED], kB/s). The
# host apply page saves what is changed here.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
conf_cache_on
printf '<table class=list width="100%%" cellspacing=0 cellpadding=2 border=0>\n'
head_row "_CLI_NR #" "_CLI_ADDR address" "_CLI_NAME name" "_CLI_IN limit down" "_CLI_OUT limit up"
setting_to all ALL
label_to l_name _CLI_NAME name
html_to l_name "$l_name"
label_to l_in _CLI_IN 'limit down'
html_to l_in "$l_in"
label_to l_out _CLI_OUT 'limit up'
html_to l_out "$l_out"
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
  first_line_to in "/ips/qos.in/$n"
  html_to in "$in"
  first_line_to out "/ips/qos.out/$n"
  html_to out "$out"
  printf '<tr class=table11><td align=right>%s</td><td>%s</td>' "$n" "$addr"
  # The page's checks name a field by its host and column; an empty limit
  # is the shapers' default, shown greyed in the field.
  printf '<td><input type=text class=input name="N%s" size=20 maxlength=32 value="%s" data-label="%s %s, %s"></td>' "$n" "$name" "$n" "$name" "$l_name"
  printf '<td><input type=text class=input name="I%s" size=10 maxlength=30 value="%s" placeholder="10" data-label="%s %s, %s"></td>' "$n" "$in" "$n" "$name" "$l_in"
  printf '<td><input type=text class=input name="O%s" size=10 maxlength=30 value="%s" placeholder="5" data-label="%s %s, %s"></td></tr>\n' "$n" "$out" "$n" "$name" "$l_out"
done
# Adding a host, removing one.
. ./setup1/hosts.sh
hosts_rows cli
save_row 5
