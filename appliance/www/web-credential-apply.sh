#!/bin/sh
# Password change: P0 must be the logged-in operator's current password
# (REMOTE_USER, else "admin"), P1 and P2 the same new one: at least 10
# characters, at most 128, no control character (a carriage return or NUL
# byte is refused, never dropped). It becomes the operator's line in the web
# server's credential file $LS_AUTH_FILE, an htdigest file of realm
# "Lanshaper": one line "user:Lanshaper:hash". The file is rewritten whole
# and renamed into place; the server reads it on every request, so the next
# one asks for the new password. Other users' lines stay as they were.
# A wrong current password is also written, with the client's address, to
# the web server's error output and to $LS_AUTH_LOG, where the failed-login
# limit counts it.
# shellcheck source-path=SCRIPTDIR
. ./common.sh
realm=Lanshaper
min=10

say() { printf '%s<br>\n' "$(html "$1")"; }

user=${REMOTE_USER:-admin}
case $user in '' | *[!A-Za-z0-9_.@-]*) user='admin' ;; esac

# raw_cntrl NAME: the field NAME of the request holds a control character,
# escaped (%00 to %1F, %7F) or not. The field reader leaves out carriage
# returns and NUL bytes, and a value read into the shell loses its last line
# feeds, so the check looks at the field as it came.
raw_cntrl() {
  LS_Q=$QUERY_STRING LS_N=$1 LC_ALL=C awk "$qs_awk"'
    BEGIN { n = split(ENVIRON["LS_Q"], f, "&")
      for (i = 1; i <= n; i++) {
        eq = index(f[i], "="); name = eq ? substr(f[i], 1, eq - 1) : f[i]
        if (dec(name) != ENVIRON["LS_N"]) continue
        v = tolower(eq ? substr(f[i], eq + 1) : "")
        exit (v ~ /%[01][0-9a-f]|%7f|[\001-\037\177]/) ? 0 : 1
      }
      exit 1 }'
}

# chars TEXT: the number of characters of TEXT (UTF-8: continuation bytes
# do not count).
chars() { printf '%s' "$1" | LC_ALL=C tr -d '\200-\277' | wc -c | tr -d ' '; }

# digest PASSWORD: the htdigest hash of the operator's PASSWORD.
digest() { printf '%s:%s:%s' "$user" "$realm" "$1" | md5sum | cut -d' ' -f1; }

# current_line: the operator's line of the credential file.
current_line() {
  [ -r "$LS_AUTH_FILE" ] && LS_U="$user:$realm:" awk 'index($0, ENVIRON["LS_U"]) == 1 { print; exit }' "$LS_AUTH_FILE"
}

p0=$(qs_field P0)
p1=$(qs_field P1)
p2=$(qs_field P2)
if [ -z "${LS_AUTH_FILE:-}" ]; then
  say "$(label _NO_AUTH 'The credential file of the web server is not known (LS_AUTH_FILE); nothing was changed.')"
  exit 0
fi
line=$(current_line)
if [ -z "$line" ] || [ "$line" != "$user:$realm:$(digest "$p0")" ]; then
  _lw=$(printf '%s: lanshaper: wrong current password on the password page for user %s, IP: %s\n' \
    "$(date '+%Y-%m-%d %H:%M:%S')" "$user" "$(printf '%s' "${REMOTE_ADDR:-}" | tr -cd '0-9A-Fa-f.:')")
  printf '%s\n' "$_lw" >&2
  [ -z "${LS_AUTH_LOG:-}" ] || printf '%s\n' "$_lw" >>"$LS_AUTH_LOG" 2>/dev/null
  say "$(label _WRONG_PASS 'The current password is wrong; nothing was changed.')"
  exit 0
fi
if [ -z "$p1" ] && ! raw_cntrl P1; then
  say "$(label _EMPTY_PASS 'The password is empty; nothing was changed.')"
  exit 0
fi
if [ "$p1" != "$p2" ]; then
  say "$(label _DIFF_PASS 'The two entries differ; nothing was changed.')"
  exit 0
fi
bad=""
raw_cntrl P1 && bad=1
raw_cntrl P2 && bad=1
case $p1 in *[[:cntrl:]]*) bad=1 ;; esac
if [ -n "$bad" ]; then
  say "$(label _BAD_PASS 'The password holds a control character; nothing was changed.')"
  exit 0
fi
n=$(chars "$p1")
if [ "$n" -lt "$min" ]; then
  say "$(label _SHORT_PASS 'The password is shorter than 10 characters; nothing was changed.')"
  exit 0
fi
[ "$n" -le 128 ] || { say "$(label _LONG_PASS 'The password is longer than 128 characters; nothing was changed.')"; exit 0; }

hash=$(digest "$p1")
# lines FILE: the credential file with the operator's line replaced: every
# other line as it was, then the operator's one line.
lines() {
  [ -r "$1" ] && LS_U="$user:$realm:" awk 'index($0, ENVIRON["LS_U"]) != 1' "$1"
  printf '%s:%s:%s\n' "$user" "$realm" "$hash"
}
if write_with "$LS_AUTH_FILE" lines "$LS_AUTH_FILE"; then
  say "$(label _PASS_CHANGED 'The password was changed; log in again with the new one.')"
else
  say "$(label _PASS_FAILED 'The credential file could not be written; the password stays as it was.')"
fi
