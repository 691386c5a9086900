#!/bin/sh
# shellcheck disable=SC2154  # the helpers it sources set its variables (html_to, label_to, ...)
# Filter page, BLACK section: the addresses refused at the router
# (setting BLACK_IP, blank-separated), one per line.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
conf_cache_on
label_to help _BLACK_HELP 'one address or network per line'
html_to help "$help"
printf '%s<br>\n<textarea name=BLACK_IP cols=40 rows=10 class=input>' "$help"
setting_to black BLACK_IP
html_to black "$black"
set -f
# shellcheck disable=SC2086  # one address a word
for a in $black; do printf '%s\n' "$a"; done
set +f
printf '</textarea><br>\n'
save_button
echo
