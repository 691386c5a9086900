#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Router page, DNAT section: the port forwarding table (/ips/box/dnat) as
# one text area, comments included, as the forwarding generator reads it.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
label_to help _DNAT_HELP 'P ADDRESS-PORT=TARGET-TARGETPORT, P is T (tcp) or U (udp)'
html_to help "$help"
printf '%s<br>\n' "$help"
printf '<textarea name=DNAT cols=60 rows=12 class=input>'
[ -r /ips/box/dnat ] && esc < /ips/box/dnat
printf '</textarea><br>\n'
save_button
echo
