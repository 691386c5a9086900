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
for f in /ips/setup/.config /ip2/IP1 /etc/lanshaper/htdigest /var/lib/lanshaper/www/.config "$site"; do
  [ -e "$f" ] || fail "install made no $f"
done

getent passwd lanshaper >/dev/null || fail "install made no user lanshaper"
[ "$(stat -c %U "/var/lib/lanshaper-apply" 2>/dev/null)" = lanshaper ] || fail "the apply service's directory is not its own"
[ -e /etc/sudoers.d/lanshaper ] && fail "install made a sudo rule"

echo 'export LOCAL_CHANGE="1"' >>/ips/setup/.config
cp /etc/lanshaper/htdigest "$work/htdigest.before"
mkdir -p /etc/sudoers.d
printf 'www-data ALL=(root) NOPASSWD: /usr/sbin/tc, /usr/lib/lanshaper/ips-iptables\n' >/etc/sudoers.d/lanshaper
dpkg -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg -i, upgrade"; }
[ -e /etc/sudoers.d/lanshaper ] && fail "upgrade kept the sudo rule of an earlier version"
grep -q LOCAL_CHANGE /ips/setup/.config || fail "upgrade lost a setting"
cmp -s "$work/htdigest.before" /etc/lanshaper/htdigest || fail "upgrade changed the credential"
grep -q 'password: ' "$work/dpkg.out" && fail "upgrade printed a new password"

dpkg -r lanshaper >/dev/null 2>&1 || fail "dpkg -r"
[ "$(state)" = "rc " ] || fail "not removed: $(state)"
grep -q LOCAL_CHANGE /ips/setup/.config || fail "remove lost the settings"
[ -e /etc/lanshaper/htdigest ] || fail "remove lost the credential"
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

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "install, upgrade, remove, purge: all checks passed"
