#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# One setting as a text field: setup1.sh KEY LABEL [SIZE [NUMBER]].
# SIZE 1, 2 or 3 gives a short, middle or wide field; NUMBER 1 makes the
# page's script check that the field holds a number. The field's label is
# the text beside it; the page's script puts its messages after it.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
key=$1
is_key "$key" || exit 0
case $3 in 1) size=8 ;; 2) size=12 ;; 3) size=18 ;; *) size=24 ;; esac
check=""
[ "$4" = 1 ] && check=' onchange="checknum(this)"'
html_to text "$2"
setting_to value "$key"
html_to value "$value"
printf '<tr class=table11><td align=right width="50%%" nowrap><label for="%s">%s</label></td>\n' "$key" "$text"
printf '<td align=left nowrap><input type=text class=input id="%s" name="%s" size=%s value="%s" data-label="%s"%s>' \
  "$key" "$key" "$size" "$value" "$text" "$check"
not_applied_row "$key"
printf '</td></tr>\n'
