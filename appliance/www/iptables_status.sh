#!/bin/sh
# Sample: the packet-filter listing (shows the request instead).
. ./show.sh
show
