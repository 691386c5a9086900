#!/bin/sh
# Router page, SER section: the groups of the local network by client and
# by server ports (/ips/gro/c-N and s-N), one editable line each.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
printf '<table class=list width="100%%" cellspacing=0 cellpadding=2 border=0>\n'
head_row "_SER_GROUP group" "_SER_KIND kind" "_SER_PORTS ports"
for f in /ips/gro/c-* /ips/gro/s-*; do
  [ -r "$f" ] || continue
  base=${f##*/}
  n=${base#?-}
  is_number "$n" || continue
  case $base in c-*) kind=$(label _SER_CLIENT client) ;; *) kind=$(label _SER_SERVER server) ;; esac
  printf '<tr class=table11><td>%s %s</td><td>%s</td>' "$n" "$(html "$(host_name "$n")")" "$(html "$kind")"
  printf '<td><input type=text class=input name="%s" size=40 value="%s"></td></tr>\n' \
    "$base" "$(html "$(head -n 1 "$f")")"
done
save_row 3
