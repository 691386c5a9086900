#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The last minute of the peer-to-peer class: qos4_last_minute.sh -i|-o
# NUMBER: its classes, counters, limit and rates.
. ./live.sh
report_object "$@"
