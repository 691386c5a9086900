#!/bin/sh
# Hosts and groups added and removed through the router page's programs at
# the largest appliance: every host number but the router's own and every
# group number, so that the host list ALL is a line longer than the page
# program reads (it loads the settings with lines cut at 2047 characters).
# After each save every stored file holds what was asked (the host list
# whole in both settings files, each entry once; the files of a removed one
# gone, every other file as it was), and the shaping then issued has one
# class tree per entry: nothing lost, nothing twice. A group file of two
# lines keeps both when its field is saved as the router page shows it.
# Runs as root: a sample appliance in a private mount namespace (the test
# runs itself there), /ips/tc a recording fake.
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)/bin
if [ "$3" != inside ]; then
  tree=$(mktemp -d /tmp/ls-hostsfull.XXXXXX)
  trap 'rm -rf "$tree"' EXIT
  cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
  mkdir -p "$tree/www"
  cp -a "$src/appliance/www/." "$src/sample/www/." "$tree/www/"
  cat >"$tree/ips/tc" <<'EOF'
#!/bin/sh
# Records each command, and the commands of a batch file.
echo "$*" >>/ips/tc.log
prev=
for a do [ "$prev" = -batch ] && cat "$a" >>/ips/tc.log; prev=$a; done
exit 0
EOF
  printf '#!/bin/sh\nexit 0\n' >"$tree/ips/iptables"
  cp "$src/appliance/bin/lanshaper-apply" "$tree/"
  cp "$src/appliance/www/rules.sh" "$tree/lanshaper-rules.sh"
  chmod +x "$tree/ips/tc" "$tree/ips/iptables" "$tree/lanshaper-apply"
  # Every host 2-254 (the router is 1) and every group 256-590, each with a
  # name; the groups with a client port.
  all=$(seq 2 254; seq 256 590)
  all=$(printf '%s ' $all)
  all=${all% }
  for n in $all; do
    [ -e "$tree/ips/nam/$n" ] || echo "pc $n" >"$tree/ips/nam/$n"
    [ "$n" -lt 256 ] || [ -e "$tree/ips/gro/c-$n" ] || [ -e "$tree/ips/gro/s-$n" ] || echo "T$n" >"$tree/ips/gro/c-$n"
  done
  # A group's entries on two lines: the shaping reads both.
  printf 'T589\nU589\n' >"$tree/ips/gro/c-589"
  sed -i "s/^export ALL=.*/export ALL=\"$all\"/" "$tree/ips/setup/.config"
  sed -i "s/^web ALL=.*/web ALL=$all/" "$tree/www/.config"
  sh "$src/tests/rig/nsrun.sh" "$tree" -- sh "$0" "$src" "${bin%/bin}" inside "$tree"
  exit
fi
tree=$4
ips=$tree/ips
failures=0
LS_BIN=$bin LS_APPLY=$tree/lanshaper-apply LS_STATE=$tree/apply-state
export LS_BIN LS_APPLY LS_STATE
cd "$tree/www" || exit 1
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# post PROGRAM BODY: the page program with a form posted from the site's own
# page (the form's token taken from the router page's form).
post() {
  tok=$(sh ./setup1/scli.sh 2>/dev/null | sed -n 's/.*name=tok value="\([^"]*\)".*/\1/p' | head -n 1)
  body="$2${tok:+&tok=$tok}"
  printf '%s' "$body" | env -i PATH="$PATH" LS_BIN="$LS_BIN" LS_APPLY="$LS_APPLY" LS_STATE="$LS_STATE" \
    REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} \
    HTTP_HOST=192.168.1.1:8441 HTTP_ORIGIN=http://192.168.1.1:8441 "$bin/$1"
}
# words FILE: the host list of a settings file, one entry a line, as stored.
words() { sed -n 's/^[^ #][^ ]* ALL="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$1" | tr -s ' ' '\n' | sed '/^$/d'; }
# stored: every file a save may change, the host lists in order of number
# (a host added back comes last in ALL).
stored() {
  (cd "$ips" && find setup nam ali gro qos.in qos.out pri ind imq -type f ! -name '.*.lock' ! -path setup/.config -print0 |
    LC_ALL=C sort -z | xargs -0 md5sum)
  for f in "$ips/setup/.config" .config; do
    printf '%s: ' "$f"; words "$f" | sort -n | tr '\n' ' '; echo; grep -v '^[^ #][^ ]* ALL=' "$f"
  done
}
# classes: the classes the last apply issued.
classes() { grep -c '^class add\|^-batch.*class add\| class add ' "$ips/tc.log"; }
# check WHAT LIST: both settings files hold the host list LIST (numbers,
# blank-separated), each entry once, in full.
check() {
  want=$(printf '%s\n' $2 | sort -n)
  for f in "$ips/setup/.config" .config; do
    got=$(words "$f")
    [ "$(printf '%s\n' "$got" | sort -n)" = "$want" ] ||
      fail "$1: $f holds $(printf '%s\n' "$got" | grep -c .) entries, $(printf '%s\n' "$got" | sort -n | uniq -d | tr '\n' ' ')twice; missing: $(printf '%s\n' "$want" | grep -vxF "$(printf '%s\n' "$got")" | tr '\n' ' ')"
  done
}

all0=$(words "$ips/setup/.config" | tr '\n' ' ')
[ "$(awk 'length > 2047' .config | grep -c .)" = 1 ] || fail "the fixture's host list is not longer than the page program reads"
: >"$ips/tc.log"
"$LS_APPLY" shape >/dev/null 2>&1 || fail "the full appliance's shaping was not applied"
c0=$(classes)
n0=$(printf '%s\n' $all0 | grep -c .)
before=$(stored)

# 1. A host removed, then a group, and both added back, each save through
# one of the router page's apply programs; the shaping applied after each
# (GONE: the entries removed so far; DELTA: classes against the start).
while IFS='|' read -r program body gone delta; do
  : >"$ips/tc.log"; t0=$(date +%s)
  out=$(post "$program" "$body")
  printf '%s\n' "$out" | grep -q 'RES value=0' || fail "$body: not applied: $out"
  list=$all0
  for w in $gone; do list=$(printf '%s\n' $list | grep -vx "${w#-}" | tr '\n' ' '); done
  check "$body" "$list"
  n=$(words "$ips/setup/.config" | grep -c .)
  c=$(classes)
  echo "($(($(date +%s) - t0)) s) $body: $n entries in ALL (before $n0), $c classes issued (before $c0)"
  [ "$c" = $((c0 + delta)) ] || fail "$body: $c classes issued, want $((c0 + delta))"
done <<'EOF'
web-setup-apply-a|delhost=9|-9|-2
web-setup-apply-b|delgroup=590|-9 -590|-4
web-setup-apply-b|newaddr=192.168.1.9&newname=pc+9&newgroup=590&newgname=pc+590&newkind=c&newports=T590||0
EOF
# Host 9 and group 590 are back as they were: every stored file is.
[ "$(stored)" = "$before" ] || fail "stored files differ after adding back: $(printf '%s\n' "$before" >"$tree/a"; stored >"$tree/b"; diff "$tree/a" "$tree/b" | cut -c1-200)"

# 2. Groups' fields saved as the router page shows them: no entry of any
# group file is lost, the file of two lines included (a few of the form's
# fields keep the test short).
entries() { (cd "$ips/gro" && awk '{ for (i = 1; i <= NF; i++) print FILENAME ": " $i }' [cs]-* | LC_ALL=C sort); }
e0=$(entries)
body=$(sh ./setup1/sser.sh 2>/dev/null | sed -n 's/.*name="\([cs]-[0-9]*\)" size=40 value="\([^"]*\)".*/\1=\2/p' | tr ' \n' '+&')
[ "$(printf '%s' "$body" | tr '&' '\n' | grep -c .)" = "$(find "$ips/gro" -name "[cs]-*" | grep -c .)" ] || fail "the router page does not show every group: $body"
body=$(printf '%s' "$body" | tr '&' '\n' | grep '^\(c-589\|c-300\|s-301\|c-588\)=' | tr '\n' '&')
: >"$ips/tc.log"
out=$(post web-setup-apply-b "${body%&}")
printf '%s\n' "$out" | grep -q 'RES value=0' || fail "the groups' form: not applied: $out"
[ "$(entries)" = "$e0" ] || fail "the groups' form changed the entries: $(printf '%s\n' "$e0" >"$tree/a"; entries >"$tree/b"; diff "$tree/a" "$tree/b" | head -n 5)"
[ "$(classes)" = "$c0" ] || fail "the groups' form: $(classes) classes issued, want $c0"

# 3. The router page lists every entry of the full list, each once.
rows=$(sh ./setup1/scli.sh 2>/dev/null | grep -o 'name="N[0-9]*"' | sort | uniq -c)
[ "$(printf "%s\n" "$rows" | grep -c .)" = "$n0" ] || fail "the router page lists $(printf '%s\n' "$rows" | grep -c .) entries, want $n0"
printf '%s\n' "$rows" | grep -qv '^ *1 ' && fail "the router page lists hosts twice: $(printf '%s\n' "$rows" | grep -v '^ *1 ')"

# 4. The hosts' form saved whole as the router page shows it (a name and two
# limits for every entry): nothing changes.
before=$(stored)
body=$(sh ./setup1/scli.sh 2>/dev/null | grep -o 'name="[NIO][0-9]*" size=[0-9]* maxlength=[0-9]* value="[^"]*"' |
  sed 's/name="\([^"]*\)".*value="\([^"]*\)"/\1=\2/' | tr ' \n' '+&')
[ "$(printf '%s' "$body" | tr '&' '\n' | grep -c .)" = $((n0 * 3)) ] || fail "the hosts' form has not three fields per entry"
out=$(post web-setup-apply-a "${body%&}")
printf '%s\n' "$out" | grep -q 'Nothing changed' || fail "the hosts' form saved as shown changed something: $out"
[ "$(stored)" = "$before" ] || fail "the hosts' form saved as shown changed a stored file"

[ "$failures" = 0 ] && echo "ok: hosts and groups added and removed at full size"
exit $((failures > 0))
