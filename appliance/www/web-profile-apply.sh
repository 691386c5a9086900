#!/bin/sh
# Sample: loads a saved profile (shows the request instead).
. ./show.sh
echo "<pre>"; show; echo "</pre></td></tr>"
