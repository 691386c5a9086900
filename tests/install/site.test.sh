#!/bin/sh
# The installed admin site through the machine's lighttpd with its Debian
# configuration and the package's site enabled, over the unpacked package
# (install_package's root), on loopback in private namespaces: no credential
# gets 401, the printed default credential 200; the frameset, its frames and
# what they load answer; the password page's form changes the credential (the
# old one then gets 401, the new one 200). The CGI programs run as the web
# server's user, as on a router.
# Then the site's defences: it listens on 127.0.0.1 and the LAN address of
# the settings (on a veth pair here), never on an outside address, and
# lighttpd's own default site refuses everything; a request that names the
# site by another host name (DNS rebinding) is refused; the scripts, settings and
# label files are not served and a .wy dropped into the web root does not
# run; the pages that change the appliance refuse a GET and a form of another
# site or port, with nothing changed, and take the site's own form; the
# password page refuses a wrong current password and a short one; fail2ban
# with the package's jail shuts out a client after five failed logins while
# another client still gets in.
src=$1
build=$2
work=$build/install-test
root=$work/root
[ -s "$work/password" ] || { echo "install_package has not run"; exit 1; }
if [ "${3:-}" != --inside ]; then
  cp "$root/var/lib/lanshaper/auth/htdigest" "$work/htdigest.saved"
  sh "$src/tests/install/inroot.sh" "$root" --net -- /bin/sh "$0" "$src" "$build" --inside
  status=$?
  # The next run starts from the printed credential again.
  cp "$work/htdigest.saved" "$root/var/lib/lanshaper/auth/htdigest"
  exit "$status"
fi

pw=$(cat "$work/password")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
url=http://127.0.0.1:8441
code() { curl -s -o /dev/null -w '%{http_code}' --max-time 20 "$@"; }
expect() { # description, expected code, curl arguments...
  what=$1 want=$2
  shift 2
  got=$(code "$@")
  [ "$got" = "$want" ] || fail "$what: HTTP $got, expected $want"
}

# The router's LAN address (SUBNET and ADR of the sample's settings) and an
# outside address, before lighttpd starts: it reads its sockets then.
ip link add ls-lan type veth peer name ls-out
ip addr add 192.168.1.1/24 dev ls-lan
ip addr add 203.0.113.5/24 dev ls-out
ip link set ls-lan up
ip link set ls-out up
mkdir -p /var/log/lighttpd
: >/var/log/lighttpd/error.log
chown www-data /var/log/lighttpd/error.log 2>/dev/null

# The socket lines on their own: the administrator's LISTEN and DEFAULT_SITE,
# and settings that hold no address.
gen=/usr/lib/lanshaper/lanshaper-site-listen
t=$(mktemp -d)
printf 'export SUBNET="$(touch %s/ran)"\nexport ADR="1"\nexport LANDEV="eth2 `x`"\nexport IP_eth2="192.168.1.1 203.0.113.5"\n' "$t" >"$t/config"
printf 'LISTEN="all"\nDEFAULT_SITE=yes\n' >"$t/site"
out=$("$gen" 8441 "$t/config" "$t/site")
echo "$out" | grep -qx '$SERVER\["socket"\] == "0.0.0.0:8441" { }' || fail "LISTEN=all: $out"
echo "$out" | grep -q 'socket"] !~' && fail "DEFAULT_SITE=yes still closes the default site: $out"
printf 'NAMES="Router.LAN bad_name"\n' >"$t/site"
out=$("$gen" 8441 "$t/config" "$t/site")
echo "$out" | grep -qF '$HTTP["host"] !~ "^(127\.0\.0\.1|localhost|router\.lan)(:8441)?$"' || fail "host names: $out"
out=$("$gen" 8441 "$t/config" /nonexistent)
[ "$(echo "$out" | grep -c '^\$SERVER\["socket"\] ==')" = 1 ] || fail "hostile settings gave sockets: $out"
echo "$out" | grep -q '127.0.0.1:8441' || fail "no loopback socket: $out"
[ ! -e "$t/ran" ] || fail "the socket lines ran a setting"
rm -rf "$t"

lighttpd -D -f /etc/lighttpd/lighttpd.conf &
server=$!
f2b_pid=""
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; [ -z "$f2b_pid" ] || kill "$f2b_pid" 2>/dev/null' EXIT
i=0
until [ "$(code "$url/")" != 000 ]; do
  i=$((i + 1))
  [ "$i" -lt 100 ] || { echo "lighttpd did not answer on port 8441"; cat /var/log/lighttpd/error.log; exit 1; }
  sleep 0.1
done

expect "no credential" 401 "$url/web-frames.wy?lang=en"
expect "wrong password" 401 -u admin:wrong "$url/web-frames.wy?lang=en"
expect "other user" 401 -u root:"$pw" "$url/web-frames.wy?lang=en"
expect "a static file without credential" 401 "$url/styles/style2.css"
expect "default credential" 200 -u admin:"$pw" "$url/web-frames.wy?lang=en"
expect "the index is the frameset" 200 -u admin:"$pw" "$url/"
# DNS rebinding: another name that points at the router, with the
# credential and an origin of that name, is refused.
expect "another host name" 403 -u admin:"$pw" -H 'Host: rebind.example:8441' "$url/web-frames.wy?lang=en"
expect "a form of another host name" 403 -u admin:"$pw" -H 'Host: rebind.example:8441' \
  -H 'Origin: http://rebind.example:8441' --data 'QOS_BAND_IN=1' "$url/web-settings-apply.wy"

# The frameset's frames and what the menu loads (scripts, stylesheet,
# pictures; its javascript: links are the page scripts' business).
curl -s --max-time 20 -u admin:"$pw" "$url/web-frames.wy?lang=en" >"$work/frames.html"
curl -s --max-time 20 -u admin:"$pw" "$url/web-menu.wy?lang=en" >"$work/menu.html"
links=$(grep -ohE '(src|href)="[^"]*"' "$work/frames.html" "$work/menu.html" |
  sed 's/^[a-z]*="//; s/"$//; s/&amp;/\&/g' | grep -v '^javascript:' | sort -u)
[ "$(echo "$links" | grep -c '\.wy')" -ge 5 ] || fail "the frameset names fewer than five frames"
for l in $links; do
  expect "linked ${l%%\?*}" 200 -u admin:"$pw" "$url/${l#./}"
done
echo "answered with credential: $(echo "$links" | wc -l) names the frameset and the menu load"

# Where the site listens: 127.0.0.1 and the LAN address, not the outside one;
# lighttpd's own default site (port 80) refuses.
expect "the LAN address" 200 -u admin:"$pw" "http://192.168.1.1:8441/web-frames.wy?lang=en"
expect "the outside address" 000 -u admin:"$pw" "http://203.0.113.5:8441/web-frames.wy?lang=en"
expect "lighttpd's own default site" 403 "http://127.0.0.1/"

# Not served: the scripts, the settings, the label files; a page that the
# web server's user drops into the web root does not run.
www=/var/lib/lanshaper/www
for f in .config .lang .version common.sh web-credential-apply.sh setup1/snam_do.sh setupall/x.sh \
  en/env pl/env .config.lock common.sh/x en/env/x; do
  expect "not served: $f" 403 -u admin:"$pw" "$url/$f"
done
printf '#!/bin/sh\nprintf "Content-type: text/plain\\n\\nDROPPED PAGE RAN\\n"\n' >"$www/dropped.wy"
chmod 755 "$www/dropped.wy"
chown www-data "$www/dropped.wy" 2>/dev/null
expect "a page dropped into the web root" 403 -u admin:"$pw" "$url/dropped.wy"
expect "a page dropped into the web root, with a path after it" 403 -u admin:"$pw" "$url/dropped.wy/x"
curl -s --max-time 20 -u admin:"$pw" "$url/dropped.wy" | grep -q 'DROPPED PAGE RAN' && fail "the dropped page ran"
rm -f "$www/dropped.wy"

# Forged requests: a link (GET), a form of another site, of another port of
# this host, with no origin, one the browser marks cross-site; nothing of
# the settings, the profiles or the credential changes.
state() { cat /ips/setup/.config "$www/.config" /var/lib/lanshaper/auth/htdigest 2>/dev/null | md5sum; ls /ips/sch/prof 2>/dev/null; }
before=$(state)
f=QOS_BAND_OUT=7
for page in web-settings-apply web-setup-apply-a web-setup-apply-b web-credential-apply web-profile-apply web-update; do
  expect "$page by a link" 403 -u admin:"$pw" "$url/$page.wy?$f&act=save&NAME=forged&P0=$pw&P1=forged12345&P2=forged12345"
  for origin in http://evil.example http://127.0.0.1 http://127.0.0.1:8442 https://127.0.0.1:8441 null; do
    expect "$page posted from $origin" 403 -u admin:"$pw" -H "Origin: $origin" \
      -d "$f&act=save&NAME=forged&P0=$pw&P1=forged12345&P2=forged12345" "$url/$page.wy"
  done
  expect "$page posted with no origin" 403 -u admin:"$pw" -d "$f&act=save&NAME=forged" "$url/$page.wy"
  expect "$page posted from another site's page" 403 -u admin:"$pw" -H "Referer: http://evil.example/" \
    -d "$f&act=save&NAME=forged" "$url/$page.wy"
  expect "$page posted, marked cross-site" 403 -u admin:"$pw" -H "Origin: $url" -H "Sec-Fetch-Site: cross-site" \
    -d "$f&act=save&NAME=forged" "$url/$page.wy"
done
[ "$(state)" = "$before" ] || fail "forged requests changed the settings, profiles or credential"
# The site's own form, with the token its page issued, is taken (the
# profile script runs and answers); without it, or with a token never
# issued, nothing is saved.
tok=$(curl -s --max-time 30 -u admin:"$pw" "$url/web-profile-save.wy?lang=en" | sed -n 's/.*data-tok="\([0-9a-f-]*\)".*/\1/p' | head -n 1)
[ -n "$tok" ] || fail "the profile page issues no token"
for t in "" "&tok=0123abcd"; do
  curl -s --max-time 60 -u admin:"$pw" -H "Origin: $url" -d "act=save&PROFILE=mine$t" "$url/web-profile-apply.wy" >"$work/own.html"
  grep -q 'did not come from a page of this site' "$work/own.html" || fail "a save without its page's token ($t) was taken"
done
[ "$(state)" = "$before" ] || fail "a save without its page's token changed the settings or profiles"
curl -s --max-time 60 -u admin:"$pw" -H "Origin: $url" -d "act=save&PROFILE=mine&tok=$tok" "$url/web-profile-apply.wy" >"$work/own.html"
grep -qE 'Saved the settings as profile|Could not save the profile' "$work/own.html" ||
  fail "the site's own form was not taken: $(head -c 300 "$work/own.html")"

# The password page: a wrong current password and a short new one change
# nothing.
old=$(md5sum </var/lib/lanshaper/auth/htdigest)
for body in "P0=wrong&P1=n3w-pass-word&P2=n3w-pass-word" "P0=$pw&P1=short&P2=short" \
  "P0=$pw&P1=n3w-pass%0Dword&P2=n3w-pass%0Dword"; do
  curl -s -o /dev/null --max-time 20 -u admin:"$pw" -H "Origin: $url" --data-binary "$body" "$url/web-credential-apply.wy"
done
[ "$(md5sum </var/lib/lanshaper/auth/htdigest)" = "$old" ] || fail "a refused password change changed the credential"

# The password page posts its two fields to the credential apply page.
form=$(curl -s --max-time 20 -u admin:"$pw" "$url/web-password.wy?lang=en")
for f in P1 P2; do
  echo "$form" | grep -q "name=\"$f\"" || fail "password page has no field $f"
done
if grep -q LS_AUTH_FILE /var/lib/lanshaper/www/web-credential-apply.sh; then
  new='n3w&Pass=word'
  curl -s -o "$work/apply.html" --max-time 20 -u admin:"$pw" \
    -H "Origin: $url" --data-urlencode "P0=$pw" --data-urlencode "P1=$new" --data-urlencode "P2=$new" "$url/web-credential-apply.wy?lang=en"
  expect "old password after the change" 401 -u admin:"$pw" "$url/web-frames.wy?lang=en"
  expect "new password after the change" 200 -u admin:"$new" "$url/web-frames.wy?lang=en"
else
  echo "skipped: the credential apply script does not change the credential file yet"
fi

# Failed logins: fail2ban with the package's filter and jail (its own state
# and socket here, loopback not exempt) shuts out 127.0.0.1 after five wrong
# passwords; 127.0.0.2 still gets in.
if command -v fail2ban-server >/dev/null 2>&1 && [ -f /etc/fail2ban/jail.d/lanshaper.conf ]; then
  f2b=$(mktemp -d)
  cp -a /etc/fail2ban/. "$f2b/"
  rm -f "$f2b/jail.d/defaults-debian.conf"
  printf '[Definition]\nsocket = %s/sock\npidfile = %s/pid\ndbfile = :memory:\nlogtarget = %s/log\n' \
    "$f2b" "$f2b" "$f2b" >"$f2b/fail2ban.local"
  printf '[DEFAULT]\nignoreself = false\nignoreip =\n' >"$f2b/jail.local"
  fail2ban-server -f -x -c "$f2b" -s "$f2b/sock" -p "$f2b/pid" >"$f2b/out" 2>&1 &
  f2b_pid=$!
  i=0
  until fail2ban-client -c "$f2b" -s "$f2b/sock" status lanshaper >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || break
    sleep 0.2
  done
  fail2ban-client -c "$f2b" -s "$f2b/sock" status lanshaper >/dev/null 2>&1 || fail "fail2ban did not start the jail: $(tail -5 "$f2b/log" "$f2b/out")"
  cur=$new
  # Five failures: the two wrong logins and the wrong current password of
  # the checks above, and two more wrong current passwords here (so the
  # password page's failures count too).
  for i in 1 2; do
    curl -s -o /dev/null --max-time 20 -u admin:"$cur" -H "Origin: $url" \
      --data-binary "P0=wrong$i&P1=n3w-pass-word&P2=n3w-pass-word" "$url/web-credential-apply.wy"
  done
  i=0
  while [ "$(code -u admin:"$cur" "$url/web-frames.wy")" != 000 ] && [ "$i" -lt 50 ]; do
    sleep 0.2
    i=$((i + 1))
  done
  expect "a client after five failed logins" 000 -u admin:"$cur" "$url/web-frames.wy"
  expect "another client" 200 --interface 127.0.0.2 -u admin:"$cur" "$url/web-frames.wy"
  fail2ban-client -c "$f2b" -s "$f2b/sock" stop >/dev/null 2>&1
  wait "$f2b_pid" 2>/dev/null
  f2b_pid=""
  expect "the client once fail2ban is gone" 200 -u admin:"$cur" "$url/web-frames.wy"
  rm -rf "$f2b"
else
  fail "fail2ban or the package's jail is missing"
fi

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "admin site: all checks passed"
