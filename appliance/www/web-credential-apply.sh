#!/bin/sh
# Sample: changes the password (shows the decoded query instead).
. ./show.sh
echo "<pre>"; show; echo "</pre></td></tr>"
