#!/bin/sh
# Sample: the traffic-control listing (shows the request instead).
. ./show.sh
show
