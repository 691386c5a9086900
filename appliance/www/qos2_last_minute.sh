#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The last minute of one host: qos2_last_minute.sh -i ADDRESS or
# qos2_last_minute.sh -o "" ADDRESS (a bare host number also does): its
# classes, counters, limit and rates.
. ./live.sh
report_object "$@"
