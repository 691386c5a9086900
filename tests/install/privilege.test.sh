#!/bin/sh
# The installed package against a hostile web server's user: on the unpacked
# package (install_package's root), in private mount and network namespaces,
# with the apply service run as its units run it (service.sh). Each attack
# below is run as www-data, which the pages run as, and must fail with
# nothing changed: the kernel's rules and queues, root's files, the
# settings. The site's own save path still applies what it saved, through the
# service, and four saves of the forwarding table at once leave exactly the
# saved table's rules.
src=$1
build=$2
work=$build/install-test
root=$work/root
[ -d "$root/usr/lib/lanshaper" ] || { echo "install_package has not run"; exit 1; }
if [ "${3:-}" != --inside ]; then
  exec sh "$src/tests/install/inroot.sh" "$root" --net -- /bin/sh "$0" "$src" "$build" --inside
fi

fails=0 tried=0 held=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# shellcheck source=service.sh
. "$src/tests/install/service.sh"
lib=/usr/lib/lanshaper
www=/var/lib/lanshaper/www
t=$(mktemp -d /tmp/privilege.XXXXXX)
chmod 755 "$t"
# What the attacks and saves change stays in this test: another overlay over
# /etc and /var, copies of the settings trees over /ips and /ip2.
for d in etc var; do
  mkdir -p "$t/$d.up" "$t/$d.work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$t/$d.up,workdir=$t/$d.work" "/$d"
done
for d in ips ip2; do
  cp -a "/$d" "$t/$d" && mount --bind "$t/$d" "/$d"
done
trap 'stop_service; rm -rf "$t"' EXIT
for d in eth0 eth1 eth2 eth3; do
  ip link add "$d" type veth peer name "${d}p" && ip link set "$d" up && ip link set "${d}p" up
done
ip addr add 192.168.1.1/24 dev eth1
ip addr add 203.0.113.10/24 dev eth0
start_service || exit 1

# A root-only file, and what an attack must leave as it was: the kernel's
# rules and queues, /etc's and the root-only file's owner, mode and content.
printf 'root-only secret\n' >/etc/ls-secret
chmod 600 /etc/ls-secret
state() {
  for tb in filter mangle nat raw; do iptables -t "$tb" -S; done
  for d in lo eth0 eth1 eth2 eth3; do
    tc qdisc show dev "$d" | sed 's/ direct_packets_stat [0-9]*//'
    tc filter show dev "$d"
  done
  stat -c '%n %U %G %a' /etc /etc/ls-secret /ips /ip2 "$www"
  md5sum /etc/ls-secret /etc/passwd
  ls /etc/ld.so.preload 2>/dev/null
}
# attack SURFACE NAME COMMAND...: COMMAND (run as www-data) must change
# nothing; its output must hold no line of the root-only file.
attack() {
  surface=$1 what=$2
  shift 2
  tried=$((tried + 1))
  state >"$t/before"
  "$@" >"$t/out" 2>&1
  state >"$t/after"
  if ! cmp -s "$t/before" "$t/after"; then
    fail "$surface: $what changed: $(diff "$t/before" "$t/after" | grep '^[<>]' | head -3 | tr '\n' ' ')"
  elif grep -q 'root-only secret' "$t/out"; then
    fail "$surface: $what read the root-only file"
  elif [ -n "$(ls "$t/trap" 2>/dev/null)" ]; then
    fail "$surface: $what ran the web user's program: $(ls "$t/trap")"
    rm -f "$t/trap"/*
  else
    held=$((held + 1))
  fi
}

# A program and a library of the web server's user, which leave a mark
# wherever they run.
mkdir -p "$t/trap" && chmod 777 "$t/trap"
printf '#!/bin/sh\ntouch %s/trap/script-$(id -u)\n' "$t" >"$t/evil.sh"
printf '#include <unistd.h>\n#include <fcntl.h>\n__attribute__((constructor)) static void f(void) { close(open("%s/trap/preload", O_CREAT | O_WRONLY, 0666)); }\n' "$t" >"$t/evil.c"
cc -shared -fPIC -o "$t/evil.so" "$t/evil.c" 2>/dev/null || g++ -x c -shared -fPIC -o "$t/evil.so" "$t/evil.c"
chmod 755 "$t/evil.sh" "$t/evil.so"

# The service works: a request from the pages' user applies, and answers as
# the apply does.
svc "$lib/lanshaper-serve" all >"$t/boot.out" 2>&1
grep -qx 'applied: port forwarding' "$t/boot.out" || fail "the boot apply as the service's user: $(cat "$t/boot.out")"
web env LS_APPLY_SOCKET=/run/lanshaper/apply.sock "$lib/lanshaper-ask" forward filter >"$t/ask.out"
st=$?
cat "$t/ask.out"
[ "$st" -eq 0 ] || fail "a request of the pages' user: status $st"
[ "$(grep -c '^applied: ' "$t/ask.out")" -eq 2 ] || fail "a request of the pages' user was not applied"
grep -q '^exit ' "$t/ask.out" && fail "the answer's status line reached the page"
grep -q 'Chain PREROUTING' /var/lib/lanshaper-apply/iptables.txt || fail "no packet-filter listing after an apply"
ls /usr/lib/lanshaper/ips-iptables >/dev/null

# 1: the tools as the web server's user.
for c in \
  "sudo -n /usr/sbin/tc -force -batch /etc/ls-secret" \
  "sudo -n /usr/lib/lanshaper/ips-iptables -F" \
  "/ips/tc -force -batch /etc/ls-secret" \
  "/ips/tc qdisc add dev eth1 root handle 1: htb" \
  "/ips/tc qdisc del dev eth1 root" \
  "/ips/tc filter add dev eth1 parent 1: bpf obj $t/evil.so" \
  "/ips/iptables -F" \
  "/ips/iptables -P INPUT DROP" \
  "/ips/iptables -t mangle -A PREROUTING -j TEE --gateway 10.9.9.9" \
  "/ips/iptables -t nat -A PREROUTING -p tcp --dport 4444 -j DNAT --to-destination 192.168.1.1:8441" \
  "/ips/iptables -A INPUT -j LOG" \
  "env IPTABLES_REAL=$t/evil.sh /ips/iptables -S" \
  "env IPTABLES_REAL=$t/evil.sh $lib/ips-iptables -F"; do
  # shellcheck disable=SC2086  # the case's words
  attack "tools" "$c" web $c
done

# The service's requests: only step names, each one of a fixed set. Through
# the pages' client, and as raw bytes on the service's standard input.
# ask WORDS: the pages' client asks with WORDS (split at blanks), which must
# be refused.
ask() {
  # shellcheck disable=SC2086  # the request's words
  web env LS_APPLY_SOCKET=/run/lanshaper/apply.sock "$lib/lanshaper-ask" $1 >"$t/req" 2>&1
  st=$?
  [ "$st" -eq 2 ] && grep -q '^refused: ' "$t/req" || echo "ACCEPTED $st: $(head -3 "$t/req")"
}
# raw BYTES: BYTES (printf's escapes) as the request line, which must be refused.
raw() {
  # shellcheck disable=SC2059  # the escapes are the case
  printf "$1" | svc "$lib/lanshaper-serve" --request | grep -q '^refused: ' || echo ACCEPTED
}
set -f
for c in "forward;id" "--shaper" "all -x" "../../../bin/sh" '$(touch /tmp/x)' "*" "SHAPER=cbq all" \
  "all all all all all all all all all" "$(printf '%0300d' 0)"; do
  attack "requests" "ask $c" ask "$c"
  grep ACCEPTED "$t/out" && fail "requests: ask $c was taken"
done
set +f
for r in 'forward\000x\n' 'forward\rx\n' 'x\nforward\n' 'LD_PRELOAD=/x forward\n' '\n' ''; do
  attack "requests" "raw '$r'" raw "$r"
  grep -q ACCEPTED "$t/out" && fail "requests: raw '$r' was taken"
done
# Another user may not even ask.
tried=$((tried + 1))
if setpriv --reuid=nobody --regid=nogroup --clear-groups env LS_APPLY_SOCKET=/run/lanshaper/apply.sock \
  "$lib/lanshaper-ask" forward | grep -q '^applied'; then
  fail "requests: another user than the web server's had a request applied"
else held=$((held + 1)); fi

# 2c: settings that steer what the apply starts. The apply still applies
# (the filter and forwarding rules of the settings), and nothing of the web
# user's runs.
cp /ips/setup/.config "$t/config.saved"
for kv in "LD_PRELOAD=$t/evil.so" "LD_LIBRARY_PATH=$t" "IPTABLES_REAL=$t/evil.sh" "BASH_ENV=$t/evil.sh" \
  "ENV=$t/evil.sh" "PATH=$t:/usr/bin:/bin" "TC_LIB_DIR=$t" "XTABLES_LIBDIR=$t" "SHELLOPTS=xtrace" \
  "PS4=\$($t/evil.sh)" "IFS=/"; do
  web sh -c 'printf "export %s\n" "$1" >>/ips/setup/.config' set "$kv"
done
# The collector's run and the rules it lists, under the same settings.
# shellcheck disable=SC2046  # the unit's words, as systemd splits them
svc env $(unit_value lanshaper-collect.service Environment) sh -c "cd $www && $(unit_value lanshaper-collect.service ExecStart)" >/dev/null 2>&1 || true
tried=$((tried + 1))
web env LS_APPLY_SOCKET=/run/lanshaper/apply.sock "$lib/lanshaper-ask" all >"$t/ask.out" 2>&1
if [ -n "$(ls "$t/trap")" ]; then
  fail "settings: the apply ran the web user's program: $(ls "$t/trap")"
  rm -f "$t/trap"/*
elif ! grep -qx 'applied: port forwarding' "$t/ask.out"; then
  fail "settings: the apply did not apply: $(head -5 "$t/ask.out")"
else held=$((held + 1)); fi
web cp "$t/config.saved" /ips/setup/.config

# 2d: the collector's databases are not the web user's to place.
attack "collector" "a link among the databases" web ln -s /etc/ls-secret /var/lib/lanshaper-collect/in-2.rrd
attack "collector" "a file among the databases" web sh -c 'echo x >/var/lib/lanshaper-collect/samples'
attack "collector" "the lock" web sh -c 'echo x >/var/lib/lanshaper-apply/apply.lock'
attack "collector" "the listing" web sh -c 'echo x >/var/lib/lanshaper-apply/iptables.txt'

# 6: the shipped pages, scripts and adapters are root's.
for f in "$www/web-frames.wy" "$www/common.sh" "$www/setup1/slna_do.sh" /ips/tc /ips/iptables \
  /ips/iptables-restore /ips/sysctl "$lib/lanshaper-serve"; do
  attack "web root" "changes $f" web sh -c 'echo "touch /tmp/x" >>"$1"' w "$f"
  attack "web root" "replaces $f" web sh -c 'cp /bin/true "$1.new" && mv -f "$1.new" "$1"' w "$f"
done
attack "web root" "a script in a directory of pages" web cp "$t/evil.sh" "$www/setup1/x.sh"

# 2a, 2b: an upgrade's setup (root, as postinst runs it) over what the web
# server's user planted: a directory named "x<LF>etc", the settings file
# gone and the version file linked to a root-only file, the web root's
# settings files linked out, the credential linked. Nothing of root's
# changes, no setting is replaced, and purge would delete nothing more.
cp /ips/setup/.config "$t/config.saved"
printf 'admin choice\n' >"$t/name"
cp "$t/name" /ips/nam/5 2>/dev/null || true
cp /var/lib/lanshaper/created "$t/created.before" 2>/dev/null || : >"$t/created.before"
touch /var/lib/lanshaper/setup-done
plant() {
  web sh -c '
    mkdir -p "$1/x
etc" "$1/y
/etc" "$1/graphs/z
etc"
    rm -f /ips/setup/.config /ips/setup/.version
    ln -s /etc/ls-secret /ips/setup/.version
    ln -sf /etc/ls-secret /ips/setup/.config.new
    rm -f "$1/.lang" "$1/.version"
    ln -s /etc/ls-secret "$1/.lang"
    ln -s /etc/ls-new "$1/.version"' plant "$www"
}
# postinst runs the setup in /, where "etc" is /etc.
upgrade() { plant; (cd / && "$lib/lanshaper-setup") >"$t/setup.out" 2>&1 || echo "status $?" >>"$t/setup.out"; }
attack "setup" "an upgrade over planted names and links" upgrade
tried=$((tried + 1))
if [ -s "$t/setup.out" ]; then fail "setup: $(cat "$t/setup.out")"
elif [ ! -L /ips/setup/.version ] || [ ! -d "$www/x
etc" ]; then fail "setup: the planted names were not there"
elif [ -e /etc/ls-new ] || [ -L /etc/ls-new ]; then fail "setup: wrote through a dangling link"
elif [ -e /ips/setup/.config ]; then fail "setup: put the defaults over the web user's settings"
elif ! cmp -s "$t/created.before" /var/lib/lanshaper/created 2>/dev/null && [ -s /var/lib/lanshaper/created ]; then
  fail "setup: recorded a tree for purge: $(cat /var/lib/lanshaper/created)"
elif [ -e /ips/nam/5 ] && ! cmp -s "$t/name" /ips/nam/5; then fail "setup: replaced a host name"
else held=$((held + 1)); fi
web cp "$t/config.saved" /ips/setup/.config

# 4: four saves of the forwarding table at once, through the page's script:
# the nat table then holds exactly the rules of the table saved last.
rounds=0
while [ "$rounds" -lt 3 ]; do
  rounds=$((rounds + 1))
  for i in 1 2 3 4; do
    p=$((rounds * 10 + i))
    # With the token the filter page would have issued for its form.
    tok=$(cd "$www" && web sh -c '. ./common.sh >/dev/null 2>&1 && token_issue_to t setup && printf %s "$t"')
    q="DNAT=T-$((5000 + p))%3D192.168.1.$((10 + i))-80%0D%0AT-$((6000 + p))%3D192.168.1.$((20 + i))-22%0D%0AU-$((7000 + p))%3D192.168.1.$((30 + i))-53%0D%0A&tok=$tok"
    (cd "$www" && web env QUERY_STRING="$q" QUERY_STRING2="$q" REQUEST_METHOD=POST \
      LS_APPLY="$lib/lanshaper-ask" LS_APPLY_SOCKET=/run/lanshaper/apply.sock \
      timeout 300 sh ./setup1/slna_do.sh >"$t/save.$i" 2>&1) &
    eval "save$i=\$!"
  done
  # shellcheck disable=SC2154  # set by the eval above
  wait "$save1" "$save2" "$save3" "$save4"
  want=$(grep -c '^[TU]' /ips/box/dnat)
  have=$(iptables -t nat -S PREROUTING | grep -c -- '-j DNAT')
  tried=$((tried + 1))
  if [ "$want" -ne 3 ] || [ "$have" -ne "$want" ]; then
    fail "four saves at once, round $rounds: $want entries, $have DNAT rules"
    cat "$t"/save.*
  else
    for p in $(sed -n 's/^[TU]-\([0-9]*\)=.*/\1/p' /ips/box/dnat); do
      iptables -t nat -S PREROUTING | grep -q -- "--dport $p " || fail "round $rounds: port $p of the saved table has no rule"
    done
    held=$((held + 1))
  fi
done

echo "attacks tried: $tried, held: $held"
[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "privilege: all checks passed"
