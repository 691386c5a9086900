#!/bin/sh
# Filter page, BLACK section: the addresses refused at the router
# (setting BLACK_IP, blank-separated), one per line.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
printf '%s<br>\n<textarea name=BLACK_IP cols=40 rows=10 class=input>' \
  "$(html "$(label _BLACK_HELP 'one address or network per line')")"
setting BLACK_IP | tr -s ' \t' '\n\n' | sed '/^$/d' | esc
printf '</textarea><br>\n'
save_button
echo
