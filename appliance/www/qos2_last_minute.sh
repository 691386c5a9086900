#!/bin/sh
# The last minute of one host: qos2_last_minute.sh -i ADDRESS or
# qos2_last_minute.sh -o "" ADDRESS (a bare host number also does).
. ./live.sh
case $1 in
  -i) dir=in obj=$2 ;;
  -o) dir=out obj=$3 ;;
  *) exit 0 ;;
esac
is_object "$obj" || { bad_object; exit 0; }
n=${obj##*.}
live_summary "$n" "$dir" "$obj"
live_rows "$n" "tcp 443 203.0.113.80" "tcp 80 198.51.100.23" "udp 53 192.0.2.53" "tcp 993 203.0.113.25"
