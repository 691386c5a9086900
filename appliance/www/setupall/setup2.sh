#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# One setting chosen from numbered modes: setup2.sh KEY LABEL [LAST [DEFAULT]].
# The modes run from 0 ("off") to LAST (1 when not given); DEFAULT stands
# for an unset value.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
key=$1
is_key "$key" || exit 0
last=${3:-1}
is_number "$last" && [ "$last" -ge 1 ] && [ "$last" -le 9 ] || last=1
setting_to value "$key"
[ -z "$value" ] && is_number "$4" && value=$4
# The shaper switches show the shaper that runs.
case $key in QOS_HTB | QOS_HFSC) switch_shown_to value "$key" ;; esac
html_to text "$2"
printf '<tr class=table11><td align=right width="50%%" nowrap><label for="%s">%s</label></td>\n' "$key" "$text"
printf '<td align=left nowrap><select class=sele id="%s" name="%s" data-label="%s">' "$key" "$key" "$text"
label_to off _SET_OFF off
label_to on _SET_ON on
label_to mode _SET_MODE mode
i=0
while [ "$i" -le "$last" ]; do
  case $i in
    0) opt=$off ;;
    1) opt=$on ;;
    *) opt="$mode $i" ;;
  esac
  sel=""
  [ "$value" = "$i" ] && sel=" selected"
  html_to opt "$opt"
  printf '<option value="%s"%s>%s</option>' "$i" "$sel" "$opt"
  i=$((i + 1))
done
printf '</select>'
not_applied_row "$key"
printf '</td></tr>\n'
