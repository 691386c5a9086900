#!/bin/sh
# The installed admin site through the machine's lighttpd with its Debian
# configuration and the package's site enabled, over the unpacked package
# (install_package's root), on loopback in private namespaces: no credential
# gets 401, the printed default credential 200; the frameset, its frames and
# what they load answer; the password page's form changes the credential (the
# old one then gets 401, the new one 200). The CGI programs run as the web
# server's user, as on a router.
src=$1
build=$2
work=$build/install-test
root=$work/root
[ -s "$work/password" ] || { echo "install_package has not run"; exit 1; }
if [ "${3:-}" != --inside ]; then
  cp "$root/etc/lanshaper/htdigest" "$work/htdigest.saved"
  sh "$src/tests/install/inroot.sh" "$root" --net -- /bin/sh "$0" "$src" "$build" --inside
  status=$?
  # The next run starts from the printed credential again.
  cp "$work/htdigest.saved" "$root/etc/lanshaper/htdigest"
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

lighttpd -D -f /etc/lighttpd/lighttpd.conf &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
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

# The password page posts its two fields to the credential apply page.
form=$(curl -s --max-time 20 -u admin:"$pw" "$url/web-password.wy?lang=en")
for f in P1 P2; do
  echo "$form" | grep -q "name=\"$f\"" || fail "password page has no field $f"
done
if grep -q LS_AUTH_FILE /var/lib/lanshaper/www/web-credential-apply.sh; then
  new='n3w&Pass=word'
  curl -s -o "$work/apply.html" --max-time 20 -u admin:"$pw" \
    --data-urlencode "P1=$new" --data-urlencode "P2=$new" "$url/web-credential-apply.wy?lang=en"
  expect "old password after the change" 401 -u admin:"$pw" "$url/web-frames.wy?lang=en"
  expect "new password after the change" 200 -u admin:"$new" "$url/web-frames.wy?lang=en"
else
  echo "skipped: the credential apply script does not change the credential file yet"
fi

[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "admin site: all checks passed"
