#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# shellcheck source-path=SCRIPTDIR
# The state of the appliance's services, one line each, as plain text for
# the page's preformatted block: the web server and the other daemons by
# their processes, the units by systemd where it runs, the shaping by the
# root queueing disciplines in place, the graphs by the age of the last
# sample.
. ./counters.sh

# daemon NAME PROGRAM: running with its process ids, or not running.
daemon() {
  pids=$(pidof "$2" 2>/dev/null)
  if [ -n "$pids" ]; then
    printf '%-22s running (pid %s)\n' "$1" "$pids"
  else
    printf '%-22s not running\n' "$1"
  fi
}

# unit NAME UNIT: the unit's state where systemd runs.
unit() {
  [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1 || return 0
  printf '%-22s %s (%s)\n' "$1" "$(systemctl is-active "$2" 2>/dev/null)" "$2"
}

{
  daemon "web server" lighttpd
  unit "web server unit" lighttpd.service
  unit "settings at boot" lanshaper.service
  unit "graph collector" lanshaper-collect.timer
  daemon "DNS and DHCP" dnsmasq
  daemon "remote login" sshd
  daemon "scheduler" cron

  # Shaping: the root of each shaped device, as tc shows it.
  tc_devices | while read -r dir dev; do
    root=$(/ips/tc qdisc show dev "$dev" 2>/dev/null | sed -n 's/^qdisc \([a-z_]*\) \([0-9a-f]*:\) root.*/\1 \2/p' | head -n 1)
    printf '%-22s %s\n' "shaping $dir $dev" "${root:-not applied}"
  done

  # Graphs: how old the collector's last sample is.
  if [ -f "$rrd_dir/samples" ]; then
    age=$(( $(date +%s) - $(date -r "$rrd_dir/samples" +%s) ))
    printf '%-22s last sample %s s ago\n' "graph samples" "$age"
  else
    printf '%-22s no sample yet\n' "graph samples"
  fi
} | esc_text
