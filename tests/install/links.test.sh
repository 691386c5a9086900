#!/bin/sh
# Root never writes through a name another user may replace: on the unpacked
# package (install_package's root), in a private mount namespace, the web
# server's user plants links to a root-only file and a root-only directory
# at every path the setup writes or changes (the credential, the settings
# trees, the web root, the graphs' history, root's own state and password)
# and keeps swapping them while root runs the setup as an install, as an
# upgrade from a release before 2.5.0 (whose /etc/lanshaper and /ips/rrd the
# web server's user could write) and as lanshaper-setup --password, again and
# again. The root-only file and directory must stay as they were, and every
# directory root writes its own files in must be closed to that user.
src=$1
build=$2
work=$build/install-test
root=$work/root
[ -d "$root/usr/lib/lanshaper" ] || { echo "install_package has not run"; exit 1; }
getent passwd www-data >/dev/null || { echo "no user www-data on this machine"; exit 1; }
if [ "${3:-}" != --inside ]; then
  exec sh "$src/tests/install/inroot.sh" "$root" -- /bin/sh "$0" "$src" "$build" --inside
fi

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
t=$(mktemp -d /tmp/links.XXXXXX)
chmod 755 "$t"
# What the setups change stays in this test: another overlay over /etc and
# /var, empty settings trees over /ips and /ip2.
for d in etc var; do
  mkdir -p "$t/$d.up" "$t/$d.work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$t/$d.up,workdir=$t/$d.work" "/$d"
done
for d in ips ip2; do
  mkdir -p "$t/$d" && cp -a "/$d/tc" "/$d/iptables" "/$d/iptables-restore" "/$d/sysctl" "$t/$d/" 2>/dev/null
  mount --bind "$t/$d" "/$d"
done
stop=$t/stop
trap 'touch "$stop"; wait; rm -rf "$t"' EXIT
getent passwd lanshaper >/dev/null ||
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin lanshaper
mkdir -p /etc/lighttpd/conf-enabled /var/lib/prometheus/node-exporter

# The targets: a root-only file and a root-only directory.
secret=/etc/ls-links-secret
printf 'root-only\n' >"$secret" && chmod 600 "$secret"
mkdir -p /etc/ls-links-dir && chmod 700 /etc/ls-links-dir
targets() { stat -c '%n %a %U:%G %s' "$secret" /etc/ls-links-dir /etc/shadow /etc/passwd; md5sum "$secret" /etc/shadow; ls -A /etc/ls-links-dir; }
targets >"$t/targets.before"

www=/var/lib/lanshaper/www
setup=/usr/lib/lanshaper/lanshaper-setup
as_web() { setpriv --reuid=www-data --regid=www-data --clear-groups -- "$@"; }

# A release before 2.5.0, as the web server's user could have left it:
# /etc/lanshaper its group's to write, its credential a link there, a graph
# history in /ips/rrd of its own with links among the databases.
mkdir -p /etc/lanshaper /var/lib/lanshaper
chgrp www-data /etc/lanshaper && chmod 2770 /etc/lanshaper
as_web ln -s "$secret" /etc/lanshaper/htdigest
mkdir -p /ips/rrd && chown www-data:www-data /ips/rrd
as_web ln -s "$secret" /ips/rrd/eth1-2.rrd
as_web ln -s /etc/ls-links-dir /ips/rrd/eth1-3.rrd
chgrp www-data /ips /ip2 && chmod 1775 /ips /ip2

# The web server's user swaps every name it can reach for links to the
# targets, over and over, until the setups are done (bounded either way).
# shellcheck disable=SC2016  # the inner shell expands its own variables
as_web sh -c '
  stop=$1 secret=$2 www=$3
  i=0
  while [ ! -e "$stop" ] && [ "$i" -lt 200000 ]; do
    i=$((i + 1))
    for p in /var/lib/lanshaper/auth/htdigest /etc/lanshaper/initial-password /etc/lanshaper/htdigest \
      /var/lib/lanshaper/setup-done /var/lib/lanshaper/created /var/lib/lanshaper/site-enabled \
      "$www/.config" "$www/.lang" "$www/.version" /ips/setup /ip2/IP1 /ips/rrd/eth1-4.rrd \
      /var/lib/lanshaper-collect/eth1-2.rrd /etc/lighttpd/conf-enabled/05-lanshaper.conf \
      /var/lib/prometheus/node-exporter/lanshaper.prom; do
      ln -sfn "$secret" "$p" 2>/dev/null
    done
    for p in "$www/graphs" "$www/en" /var/lib/lanshaper/auth /var/lib/lanshaper-collect; do
      mv -f "$p" "$p.gone" 2>/dev/null && ln -sfn /etc/ls-links-dir "$p" 2>/dev/null
    done
  done' attacker "$stop" "$secret" "$www" &

runs=0
i=0
while [ "$i" -lt 15 ]; do
  i=$((i + 1))
  # An upgrade from a release before 2.5.0 (no setup-done), an install, and
  # two new passwords, each while the links are swapped.
  rm -f /var/lib/lanshaper/setup-done
  LS_UPGRADE_FROM=2.4.0-1 "$setup" >"$t/setup.out" 2>&1 && runs=$((runs + 1))
  "$setup" >>"$t/setup.out" 2>&1 && runs=$((runs + 1))
  "$setup" --password >>"$t/setup.out" 2>&1 && runs=$((runs + 1))
  "$setup" --password >>"$t/setup.out" 2>&1 && runs=$((runs + 1))
done
touch "$stop"
wait
echo "setup runs while the links were swapped: $runs of 60 finished"

targets >"$t/targets.after"
cmp -s "$t/targets.before" "$t/targets.after" ||
  fail "a root-only file or directory changed: $(diff "$t/targets.before" "$t/targets.after" | head -n 6 | tr '\n' ' ')"
# Root's own directories: none other may write, or rename entries in.
for d in /etc/lanshaper /var/lib/lanshaper /etc/lighttpd/conf-enabled /var/lib/lanshaper-apply \
  /var/lib/lanshaper-collect; do
  as_web test -w "$d" && fail "the web server's user may write $d, where root writes"
  [ -L "$d" ] && fail "$d is a link"
done
[ "$(stat -c %a:%U:%G /etc/lanshaper)" = 755:root:root ] || fail "/etc/lanshaper is $(stat -c %a:%U:%G /etc/lanshaper)"
# The password still works after the race: a new one, written as the web
# server's user, readable by it; the clear one root's alone.
"$setup" --password >/dev/null 2>&1 || fail "lanshaper-setup --password after the race"
pw=$(cat /etc/lanshaper/initial-password 2>/dev/null)
[ "$(stat -c %a:%U /etc/lanshaper/initial-password)" = 600:root ] || fail "the password's file is not root's alone"
hash=$(printf '%s' "admin:Lanshaper:$pw" | md5sum | cut -d ' ' -f 1)
[ "$(as_web cat /var/lib/lanshaper/auth/htdigest 2>/dev/null)" = "admin:Lanshaper:$hash" ] ||
  fail "the credential after the race does not hold the new password"

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "links planted at every path root writes, raced over $runs setup runs: nothing written through them"
