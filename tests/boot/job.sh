#!/bin/sh
# Runs inside the emulated router (boot-check.service, after the boot), one
# stage per boot; /var/lib/boot-check/stage says which. Every check prints
# "ok: ..." or "FAIL: ..."; the last boot prints "END" and powers off.
#   boot 1  the previous release (/job/previous/, built from its commit)
#           installed offline with apt (its dependencies are in the image),
#           the administrator's choices made in it (a unit disabled, the site
#           link removed, the sudo rule extended, graph history), then the
#           package installed over it as an administrator does: the choices
#           are kept, the history moved, the permissions a fresh install's;
#           the site answers; a change posted as the pages post it is
#           applied; then a reboot
#   boot 2  the boot applied the stored settings, the change among them; the
#           collector's timer ran; fail2ban runs with the site's jail and
#           shuts out a client after five wrong passwords, not another; a
#           failed apply names its step and a restart applies again; the
#           reinstall keeps the settings and the administrator's choices;
#           purge takes away what the package made and nothing else
state=/var/lib/boot-check
mkdir -p "$state"
stage=$(cat "$state/stage" 2>/dev/null || echo 1)
deb=$(ls /job/lanshaper_*.deb | head -n 1)
previous=$(ls /job/previous/lanshaper_*.deb 2>/dev/null | head -n 1)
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
# Before the package, fail2ban fails as Debian ships it (its sshd jail finds
# no auth.log on a system without a syslog daemon): the one unit allowed to.
booted() {
  s=$(timeout 300 systemctl is-system-running --wait 2>/dev/null)
  failed=$(systemctl --failed --no-legend --plain | awk '{ print $1 }' | grep -v "^${1:-none}\$")
  check "boot $stage ends with every unit started (system $s)" [ -z "$failed" ]
  [ -z "$failed" ] || systemctl --failed --no-legend --plain | sed 's/^/  /'
  [ -z "${1:-}" ] || echo "note: before the package, $1 is $(systemctl is-active "$1")"
  elapsed "booted ($(systemd-analyze 2>/dev/null | head -n 1))"
}

# A listing of the system's files, with the contents of those in /etc, for
# what purge must leave as it was. Left out: what lives and changes anyway.
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /job -o -path /var/log -o -path /var/cache -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /var/lib/systemd -o -path /var/lib/boot-check \
    -o -path /var/tmp -o -path /var/lib/lighttpd -o -path /var/lib/fail2ban -o -path /root \) -prune -o -print | sort
  find /etc -xdev -type f ! -name 'passwd*' ! -name 'group*' ! -name 'shadow*' ! -name 'gshadow*' \
    ! -name 'subuid*' ! -name 'subgid*' ! -name 'ld.so.cache' -exec md5sum {} + | sort -k 2
}

site=
password() { cat "$state/password" 2>/dev/null; }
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

# fail2ban answers with both jails running: the site's and sshd's (sshd is
# not installed; the jail reads the journal).
jails() {
  i=0
  until fail2ban-client status 2>/dev/null | grep -q 'Jail list:.*lanshaper' || [ "$i" -ge 90 ]; do
    i=$((i + 1))
    sleep 1
  done
  fail2ban-client status 2>/dev/null | sed -n 's/^.*Jail list:[[:space:]]*/  fail2ban jails: /p'
  fail2ban-client status 2>/dev/null | grep 'Jail list:' | grep -q lanshaper &&
    fail2ban-client status 2>/dev/null | grep 'Jail list:' | grep -q sshd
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
no_warnings() {  # [since: seconds since the epoch; by default the boot's start]
  journalctl -b ${1:+--since "@$1"} -p warning --no-pager -o short-monotonic >"$state/warnings" 2>&1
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
  booted fail2ban.service
  files >"$state/before"
  if [ -z "$previous" ]; then
    # No previous release to upgrade from (a clone without its commit): the
    # package installed afresh, the upgrade's checks left out.
    echo "note: no previous release's package: the upgrade from it is not tested"
    upgrade_start=$(date +%s)
    script -qec "apt-get install -y -q -o Dpkg::Use-Pty=1 $deb" /dev/null >"$state/install.out" 2>&1
    s=$?
    check "install: apt-get install ./${deb##*/} (offline, status $s)" [ "$s" -eq 0 ]
    [ "$s" -eq 0 ] || tail -n 20 "$state/install.out"
    cat /etc/lanshaper/initial-password >"$state/password" 2>/dev/null
    check "fail2ban runs with the site's jail and sshd's" jails
    systemctl enable -q lanshaper.service
  else
    # The previous release, as its administrator had it: the password it
    # printed, lanshaper.service disabled, the site link removed, the sudo rule
    # extended and a line of the administrator's own added, 50 graph databases.
    script -qec "apt-get install -y -q -o Dpkg::Use-Pty=1 $previous" /dev/null >"$state/previous.out" 2>&1
    s=$?
    check "previous release: apt-get install ./${previous##*/} (offline, status $s)" [ "$s" -eq 0 ]
    [ "$s" -eq 0 ] || tail -n 20 "$state/previous.out"
    tr -d '\r' <"$state/previous.out" | sed -n 's/.*password: \([A-Za-z0-9]\{12,\}\).*/\1/p' | head -n 1 >"$state/password"
    elapsed "previous release installed"
    systemctl disable -q --now lanshaper.service
    rm -f /etc/lighttpd/conf-enabled/05-lanshaper.conf
    rule=/etc/sudoers.d/lanshaper
    sed -i 's|^www-data ALL=(root) NOPASSWD: /usr/sbin/tc, /usr/lib/lanshaper/ips-iptables$|&, /usr/bin/id|' "$rule"
    own='%sudo ALL=(root) NOPASSWD: /usr/bin/uptime'
    echo "$own" >>"$rule"
    check "the administrator's sudo rule parses" visudo -c -q -f "$rule"
    mkdir -p /ips/rrd
    rrdtool create "$state/eth9.rrd" --start 1700000000 --step 60 DS:bytes:COUNTER:120:0:U \
      RRA:AVERAGE:0.5:1:1440 && rrdtool update "$state/eth9.rrd" 1700000060:1000
    i=0
    while [ "$i" -lt 50 ]; do
      i=$((i + 1))
      cp "$state/eth9.rrd" "/ips/rrd/eth9-$i.rrd"
      printf '%s' "$i" | dd of="/ips/rrd/eth9-$i.rrd" bs=1 seek=4000 conv=notrunc 2>/dev/null
    done
    (cd /ips/rrd && md5sum eth9-*.rrd) >"$state/rrd.sums"
    stat -c '%n %a %U:%G' /var/lib/lanshaper/www/en /ip2 /etc/lanshaper | sed 's/^/  before the upgrade: /'

    upgrade_start=$(date +%s)
    script -qec "apt-get install -y -q -o Dpkg::Use-Pty=1 $deb" /dev/null >"$state/install.out" 2>&1
    s=$?
    check "upgrade: apt-get install ./${deb##*/} (offline, status $s)" [ "$s" -eq 0 ]
    [ "$s" -eq 0 ] || tail -n 20 "$state/install.out"
    elapsed upgraded
    grep '^lanshaper: ' "$state/install.out" | tr -d '\r' | sed 's/^/  said: /'
    check "the upgrade warns of no unit changed on disk" sh -c "! grep -q 'changed on disk' '$state/install.out'"
    check "lanshaper.service stays disabled" sh -c '! systemctl is-enabled -q lanshaper.service'
    check "and unstarted" sh -c '! systemctl is-active -q lanshaper.service'
    check "the site link stays removed" sh -c '[ ! -e /etc/lighttpd/conf-enabled/05-lanshaper.conf ] && [ ! -L /etc/lighttpd/conf-enabled/05-lanshaper.conf ]'
    check "collector timer enabled and active" sh -c 'systemctl is-enabled -q lanshaper-collect.timer && systemctl is-active -q lanshaper-collect.timer'
    check "apply socket listening" systemctl is-active -q lanshaper-apply.socket
    check "sudo rule: the package's rights out, the administrator's kept" sh -c "
      grep -qx 'www-data ALL=(root) NOPASSWD: /usr/bin/id' $rule && grep -qxF '$own' $rule &&
      ! grep -q -e /usr/sbin/tc -e ips-iptables -e Defaults:www-data $rule && visudo -c -q -f $rule"
    sed 's/^/  sudo rule: /' "$rule"
    check "the install says so in one line" [ "$(grep -c 'sudoers.d/lanshaper' "$state/install.out")" -eq 1 ]
    check "no obsolete conffile" sh -c "! dpkg-query -W -f='\${Conffiles}' lanshaper | grep -q sudoers"
    check "no sudo rule left for www-data's tools" sh -c '! sudo -l -U www-data 2>/dev/null | grep -q -e /usr/sbin/tc -e ips-iptables'
    check "graph history: every database in the collector's directory as it was" \
      sh -c "cd /var/lib/lanshaper-collect && md5sum -c --quiet '$state/rrd.sums' && [ ! -e /ips/rrd ] &&
        [ \"\$(stat -c %U eth9-*.rrd | sort -u)\" = lanshaper ]"
    (cd /var/lib/lanshaper-collect && md5sum -c --quiet "$state/rrd.sums" 2>&1 | head -n 3 | sed 's/^/  /')
    ls -l /ips/rrd 2>/dev/null | head -n 4 | sed 's/^/  left in \/ips\/rrd: /'
    perms=
    for d in en flags gi gr js pl setup1 setupall styles; do
      perms="$perms $(stat -c %a:%U:%G "/var/lib/lanshaper/www/$d")"
    done
    check "the web root's script and label directories root's, 755:$(echo "$perms" | tr ' ' '\n' | sort -u | tr '\n' ' ')" \
      [ "$(echo "$perms" | tr ' ' '\n' | sort -u | tr -d '\n')" = 755:root:root ]
    check "/ip2 and /etc/lanshaper as a fresh install has them" \
      [ "$(stat -c %a:%U:%G /ip2 /etc/lanshaper | tr '\n' ' ')" = "1775:root:www-data 755:root:root " ]
    check "the credential moved out of /etc/lanshaper" \
      sh -c '[ ! -e /etc/lanshaper/htdigest ] && [ "$(stat -c %a:%U /var/lib/lanshaper/auth)" = 700:www-data ]'
    pw=$(password)
    check "the previous release's password (${#pw} characters)" [ "${#pw}" -ge 12 ]
    if [ -n "$pw" ]; then
      check "password not in the upgrade's output" sh -c "! grep -qF '$pw' '$state/install.out'"
    fi
    check "fail2ban runs with the site's jail and sshd's" \
      jails
    # The administrator takes the site and the service back for what follows.
    ln -s ../conf-available/05-lanshaper.conf /etc/lighttpd/conf-enabled/05-lanshaper.conf
    systemctl restart lighttpd
    systemctl enable -q lanshaper.service

  fi

  # The administrator opens the site and changes the inbound band on the
  # settings page, which posts its section's fields to the settings apply page.
  if ! find_site; then
    fail "the site does not answer on port 8441 after the install"
    { systemctl status --no-pager -n 20 lighttpd; ss -ltn; tail -n 5 /var/log/lighttpd/error.log
      ls -l /etc/lighttpd/conf-enabled; } 2>&1 | sed 's/^/  /'
  fi
  check "site without credential: 401" [ "$(code "$site/web-frames.wy?lang=en")" = 401 ]
  check "site with the credential: 200" [ "$(code -u "admin:$pw" "$site/web-frames.wy?lang=en")" = 200 ]
  tok=$(curl -s --max-time 120 -u "admin:$pw" "$site/web-settings.wy?page=QOS&lang=en" |
    sed -n 's/.*name=tok value="\([0-9a-f-]*\)".*/\1/p' | head -n 1)
  check "the settings page issues its form's token" [ -n "$tok" ]
  curl -s --max-time 240 -u "admin:$pw" -H "Origin: $site" -H "Referer: $site/web-settings.wy?page=QOS" \
    --data "QOS_BAND_IN=2400&lang=en&tok=$tok" "$site/web-settings-apply.wy" >"$state/save.html"
  check "saved setting in the settings" grep -qx 'export QOS_BAND_IN="2400"' /ips/setup/.config
  i=0
  until tc class show dev eth1 | grep -q 'rate 19200Kbit' || [ "$i" -ge 60 ]; do i=$((i + 1)); sleep 1; done
  check "saved setting applied (eth1 at 19200Kbit)" sh -c 'tc class show dev eth1 | grep -q "rate 19200Kbit"'
  [ "$i" -lt 60 ] || sed 's/<[^>]*>//g; /^[[:space:]]*$/d' "$state/save.html" | tail -n 10 | sed 's/^/  /'
  elapsed saved
  check "no failed unit after the upgrade and the save" [ "$(systemctl --failed --no-legend | wc -l)" -eq 0 ]
  no_warnings "$upgrade_start"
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

  # Two clients on a network of their own (10.9.0.2 and 10.9.0.3, a
  # namespace behind a virtual cable): five wrong passwords from the first
  # shut it out of the site, the second still gets in.
  check "fail2ban started at boot with the site's jail and sshd's" jails
  ip netns add client
  ip link add f2b0 type veth peer name f2b1 netns client
  ip addr add 10.9.0.1/24 dev f2b0
  ip link set f2b0 up
  ip -n client addr add 10.9.0.2/24 dev f2b1
  ip -n client addr add 10.9.0.3/24 dev f2b1
  ip -n client link set f2b1 up
  ip -n client route add default via 10.9.0.1
  lan="http://192.168.1.1:8441/web-frames.wy?lang=en"
  from() {  # client address, curl arguments...
    a=$1
    shift
    ip netns exec client curl -s -o /dev/null -w '%{http_code}' --max-time 10 --interface "$a" "$@"
  }
  check "the first client gets in with the password" [ "$(from 10.9.0.2 -u "admin:$pw" "$lan")" = 200 ]
  wrong=
  for n in 1 2 3 4 5; do wrong="$wrong $(from 10.9.0.2 -u "admin:wrong-password-$n" "$lan")"; done
  check "five wrong passwords:$wrong" [ "$wrong" = " 401 401 401 401 401" ]
  i=0
  until fail2ban-client status lanshaper 2>/dev/null | grep -q 'Banned IP list:.*10\.9\.0\.2' || [ "$i" -ge 60 ]; do
    i=$((i + 1))
    sleep 1
  done
  check "fail2ban shut out 10.9.0.2 (after $i s)" sh -c "fail2ban-client status lanshaper | grep -q 'Banned IP list:.*10\.9\.0\.2'"
  check "which no longer gets in, even with the password" [ "$(from 10.9.0.2 -u "admin:$pw" "$lan")" != 200 ]
  check "the other client still gets in" [ "$(from 10.9.0.3 -u "admin:$pw" "$lan")" = 200 ]
  fail2ban-client set lanshaper unbanip 10.9.0.2 >/dev/null 2>&1
  ip netns del client
  elapsed "fail2ban"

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
  if ! grep -q '^lanshaper_' "$state/metrics"; then
    { ls -l /var/lib/prometheus/node-exporter/ /var/lib/lanshaper-collect/lanshaper.prom
      grep -e '^node_textfile' "$state/metrics"; systemctl is-active prometheus-node-exporter
      head -n 5 /var/lib/lanshaper-collect/lanshaper.prom
      journalctl -b -u prometheus-node-exporter --no-pager | grep -i textfile | tail -n 3; } 2>&1 | sed 's/^/  /'
  fi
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
  sum_settings='cd / && find ips ip2 etc/lanshaper var/lib/lanshaper/auth var/lib/lanshaper/www/.config -path ips/rrd -prune -o \( -type f -o -type l \) -print 2>/dev/null | sort | while read -r f; do if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else md5sum "$f"; fi; done | md5sum'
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
  check "purge warns of no unit changed on disk (lighttpd's is read again before its restart)" sh -c "! grep -q 'changed on disk' '$state/purge.out'"
  # The sudo lines the administrator added are theirs: purge keeps them.
  if [ -n "$previous" ]; then
    check "purge keeps the administrator's sudo lines" grep -q /usr/bin/uptime /etc/sudoers.d/lanshaper
    rm -f /etc/sudoers.d/lanshaper
  fi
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
