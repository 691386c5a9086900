#!/bin/sh
# The password script writes the operator's htdigest line of realm
# "Lanshaper" into the web server's credential file, renamed into place with
# the file's mode and the other users' lines kept; it refuses two different
# entries, an empty one and a control character, leaving the file as it was.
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

# apply USER QUERY: the script as the page runs it, for the logged-in USER.
apply() { (cd "$www" && env LS_AUTH_FILE="$auth" REMOTE_USER="$1" QUERY_STRING="$2" sh ./web-credential-apply.sh); }

# Accepted: USER | QUERY | the password that must now be in the file.
while IFS='|' read -r user query pass; do
  reset
  out=$(apply "$user" "$query")
  printf '%s\n' "$out" | grep -q 'password was changed' || fail "$query: $out"
  want="${user:-admin}:Lanshaper:$(digest "${user:-admin}" "$pass")"
  grep -qx "$want" "$auth" || fail "$query: no line $want in: $(cat "$auth")"
  [ "$(grep -c '' "$auth")" = 2 ] || fail "$query: lines: $(cat "$auth")"
  [ "$user" = viewer ] || grep -qx "viewer:Lanshaper:$(digest viewer v)" "$auth" || fail "$query: other user's line lost"
  [ "$(stat -c %a "$auth")" = 640 ] || fail "$query: mode $(stat -c %a "$auth")"
  [ -z "$(find "$work" -maxdepth 1 -name '.auth.??????')" ] || fail "$query: temporary file left"
done <<'EOF'
admin|lang=en&OPERATOR=admin&P1=n%26w+p%3Dss%25&P2=n%26w+p%3Dss%25|n&w p=ss%
|P1=secret&P2=secret|secret
viewer|P2=%C4%85b%2Bc&P1=%C4%85b%2Bc|ąb+c
EOF

# Refused: QUERY | what the page says. The file keeps every byte.
while IFS='|' read -r query says; do
  reset
  old=$(md5sum <"$auth")
  out=$(apply admin "$query")
  printf '%s\n' "$out" | grep -q "$says" || fail "$query: page says: $out"
  [ "$(md5sum <"$auth")" = "$old" ] || fail "$query: the file changed"
done <<'EOF'
P1=one&P2=two|differ
P1=one|differ
P1=&P2=|empty
P2=x|empty
P1=a%0Ab&P2=a%0Ab|control character
EOF
out=$(cd "$www" && env -u LS_AUTH_FILE QUERY_STRING='P1=a&P2=a' sh ./web-credential-apply.sh)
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
server.modules = ("mod_indexfile", "mod_auth", "mod_authn_file", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = 8089
server.pid-file = "$work/lighttpd.pid"
server.errorlog = "$work/error.log"
var.lanshaper_root = "$www"
var.lanshaper_auth = "$auth"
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
  curl -s --max-time 5 -u admin:old --data-urlencode P1="n3w&pass" --data-urlencode P2="n3w&pass" \
    "http://127.0.0.1:8089/pass.wy" | grep -o "password was changed"
  echo "after $(code admin:old) $(code "admin:n3w&pass")"
  kill $pid; wait $pid 2>/dev/null' sh "$work" >"$work/web.out" 2>&1
grep -qx 'before 200 401' "$work/web.out" || fail "web server before the change: $(cat "$work/web.out" "$work/error.log")"
grep -qx 'password was changed' "$work/web.out" || fail "web server did not change it: $(cat "$work/web.out")"
grep -qx 'after 401 200' "$work/web.out" || fail "web server after the change: $(cat "$work/web.out")"

[ "$failures" = 0 ] && echo "all checks passed" && exit 0
echo "$failures check(s) failed"
exit 1
