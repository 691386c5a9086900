#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# shellcheck source-path=SCRIPTDIR
# The monthly report: the traffic of every shaped host and group over the
# last month in megabytes per direction (from the collector's databases:
# one rrdtool run for all over the last day, from the minutes, and one over
# the days before, from the hourly averages, which keep 62 days), then the
# last month of each group and class.
. ./graph.sh
set -f
hosts=
setting_to all ALL
for n in $all; do
  is_number "$n" && [ "$n" -ge 1 ] && [ "$n" -le 590 ] && hosts="$hosts $n"
done
# Each rrdtool run prints each database's total over its period, in the
# order asked; a missing database prints nothing and is counted as "-".
args='' order=''
for n in $hosts; do
  for d in in out; do
    [ -r "$rrd_dir/$d-$n.rrd" ] || continue
    v=$d$n
    args="$args DEF:$v=$rrd_dir/$d-$n.rrd:bytes:AVERAGE VDEF:t$v=$v,TOTAL PRINT:t$v:%.0lf"
    order="$order $d-$n"
  done
done
totals=
if [ -n "$args" ]; then
  # shellcheck disable=SC2086  # the words above hold no blanks
  totals=$({
    rrdtool graph /dev/null -s -1d -e now -w 1440 $args | sed 1d
    rrdtool graph /dev/null -s -1month -e -1d -w 744 $args | sed 1d
  } 2>/dev/null)
fi
printf '<table class=list width="100%%" cellspacing=0 cellpadding=2 border=0>\n'
label_to period _MRD_PERIOD 'the last month'
html_to period "$period"
printf '<tr class=table11><td colspan=4 align=center><b>%s</b></td></tr>\n' "$period"
head_row "_MRD_HOST host" "_MRD_NAME name" "_MRD_IN down MB" "_MRD_OUT up MB"
# shellcheck disable=SC2086  # numbers only
named=$(names $hosts)
printf '%s\n' "$totals" | LS_NAMED=$named awk -v order="$order" '
  function mb(k) { return (k in tot) ? sprintf("%.1f", tot[k] / 1e6) : "-" }
  BEGIN { no = split(order, o, " ") }
  $1 ~ /^[0-9]+$/ { tot[o[(NR - 1) % no + 1]] += $1 }
  END {
    nh = split(ENVIRON["LS_NAMED"], line, "\n")
    for (i = 1; i <= nh; i++) {
      h = line[i]; sub(/ .*/, "", h); nm = substr(line[i], length(h) + 2)
      printf "<tr class=table11><td align=right>%s</td><td>%s</td><td align=right>%s</td><td align=right>%s</td></tr>\n", h, nm, mb("in-" h), mb("out-" h)
    }
  }'
printf '</table>\n'
printf '%s\n' "$named" | while read -r n name; do
  [ "$n" -gt 254 ] || continue
  printf '<br><b>%s %s</b><br>\n' "$n" "$name"
  object_defs_to defs "$n"
  graph "obj-$n" m 500 100 "$n" "$defs"
done
printf '<br>\n'
nav
