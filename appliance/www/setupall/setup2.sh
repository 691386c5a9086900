#!/bin/sh
# One setting chosen from numbered modes: setup2.sh KEY LABEL [LAST [DEFAULT]].
# The modes run from 0 ("off") to LAST (1 when not given); DEFAULT stands
# for an unset value.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
key=$1
is_key "$key" || exit 0
last=${3:-1}
is_number "$last" && [ "$last" -ge 1 ] && [ "$last" -le 9 ] || last=1
value=$(setting "$key")
[ -z "$value" ] && is_number "$4" && value=$4
printf '<tr class=table11><td align=right width="50%%" nowrap>%s</td>\n' "$(html "$2")"
printf '<td align=left nowrap><select class=sele name="%s">' "$key"
i=0
while [ "$i" -le "$last" ]; do
  case $i in
    0) text=$(label _SET_OFF off) ;;
    1) text=$(label _SET_ON on) ;;
    *) text="$(label _SET_MODE mode) $i" ;;
  esac
  sel=""
  [ "$value" = "$i" ] && sel=" selected"
  printf '<option value="%s"%s>%s</option>' "$i" "$sel" "$(html "$text")"
  i=$((i + 1))
done
printf '</select> <small>%s</small></td></tr>\n' "$key"
