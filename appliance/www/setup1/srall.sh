#!/bin/sh
# Filter page, BLACK section: the addresses refused at the router
# (setting BLACK_IP, blank-separated), one per line.
. ./common.sh
printf '%s<br>\n<textarea name=BLACK_IP cols=40 rows=10 class=input>' \
  "$(html "$(label _BLACK_HELP 'one address or network per line')")"
for a in $(setting BLACK_IP); do printf '%s\n' "$a"; done | esc
printf '</textarea><br>\n'
save_button
echo
