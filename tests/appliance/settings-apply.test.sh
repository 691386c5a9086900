#!/bin/sh
# The apply scripts of the settings, router and filter pages: a sound value is
# saved (the file renamed into place, no temporary file left) and what reads
# it is applied again; a refused value names its field and leaves every file
# as it was; "&", "=" and line feeds inside a value reach the file; a
# forwarding list reaches the nat table, once however often it is applied.
# Runs as root: the sample appliance in a private mount and network
# namespace (the test runs itself there), /ips/tc a recording fake,
# /ips/iptables recording and then the appliance's adapter to the real tool
# of that namespace.
# The apply command runs without the kernel check: nothing here reaches a
# kernel's shaping.
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)/bin
if [ "$3" != inside ]; then
  tree=$(mktemp -d /tmp/ls-apply.XXXXXX)
  trap 'rm -rf "$tree"' EXIT
  cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
  mkdir -p "$tree/www"
  cp -a "$src/appliance/www/." "$src/sample/www/." "$tree/www/"
  printf '#!/bin/sh\necho "$*" >>/ips/tc.log\n' >"$tree/ips/tc"
  cat >"$tree/ips/iptables" <<EOF
#!/bin/sh
echo "\$*" >>/ips/iptables.log
exec sh "$src/scripts/ips-iptables" "\$@"
EOF
  cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-firewall" "$tree/"
  cp "$src/appliance/www/rules.sh" "$tree/lanshaper-rules.sh"
  chmod +x "$tree/ips/tc" "$tree/ips/iptables" "$tree/lanshaper-apply" "$tree/lanshaper-firewall"
  sh "$src/tests/rig/nsrun.sh" "$tree" --net -- sh "$0" "$src" "${bin%/bin}" inside "$tree"
  exit
fi
tree=$4
ips=$tree/ips
failures=0
LS_BIN=$bin LS_APPLY=$tree/lanshaper-apply LS_STATE=$tree/apply-state
export LS_BIN LS_APPLY LS_STATE
cd "$tree/www" || exit 1

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run SCRIPT QUERY: the script with the request QUERY and the labels its
# page loads (page code SE, English).
# An apply script's request carries a token issued for its form, unless the
# query names its own.
# shellcheck source=tests/rig/token.sh
. "$src/tests/rig/token.sh"
run() {
  (
    while IFS= read -r l; do
      case $l in 'SE '* | '* '*) r=${l#* }; r=${r#"${r%%[! ]*}"}; export "${r%%=*}=${r#*=}" ;; esac
    done <./en/env
    q=$2
    case $1 in *x.sh | *_do.sh | *profile-apply.sh) q=$(with_token "$1" "$2") ;; esac
    QUERY_STRING=$q sh "$1"
  )
}

# sums: a fingerprint of every file a script may write.
sums() {
  (cd "$ips" && find setup box ads nam gro qos.in qos.out -type f | LC_ALL=C sort | xargs md5sum)
  md5sum "$tree/www/.config"
}

# leftovers: temporary files a write left behind.
leftovers() { find "$ips" "$tree/www" -name '.*.??????' -type f; }


before=$(stat -c %i "$ips/setup/.config")
# Sound values: SCRIPT | QUERY | file and the line it must hold | step
# applied | the answer's line in words (as the page shows it).
while IFS='|' read -r script query file line step words; do
  : >"$ips/tc.log"
  out=$(run "$script" "$query")
  printf '%s\n' "$out" | grep -q '<input type=hidden name=RES value=0>' || fail "$script $query: not applied: $out"
  printf '%s\n' "$out" | grep -qF "<b>$words</b><br>" || fail "$script $query: not said in words ($words): $out"
  grep -qxF -- "$line" "$tree/$file" || fail "$script $query: $file lacks '$line': $(cat "$tree/$file")"
  if [ -n "$step" ]; then
    printf '%s\n' "$out" | grep -qF "applied: $step" || fail "$script $query: '$step' not applied: $out"
  else
    printf '%s\n' "$out" | grep -q 'applied:' && fail "$script $query: applied something: $out"
  fi
done <<'EOF'
setupall/x.sh|QOS_BAND_IN=3000&lang=en|ips/setup/.config|export QOS_BAND_IN="3000"|shaping in (htb)|Band in (kB/s) set to 3000
setupall/x.sh|STR_ALG=0&QOS_BAND_OUT=700|ips/setup/.config|export STR_ALG="0"|string filter|String matching set to Knutt-Pratt-Morris
setupall/x.sh|MENU_FLAT=1|www/.config|web MENU_FLAT="1"||Flat view set to on
setupall/x.sh|SUBNET=10.1.2.&ANYIP=&LANDEV=eth2+eth3+eth4|ips/setup/.config|export LANDEV="eth2 eth3 eth4"|shaping out (htb)|More LAN interfaces set to eth2 eth3 eth4
setupall/x.sh|BLACK_IP=10.0.0.0%2F8++1.2.3.4|ips/setup/.config|export BLACK_IP="10.0.0.0/8 1.2.3.4"|firewall|Refused addresses set to 10.0.0.0/8 1.2.3.4
setup1/snam_do.sh|N2=boss+pc+%26+co&N3=a%3Db+%3C%3E&lang=en|ips/nam/2|boss pc & co||Name of host 2 set to boss pc &amp; co
setup1/snam_do.sh|I2=200+B&O4=16++I+8|ips/qos.out/4|16  I 8|shaping in (htb)|Limit of voip-phone set to 16 kB/s up (isolated, guaranteed 8 kB/s)
setup1/slna_do.sh|c-301=T80%3A192.168.1.10-12+U53+I%3A%40|ips/gro/c-301|T80:192.168.1.10-12 U53 I:@|shaping out (htb)|Client ports of servers set to T80:192.168.1.10-12 U53 I:@
setup1/slna_do.sh|BLACK_IP=1.2.3.4%0D%0A10.0.0.0%2F8%0D%0A|ips/setup/.config|export BLACK_IP="1.2.3.4 10.0.0.0/8"|firewall|Refused addresses set to 1.2.3.4 10.0.0.0/8
setup1/slna_do.sh|sall_out=%3Cstring%3Ea+b+%26+c%3D%3C%2Fstring%3E+word%0D%0A%22two+words%22|ips/ads/sall.out|<string>a b & c=</string> word|string filter|Strings refused outgoing saved: 2 lines
EOF
grep -qx 'a=b <>' "$ips/nam/3" || fail "name of host 3: $(cat "$ips/nam/3")"
[ -z "$(leftovers)" ] || fail "temporary files left: $(leftovers)"
grep -c '' "$ips/ads/sall.out" | grep -qx 2 || fail "sall.out: $(cat "$ips/ads/sall.out")"
# The string filter's rules of the saved list, each once.
marks=$(iptables -t mangle -S PREROUTING)
[ "$(printf '%s\n' "$marks" | grep -c -- '-m string')" = 3 ] || fail "marking rules: $marks"
printf '%s\n' "$marks" | grep -qF -- '--string "a b & c="' || fail "no marking rule for 'a b & c=': $marks"
# A rename, not a rewrite in place: the settings file is a new file.
[ "$(stat -c %i "$ips/setup/.config")" != "$before" ] || fail "the settings file was written in place"
# tc's advice ("quantum ... is big") is no failure: not on the answer page;
# a failed step stands out.
printf '#!/bin/sh\necho "Warning: sch_htb: quantum of class 10111 is big. Consider r2q change."\necho "applied: shaping in (htb)"\necho "failed: string filter"\n' >"$tree/fake-apply"
chmod +x "$tree/fake-apply"
out=$(LS_APPLY=$tree/fake-apply run setupall/x.sh 'STR_ALG=1')
printf '%s\n' "$out" | grep -q 'quantum' && fail "a kernel warning on the answer page: $out"
printf '%s\n' "$out" | grep -qF '<span class=red>failed: string filter</span>' || fail "a failed step not marked: $out"
# The page sees what was saved.
run setup1/scli.sh '' | grep -qF 'name="N2" size=20 maxlength=32 value="boss pc &amp; co"' ||
  fail "scli.sh does not show the saved name escaped: $(run setup1/scli.sh '' | grep N2)"
out=$(sh ./setupall/setupall.sh)
printf '%s\n' "$out" | grep -qF '<td>boss pc &amp; co</td><td align=right>200</td><td align=right>64</td>' ||
  fail "setupall.sh does not show host 2's name and limits: $out"
out=$(sh ./setupall/setup1.sh QOS_BAND_IN 'Band in' 2)
printf '%s\n' "$out" | grep -qF 'value="3000"' || fail "setup1.sh does not show the saved value: $out"
# The rows read the settings from a copy as shell assignments while it is
# newer than the settings file: a save makes the next row read them anew,
# a value with quotes and blanks comes back as it was.
mkdir -p "$ips/tmp"
for v in 3100 3000; do
  run setupall/x.sh "QOS_BAND_IN=$v" >/dev/null
  out=$(sh ./setupall/setup1.sh QOS_BAND_IN 'Band in' 2)
  printf '%s\n' "$out" | grep -qF "value=\"$v\"" || fail "setup1.sh shows an old value after the save of $v: $out"
done
[ -f "$ips/tmp/.config.sh" ] || fail "no copy of the settings for the rows"
printf 'export QUOTED="it'"'"'s  a $(test)"\n' >>"$ips/setup/.config"
out=$(sh ./setupall/setup1.sh QUOTED q)
printf '%s\n' "$out" | grep -qF "value=\"it's  a \$(test)\"" || fail "a value with a quote read from the copy: $out"
sed -i '/^export QUOTED=/d' "$ips/setup/.config"

# Refused values: the value is named as the page shows it (the setting's
# label, the host's name), with the reason and the form field it belongs
# to; no file changes. SCRIPT | QUERY | field | what the answer names.
while IFS='|' read -r script query field what; do
  old=$(sums)
  : >"$ips/tc.log"
  out=$(run "$script" "$query")
  printf '%s\n' "$out" | grep -q '<input type=hidden name=RES value=1>' || fail "$script $query: not refused: $out"
  printf '%s\n' "$out" | grep -qF "data-field=\"$field\"><b>$what</b>: " || fail "$script $query: no reason for $field ($what): $out"
  [ "$(sums)" = "$old" ] || fail "$script $query: a file changed"
  [ -s "$ips/tc.log" ] && fail "$script $query: applied anyway"
done <<'EOF'
setupall/x.sh|QOS_BAND_IN=3100&SUBNET=192.168.1|SUBNET|Network (first three numbers)
setupall/x.sh|QOS_BAND_IN=12x|QOS_BAND_IN|Band in (kB/s)
setupall/x.sh|ANYDEV=eth0%3Breboot|ANYDEV|Outside interface
setupall/x.sh|ANYDEV=%24(reboot)|ANYDEV|Outside interface
setupall/x.sh|ANYIP=1.2.3.256|ANYIP|Outside address
setupall/x.sh|SMASK=33|SMASK|Network mask bits
setupall/x.sh|QOS_HTB=3|QOS_HTB|HTB shaper
setupall/x.sh|QOS_BAND_IN=3000%0Aexport+DOIT%3D1|QOS_BAND_IN|Band in (kB/s)
setupall/x.sh|NOSUCH=1|NOSUCH|NOSUCH
setupall/x.sh|QOS_MAX_IN=&QOS_BAND_IN=|QOS_BAND_IN|Band in (kB/s)
setup1/snam_do.sh|N2=two%0Alines|N2|Name of boss pc &amp; co
setup1/snam_do.sh|N2=ok&N3=a+name+much+longer+than+thirty-two+characters|N3|Name of a=b &lt;&gt;
setup1/snam_do.sh|I2=fast|I2|Limit down of boss pc &amp; co
setup1/snam_do.sh|Nx=1|Nx|Nx
setup1/snam_do.sh|N5=Caf%26%238364%3B|N5|Name of tv
setup1/slna_do.sh|c-301=T80%3Bx|c-301|Client ports of servers, line 1
setup1/slna_do.sh|DNAT=T-80%3D192.168.1.10-80%0AT-81%3D192.168.1.10-81%3Breboot|DNAT|Port forwarding, line 2
setup1/slna_do.sh|DNAT=X-80%3D192.168.1.10-80|DNAT|Port forwarding, line 1
setup1/slna_do.sh|sall_in=abcd%0Aab%22cd|sall_in|Strings refused incoming, line 2
setup1/slna_do.sh|sall_in=%60reboot%60|sall_in|Strings refused incoming, line 1
setup1/slna_do.sh|sall_out=abcd+%22ab%22|sall_out|Strings refused outgoing, line 1
setup1/slna_do.sh|BLACK_IP=1.2.3.4%0Aevil.example|BLACK_IP|Refused addresses, line 2
EOF

# A character the page's character set lacks is named as the character.
run setup1/snam_do.sh 'N5=Caf%26%238364%3B' | grep -qF 'character set of the page: &#8364;</span>' ||
  fail "the euro sign is not named: $(run setup1/snam_do.sh 'N5=Caf%26%238364%3B')"

# Four requests at once, each changing another setting: all four are kept.
for kv in IPS_DAYS=31 CONNTRACK_MAX=65536 TCP_TOUT_EST=7200 LAN_SYN_FLO=25; do
  run setupall/x.sh "$kv" >/dev/null &
done
wait
for kv in IPS_DAYS=31 CONNTRACK_MAX=65536 TCP_TOUT_EST=7200 LAN_SYN_FLO=25; do
  grep -qx "export ${kv%=*}=\"${kv#*=}\"" "$ips/setup/.config" || fail "a change made at the same time as others was lost: $kv"
done

# The same form sent twice at once (its token issued with the page): one
# apply, and the other answer says so at once; a form whose save was refused
# may be sent again once corrected. Without a token the second request waits
# its turn and finds the change applied already.
printf '#!/bin/sh\necho x >>%s/applies\nsleep 1\necho "applied: shaping in (htb)"\n' "$tree" >"$tree/slow-apply"
chmod +x "$tree/slow-apply"
tok=$(run setupall/setup0.sh '' | sed -n 's/.*name=tok value="\([0-9a-f-]*\)".*/\1/p')
[ -n "$tok" ] || fail "the settings form carries no token"
out=$(LS_APPLY=$tree/slow-apply run setupall/x.sh "QOS_BAND_IN=0&tok=$tok")
printf '%s\n' "$out" | grep -q 'RES value=1' || fail "band 0 not refused: $out"
for q in "QOS_BAND_IN=2900&tok=$tok" "QOS_BAND_IN=3000"; do
  : >"$tree/applies"
  for i in 1 2; do LS_APPLY=$tree/slow-apply run setupall/x.sh "$q" >"$tree/twice.$i" & done
  wait
  [ "$(wc -l <"$tree/applies")" = 1 ] || fail "$q sent twice: applied $(wc -l <"$tree/applies") times"
  cat "$tree/twice.1" "$tree/twice.2" | grep -q -e 'sent twice' -e 'applied already' ||
    fail "$q sent twice: the second answer does not say so: $(cat "$tree/twice.1" "$tree/twice.2")"
done
grep -qx 'export QOS_BAND_IN="3000"' "$ips/setup/.config" || fail "after the double sends: $(grep BAND_IN "$ips/setup/.config")"
# Back on the form (its old token) with another value: a new save, applied;
# then the earlier value again with that token: applied too.
for v in 3100 3000; do
  : >"$tree/applies"
  out=$(LS_APPLY=$tree/slow-apply run setupall/x.sh "QOS_BAND_IN=$v&tok=$tok")
  [ "$(wc -l <"$tree/applies")" = 1 ] && grep -qx "export QOS_BAND_IN=\"$v\"" "$ips/setup/.config" ||
    fail "the form's old token with band $v: not applied: $out"
done

# Another save holds the turn: the page says this one waits, and when the
# wait is over says it gave up; nothing is saved or applied.
mkdir -p "$ips/tmp"
flock "$ips/tmp/.save.lock" sleep 4 &
holder=$!
sleep 0.5
old=$(sums)
: >"$tree/applies"
out=$(LS_SAVE_WAIT=1 LS_APPLY=$tree/slow-apply run setupall/x.sh 'QOS_BAND_IN=2222')
wait "$holder"
printf '%s\n' "$out" | grep -q 'this one waits its turn' || fail "a waiting save does not say so: $out"
printf '%s\n' "$out" | grep -q 'Not saved: another save kept the settings busy' || fail "a save that gave up does not say so: $out"
printf '%s\n' "$out" | grep -q 'RES value=1' || fail "a save that gave up: $out"
[ "$(sums)" = "$old" ] && [ ! -s "$tree/applies" ] || fail "a save that gave up changed or applied"

# A settings file that cannot be written: the page says so, nothing is applied.
mount --bind /ips/setup /ips/setup && mount -o remount,ro,bind /ips/setup || fail "read-only mount"
old=$(sums)
: >"$ips/tc.log"
out=$(run setupall/x.sh 'QOS_BAND_IN=1234&QOS_BAND_OUT=321' 2>/dev/null)
printf '%s\n' "$out" | grep -q 'RES value=1' || fail "unwritable settings: $out"
printf '%s\n' "$out" | grep -q 'could not be written' || fail "unwritable settings, no reason: $out"
[ "$(sums)" = "$old" ] && [ ! -s "$ips/tc.log" ] || fail "unwritable settings: changed or applied"
umount /ips/setup

# A two-line forwarding list: saved as sent (carriage returns dropped), and
# the nat table holds its two rules, once after applying twice; a shorter
# list replaces them.
list='%23+forwarded+ports%0D%0AT-8080%3D192.168.1.10-80%0D%0AU%40-5060%3D192.168.1.20-5060%0D%0A'
out=$(run setup1/slna_do.sh "DNAT=$list&lang=en")
printf '%s\n' "$out" | grep -qF 'applied: port forwarding' || fail "forwarding not applied: $out"
# The next view of the page shows what was done.
grep -qx 'Port forwarding saved: 3 lines; applied: port forwarding' "$ips/tmp/NAM" || fail "note for the next view: $(cat "$ips/tmp/NAM")"
printf '# forwarded ports\nT-8080=192.168.1.10-80\nU@-5060=192.168.1.20-5060\n' | cmp -s - "$ips/box/dnat" ||
  fail "dnat file: $(cat "$ips/box/dnat")"
"$tree/lanshaper-apply" forward >/dev/null
nat=$(iptables -t nat -S PREROUTING)
[ "$(printf '%s\n' "$nat" | grep -c DNAT)" = 2 ] || fail "nat table after applying twice: $nat"
printf '%s\n' "$nat" | grep -q -- '-i eth0 -p tcp -m tcp --dport 8080 -j DNAT --to-destination 192.168.1.10:80' ||
  fail "no rule for 8080: $nat"
printf '%s\n' "$nat" | grep -q -- '-d 203.0.113.10/32 -p udp -m udp --dport 5060 -j DNAT --to-destination 192.168.1.20:5060' ||
  fail "no rule for 5060 on the outside address: $nat"
run setup1/slna_do.sh 'DNAT=T-22%3D192.168.1.11-22' >/dev/null
nat=$(iptables -t nat -S PREROUTING)
[ "$(printf '%s\n' "$nat" | grep -c ' -j DNAT ')" = 1 ] || fail "nat table after a shorter list: $nat"

# The same values, and empty fields or mode 0 for settings that are unset
# (as a whole section's form sends them), change nothing and go back at once.
old=$(sums)
: >"$ips/tc.log"
out=$(run setupall/x.sh 'QOS_BAND_IN=3000&QOS_MAX_IN=&BAND100=&QOS_HFSC=0&QNAMES=1&SMA_RES=800x600&lang=en')
printf '%s\n' "$out" | grep -q 'Nothing changed' || fail "same values: $out"
printf '%s\n' "$out" | grep -q 'RES value=0' || fail "same values: $out"
[ "$(sums)" = "$old" ] && [ ! -s "$ips/tc.log" ] || fail "same values: changed or applied"

# The shaper switches show the shaper that runs (HTB, with neither set);
# both off take the shaping trees away; HFSC on builds HFSC trees.
shown() { sh ./setupall/setup2.sh "$1" x 2 | sed -n 's/.*<option value="\([0-9]\)" selected>.*/\1/p'; }
[ "$(shown QOS_HTB) $(shown QOS_HFSC)" = "1 0" ] || fail "switches with HTB running show: $(shown QOS_HTB) $(shown QOS_HFSC)"
: >"$ips/tc.log"
out=$(run setupall/x.sh 'QOS_HTB=0&QOS_HFSC=0&lang=en')
printf '%s\n' "$out" | grep -q 'applied: shaping off' || fail "both switches off: $out"
grep -q 'qdisc del dev eth1 root' "$ips/tc.log" || fail "shaping off left the tree of eth1: $(cat "$ips/tc.log")"
grep -q ' add ' "$ips/tc.log" && fail "shaping off built a tree: $(grep ' add ' "$ips/tc.log" | head -n 3)"
[ "$("$tree/lanshaper-apply" --shaper)" = off ] || fail "the apply command does not choose off"
[ "$(shown QOS_HTB) $(shown QOS_HFSC)" = "0 0" ] || fail "switches with the shaping off show: $(shown QOS_HTB) $(shown QOS_HFSC)"
out=$(run setupall/x.sh 'QOS_HTB=0&QOS_HFSC=1&lang=en')
printf '%s\n' "$out" | grep -q 'applied: shaping in (hfsc)' || fail "HFSC switched on: $out"
[ "$(shown QOS_HTB) $(shown QOS_HFSC)" = "0 1" ] || fail "switches with HFSC running show: $(shown QOS_HTB) $(shown QOS_HFSC)"
run setupall/x.sh 'QOS_HTB=1&QOS_HFSC=0' | grep -q 'applied: shaping in (htb)' || fail "HTB switched on again"
# Settings that take no effect here say why beside the field; others do not.
while IFS='|' read -r script key want; do
  out=$(sh "./setupall/$script" "$key" x)
  got=$(printf '%s\n' "$out" | sed -n 's/.*<small class=red>\([^<]*\)<.*/\1/p')
  case $got in "$want"*) ;; *) fail "$key: reason '$got', want '$want...'" ;; esac
  [ -n "$want" ] || [ -z "$got" ] || fail "$key: a reason where it takes effect: $got"
done <<'EOF'
setup1.sh|IPS_DAYS|Not used: the graphs keep
setup2.sh|KEEP_DEFAULTROUTE|Not used: this appliance does not change routes
setup1.sh|LIMIT_IN|Not applied while
setup1.sh|QOS_BAND_IN|
setup1.sh|BLACK_IP|
setup2.sh|QOS_HTB|
EOF

# A save needs a token the site issued for its form: none, one never issued
# and one of another form are each refused, and nothing is stored.
old=$(sums)
stok=$(issue_token setup)
for t in '' 0123abcd "$stok"; do
  out=$(run setupall/x.sh "QOS_BAND_IN=2345&tok=$t")
  printf '%s\n' "$out" | grep -q 'did not come from a page of this site' || fail "token '$t' not refused: $out"
done
out=$(run web-profile-apply.sh "act=save&PROFILE=forged&tok=$stok")
printf '%s\n' "$out" | grep -q 'did not come from a page of this site' || fail "a profile save with another form's token: $out"
[ "$(sums)" = "$old" ] && [ ! -e "$ips/sch/prof/forged" ] || fail "a save without its form's token stored something"

# Profiles: the settings saved under a name, loaded back (and applied),
# deleted; a name with a path in it is refused. The menu's profile box
# (/ips/sch/cur) names the profile saved or loaded, until it is deleted.
run setupall/x.sh 'IPS_DAYS=3' >/dev/null
run web-profile-apply.sh 'act=save&PROFILE=night' >/dev/null
run setupall/x.sh 'IPS_DAYS=5' >/dev/null
ptok=$(issue_token profile)
out=$(run web-profile-apply.sh "act=load&NAME=night&tok=$ptok")
grep -qx 'export IPS_DAYS="3"' "$ips/setup/.config" || fail "profile not loaded: $out"
[ "$(cat "$ips/sch/cur" 2>/dev/null)" = night ] || fail "the menu's profile box does not name the loaded profile"
printf '%s\n' "$out" | grep -q 'applied: shaping in' || fail "profile load not applied: $out"
printf '%s\n' "$out" | grep -qx 'Loaded the profile night<br>' || fail "profile load not said: $out"
printf '%s\n' "$out" | grep -qF "opener.document.zegar.profile.value = 'night'" || fail "the menu's box not set: $out"
run load_prep.sh '' | grep -qx '<option>night</option>' || fail "load_prep.sh lacks the profile"
run load_prep.sh '' | grep -q '^<option hidden disabled value="" data-tok="[0-9a-f-]*"></option>$' ||
  fail "load_prep.sh issues no token for the load form: $(run load_prep.sh '')"
# The load form sent twice: applied once.
: >"$ips/tc.log"
run web-profile-apply.sh "act=load&NAME=night&tok=$ptok" | grep -q 'sent twice' || fail "a load sent twice not said"
[ -s "$ips/tc.log" ] && fail "a load sent twice applied again"
# A profile the shapers would refuse (a band out of 0, which no page lets
# through) is refused on load, by its name and in words: no file changes
# (the settings, the web root's keys, the profile box), nothing reaches the
# shaping, and the menu's box is not told another name. A sound profile with
# another web root key is loaded into both settings files.
sed 's/^export QOS_BAND_OUT=.*/export QOS_BAND_OUT="0"/' "$ips/setup/.config" >"$ips/sch/prof/zero"
cp "$ips/setup/.config" "$ips/sch/prof/flat"
printf 'export MENU_FLAT="0"\n' | tee -a "$ips/sch/prof/zero" >>"$ips/sch/prof/flat"
old=$(sums; cat "$ips/sch/cur")
: >"$ips/tc.log"
out=$(run web-profile-apply.sh 'act=load&NAME=zero')
printf '%s\n' "$out" | grep -qF '<b>Could not load the profile zero</b>: the shaping would give the kernel a rate of 0, which it refuses' ||
  fail "a zero band loaded, or not said why: $out"
printf '%s\n' "$out" | grep -q 'Nothing was saved' || fail "refused load: $out"
printf '%s\n' "$out" | grep -q -e 'opener' -e 'Loaded the profile' && fail "refused load said loaded: $out"
[ "$(sums; cat "$ips/sch/cur")" = "$old" ] || fail "refused load: a file changed"
[ -s "$ips/tc.log" ] && fail "refused load applied"
out=$(run web-profile-apply.sh 'act=load&NAME=flat')
grep -qx 'web MENU_FLAT="0"' "$tree/www/.config" && [ "$(cat "$ips/sch/cur")" = flat ] ||
  fail "a web root key of a profile not loaded: $out"
run web-profile-apply.sh 'act=load&NAME=night' | grep -q 'applied: shaping in' || fail "night again"
run web-profile-apply.sh 'act=save&PROFILE=..%2Fsetup%2F.config' | grep -q 'Not a profile name' ||
  fail "a path as profile name"
# The schedule: a saved profile at a time of day, loaded when the minute
# comes (the timer's command, as the web server's user would run it); a
# time that is none is refused; taken out, nothing is loaded at it.
run web-profile-apply.sh 'act=schedule&PROFILE=night&AT=21:30' | grep -q 'Loaded every day at 21:30: night' ||
  fail "schedule not confirmed"
run web-profile-apply.sh 'act=schedule&PROFILE=night&AT=24:00' | grep -q 'Not a time of day' || fail "24:00 scheduled"
run web-profile-apply.sh 'act=schedule&PROFILE=nosuch&AT=07:00' | grep -q 'There is no profile' || fail "a missing profile scheduled"
[ "$(cat "$ips/sch/dat")" = "21:30 night" ] || fail "the schedule holds: $(cat "$ips/sch/dat")"
run setupall/x.sh 'IPS_DAYS=6' >/dev/null
LS_WWW=$tree/www sh "$src/appliance/bin/lanshaper-schedule" 21:29 | grep -q . && fail "a profile loaded at 21:29"
out=$(LS_WWW=$tree/www sh "$src/appliance/bin/lanshaper-schedule" 21:30) || fail "the scheduled load failed: $out"
grep -qx 'export IPS_DAYS="3"' "$ips/setup/.config" || fail "the scheduled profile was not loaded: $out"
printf '%s\n' "$out" | grep -q 'applied: shaping in' || fail "the scheduled profile was not applied: $out"
# The refused profile scheduled: the journal says why, in words only, and
# the run fails.
printf '21:30 night\n21:31 zero\n' >"$ips/sch/dat"
old=$(sums; cat "$ips/sch/cur")
out=$(LS_WWW=$tree/www sh "$src/appliance/bin/lanshaper-schedule" 21:31) && fail "a refused scheduled load ended well"
printf '%s\n' "$out" | grep -qx 'Could not load the profile zero: the shaping would give the kernel a rate of 0, which it refuses' &&
  printf '%s\n' "$out" | grep -qx 'Nothing was saved.' || fail "a refused scheduled load, in the journal: $out"
printf '%s\n' "$out" | grep -q -e '[<>{]' && fail "markup in the journal: $out"
[ "$(sums; cat "$ips/sch/cur")" = "$old" ] || fail "a refused scheduled load changed a file"
printf '21:30 night\n' >"$ips/sch/dat"
run web-profile-apply.sh 'act=unschedule&AT=21:30' | grep -q 'Nothing is loaded any more at 21:30' || fail "unschedule"
[ -s "$ips/sch/dat" ] && fail "the schedule still holds: $(cat "$ips/sch/dat")"
run web-profile-apply.sh 'act=delete&NAME=night' >/dev/null
[ -e "$ips/sch/prof/night" ] && fail "profile not deleted"
[ -e "$ips/sch/cur" ] && fail "the menu's profile box still names a deleted profile"

[ "$failures" = 0 ] && echo "all checks passed" && exit 0
echo "$failures check(s) failed"
exit 1
