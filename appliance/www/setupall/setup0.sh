#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Settings page, the rows above every section: the appliance and the buttons
# that send the section's fields to the settings apply page.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
label_to t _SET_APPLIANCE Appliance
html_to t "$t"
label_to p _PRODUCT ""
html_to p "$p"
setting_to v QVERSION
html_to v "$v"
printf '<tr class=table11><td align=right nowrap>%s</td><td align=left nowrap><b>%s</b> &nbsp; %s</td></tr>\n' "$t" "$p" "$v"
label_to s _SET_SAVE Save
html_to s "$s"
label_to u _SET_UNDO Undo
html_to u "$u"
printf '<tr class=table11><td colspan=2 align=center nowrap>'
printf '<input type=submit class=button value="%s"> ' "$s"
printf '<input type=reset class=button value="%s"></td></tr>\n' "$u"
