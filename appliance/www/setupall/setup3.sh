#!/bin/sh
# One setting chosen by name: setup3.sh KEY LABEL OPTION... [ROWS].
# Up to four option texts; an empty one is skipped. The value of the k-th
# option is k-1. ROWS 1 puts every option on a line of its own.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
key=$1
is_key "$key" || exit 0
text=$2
[ -z "$text" ] && text=$(label "_SET_$key" "$key")
value=$(setting "$key")
sep=" &nbsp; "
[ "$7" = 1 ] && sep="<br>"
printf '<tr class=table11><td align=right width="50%%" nowrap>%s</td>\n<td align=left nowrap>' "$(html "$text")"
i=0
for option in "$3" "$4" "$5" "$6"; do
  if [ -n "$option" ]; then
    chk=""
    [ "$value" = "$i" ] && chk=" checked"
    [ "$i" -gt 0 ] && printf '%s' "$sep"
    printf '<input type=radio name="%s" value="%s"%s>%s' "$key" "$i" "$chk" "$(html "$option")"
  fi
  i=$((i + 1))
done
printf '</td></tr>\n'
