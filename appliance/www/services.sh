#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# shellcheck source-path=SCRIPTDIR
# The state of the appliance's services, one line each, as plain text for
# the page's preformatted block: the web server and the other daemons by
# their processes, the units by systemd where it runs, the shaping by the
# root queueing disciplines in place, the graphs by the age of the last
# sample.
. ./counters.sh
. ./common.sh
# The texts are labels the page loaded (page code SE), English by default.
label_to t_running _SV_RUNNING 'running (pid %s)'
label_to t_stopped _SV_STOPPED 'not running'
label_to t_notapplied _SV_NOT_APPLIED 'not applied'
label_to t_shaping _SV_SHAPING 'shaping'
label_to t_in _SV_IN in
label_to t_out _SV_OUT out
label_to t_samples _SV_SAMPLES 'graph samples'
label_to t_last _SV_LAST 'last sample %s s ago'
label_to t_nosample _SV_NO_SAMPLE 'no sample yet'

# The processes, one "PID NAME" line each, listed once for every daemon.
procs=$(ps -e -o pid= -o comm= 2>/dev/null)

# daemon NAME PROGRAM: running with its process ids, or not running.
daemon() {
  pids=""
  while read -r pid comm; do
    [ "$comm" = "$2" ] && pids="$pids${pids:+ }$pid"
  done <<END
$procs
END
  if [ -n "$pids" ]; then
    fill_to st "$t_running" "$pids"
    printf '%-22s %s\n' "$1" "$st"
  else
    printf '%-22s %s\n' "$1" "$t_stopped"
  fi
}

# unit NAME UNIT: the unit's state where systemd runs.
unit() {
  [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1 || return 0
  printf '%-22s %s (%s)\n' "$1" "$(systemctl is-active "$2" 2>/dev/null)" "$2"
}

{
  label_to t _SV_WEB 'web server'; daemon "$t" lighttpd
  label_to t _SV_WEB_UNIT 'web server unit'; unit "$t" lighttpd.service
  label_to t _SV_BOOT 'settings at boot'; unit "$t" lanshaper.service
  label_to t _SV_COLLECTOR 'graph collector'; unit "$t" lanshaper-collect.timer
  label_to t _SV_DNS 'DNS and DHCP'; daemon "$t" dnsmasq
  label_to t _SV_SSH 'remote login'; daemon "$t" sshd
  label_to t _SV_CRON 'scheduler'; daemon "$t" cron

  # Shaping: the root of each shaped device, as tc shows it.
  tc_devices | while read -r dir dev; do
    qdiscs=$(/ips/tc qdisc show dev "$dev" 2>/dev/null)
    root=""
    while read -r w kind handle where rest; do
      [ "$w $where" = "qdisc root" ] || continue
      case $kind in '' | *[!a-z_]*) continue ;; esac
      case $handle in *[0-9a-f]:) root="$kind $handle"; break ;; esac
    done <<END
$qdiscs
END
    if [ "$dir" = in ]; then d=$t_in; else d=$t_out; fi
    printf '%-22s %s\n' "$t_shaping $d $dev" "${root:-$t_notapplied}"
  done

  # Graphs: how old the collector's last sample is.
  if [ -f "$rrd_dir/samples" ]; then
    age=$(( $(date +%s) - $(date -r "$rrd_dir/samples" +%s) ))
    fill_to st "$t_last" "$age"
    printf '%-22s %s\n' "$t_samples" "$st"
  else
    printf '%-22s %s\n' "$t_samples" "$t_nosample"
  fi
} | esc_text
