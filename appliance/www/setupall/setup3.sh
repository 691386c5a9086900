#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# One setting chosen by name: setup3.sh KEY LABEL OPTION... [ROWS].
# Up to four option texts; an empty one is skipped. The value of the k-th
# option is k-1. ROWS 1 puts every option on a line of its own.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
conf_cache_on
key=$1
is_key "$key" || exit 0
text=$2
[ -z "$text" ] && label_to text "_SET_$key" "$key"
setting_to value "$key"
sep=" &nbsp; "
[ "$7" = 1 ] && sep="<br>"
html_to text "$text"
printf '<tr class=table11><td align=right width="50%%" nowrap>%s</td>\n<td align=left nowrap>' "$text"
i=0
for option in "$3" "$4" "$5" "$6"; do
  if [ -n "$option" ]; then
    chk=""
    [ "$value" = "$i" ] && chk=" checked"
    [ "$i" -gt 0 ] && printf '%s' "$sep"
    html_to option "$option"
    printf '<label><input type=radio name="%s" value="%s"%s data-label="%s">%s</label>' "$key" "$i" "$chk" "$text" "$option"
  fi
  i=$((i + 1))
done
not_applied_row "$key"
printf '</td></tr>\n'
