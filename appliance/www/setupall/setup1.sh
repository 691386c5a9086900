#!/bin/sh
# One setting as a text field: setup1.sh KEY LABEL [SIZE [NUMBER]].
# SIZE 1, 2 or 3 gives a short, middle or wide field; NUMBER 1 makes the
# page's script check that the field holds a number.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
key=$1
is_key "$key" || exit 0
case $3 in 1) size=8 ;; 2) size=12 ;; 3) size=18 ;; *) size=24 ;; esac
check=""
[ "$4" = 1 ] && check=' onchange="checknum(this)"'
printf '<tr class=table11><td align=right width="50%%" nowrap>%s</td>\n' "$(html "$2")"
printf '<td align=left nowrap><input type=text class=input name="%s" size=%s value="%s"%s>' \
  "$key" "$size" "$(html "$(setting "$key")")" "$check"
printf ' <small>%s</small></td></tr>\n' "$key"
