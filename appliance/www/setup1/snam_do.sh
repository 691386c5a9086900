#!/bin/sh
# Sample: applies host names (shows the decoded query instead).
. ./show.sh
echo "<pre>"; show; echo "</pre>"
# RES 0 would send the browser back at once; the sample applies nothing.
echo "<input type=hidden name=RES value=1>"
