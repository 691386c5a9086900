#!/bin/sh
# Sample: the state of the services (shows the request instead).
. ./show.sh
show
