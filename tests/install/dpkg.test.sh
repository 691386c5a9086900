#!/bin/sh
# The package's maintainer scripts through dpkg itself, on this machine as
# seen from a private mount namespace whose /etc, /usr, /var, /ips and /ip2
# writes land in a scratch tree (so the machine's own dpkg database and
# directories stay as they are): install creates the settings, credential and
# site and the apply service's user; an upgrade keeps a changed setting and
# the credential and takes out the sudo rule of earlier versions; remove keeps
# the settings and takes out the site and every way to the apply service;
# purge deletes what the package made.
src=$1
build=$2
work=$build/install-test
deb=$(ls "$work"/pkg/lanshaper_*.deb 2>/dev/null) || { echo "install_package has not run"; exit 1; }
if [ "${3:-}" != --inside ]; then
  scratch=$work/dpkg-root
  rm -rf "$scratch"
  mkdir -p "$scratch/ips" "$scratch/ip2"
  sh "$src/tests/install/inroot.sh" "$scratch" -- /bin/sh "$0" "$src" "$build" --inside
  status=$?
  rm -rf "$scratch"
  exit "$status"
fi

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
state() { dpkg-query -W -f='${db:Status-Abbrev}' lanshaper 2>/dev/null; }
site=/etc/lighttpd/conf-enabled/05-lanshaper.conf
export DEBIAN_FRONTEND=noninteractive

dpkg -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg -i"; }
[ "$(state)" = "ii " ] || fail "not installed: $(state)"
grep -q 'password: ' "$work/dpkg.out" || fail "install printed no password"
for f in /ips/setup/.config /ip2/IP1 /var/lib/lanshaper/auth/htdigest /var/lib/lanshaper/www/.config "$site"; do
  [ -e "$f" ] || fail "install made no $f"
done

getent passwd lanshaper >/dev/null || fail "install made no user lanshaper"
[ "$(stat -c %U "/var/lib/lanshaper-apply" 2>/dev/null)" = lanshaper ] || fail "the apply service's directory is not its own"
[ -e /etc/sudoers.d/lanshaper ] && fail "install made a sudo rule"

# An upgrade from this release as its first version (2.4.0-1 after the
# apply service came) left it: the credential in /etc/lanshaper, shared with
# the web server's user; the administrator disabled lanshaper.service and
# removed the site link; a sudo rule file of 2.4.0 no longer tracked by dpkg.
echo 'export LOCAL_CHANGE="1"' >>/ips/setup/.config
cp /var/lib/lanshaper/auth/htdigest "$work/htdigest.before"
mv /var/lib/lanshaper/auth/htdigest /etc/lanshaper/htdigest
chgrp www-data /etc/lanshaper /etc/lanshaper/htdigest && chmod 2770 /etc/lanshaper
rm /etc/systemd/system/multi-user.target.wants/lanshaper.service
rm -f "$site"
mkdir -p /etc/sudoers.d
printf 'www-data ALL=(root) NOPASSWD: /usr/sbin/tc, /usr/lib/lanshaper/ips-iptables\n' >/etc/sudoers.d/lanshaper
dpkg -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg -i, upgrade"; }
[ -e /etc/sudoers.d/lanshaper ] && fail "upgrade kept the sudo rule of an earlier version"
grep -q LOCAL_CHANGE /ips/setup/.config || fail "upgrade lost a setting"
cmp -s "$work/htdigest.before" /var/lib/lanshaper/auth/htdigest || fail "upgrade changed or did not move the credential"
[ -e /etc/lanshaper/htdigest ] && fail "upgrade left the credential in /etc/lanshaper"
[ "$(stat -c %a:%U:%G /etc/lanshaper)" = 755:root:root ] || fail "upgrade left /etc/lanshaper $(stat -c %a:%U:%G /etc/lanshaper)"
grep -q 'password: ' "$work/dpkg.out" && fail "upgrade printed a new password"
[ -L /etc/systemd/system/multi-user.target.wants/lanshaper.service ] && fail "upgrade enabled lanshaper.service again"
[ -L /etc/systemd/system/sockets.target.wants/lanshaper-apply.socket ] || fail "upgrade disabled the apply socket"
[ -e "$site" ] || [ -L "$site" ] && fail "upgrade enabled the site again"
ln -s ../conf-available/05-lanshaper.conf "$site"

dpkg -r lanshaper >/dev/null 2>&1 || fail "dpkg -r"
[ "$(state)" = "rc " ] || fail "not removed: $(state)"
grep -q LOCAL_CHANGE /ips/setup/.config || fail "remove lost the settings"
[ -e /var/lib/lanshaper/auth/htdigest ] || fail "remove lost the credential"
[ -e "$site" ] || [ -L "$site" ] && fail "remove left the site enabled"
[ -e /usr/lib/lanshaper/shaper-htb ] && fail "remove left the programs"
for f in /usr/lib/systemd/system/lanshaper-apply.socket /usr/lib/systemd/system/lanshaper-apply@.service \
  /usr/lib/lanshaper/lanshaper-serve /etc/sudoers.d/lanshaper; do
  [ -e "$f" ] && fail "remove left $f"
done

dpkg -P lanshaper >/dev/null 2>&1 || fail "dpkg -P"
[ -z "$(state)" ] || [ "$(state)" = "un " ] || fail "not purged: $(state)"
[ -z "$(ls -A /ips)$(ls -A /ip2)" ] || fail "purge left settings: $(ls -A /ips /ip2 | tr "\n" " ")"
for f in /etc/lanshaper /var/lib/lanshaper /var/lib/lanshaper-apply /var/lib/lanshaper-collect \
  /etc/lighttpd/conf-available/05-lanshaper.conf /etc/sudoers.d/lanshaper; do
  [ -e "$f" ] && fail "purge left $f"
done

# An upgrade from 2.4.0, the release before the apply service, through a
# stand-in of its package: the same files where the upgrade meets them (the
# sudo rule as a configuration file, the two units it enabled with systemctl,
# the site link) and what its setup left (/etc/lanshaper and /ip2 the web
# server's, the web root's directories shared, the graphs in /ips/rrd).
# The administrator disabled lanshaper.service, removed the site link and
# extended the sudo rule (then, a second time, left it as shipped).
previous() {  # sudo rule: changed | shipped
  p=$work/previous-pkg
  rm -rf "$p"
  mkdir -p "$p/DEBIAN" "$p/etc/sudoers.d" "$p/usr/lib/systemd/system"
  printf 'Package: lanshaper\nVersion: 2.4.0-1\nArchitecture: %s\nMaintainer: x <x@example.org>\nDescription: 2.4.0 stand-in\n' \
    "$(dpkg --print-architecture)" >"$p/DEBIAN/control"
  echo /etc/sudoers.d/lanshaper >"$p/DEBIAN/conffiles"
  cat >"$p/etc/sudoers.d/lanshaper" <<'X'
# Installed as /etc/sudoers.d/lanshaper. The Lanshaper admin site's pages run
# as the web server's user and apply what they save through the appliance's
# adapters /ips/tc and /ips/iptables, which start these two tools as root.
# No log line per command: the status pages list counters every few seconds.
Defaults:www-data !syslog, !pam_session
www-data ALL=(root) NOPASSWD: /usr/sbin/tc, /usr/lib/lanshaper/ips-iptables
X
  chmod 440 "$p/etc/sudoers.d/lanshaper"
  printf '[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=multi-user.target\n' >"$p/usr/lib/systemd/system/lanshaper.service"
  printf '[Timer]\nOnCalendar=minutely\n[Install]\nWantedBy=timers.target\n' >"$p/usr/lib/systemd/system/lanshaper-collect.timer"
  cat >"$p/DEBIAN/postinst" <<'X'
#!/bin/sh
set -e
[ "$1" = configure ] || exit 0
mkdir -p /etc/lanshaper /ips/setup /ips/rrd /ip2 /var/lib/lanshaper/www/en /var/lib/lanshaper/www/js \
  /etc/systemd/system/multi-user.target.wants /etc/systemd/system/timers.target.wants /etc/lighttpd/conf-enabled
echo 'export QOS_BAND_IN="1000"' >/ips/setup/.config
echo 'ip' >/ip2/IP1
chown -R www-data:www-data /ips/setup /ip2
chgrp www-data /etc/lanshaper /var/lib/lanshaper/www /var/lib/lanshaper/www/en /var/lib/lanshaper/www/js
chmod 2770 /etc/lanshaper
chmod 1775 /var/lib/lanshaper/www /var/lib/lanshaper/www/en /var/lib/lanshaper/www/js
echo 'admin:Lanshaper:0123456789abcdef0123456789abcdef' >/etc/lanshaper/htdigest
chgrp www-data /etc/lanshaper/htdigest
chmod 660 /etc/lanshaper/htdigest
for i in 1 2 3; do echo "history $i" >/ips/rrd/eth1-$i.rrd; done
echo samples >/ips/rrd/samples
ln -s /usr/lib/systemd/system/lanshaper.service /etc/systemd/system/multi-user.target.wants/
ln -s /usr/lib/systemd/system/lanshaper-collect.timer /etc/systemd/system/timers.target.wants/
ln -s ../conf-available/05-lanshaper.conf /etc/lighttpd/conf-enabled/05-lanshaper.conf
X
  chmod 755 "$p/DEBIAN/postinst"
  dpkg-deb --root-owner-group -b "$p" "$work/previous.deb" >/dev/null || fail "stand-in of 2.4.0"
  dpkg -i "$work/previous.deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg -i 2.4.0"; }
  rm -f /etc/systemd/system/multi-user.target.wants/lanshaper.service "$site"
  own='%sudo ALL=(root) NOPASSWD: /usr/bin/uptime'
  if [ "$1" = changed ]; then
    sed -i 's|ips-iptables$|&, /usr/bin/id|' /etc/sudoers.d/lanshaper
    echo "$own" >>/etc/sudoers.d/lanshaper
  fi
  (cd /ips/rrd && md5sum eth1-*.rrd) >"$work/rrd.sums"
  dpkg -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg -i, upgrade from 2.4.0"; }
  said=$(grep -c 'sudoers.d/lanshaper' "$work/dpkg.out")
  if [ "$1" = changed ]; then
    [ "$(grep -v '^#' /etc/sudoers.d/lanshaper)" = "www-data ALL=(root) NOPASSWD: /usr/bin/id
$own" ] || fail "sudo rule after the upgrade: $(cat /etc/sudoers.d/lanshaper)"
    [ "$(stat -c %a:%U /etc/sudoers.d/lanshaper)" = 440:root ] || fail "the kept sudo rule's mode"
    [ "$said" -eq 1 ] || fail "the upgrade said $said lines on the sudo rule"
  else
    [ -e /etc/sudoers.d/lanshaper ] && fail "the sudo rule as shipped stays"
  fi
  ls /etc/sudoers.d/lanshaper.* 2>/dev/null && fail "left over: $(ls /etc/sudoers.d/lanshaper.*)"
  dpkg-query -W -f='${Conffiles}' lanshaper | grep -q sudoers && fail "the sudo rule is still a conffile"
  [ -L /etc/systemd/system/multi-user.target.wants/lanshaper.service ] && fail "the upgrade enabled lanshaper.service"
  [ -L /etc/systemd/system/timers.target.wants/lanshaper-collect.timer ] || fail "the upgrade disabled the collector"
  [ -L /etc/systemd/system/sockets.target.wants/lanshaper-apply.socket ] || fail "the upgrade did not enable the apply socket"
  [ -e "$site" ] || [ -L "$site" ] && fail "the upgrade enabled the site again"
  (cd /var/lib/lanshaper-collect && md5sum -c --quiet "$work/rrd.sums") || fail "graph history not moved whole"
  [ -e /ips/rrd ] && fail "/ips/rrd left: $(ls -A /ips/rrd)"
  [ "$(stat -c %U /var/lib/lanshaper-collect/eth1-1.rrd)" = lanshaper ] || fail "moved history not the collector's"
  [ "$(cat /var/lib/lanshaper-collect/samples 2>/dev/null)" = samples ] || fail "the last sample not moved"
  [ "$(stat -c %a:%U:%G /etc/lanshaper /ip2 /var/lib/lanshaper/www/en /var/lib/lanshaper/www/js | tr '\n' ' ')" = \
    "755:root:root 1775:root:www-data 755:root:root 755:root:root " ] ||
    fail "permissions after the upgrade: $(stat -c '%n %a:%U:%G' /etc/lanshaper /ip2 /var/lib/lanshaper/www/en | tr '\n' ' ')"
  [ "$(cat /var/lib/lanshaper/auth/htdigest)" = admin:Lanshaper:0123456789abcdef0123456789abcdef ] ||
    fail "the credential not moved"
  [ -e /etc/lanshaper/htdigest ] && fail "the credential left in /etc/lanshaper"
  grep -q 'password: ' "$work/dpkg.out" && fail "upgrade from 2.4.0 made a new password"
  grep -qx 'export QOS_BAND_IN="1000"' /ips/setup/.config || fail "upgrade from 2.4.0 lost a setting"
  dpkg -P lanshaper >/dev/null 2>&1 || fail "dpkg -P after the upgrade from 2.4.0"
  if [ "$1" = changed ]; then
    grep -qxF "$own" /etc/sudoers.d/lanshaper || fail "purge took the administrator's sudo lines"
    rm -f /etc/sudoers.d/lanshaper
  fi
}
if getent group www-data >/dev/null; then
  previous changed
  previous shipped
fi

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "install, upgrade, remove, purge, upgrade from 2.4.0: all checks passed"
