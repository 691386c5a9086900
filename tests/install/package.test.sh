#!/bin/sh
# Builds the Debian package from the build directory, unpacks it into a
# throwaway root (BUILD/install-test/root, which the other install tests use),
# runs the package's setup against that root and checks what an appliance
# needs: every program and second name, every page the pages name, the whole
# web root, the default settings (never overwritten), the credential, the
# enabled site, the units (systemd-analyze verify, and the sandbox of each
# service: systemd-analyze security exposure 2.0 or lower), no sudo rule, and
# lighttpd's whole configuration with the site in it (lighttpd -tt).
src=$1
build=$2
work=$build/install-test
root=$work/root
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
check() { # description, command...
  what=$1
  shift
  "$@" || fail "$what"
}

rm -rf "$work"
mkdir -p "$work/pkg" "$root"
cmake --build "$build" --target programs >/dev/null || exit 1
(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/pkg/lanshaper_*.deb) || exit 1
echo "package: ${deb##*/}, $(wc -c <"$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
deps=$(dpkg-deb -f "$deb" Depends)
for p in lighttpd iproute2 iptables rrdtool passwd libcgicc3 libstdc++6 libc6; do
  case ", $deps," in *", $p"[\ ,]*) ;; *) fail "package does not depend on $p" ;; esac
done
dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm postrm; do check "maintainer script $s" test -x "$work/control/$s"; done
case ", $deps," in *", sudo"[\ ,]*) fail "package depends on sudo" ;; esac
check "conffile" grep -qx /etc/lighttpd/conf-available/05-lanshaper.conf "$work/control/conffiles"
check "no sudo rule among the conffiles" test "$(grep -c sudo "$work/control/conffiles")" = 0
dpkg -x "$deb" "$root" || exit 1
check "no sudo rule" test ! -e "$root/etc/sudoers.d/lanshaper"

lib=$root/usr/lib/lanshaper
www=$root/var/lib/lanshaper/www
# The programs, each name its own file so that argv[0] carries it.
for f in strfilter portfwd shaper-hfsc shaper-htb shaper-cbq .shaper-hfsc.out .shaper-htb.out .shaper-cbq.out; do
  check "program $f" test -x "$lib/$f" -a ! -L "$lib/$f"
done
for f in "$src"/appliance/bin/*; do check "command ${f##*/}" test -x "$lib/${f##*/}"; done
check "/usr/sbin/lanshaper-apply" test "$(readlink -f "$root/usr/sbin/lanshaper-apply")" = "$(readlink -f "$lib/lanshaper-apply")"
# The adapters give no privilege and take nothing from the environment.
check "/ips/tc adapter" test "$(grep -v '^#' "$root/ips/tc")" = 'exec /usr/sbin/tc "$@"'
check "/ips/iptables adapter" test "$(grep -v '^#' "$root/ips/iptables")" = 'exec /usr/lib/lanshaper/ips-iptables "$@"'
check "negation rewriter runs the system's iptables only" \
  test "$(diff "$src/scripts/ips-iptables" "$lib/ips-iptables" | grep -c '^[<>]')" = 2
check "negation rewriter reads no IPTABLES_REAL" test "$(grep -v '^#' "$lib/ips-iptables" | grep -c IPTABLES_REAL)" = 0
check "executable adapters" test -x "$root/ips/tc" -a -x "$root/ips/iptables" -a -x "$lib/ips-iptables"
# The names the firewall step looks for in /ips are the package's, so no
# one else may place a program there.
check "/ips/iptables-restore adapter" test "$(grep -v '^#' "$root/ips/iptables-restore")" = 'exec /usr/sbin/iptables-restore "$@"'
check "/ips/sysctl adapter" test "$(grep -v '^#' "$root/ips/sysctl")" = 'exec /usr/sbin/sysctl "$@"' 
check "the apply service's client" test -x "$lib/lanshaper-ask"
# The page programs under the names the pages link to, and the web root's
# shipped files unchanged.
for f in "$src"/web/pages/*.cpp; do
  n=${f##*/}
  check "page ${n%.cpp}.wy" test -x "$www/${n%.cpp}.wy"
done
for n in web-hostlist-in web-hostlist-out; do check "page $n.wy" test -x "$www/$n.wy"; done
for n in $(grep -ohE '[A-Za-z0-9_-]+\.wy' "$www"/js/*.js | sort -u); do
  check "page named by the page scripts: $n" test -x "$www/$n"
done
diff -r "$src/appliance/www" "$www" | grep -v "^Only in $www" >"$work/www.diff"
check "web root holds appliance/www unchanged" test ! -s "$work/www.diff"

# The package's setup, as postinst runs it, against the throwaway root.
mkdir -p "$root/etc/lighttpd/conf-enabled"
DESTROOT=$root "$lib/lanshaper-setup" >"$work/setup.out" || fail "lanshaper-setup"
cat "$work/setup.out"
# The password is kept for root alone, never printed: the install's output
# lands in apt's logs.
pw=$(cat "$root/etc/lanshaper/initial-password")
check "a password is made" test "${#pw}" -ge 12
check "the password's file is root's alone" test "$(stat -c %a:%U "$root/etc/lanshaper/initial-password")" = 600:root
check "the output names the password's file" grep -q /etc/lanshaper/initial-password "$work/setup.out"
check "the output holds no password" sh -c "! grep -qF '$pw' '$work/setup.out'"
printf '%s\n' "$pw" >"$work/password"
hash=$(printf '%s' "admin:Lanshaper:$pw" | md5sum | cut -d ' ' -f 1)
check "credential file" test "$(cat "$root/var/lib/lanshaper/auth/htdigest")" = "admin:Lanshaper:$hash"
check "defaults in /ips" diff -r -x tc -x iptables -x iptables-restore -x sysctl "$src/sample/ips" "$root/ips"
check "defaults in /ip2" diff -r "$src/sample/ip2" "$root/ip2"
for f in "$src"/sample/www/.[!.]*; do check "web root ${f##*/}" cmp -s "$f" "$www/${f##*/}"; done
check "site enabled" test "$(readlink "$root/etc/lighttpd/conf-enabled/05-lanshaper.conf")" = ../conf-available/05-lanshaper.conf
if getent group www-data >/dev/null; then
  # The pages change the settings, the web root's files and the credential.
  check "settings writable by the web server" test "$(stat -c %U "$root/ips/setup/.config")" = www-data
  check "/ips shared with the web server" test "$(stat -c %a:%G "$root/ips")" = 1775:www-data
  check "web root shared with the web server" test "$(stat -c %a:%G "$www")" = 1775:www-data
  check "credential readable by the web server only" test "$(stat -c %a:%G "$root/var/lib/lanshaper/auth/htdigest")" = 660:www-data
  check "in a directory of the web server's own" test "$(stat -c %a:%U "$root/var/lib/lanshaper/auth")" = 700:www-data
  check "/etc/lanshaper root's alone" test "$(stat -c %a:%U:%G "$root/etc/lanshaper")" = 755:root:root
  check "adapters stay root's" test "$(stat -c %U "$root/ips/tc")" = root
  check "state directories exist" test -d "$root/var/lib/lanshaper-apply" -a -d "$root/var/lib/lanshaper-collect"
fi

# A second run (an upgrade) keeps every setting and the credential.
echo 'export LOCAL_CHANGE="1"' >>"$root/ips/setup/.config"
echo 'lang=pl' >"$www/.lang"
rm "$root/ip2/IP1"
cp "$root/var/lib/lanshaper/auth/htdigest" "$work/htdigest.before"
rm "$root/etc/lighttpd/conf-enabled/05-lanshaper.conf"
DESTROOT=$root "$lib/lanshaper-setup" >"$work/setup2.out" || fail "lanshaper-setup, second run"
check "second run keeps the site link the administrator removed removed" \
  test ! -e "$root/etc/lighttpd/conf-enabled/05-lanshaper.conf"
ln -s ../conf-available/05-lanshaper.conf "$root/etc/lighttpd/conf-enabled/05-lanshaper.conf"
check "second run prints no password" test ! -s "$work/setup2.out"
check "second run keeps /ips" grep -q LOCAL_CHANGE "$root/ips/setup/.config"
check "second run keeps the web root's settings" test "$(cat "$www/.lang")" = lang=pl
check "second run keeps /ip2 as it is" test ! -e "$root/ip2/IP1"
check "second run keeps the credential" cmp -s "$work/htdigest.before" "$root/var/lib/lanshaper/auth/htdigest"
cp "$src/sample/www/.lang" "$www/.lang"
cp "$src/sample/ip2/IP1" "$root/ip2/IP1"

# The units and lighttpd's configuration, as installed over this machine's.
# The units need the user lanshaper (postinst makes it), which a throwaway
# /etc gets here.
units="lanshaper.service lanshaper-apply.socket lanshaper-apply@.service lanshaper-collect.service lanshaper-collect.timer lanshaper-schedule.service lanshaper-schedule.timer"
sh "$src/tests/install/inroot.sh" "$root" -- /bin/sh -c '
  getent passwd lanshaper >/dev/null ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin lanshaper
  cd /usr/lib/systemd/system && systemd-analyze verify $1' verify "$units" ||
  fail "systemd-analyze verify"
unitdir=$root/usr/lib/systemd/system
check "socket for root and the web server's user only" \
  test "$(sed -n 's/^Socket\(User\|Group\|Mode\)=//p' "$unitdir/lanshaper-apply.socket" | tr '\n' ' ')" = "root www-data 0660 "
for u in lanshaper.service lanshaper-apply@.service lanshaper-collect.service; do
  grep -q '^ExecStart=/usr/lib/lanshaper/' "$unitdir/$u" || fail "$u starts no program of the package"
  grep -qx 'User=lanshaper' "$unitdir/$u" || fail "$u does not run as lanshaper"
  grep -qx 'CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW' "$unitdir/$u" || fail "$u: capabilities"
  score=$(systemd-analyze security --offline=true "$unitdir/$u" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "systemd-analyze security $u: ${score:-?}"
  case $score in [01].[0-9] | 2.0) ;; *) fail "$u: exposure ${score:-unknown}, above 2.0" ;; esac
  # The three services share one sandbox, written out in each: from User= to
  # the end of the [Service] section, line for line the same.
  sed -n '/^User=/,/^\[/p' "$unitdir/$u" | grep -v -e '^\[' -e '^$' >"$work/sandbox.$u"
  [ -s "$work/sandbox.$u" ] || fail "$u: no sandbox"
  cmp -s "$work/sandbox.lanshaper.service" "$work/sandbox.$u" ||
    fail "$u: its sandbox differs from lanshaper.service's: $(diff "$work/sandbox.lanshaper.service" "$work/sandbox.$u" | head -5)"
done
# The profile schedule writes the settings: it runs as their owner, the web
# server's user, with no capability at all.
u=lanshaper-schedule.service
grep -q '^ExecStart=/usr/lib/lanshaper/lanshaper-schedule$' "$unitdir/$u" || fail "$u starts no program of the package"
grep -qx 'User=www-data' "$unitdir/$u" || fail "$u does not run as the web server's user"
grep -qx 'CapabilityBoundingSet=' "$unitdir/$u" || fail "$u: capabilities"
score=$(systemd-analyze security --offline=true "$unitdir/$u" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "systemd-analyze security $u: ${score:-?}"
case $score in [01].[0-9] | 2.0) ;; *) fail "$u: exposure ${score:-unknown}, above 2.0" ;; esac
check "the service's copy of the value rules" cmp "$root/usr/lib/lanshaper/lanshaper-rules.sh" "$src/appliance/www/rules.sh"
sh "$src/tests/install/inroot.sh" "$root" -- lighttpd -tt -f /etc/lighttpd/lighttpd.conf ||
  fail "lighttpd -tt with the site enabled"

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "package layout: all checks passed"
