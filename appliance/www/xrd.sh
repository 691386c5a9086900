#!/bin/sh
# shellcheck disable=SC2154  # the _to helpers set their variables through eval
# shellcheck source-path=SCRIPTDIR
# Every shaped host's last hour, both directions, two small graphs a row;
# each links to the host's detail view.
. ./graph.sh
req lang
l=$REPLY
case $l in [a-z][a-z]) ;; *) l=en ;; esac
setting_to subnet SUBNET
case $subnet in *[!0-9.]*) subnet= ;; esac
printf '<table cellspacing=2 cellpadding=0 border=0><tr>\n'
i=0
set -f
list=''
# shellcheck disable=SC2086  # the settings' host list, one word per host
setting_to all ALL
for n in $all; do
  is_number "$n" && [ "$n" -ge 1 ] && [ "$n" -le 254 ] && list="$list $n"
done
# shellcheck disable=SC2086  # numbers only
names $list | while read -r n name; do
  # A host with an alias address is shown with it, as the shapers match it.
  host_addr_to a "$n"
  case $a in *[!0-9.]*) a=$subnet$n ;; esac
  printf '<td align=center><a href="detailsx.wy?lang=%s&amp;X=%s&amp;Y=in">%s %s</a><br>' \
    "$l" "$a" "$n" "$name"
  object_defs_to defs "$n"
  graph "obj-$n" h 300 80 "$a" "$defs"
  printf '</td>\n'
  i=$((i + 1))
  [ $((i % 2)) = 0 ] && printf '</tr><tr>\n'
done
printf '</tr></table>\n'
nav
