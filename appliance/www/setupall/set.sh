#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Settings page, AUTO section: what the uplink scripts detected, and the
# shaper the settings select. Nothing here is edited by hand.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
conf_cache_on
row() {
  html_to _c1 "$1"
  html_to _c2 "$2"
  printf '<tr class=table11><td align=right width="50%%" nowrap>%s</td><td align=left nowrap><b>%s</b></td></tr>\n' "$_c1" "$_c2"
}
first_line_to v /ip2/DEV1; label_to t _AUTO_DEV1 'outside device'; row "$t" "$v"
first_line_to v /ip2/IP1; label_to t _AUTO_IP1 'outside address'; row "$t" "$v"
first_line_to v /ip2/DEV2; label_to t _AUTO_DEV2 'second outside device'; row "$t" "$v"
# The shaper as the apply command chooses it from the settings.
shaper_in_use_to shaper
label_to t _AUTO_SHAPER 'shaper in use'; row "$t" "$shaper"
setting_to bi QOS_BAND_IN
setting_to bo QOS_BAND_OUT
label_to t _AUTO_BAND 'band down / up kB/s'; row "$t" "$bi / $bo"
