#!/bin/sh
# The monthly report: the traffic of every shaped host this month, in
# megabytes per direction. The sample keeps no history: the totals are
# made up from the host's limits and the day of the month.
. ./common.sh
day=$(date +%d); day=${day#0}
printf '<table class=list width="100%%" cellspacing=0 cellpadding=2 border=0>\n'
printf '<tr class=table11><td colspan=4 align=center><b>%s</b></td></tr>\n' "$(html "$(date +%Y-%m)")"
head_row "_MRD_HOST host" "_MRD_NAME name" "_MRD_IN down MB" "_MRD_OUT up MB"
for n in $(setting ALL); do
  is_number "$n" || continue
  in=$(( $(demo_rate "$n" 1 "$(host_limit "$n" qos.in)") * 36 * day ))
  out=$(( $(demo_rate "$n" 2 "$(host_limit "$n" qos.out)") * 36 * day ))
  printf '<tr class=table11><td align=right>%s</td><td>%s</td><td align=right>%s</td><td align=right>%s</td></tr>\n' \
    "$n" "$(html "$(host_name "$n")")" "$in" "$out"
done
printf '</table>\n'
