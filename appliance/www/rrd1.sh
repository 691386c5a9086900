#!/bin/sh
# Sample: a traffic graph view (shows the request instead).
. ./show.sh
echo "<pre>"; show; echo "</pre>"
