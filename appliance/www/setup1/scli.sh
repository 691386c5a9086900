#!/bin/sh
# Router page, CLI section: the hosts of the local network with their
# display names, which the apply page for host names takes.
. ./common.sh
subnet=$(setting SUBNET)
printf '<table class=list width="100%%" cellspacing=0 cellpadding=2 border=0>\n'
head_row "_CLI_NR #" "_CLI_ADDR address" "_CLI_NAME name"
for n in $(setting ALL); do
  is_number "$n" && [ "$n" -le 254 ] || continue
  printf '<tr class=table11><td align=right>%s</td><td>%s</td>' "$n" "$(html "$subnet$n")"
  printf '<td><input type=text class=input name="N%s" size=20 maxlength=32 value="%s"></td></tr>\n' \
    "$n" "$(html "$(host_name "$n")")"
done
save_row 3
