#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Filter page, STRINGS section: ssall.sh in|out shows the strings refused in
# that direction (/ips/ads/sall.in or sall.out) as one text area.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
case $1 in
  in) label_to title _STR_IN 'incoming (from web servers)' ;;
  out) label_to title _STR_OUT 'outgoing (to web servers)' ;;
  *) exit 0 ;;
esac
html_to title "$title"
printf '<b>%s</b><br>\n<textarea name="sall_%s" cols=40 rows=12 class=input>' "$title" "$1"
[ -r "/ips/ads/sall.$1" ] && esc < "/ips/ads/sall.$1"
printf '</textarea><br>\n'
save_button
echo
