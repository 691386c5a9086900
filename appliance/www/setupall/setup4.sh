#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# One on/off setting with a line under it saying what it does:
#   setup4.sh KEY LABEL-KEY LABEL DESCRIPTION-KEY DESCRIPTION
# (the label keys are looked up in the page's labels, the texts after them
# stand in when a label is missing).
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
key=$1
is_key "$key" || exit 0
setting_to value "$key"
label_to text "$2" "$3"
html_to text "$text"
printf '<tr class=table11><td align=right width="50%%" nowrap><label for="%s">%s</label></td>\n' "$key" "$text"
printf '<td align=left><select class=sele id="%s" name="%s" data-label="%s">' "$key" "$key" "$text"
label_to off _SET_OFF off
label_to on _SET_ON on
for i in 0 1; do
  if [ "$i" = 0 ]; then opt=$off; else opt=$on; fi
  sel=""
  [ "${value:-0}" = "$i" ] && sel=" selected"
  html_to opt "$opt"
  printf '<option value="%s"%s>%s</option>' "$i" "$sel" "$opt"
done
label_to desc "$4" "$5"
html_to desc "$desc"
printf '</select><br><small>%s</small></td></tr>\n' "$desc"
