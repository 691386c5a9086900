#!/bin/sh
# Runs inside the emulated router (boot-check.service, after the boot), one
# stage per boot; /var/lib/boot-check/stage says which. Every check prints
# "ok: ..." or "FAIL: ..."; the last boot prints "END" and powers off.
#   boot 1  the package installed offline with apt (its dependencies are in the
#           image), as an administrator does; the site answers; a change
#           posted as the pages post it is applied; then a reboot
#   boot 2  the boot applied the stored settings, the change among them; the
#           collector's timer ran; a failed apply names its step and a restart
#           applies again; the reinstall keeps the settings and the
#           administrator's choices; purge takes away what the package made
#           and nothing else
state=/var/lib/boot-check
mkdir -p "$state"
stage=$(cat "$state/stage" 2>/dev/null || echo 1)
deb=$(ls /job/lanshaper_*.deb | head -n 1)
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; }
check() {  # description, command...
  what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
next() {  # the stage after a reboot
  echo $(($1)) >"$state/stage"
  sync
  systemctl reboot 2>/dev/null
  exit 0
}
elapsed() { echo "time: $1 at $(cut -d' ' -f1 /proc/uptime)s of this boot"; }

# The boot is over when no job is left; "running" means no unit failed.
booted() {
  s=$(timeout 300 systemctl is-system-running --wait 2>/dev/null)
  check "boot $stage ends with every unit started (system $s)" [ "$s" = running ]
  [ "$s" = running ] || systemctl --failed --no-legend --plain | sed 's/^/  /'
  elapsed "booted ($(systemd-analyze 2>/dev/null | head -n 1))"
}

# A listing of the system's files, with the contents of those in /etc, for
# what purge must leave as it was. Left out: what lives and changes anyway.
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /job -o -path /var/log -o -path /var/cache -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /var/lib/systemd -o -path /var/lib/boot-check \
    -o -path /var/tmp -o -path /var/lib/lighttpd -o -path /root \) -prune -o -print | sort
  find /etc -xdev -type f ! -name 'passwd*' ! -name 'group*' ! -name 'shadow*' ! -name 'gshadow*' \
    ! -name 'subuid*' ! -name 'subgid*' ! -name 'ld.so.cache' -exec md5sum {} + | sort -k 2
}

site=
password() { cat /etc/lanshaper/initial-password 2>/dev/null; }
code() { curl -s -o /dev/null -w '%{http_code}' --max-time 30 "$@"; }
# The site on loopback, else on the LAN address. lighttpd opens its sockets
# once it has read its configuration, whose listen addresses come from a
# script: emulated, that takes it a while after a (re)start.
find_site() {
  i=0
  while [ "$i" -lt 90 ]; do
    for u in http://127.0.0.1:8441 http://192.168.1.1:8441; do
      [ "$(code "$u/")" != 000 ] && { site=$u; return 0; }
    done
    i=$((i + 1))
    sleep 2
  done
  return 1
}

# The inbound tree, as the kernel lists it: classes, filters, the rate of a class.
htb_counts() {  # device
  echo "$(tc class show dev "$1" | grep -c '^class htb ') classes," \
    "$(tc filter show dev "$1" | grep -c 'flowid') filters"
}
tree_ok() {  # device
  [ "$(tc class show dev "$1" | grep -c '^class htb ')" -ge 16 ] &&
    [ "$(tc filter show dev "$1" | grep -c 'flowid')" -ge 16 ]
}
applied_at_boot() {
  check "lanshaper.service ran at boot" systemctl is-active -q lanshaper.service
  systemctl status --no-pager -n 20 lanshaper.service >"$state/status" 2>&1
  n=$(grep -c 'applied: ' "$state/status")
  check "systemctl status shows the steps applied ($n)" [ "$n" -ge 4 ]
  grep -q 'failed: ' "$state/status" && fail "a step failed: $(grep 'failed: ' "$state/status")"
  for d in eth1 eth0; do
    check "shaping tree on $d: $(htb_counts "$d")" tree_ok "$d"
  done
  check "mark filter listed with its key" sh -c 'tc filter show dev eth0 | grep -q "mark 0x0028"'
  check "string filter rules" sh -c 'iptables -S FORWARD | grep -q -- "-m string"'
  check "forwarding rules" sh -c 'iptables -t nat -S PREROUTING | grep -q -- "-j DNAT"'
}
no_warnings() {
  journalctl -b -p warning --no-pager -o short-monotonic >"$state/warnings" 2>&1
  # The kernel's note on the HTB classes' quantum is explained in the README:
  # the HTB commands are the appliance's own and give none.
  quantum='kernel: HTB: quantum of class [0-9A-F]* is \(big\|small\)\. Consider r2q change\.$'
  echo "note: the kernel's HTB quantum note $(grep -c "$quantum" "$state/warnings") times"
  grep -v "$quantum" "$state/warnings" | grep -i -e lanshaper -e 'htb' -e 'lighttpd' -e 'sfq' -e 'u32' \
    -e 'ifb' -e 'mirred' -e 'iptables' -e 'x_tables' >"$state/ours"
  check "journal has no warning of ours" [ ! -s "$state/ours" ]
  sed 's/^/  /' "$state/ours" | head -n 10
}

case $stage in
1)
  booted
  files >"$state/before"
  script -qec "apt-get install -y -q -o Dpkg::Use-Pty=1 $deb" /dev/null >"$state/install.out" 2>&1
  s=$?
  check "apt-get install ./${deb##*/} (offline, status $s)" [ "$s" -eq 0 ]
  [ "$s" -eq 0 ] || tail -n 20 "$state/install.out"
  elapsed installed
  pw=$(password)
  check "initial password in a root-only file" [ "${#pw}" -ge 12 ]
  check "that file readable by root only" \
    [ "$(stat -c %a:%U /etc/lanshaper/initial-password 2>/dev/null)" = 600:root ]
  if [ -n "$pw" ]; then
    check "password not in apt's logs" sh -c "! grep -rqF '$pw' /var/log/apt /var/log/dpkg.log"
    check "password not in the install's output" sh -c "! grep -qF '$pw' '$state/install.out'"
  fi
  grep -q /etc/lanshaper/initial-password "$state/install.out" ||
    fail "the install does not say where the password is"
  check "lanshaper.service enabled" systemctl is-enabled -q lanshaper.service
  check "fresh install applies nothing yet" sh -c '! systemctl is-active -q lanshaper.service'
  check "collector timer active" systemctl is-active -q lanshaper-collect.timer
  check "apply socket listening" systemctl is-active -q lanshaper-apply.socket

  # The administrator opens the site and changes the inbound band on the
  # settings page, which posts its section's fields to the settings apply page.
  if ! find_site; then
    fail "the site does not answer on port 8441 after the install"
    { systemctl status --no-pager -n 20 lighttpd; ss -ltn; tail -n 5 /var/log/lighttpd/error.log
      ls -l /etc/lighttpd/conf-enabled; } 2>&1 | sed 's/^/  /'
  fi
  check "site without credential: 401" [ "$(code "$site/web-frames.wy?lang=en")" = 401 ]
  check "site with the credential: 200" [ "$(code -u "admin:$pw" "$site/web-frames.wy?lang=en")" = 200 ]
  curl -s --max-time 240 -u "admin:$pw" -H "Origin: $site" -H "Referer: $site/web-settings.wy?page=QOS" \
    --data 'QOS_BAND_IN=2400&lang=en' "$site/web-settings-apply.wy" >"$state/save.html"
  check "saved setting in the settings" grep -qx 'export QOS_BAND_IN="2400"' /ips/setup/.config
  i=0
  until tc class show dev eth1 | grep -q 'rate 19200Kbit' || [ "$i" -ge 60 ]; do i=$((i + 1)); sleep 1; done
  check "saved setting applied (eth1 at 19200Kbit)" sh -c 'tc class show dev eth1 | grep -q "rate 19200Kbit"'
  [ "$i" -lt 60 ] || sed 's/<[^>]*>//g; /^[[:space:]]*$/d' "$state/save.html" | tail -n 10 | sed 's/^/  /'
  elapsed saved
  check "no failed unit after the install and the save" [ "$(systemctl --failed --no-legend | wc -l)" -eq 0 ]
  no_warnings
  next 2
  ;;
2)
  booted
  applied_at_boot
  check "the saved change in force after a reboot" sh -c 'tc class show dev eth1 | grep -q "rate 19200Kbit"'
  no_warnings
  pw=$(password)
  check "password in no journal of either boot" sh -c "! journalctl --no-pager | grep -qF '$pw'"
  find_site || fail "the site does not answer on port 8441 after the boot"
  check "site after the boot: 401, and 200 with the credential" \
    [ "$(code "$site/web-frames.wy?lang=en") $(code -u "admin:$pw" "$site/web-frames.wy?lang=en")" = "401 200" ]

  # The collector's timer fires at the start of each minute. A run in the
  # boot's first minute may come before the shaping is applied and find no
  # class (and the databases may be left from boot 1), so the test waits for
  # a run that started after lanshaper.service became active and finished.
  applied=$(systemctl show -P ActiveEnterTimestampMonotonic lanshaper.service)
  collected() {
    start=$(systemctl show -P ExecMainStartTimestampMonotonic lanshaper-collect.service)
    end=$(systemctl show -P ExecMainExitTimestampMonotonic lanshaper-collect.service)
    [ "${applied:-0}" -gt 0 ] && [ "${start:-0}" -gt "$applied" ] && [ "${end:-0}" -gt "$start" ]
  }
  databases() { find /var/lib/lanshaper-collect -name '*.rrd' | wc -l; }
  i=0
  until { collected && [ "$(databases)" -ge 16 ]; } || [ "$i" -ge 150 ]; do i=$((i + 1)); sleep 1; done
  sleep 2
  rrds=$(databases)
  check "the collector's timer ran in this boot ($rrds databases, status $(systemctl show -P ExecMainStatus lanshaper-collect.service))" \
    sh -c "[ $rrds -ge 16 ] && [ \"\$(systemctl show -P ExecMainStatus lanshaper-collect.service)\" = 0 ]"
  # node-exporter serves what the collector wrote for it.
  curl -s --max-time 30 http://127.0.0.1:9100/metrics >"$state/metrics"
  check "node-exporter serves the classes' counters ($(grep -c '^lanshaper_class_bytes_total' "$state/metrics") series)" \
    grep -q '^lanshaper_class_bytes_total{.*host="192.168.1.2"' "$state/metrics"
  check "and the time of the last shaping" grep -q '^lanshaper_apply_last_success_timestamp_seconds{step="shape-in"}' "$state/metrics"
  grep '^lanshaper_' "$state/metrics" | grep -e 'host="192.168.1.2"' -e '_apply_' | head -n 12 | sed 's/^/  metric: /'
  check "no failed unit after the collector" [ "$(systemctl --failed --no-legend | wc -l)" -eq 0 ]
  elapsed collected

  # A start that fails says which step; after the fix a restart applies.
  cp /ips/setup/.config "$state/config"
  sed -i 's/^export OURDEV=.*/export OURDEV="nosuchdev"/' /ips/setup/.config
  systemctl restart lanshaper.service 2>/dev/null
  check "a failed apply fails the unit" systemctl is-failed -q lanshaper.service
  check "status names the failed step" sh -c \
    'systemctl status --no-pager lanshaper.service 2>&1 | grep -q "failed steps: "'
  cp "$state/config" /ips/setup/.config
  check "restart after a failed start applies" systemctl restart lanshaper.service
  check "and the unit is active again" systemctl is-active -q lanshaper.service
  check "with the saved change" sh -c 'tc class show dev eth1 | grep -q "rate 19200Kbit"'

  # The settings' files by content and their links by target (dpkg's renames
  # change the directories' times on every reinstall).
  sum_settings='cd / && find ips ip2 etc/lanshaper var/lib/lanshaper/www/.config -path ips/rrd -prune -o \( -type f -o -type l \) -print 2>/dev/null | sort | while read -r f; do if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else md5sum "$f"; fi; done | md5sum'
  # An administrator's choices and settings survive a reinstall.
  systemctl disable -q lanshaper.service
  rm -f /etc/lighttpd/conf-enabled/05-lanshaper.conf
  systemctl restart lighttpd
  sh -c "$sum_settings" >"$state/settings"
  script -qec "apt-get install -y -q --reinstall $deb" /dev/null >"$state/reinstall.out" 2>&1
  check "reinstall" [ $? -eq 0 ]
  check "reinstall keeps the settings and the credential" \
    sh -c "$sum_settings | cmp -s - '$state/settings'"
  check "reinstall keeps lanshaper.service disabled" sh -c '! systemctl is-enabled -q lanshaper.service'
  check "reinstall keeps the site link removed" [ ! -e /etc/lighttpd/conf-enabled/05-lanshaper.conf ]
  check "no failed unit after the reinstall" [ "$(systemctl --failed --no-legend | wc -l)" -eq 0 ]
  elapsed reinstalled

  apt-get purge -y -q lanshaper >"$state/purge.out" 2>&1
  check "purge" [ $? -eq 0 ]
  files >"$state/after"
  diff "$state/before" "$state/after" >"$state/diff"
  check "purge leaves the system's files as they were before the install" [ ! -s "$state/diff" ]
  head -n 20 "$state/diff" | sed 's/^/  /'
  check "lighttpd still serves after the purge" systemctl is-active -q lighttpd
  elapsed purged
  echo END
  sync
  systemctl poweroff 2>/dev/null
  ;;
esac
