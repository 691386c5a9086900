#!/bin/sh
# Settings page, AUTO section: what the uplink scripts detected, and the
# shaper the settings select. Nothing here is edited by hand.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
row() {
  printf '<tr class=table11><td align=right width="50%%" nowrap>%s</td><td align=left nowrap><b>%s</b></td></tr>\n' \
    "$(html "$1")" "$(html "$2")"
}
first() { [ -r "$1" ] && head -n 1 "$1" | tr -d '\r'; }
row "$(label _AUTO_DEV1 'outside device')" "$(first /ip2/DEV1)"
row "$(label _AUTO_IP1 'outside address')" "$(first /ip2/IP1)"
row "$(label _AUTO_DEV2 'second outside device')" "$(first /ip2/DEV2)"
# The shaper as the apply command chooses it from the settings.
shaper=$("${LS_APPLY:-/usr/lib/lanshaper/lanshaper-apply}" --shaper 2>/dev/null) || shaper=htb
row "$(label _AUTO_SHAPER 'shaper in use')" "$shaper"
row "$(label _AUTO_BAND 'band down / up kB/s')" "$(setting QOS_BAND_IN) / $(setting QOS_BAND_OUT)"
