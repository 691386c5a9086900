#!/bin/sh
# Hosts and groups added and removed on the router page: what the apply
# scripts write is what the shapers read (the host list ALL in both settings
# files, the per-host files), the shaping is applied again with the new
# host's class and without a removed one's; a removed host loses every file;
# refused entries name the field and change nothing; a host's name may change
# but not be emptied.
# Runs as root: the sample appliance in a private mount namespace (the test
# runs itself there), /ips/tc a recording fake.
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)/bin
if [ "$3" != inside ]; then
  tree=$(mktemp -d /tmp/ls-hosts.XXXXXX)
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
  sh "$src/tests/rig/nsrun.sh" "$tree" -- sh "$0" "$src" "${bin%/bin}" inside "$tree"
  exit
fi
tree=$4
ips=$tree/ips
failures=0
LS_BIN=$bin LS_APPLY=$tree/lanshaper-apply
export LS_BIN LS_APPLY
cd "$tree/www" || exit 1
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Each request carries a token issued for its form, as the page's would.
# shellcheck source=tests/rig/token.sh
. "$src/tests/rig/token.sh"
run() { QUERY_STRING=$(with_token "$1" "$2") sh "$1"; }
all() { sed -n 's/^export ALL="\(.*\)"$/\1/p' "$ips/setup/.config"; }
sums() { (cd "$ips" && find setup nam ali gro qos.in qos.out -type f | LC_ALL=C sort | xargs md5sum); md5sum .config; }

# 1. A host on the second LAN: its number from the address, its alias
# address, device, name and limits; the shaping applied with its class.
: >"$ips/tc.log"
out=$(run setup1/snam_do.sh 'newnr=&newaddr=192.168.2.13&newname=lab+pc&newdev=eth2&newin=100+B&newout=50&lang=en')
printf '%s\n' "$out" | grep -q 'RES value=0' || fail "add host: $out"
printf '%s\n' "$out" | grep -qF 'Host 13 added: lab pc, 192.168.2.13' || fail "add host: not said in words: $out"
printf '%s\n' "$out" | grep -q 'applied: shaping in' || fail "add host not applied: $out"
case " $(all) " in *" 13 "*) ;; *) fail "ALL lacks 13: $(all)" ;; esac
grep -q '^web ALL=.* 13"\{0,1\}$' .config || fail "the web root's ALL lacks 13: $(grep ALL .config)"
for f in "nam/13|lab pc" "ali/13-ip|192.168.2.13" "ali/13-dev|eth2" "qos.in/13|100 B" "qos.out/13|50"; do
  [ "$(cat "$ips/${f%%|*}" 2>/dev/null)" = "${f#*|}" ] || fail "$ips/${f%%|*}: '$(cat "$ips/${f%%|*}" 2>/dev/null)', want '${f#*|}'"
done
grep -q 'dst 192.168.2.13' "$ips/tc.log" || fail "no filter for the new host in: $(grep -c '' "$ips/tc.log") tc commands"
# The pages show a host with an alias address (the sample's 11 and the new
# 13) with that address, as the shapers match it.
for page in setup1/scli.sh setupall/setupall.sh qos_in.wy xrd.sh; do
  out=$(QUERY_STRING='lang=en&X=97' sh "./$page" 2>/dev/null)
  for a in 192.168.2.11 192.168.2.13; do
    printf '%s\n' "$out" | grep -q "[>=]${a}[<&]" || fail "$page does not show $a"
  done
  printf '%s\n' "$out" | grep -q '192\.168\.1\.1[13][^0-9]' && fail "$page shows 11 or 13 in the router's network"
done
# The page lists it, and offers it for removal.
run setup1/scli.sh '' | grep -qF 'name="N13" size=20 maxlength=32 value="lab pc"' || fail "scli.sh does not list host 13"
run setup1/scli.sh '' | grep -qF '<option value="13">13 lab pc</option>' || fail "scli.sh does not offer host 13 for removal"

# 2. Refused: each names the field by its label, in the page's language,
# beside the field; no file changes. The page programs load the labels
# (page code SE and "*") into the scripts' environment; so does "labels".
labels() { QUERY_STRING=$(with_token "$1" "$2") sh -c '. ./common.sh; load_labels SE; exec sh "$1"' labels "$1"; }
while IFS='|' read -r script query name field reason; do
  old=$(sums)
  out=$(labels "$script" "$query" | iconv -f latin2 -t utf-8)
  printf '%s\n' "$out" | grep -q 'RES value=1' || fail "$query: not refused: $out"
  printf '%s\n' "$out" | grep -qF "<b>$field</b>: $reason" || fail "$query: no '$field: $reason' in: $out"
  printf '%s\n' "$out" | grep -q "data-field=\"$name\"" || fail "$query: the message is not for the field $name"
  [ "$(sums)" = "$old" ] || fail "$query: a file changed"
done <<'EOF'
setup1/snam_do.sh|newaddr=192.168.1.&newname=x&lang=en|newaddr|Address of the new host|not an address
setup1/snam_do.sh|newaddr=192.168.1.2&newname=x&lang=en|newnr|Number of the new host|host 2 exists already
setup1/snam_do.sh|newaddr=192.168.1.1&newname=x&lang=pl|newnr|Numer nowego komputera|1 to numer samego routera
setup1/snam_do.sh|newnr=300&newaddr=10.0.0.5&newname=x&lang=en|newnr|Number of the new host|not a host number
setup1/snam_do.sh|newaddr=192.168.1.44&newname=&lang=pl|newname|Nazwa nowego komputera|komputer musi mieć nazwę
setup1/snam_do.sh|newaddr=192.168.1.44&newname=x&newdev=eth0%3Breboot&lang=en|newdev|Device of the new host|not a device name
setup1/snam_do.sh|delhost=99&lang=pl|delhost|Usuń komputer|nie ma takiego komputera
setup1/snam_do.sh|N2=&lang=en|N2|Name of office-pc|a host needs a name
setup1/slna_do.sh|newgname=games&newkind=c&newports=T80%3Bx&lang=en|newports|Ports of the new group|not a list of entries
setup1/slna_do.sh|newgname=&newkind=c&newports=T80&lang=pl|newgname|Nazwa nowej grupy|grupa musi mieć nazwę
setup1/slna_do.sh|newgroup=257&newgname=g&newkind=c&newports=T80&lang=en|newgroup|Number of the new group|not a group number (258-590)
setup1/slna_do.sh|delgroup=12&lang=en|delgroup|Remove group|no such group
EOF

# 3. A group: the first free number from 300, its entries and limits.
out=$(run setup1/slna_do.sh 'newgroup=&newgname=games&newkind=c&newports=U27015++T27015&newgin=50&newgout=&delgroup=')
printf '%s\n' "$out" | grep -q 'RES value=0' || fail "add group: $out"
[ "$(cat "$ips/gro/c-303" 2>/dev/null)" = "U27015 T27015" ] || fail "group 303's entries: $(cat "$ips/gro/c-303" 2>/dev/null)"
[ "$(cat "$ips/nam/303" 2>/dev/null)" = games ] || fail "group 303's name"
case " $(all) " in *" 303 "*) ;; *) fail "ALL lacks 303: $(all)" ;; esac
run setup1/sser.sh '' | grep -qF 'name="c-303"' || fail "sser.sh does not list group 303"

# 4. Removed: ALL without them, every file gone, the shaping without them.
: >"$ips/tc.log"
out=$(run setup1/snam_do.sh 'N13=lab+pc&delhost=13')
printf '%s\n' "$out" | grep -q 'applied: shaping in' || fail "remove host not applied: $out"
printf '%s\n' "$out" | grep -qF 'Host 13 removed (lab pc)' || fail "remove host: not said in words: $out"
run setup1/slna_do.sh 'delgroup=303' >/dev/null
case " $(all) " in *" 13 "* | *" 303 "*) fail "ALL still holds a removed one: $(all)" ;; esac
left=$(cd "$ips" && ls nam/13 ali/13-ip ali/13-dev qos.in/13 qos.out/13 nam/303 gro/c-303 qos.in/303 2>/dev/null)
[ -z "$left" ] || fail "files of removed ones left: $left"
grep -q '192.168.2.13' "$ips/tc.log" && fail "the removed host is still shaped"
grep -q 'dst 192\.168\.1\.2\(/32\)\{0,1\} ' "$ips/tc.log" || fail "the others are not shaped any more"

# 5. A name changes, an unnamed host may stay unnamed.
run setup1/snam_do.sh 'N2=boss' | grep -q 'RES value=0' || fail "rename"
rm -f "$ips/nam/3"
run setup1/snam_do.sh 'N3=&N2=boss' | grep -q 'RES value=0' || fail "an unnamed host made the save fail"

[ "$failures" = 0 ] && echo "ok: hosts and groups added and removed"
exit $((failures > 0))
