#!/bin/sh
# Settings page, the rows above every section: the appliance and the buttons
# that send the section's fields to the settings apply page.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
printf '<tr class=table11><td align=right nowrap>%s</td><td align=left nowrap><b>%s</b> &nbsp; %s</td></tr>\n' \
  "$(html "$(label _SET_APPLIANCE Appliance)")" "$(html "$(label _PRODUCT "")")" \
  "$(html "$(setting QVERSION)")"
printf '<tr class=table11><td colspan=2 align=center nowrap>'
printf '<input type=submit class=button value="%s"> ' "$(html "$(label _SET_SAVE Save)")"
printf '<input type=reset class=button value="%s"></td></tr>\n' "$(html "$(label _SET_UNDO Undo)")"
