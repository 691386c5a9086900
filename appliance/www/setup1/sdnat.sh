#!/bin/sh
# Router page, DNAT section: the port forwarding table (/ips/box/dnat) as
# one text area, comments included, as the forwarding generator reads it.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
printf '%s<br>\n' "$(html "$(label _DNAT_HELP 'P ADDRESS-PORT=TARGET-TARGETPORT, P is T (tcp) or U (udp)')")"
printf '<textarea name=DNAT cols=60 rows=12 class=input>'
[ -r /ips/box/dnat ] && esc < /ips/box/dnat
printf '</textarea><br>\n'
save_button
echo
