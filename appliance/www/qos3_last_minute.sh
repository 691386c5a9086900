#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The last minute of one group: qos3_last_minute.sh -i|-o NUMBER: its port
# rules (/ips/gro/c-N, s-N), classes, counters, limit and rates.
. ./live.sh
report_object "$@"
