#!/bin/sh
# Router page, CLI section: every host and group of the host list with its
# display name (/ips/nam/N) and its limit lines of both directions
# (/ips/qos.in/N, /ips/qos.out/N: RATE [B] [I] [GUARANTEED], kB/s). The
# host apply page saves what is changed here.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
subnet=$(setting SUBNET)
printf '<table class=list width="100%%" cellspacing=0 cellpadding=2 border=0>\n'
head_row "_CLI_NR #" "_CLI_ADDR address" "_CLI_NAME name" "_CLI_IN limit down" "_CLI_OUT limit up"
first() { [ -r "$1" ] && head -n 1 "$1" | tr -d '\r'; }
setting ALL | tr -s ' \t' '\n\n' | while IFS= read -r n; do
  is_number "$n" && [ ${#n} -le 3 ] || continue
  addr="$subnet$n"
  [ "$n" -gt 254 ] && addr="-"
  printf '<tr class=table11><td align=right>%s</td><td>%s</td>' "$n" "$(html "$addr")"
  printf '<td><input type=text class=input name="N%s" size=20 maxlength=32 value="%s"></td>' \
    "$n" "$(html "$(host_name "$n")")"
  printf '<td><input type=text class=input name="I%s" size=10 maxlength=30 value="%s"></td>' \
    "$n" "$(html "$(first "/ips/qos.in/$n")")"
  printf '<td><input type=text class=input name="O%s" size=10 maxlength=30 value="%s"></td></tr>\n' \
    "$n" "$(html "$(first "/ips/qos.out/$n")")"
done
save_row 5
