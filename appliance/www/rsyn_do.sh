#!/bin/sh
# Sample: updates the software (shows the request instead).
. ./show.sh
echo "<pre>"; show; echo "</pre></td></tr>"
