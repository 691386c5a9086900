#!/bin/sh
# Sample: applies the host list (shows the decoded query instead).
. ./show.sh
echo "<pre>"; show; echo "</pre>"
# RES 0 would send the browser back at once; the sample applies nothing.
echo "<input type=hidden name=RES value=1>"
