#!/bin/sh
# The password script writes the operator's htdigest line of realm
# "Lanshaper" into the web server's credential file, renamed into place with
# the file's mode and the other users' lines kept, each file line well formed;
# it refuses a wrong or missing current password (and logs it with the
# client's address), two different entries, an empty one, one shorter than
# 10 characters and a control character (carriage returns and NUL bytes
# included), leaving the file as it was.
# Then the same through lighttpd (in a network namespace of its own, on
# loopback): a form-encoded POST changes the password, and the very next
# request is refused with the old password and let in with the new one.
src=$1
work=$(mktemp -d /tmp/ls-password.XXXXXX)
trap 'rm -rf "$work"' EXIT
www=$work/www
mkdir -p "$www"
cp -a "$src/appliance/www/." "$src/sample/www/." "$www/"
auth=$work/auth
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

digest() { printf '%s:Lanshaper:%s' "$1" "$2" | md5sum | cut -d' ' -f1; }

reset() {
  printf 'viewer:Lanshaper:%s\nadmin:Lanshaper:%s\n' "$(digest viewer v)" "$(digest admin old)" >"$auth"
  chmod 640 "$auth"
}

# apply USER QUERY: the script as the page runs it, for the logged-in USER
# (its error log lines in $work/stderr).
apply() {
  (cd "$www" && env LS_AUTH_FILE="$auth" REMOTE_USER="$1" REMOTE_ADDR=192.0.2.7 QUERY_STRING="$2" \
    sh ./web-credential-apply.sh 2>"$work/stderr")
}

# Accepted: USER | QUERY | the password that must now be in the file.
while IFS='|' read -r user query pass; do
  reset
  out=$(apply "$user" "$query")
  printf '%s\n' "$out" | grep -q 'password was changed' || fail "$query: $out"
  want="${user:-admin}:Lanshaper:$(digest "${user:-admin}" "$pass")"
  grep -qx "$want" "$auth" || fail "$query: no line $want in: $(cat "$auth")"
  [ "$(grep -c '' "$auth")" = 2 ] || fail "$query: lines: $(cat "$auth")"
  [ "$(grep -cvE '^[A-Za-z0-9_.@-]+:Lanshaper:[0-9a-f]{32}$' "$auth")" = 0 ] || fail "$query: a line not well formed: $(cat -A "$auth")"
  [ "$user" = viewer ] || grep -qx "viewer:Lanshaper:$(digest viewer v)" "$auth" || fail "$query: other user's line lost"
  [ "$(stat -c %a "$auth")" = 640 ] || fail "$query: mode $(stat -c %a "$auth")"
  [ -z "$(find "$work" -maxdepth 1 -name '.auth.??????')" ] || fail "$query: temporary file left"
done <<'EOF'
admin|lang=en&OPERATOR=admin&P0=old&P1=n%26w+p%3Dss%25word&P2=n%26w+p%3Dss%25word|n&w p=ss%word
|P0=old&P1=secret1234&P2=secret1234|secret1234
viewer|P0=v&P2=%C4%85b%2Bc1234567&P1=%C4%85b%2Bc1234567|ąb+c1234567
EOF

# Refused: QUERY | what the page says. The file keeps every byte.
while IFS='|' read -r query says; do
  reset
  old=$(md5sum <"$auth")
  out=$(apply admin "$query")
  printf '%s\n' "$out" | grep -q "$says" || fail "$query: page says: $out"
  [ "$(md5sum <"$auth")" = "$old" ] || fail "$query: the file changed"
done <<'EOF'
P0=old&P1=one4567890&P2=two4567890|differ
P0=old&P1=one4567890|differ
P0=old&P1=&P2=|empty
P0=old&P2=x|empty
P0=old&P1=a%0Ab4567890&P2=a%0Ab4567890|control character
P0=old&P1=a%0db4567890&P2=a%0db4567890|control character
P0=old&P1=a%00b4567890&P2=a%00b4567890|control character
P0=old&P1=abcdefghij%0A&P2=abcdefghij%0A|control character
P0=old&P1=a%09b4567890&P2=a%09b4567890|control character
P0=old&P1=%0D&P2=%0D|control character
P0=old&P1=short&P2=short|shorter than 10
P0=old&P1=123456789&P2=123456789|shorter than 10
P0=old&P1=%C4%85%C4%85%C4%85%C4%85%C4%85&P2=%C4%85%C4%85%C4%85%C4%85%C4%85|shorter than 10
P0=wrong&P1=secret1234&P2=secret1234|current password is wrong
P0=OLD&P1=secret1234&P2=secret1234|current password is wrong
P1=secret1234&P2=secret1234|current password is wrong
EOF
# A wrong current password is logged with the client's address.
reset
apply admin 'P0=guess&P1=secret1234&P2=secret1234' >/dev/null
grep -q 'wrong current password .* IP: 192.0.2.7$' "$work/stderr" || fail "no log line for a wrong current password: $(cat "$work/stderr")"
out=$(cd "$www" && env -u LS_AUTH_FILE QUERY_STRING='P0=old&P1=a1234567890&P2=a1234567890' sh ./web-credential-apply.sh)
printf '%s\n' "$out" | grep -q 'not known' || fail "no credential file: $out"

# Through the web server. The page program is stood in for by a small CGI
# that hands the form-encoded body to the script as its query, as the
# password apply page does.
reset
cat >"$www/pass.wy" <<'EOF'
#!/bin/sh
printf 'Content-type: text/html\n\n'
QUERY_STRING=$(head -c "${CONTENT_LENGTH:-0}")
export QUERY_STRING
exec sh ./web-credential-apply.sh
EOF
chmod +x "$www/pass.wy"
cat >"$work/lighttpd.conf" <<EOF
server.modules = ("mod_indexfile", "mod_access", "mod_auth", "mod_authn_file", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = 8089
server.pid-file = "$work/lighttpd.pid"
server.errorlog = "$work/error.log"
var.lanshaper_root = "$www"
var.lanshaper_auth = "$auth"
var.lanshaper_pages = "^/pass\\.wy$"
include "$src/appliance/lighttpd/lanshaper-site.conf"
EOF
# shellcheck disable=SC2016  # expanded by the shell in the namespace
unshare -n sh -c '
  ip link set lo up
  lighttpd -D -f "$1/lighttpd.conf" & pid=$!
  code() { curl -s -o /dev/null -w "%{http_code}" --max-time 5 -u "$1" "http://127.0.0.1:8089/help.html"; }
  i=0
  while [ "$(code admin:old)" != 200 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  echo "before $(code admin:old) $(code admin:n3w)"
  curl -s --max-time 5 -u admin:old --data-urlencode P0=old --data-urlencode P1="n3w&password" --data-urlencode P2="n3w&password" \
    "http://127.0.0.1:8089/pass.wy" | grep -o "password was changed"
  echo "after $(code admin:old) $(code "admin:n3w&password")"
  kill $pid; wait $pid 2>/dev/null' sh "$work" >"$work/web.out" 2>&1
grep -qx 'before 200 401' "$work/web.out" || fail "web server before the change: $(cat "$work/web.out" "$work/error.log")"
grep -qx 'password was changed' "$work/web.out" || fail "web server did not change it: $(cat "$work/web.out")"
grep -qx 'after 401 200' "$work/web.out" || fail "web server after the change: $(cat "$work/web.out")"

[ "$failures" = 0 ] && echo "all checks passed" && exit 0
echo "$failures check(s) failed"
exit 1
