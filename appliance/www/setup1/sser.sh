#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Router page, SER section: the groups of the local network by client and
# by server ports (/ips/gro/c-N and s-N), one editable line each: every
# line of the file, joined by blanks, as the shaping reads them (a save
# writes the field back: a line left out would be lost).
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
conf_cache_on
printf '<table class=list width="100%%" cellspacing=0 cellpadding=2 border=0>\n'
head_row "_SER_GROUP group" "_SER_KIND kind" "_SER_PORTS ports"
label_to client _SER_CLIENT client
html_to client "$client"
label_to server _SER_SERVER server
html_to server "$server"
for f in /ips/gro/c-* /ips/gro/s-*; do
  [ -r "$f" ] || continue
  base=${f##*/}
  n=${base#?-}
  is_number "$n" || continue
  case $base in c-*) kind=$client ;; *) kind=$server ;; esac
  host_name_to name "$n"
  html_to name "$name"
  ports=""
  while IFS= read -r _pl || [ -n "$_pl" ]; do ports="$ports${ports:+ }$_pl"; done <"$f"
  html_to ports "$ports"
  printf '<tr class=table11><td>%s %s</td><td>%s</td>' "$n" "$name" "$kind"
  printf '<td><input type=text class=input name="%s" size=40 value="%s"></td></tr>\n' "$base" "$ports"
done
# Adding a group, removing one.
. ./setup1/hosts.sh
hosts_rows ser
save_row 3
