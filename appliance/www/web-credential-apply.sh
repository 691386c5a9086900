#!/bin/sh
# Password change: the fields P1 and P2 must hold the same password, not
# empty, which becomes the logged-in operator's (REMOTE_USER, else "admin")
# in the web server's credential file $LS_AUTH_FILE, an htdigest file of
# realm "Lanshaper". The file is rewritten whole and renamed into place; the
# server reads it on every request, so the next one asks for the new
# password. Other users' lines stay as they were.
# shellcheck source-path=SCRIPTDIR
. ./common.sh
realm=Lanshaper

say() { printf '%s<br>\n' "$(html "$1")"; }

user=${REMOTE_USER:-admin}
case $user in '' | *[!A-Za-z0-9_.@-]*) user='admin' ;; esac
p1=$(qs_field P1)
p2=$(qs_field P2)
if [ -z "${LS_AUTH_FILE:-}" ]; then
  say "$(label _NO_AUTH 'The credential file of the web server is not known (LS_AUTH_FILE); nothing was changed.')"
  exit 0
fi
if [ -z "$p1" ]; then
  say "$(label _EMPTY_PASS 'The password is empty; nothing was changed.')"
  exit 0
fi
if [ "$p1" != "$p2" ]; then
  say "$(label _DIFF_PASS 'The two entries differ; nothing was changed.')"
  exit 0
fi
case $p1 in *[[:cntrl:]]*)
  say "$(label _BAD_PASS 'The password holds a control character; nothing was changed.')"
  exit 0 ;;
esac
[ ${#p1} -le 128 ] || { say "$(label _LONG_PASS 'The password is longer than 128 characters; nothing was changed.')"; exit 0; }

hash=$(printf '%s:%s:%s' "$user" "$realm" "$p1" | md5sum | cut -d' ' -f1)
# lines FILE: the credential file with the user's line replaced or added.
lines() {
  [ -r "$1" ] && LS_U="$user:$realm:" awk 'index($0, ENVIRON["LS_U"]) != 1' "$1"
  printf '%s:%s:%s\n' "$user" "$realm" "$hash"
}
if write_with "$LS_AUTH_FILE" lines "$LS_AUTH_FILE"; then
  say "$(label _PASS_CHANGED 'The password was changed; log in again with the new one.')"
else
  say "$(label _PASS_FAILED 'The credential file could not be written; the password stays as it was.')"
fi
