#!/bin/sh
# The package's maintainer scripts through dpkg itself, on this machine as
# seen from a private mount namespace whose /etc, /usr, /var, /ips and /ip2
# writes land in a scratch tree (so the machine's own dpkg database and
# directories stay as they are): install creates the settings, credential and
# site; an upgrade keeps a changed setting and the credential; remove keeps
# the settings and takes the site out; purge deletes what the package made.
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

echo 'export LOCAL_CHANGE="1"' >>/ips/setup/.config
cp /etc/lanshaper/htdigest "$work/htdigest.before"
dpkg -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg -i, upgrade"; }
grep -q LOCAL_CHANGE /ips/setup/.config || fail "upgrade lost a setting"
cmp -s "$work/htdigest.before" /etc/lanshaper/htdigest || fail "upgrade changed the credential"
grep -q 'password: ' "$work/dpkg.out" && fail "upgrade printed a new password"

dpkg -r lanshaper >/dev/null 2>&1 || fail "dpkg -r"
[ "$(state)" = "rc " ] || fail "not removed: $(state)"
grep -q LOCAL_CHANGE /ips/setup/.config || fail "remove lost the settings"
[ -e /etc/lanshaper/htdigest ] || fail "remove lost the credential"
[ -e "$site" ] || [ -L "$site" ] && fail "remove left the site enabled"
[ -e /usr/lib/lanshaper/shaper-htb ] && fail "remove left the programs"

dpkg -P lanshaper >/dev/null 2>&1 || fail "dpkg -P"
[ -z "$(state)" ] || [ "$(state)" = "un " ] || fail "not purged: $(state)"
[ -z "$(ls -A /ips)$(ls -A /ip2)" ] || fail "purge left settings: $(ls -A /ips /ip2 | tr "\n" " ")"
for f in /etc/lanshaper /var/lib/lanshaper /etc/lighttpd/conf-available/05-lanshaper.conf /etc/sudoers.d/lanshaper; do
  [ -e "$f" ] && fail "purge left $f"
done

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "install, upgrade, remove, purge: all checks passed"
