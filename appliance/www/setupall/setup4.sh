#!/bin/sh
# One on/off setting with a line under it saying what it does:
#   setup4.sh KEY LABEL-KEY LABEL DESCRIPTION-KEY DESCRIPTION
# (the label keys are looked up in the page's labels, the texts after them
# stand in when a label is missing).
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
key=$1
is_key "$key" || exit 0
value=$(setting "$key")
printf '<tr class=table11><td align=right width="50%%" nowrap>%s</td>\n' "$(html "$(label "$2" "$3")")"
printf '<td align=left><select class=sele name="%s">' "$key"
for i in 0 1; do
  if [ "$i" = 0 ]; then text=$(label _SET_OFF off); else text=$(label _SET_ON on); fi
  sel=""
  [ "${value:-0}" = "$i" ] && sel=" selected"
  printf '<option value="%s"%s>%s</option>' "$i" "$sel" "$(html "$text")"
done
printf '</select> <small>%s</small><br><small>%s</small></td></tr>\n' "$key" "$(html "$(label "$4" "$5")")"
