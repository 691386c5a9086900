#!/bin/sh
# The last minute of the peer-to-peer class: qos4_last_minute.sh -i|-o NUMBER.
. ./live.sh
numbered_object "$@" || exit 0
live_rows "$n" "tcp 6881 198.51.100.77" "udp 6881 203.0.113.140" "tcp 51413 192.0.2.201"
