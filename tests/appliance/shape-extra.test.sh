#!/bin/sh
# lanshaper-shape-extra with the real tc and ip in a private network
# namespace: the ifb devices of IMQ mode and their redirections come and go
# with --before, the run after the trees and --reset; the shared band's ifb
# device and its redirection likewise; with both settings off and nothing of
# its own left it touches nothing at all.
#   shape-extra.test.sh SOURCE_DIR BUILD_DIR
src=$1
extra=$src/appliance/bin/lanshaper-shape-extra
tmp=$(mktemp -d /tmp/lanshaper-extra.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
conf() {  # settings lines
  printf 'export OURDEV="eth1"\nexport LANDEV="eth2"\nexport ANYDEV="eth0"\nexport QOS_BAND_IN="500"\n%s\n' "$1" \
    >"$tmp/config"
}
# The tc the script calls: the real one, each call also written down.
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>%s/tc.log\nexec tc "$@"\n' "$tmp" >"$tmp/tc"
chmod +x "$tmp/tc"

unshare -n /bin/sh -s "$extra" "$tmp" <<'INNER'
extra=$1 tmp=$2
fail=0
no() { echo "FAIL: $*"; fail=1; }
x() { LS_CONFIG=$tmp/config LS_TC=$tmp/tc sh "$extra" "$@"; }
for d in eth0 eth1 eth2; do ip link add "$d" type veth peer name "p$d"; ip link set "$d" up; done
kind() { ip -d link show "$1" 2>/dev/null | grep -q ' ifb ' && echo ifb; }
# The redirections on a device's clsact hooks. tc lists the u32 tables of
# both hooks under either (they share one qdisc); the traffic tests prove
# which way each goes.
hooks() { tc filter show dev "$1" "$2" | grep -o 'Redirect to device [a-z0-9]*' | sed 's/.* //' | sort | tr '\n' ' '; }

# IMQ 2 on ifb.
printf 'export OURDEV="eth1"\nexport LANDEV="eth2"\nexport ANYDEV="eth0"\nexport IMQ="2"\nexport QOS_IFB="1"\n' >"$tmp/config"
x --before >/dev/null || no "ifb --before failed"
[ "$(kind imq0)$(kind imq1)" = ifbifb ] || no "ifb: imq0 and imq1 not made"
x >"$tmp/out" || no "ifb: after failed: $(cat "$tmp/out")"
for d in eth1 eth2; do
  [ "$(hooks "$d" egress)" = "imq0 imq1 " ] || no "ifb: $d not redirected to imq0 and imq1: $(hooks "$d" egress)"
done
# Applying again gives one set, not two.
x --before >/dev/null; x >/dev/null
[ "$(hooks eth1 egress)" = "imq0 imq1 " ] || no "ifb: applied twice: $(hooks eth1 egress)"
x --reset
tc qdisc show dev eth1 | grep -q clsact && no "ifb: --reset left the clsact qdisc"
# The devices go when the setting is off.
printf 'export OURDEV="eth1"\nexport LANDEV="eth2"\nexport ANYDEV="eth0"\nexport IMQ="2"\n' >"$tmp/config"
x --before >/dev/null
[ -z "$(kind imq0)$(kind imq1)" ] || no "ifb off: imq devices left"

# The shared band, IMQ 0: the outside device's arrivals pass lsband0.
printf 'export OURDEV="eth1"\nexport LANDEV="eth2"\nexport ANYDEV="eth0"\nexport QOS_BAND_IN="500"\nexport QOS_SHARED_BAND="1"\n' >"$tmp/config"
x --before >/dev/null; x >"$tmp/out" || no "band: failed: $(cat "$tmp/out")"
[ "$(hooks eth0 ingress)" = "lsband0 " ] || no "band: eth0 arrivals not through lsband0"
tc class show dev lsband0 | grep -q 'rate 4Mbit ceil 4Mbit' || no "band: lsband0 not held to 4Mbit: $(tc class show dev lsband0)"
# --list: the commands of the band's own tree as the run made them, which
# the apply compares to change the band in place; nothing where it is off.
grep ' dev lsband0 \(root\|parent 1: \)' "$tmp/tc.log" | sed 's|^|/ips/tc |' >"$tmp/made"
x --list >"$tmp/list"
[ "$(wc -l <"$tmp/list")" -eq 2 ] && cmp -s "$tmp/made" "$tmp/list" ||
  no "band: --list is not what was made: $(cat "$tmp/list") / $(cat "$tmp/made")"
x --reset
[ -z "$(kind lsband0)" ] || no "band: --reset left lsband0"
[ -z "$(hooks eth0 ingress)" ] || no "band: --reset left the redirection"

# Off and nothing left: not one tc call.
printf 'export OURDEV="eth1"\nexport ANYDEV="eth0"\n' >"$tmp/config"
rm -f "$tmp/tc.log"
x --before; x --reset
[ -z "$(x --list)" ] || no "off: --list printed $(x --list)"
[ ! -s "$tmp/tc.log" ] || no "off: tc called: $(cat "$tmp/tc.log")"
[ "$fail" -eq 0 ] && echo "shape-extra: all checks passed"
exit "$fail"
INNER
