#!/bin/sh
# The staged check the pages run before they store a save (lanshaper-apply
# --check ROOT) on rates of 10 to 100 Gbit/s and past 64 bits: HTB takes
# them, HFSC and CBQ refuse what their 32-bit fields cannot hold with the
# limit in words, a band past 64 bits is refused by every shaper and by the
# shared band's device; nothing is run. The apply is alone in its directory,
# so no kernel check runs beside it (where the shared band is on, its device
# script is beside it).
#   rates-check.test.sh SOURCE_DIR BUILD_DIR
src=$1 build=$(cd "$2" && pwd)
tmp=$(mktemp -d /tmp/ls-rates-check.XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
failures=0
mkdir -p "$tmp/alone" "$tmp/extra"
cp "$src/appliance/bin/lanshaper-apply" "$tmp/alone/"
cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-shape-extra" "$tmp/extra/"
for d in alone extra; do cp "$src/appliance/www/rules.sh" "$tmp/$d/lanshaper-rules.sh"; done

# Rows: shaper | QOS_BAND_IN (kB/s) | host 5's inbound limit | shared band |
# status | a line the check must print ("" for none). A number past what the
# pages store is refused by the value rules before a shaper runs (the shapers'
# own refusal of rates past 64 bits is proved in their unit tests).
while IFS='|' read -r shaper band limit shared want text; do
  root=$tmp/root
  rm -rf "$root"
  mkdir -p "$root/ips/setup" "$root/ips/qos.in" "$root/ip2"
  cat >"$root/ips/setup/.config" <<CONF
export SHAPER="$shaper"
export SUBNET="192.168.1."
export ADR="1"
export OURDEV="eth1"
export ANYDEV="eth0"
export ANYIP="203.0.113.10"
export ALL="5 6"
export QOS_BAND_IN="$band"
export QOS_BAND_OUT="100"
export QOS_SHARED_BAND="$shared"
CONF
  echo "$limit" >"$root/ips/qos.in/5"
  dir=$tmp/alone
  [ "$shared" = 0 ] || dir=$tmp/extra
  out=$(LS_BIN=$build/bin "$dir/lanshaper-apply" --check "$root" 2>&1)
  st=$?
  if [ "$st" -ne "$want" ]; then
    echo "FAIL: $shaper band $band limit $limit: status $st, wanted $want: $out"
    failures=$((failures + 1))
  elif [ -n "$text" ] && ! printf '%s\n' "$out" | grep -qxF "$text"; then
    echo "FAIL: $shaper band $band limit $limit: no line '$text' in: $out"
    failures=$((failures + 1))
  elif [ -z "$text" ] && [ -n "$out" ]; then
    echo "FAIL: $shaper band $band limit $limit: said: $out"
    failures=$((failures + 1))
  else
    echo "ok: $shaper band $band limit $limit shared $shared: status $st"
  fi
done <<'ROWS'
htb|12500000|12500000|0|0|
htb|12500000|12500000|1|0|
hfsc|1250000|1250000|0|0|
hfsc|5000000|100|0|1|refused: QOS_BAND_IN: rate 40000000kbit is more than the hfsc shaper takes: at most 34359738kbit, 4294967 kB/s (HFSC keeps service curves as 32-bit bytes per second)
hfsc|100|12500000|0|1|refused: host 5 in: ls rate 100000000kbit is more than the hfsc shaper takes: at most 34359738kbit, 4294967 kB/s (HFSC keeps service curves as 32-bit bytes per second)
cbq|100|1250000|0|0|
cbq|100|5000000|0|1|refused: host 5 in: rate 40000000000 bit/s is more than the cbq shaper takes: at most 34359738367 bit/s, 4294967 kB/s (CBQ keeps rates as 32-bit bytes per second)
htb|99999999999999999999|100|0|1|refused: /ips/setup/.config: QOS_BAND_IN: "99999999999999999999": not a number
htb|100|99999999999999999999|0|1|refused: /ips/qos.in/5, line 1: "99999999999999999999": not a limit (RATE [B] [I] [GUARANTEED])
cbq|99999999999999999999|100|1|1|refused: /ips/setup/.config: QOS_BAND_IN: "99999999999999999999": not a number
ROWS
[ "$failures" -eq 0 ] && echo "rates check: all rows passed"
[ "$failures" -eq 0 ]
