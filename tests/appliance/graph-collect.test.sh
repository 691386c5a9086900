#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# The collector keeps one round-robin database per class and direction
# (created on first sight, a 60-second step, more than a day of minutes) and
# its last two samples; the graph views draw real PNG pictures from them into
# graphs/cache/ and name them only after checked numbers; a hostile object
# draws nothing.
src=$1
. "$src/tests/appliance/collect-fixture.sh"

now=$(date +%s)
i=5
while [ $i -ge 0 ]; do
  b=$(((6 - i) * 600000))
  classes eth1 "10:1110 $((b * 3)) 10" "10:12 $b 10" "10:300 $b 10"
  classes eth2 "12:1112 $b 10"
  classes eth0 "20:1110 $b 10" "20:12 $((b / 4)) 10"
  # The tree of eth2 is being rebuilt during one sample: its counter starts
  # again from nothing, which must not add a jump to the direction's total.
  [ $i = 2 ] && classes eth2
  [ $i -lt 2 ] && classes eth2 "12:1112 $((b / 100)) 10"
  in_ns env LS_NOW=$((now - i * 60)) "$src/appliance/bin/lanshaper-collect" || fail "collector run $i"
  i=$((i - 1))
done
# A class seen for the first time gets its database on the next run.
classes eth1 "10:1110 99999999 10" "10:12 3600000 10" "10:300 3600000 10" "10:7 1000 1"
in_ns env LS_NOW=$((now + 60)) "$src/appliance/bin/lanshaper-collect" || fail "collector run with a new class"

rrd=$tree/ips/rrd
for f in in-12 in-300 in-total10 in-total12 out-12 out-total20 in-7; do
  [ -s "$rrd/$f.rrd" ] || fail "no database $f.rrd"
done
for f in "$rrd"/in-1110*; do [ -e "$f" ] && fail "the root classes are kept apart from the hosts"; done
step=$(rrdtool info "$rrd/in-12.rrd" | sed -n 's/^step = //p')
[ "$step" = 60 ] || fail "step $step, want 60"
# A day's report reads the minutes only when their archive reaches back a
# whole day from any moment before the next sample.
rows=$(rrdtool info "$rrd/in-12.rrd" | sed -n 's/^rra\[0\]\.rows = //p')
[ "$rows" -gt 1441 ] || fail "the minute archive holds $rows rows, not more than a day"
last=$(rrdtool fetch "$rrd/in-12.rrd" AVERAGE -s $((now - 240)) -e $((now - 60)) | awk '$2 ~ /e\+/ { v = $2 } END { print v + 0 }')
[ "$last" = 10000 ] || fail "in-12 stores $last bytes/s, want 10000"
# Each tree keeps its own counter: tree 10 steadily 30000 bytes/s, tree 12
# unknown across its rebuild and never more than its 10000 bytes/s.
max=$(rrdtool fetch "$rrd/in-total12.rrd" AVERAGE -s $((now - 360)) -e "$now" | awk '$2 ~ /e\+/ && $2 + 0 > m { m = $2 + 0 } END { print m + 0 }')
[ "${max%.*}" -le 10000 ] || fail "tree 12 jumps to $max bytes/s after its rebuild"
# The minutes of the rebuild are unknown (a hole in the graph), never a rate
# of nothing and never below nothing.
rebuild=$(rrdtool fetch "$rrd/in-total12.rrd" AVERAGE -s $((now - 180)) -e $((now - 60)) | awk -F': ' 'NF == 2 { print $2 }')
printf '%s\n' "$rebuild" | grep -qi nan || fail "tree 12's rebuild is no hole: $rebuild"
printf '%s\n' "$rebuild" | grep -vi nan | grep -q -e '^0\.0*e+00' -e '^-' && fail "tree 12's rebuild reads as a rate: $rebuild"
grep -qx "$((now + 60)) in 7 1000 1" "$rrd/samples" || fail "samples: $(cat "$rrd/samples")"
grep -qx "$now in 12 3600000 10" "$rrd/samples.prev" || fail "samples.prev: $(cat "$rrd/samples.prev")"

# Each view with the request it gets; every picture it names is a PNG.
while read -r script query; do
  out=$(in_ns env QUERY_STRING="$query" sh "./$script")
  pics=$(printf '%s\n' "$out" | sed -n 's/.*<img src="\([^"]*\)".*/\1/p')
  [ -n "$pics" ] || fail "$script ($query) shows no picture: $out"
  for p in $pics; do
    case $p in graphs/cache/[a-z]*-[0-9a-z]*-[hdwm].png) ;; *) fail "$script: picture name $p" ;; esac
    [ "$(head -c 4 "$www/$p" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "$script: $p is no PNG"
  done
done <<'EOF2'
rrd1.sh X=192.168.1.12&lang=en
rrd2.sh X=300
rrd2m.sh lang=en
rrd2h.sh
xrd.sh lang=en
mrd.sh lang=en
detailsx.wy X=192.168.1.12&Y=in
EOF2
# Display names reach the pages escaped.
printf '<b>cam & co</b>\n' >"$tree/ips/nam/7"
for script in xrd.sh mrd.sh; do
  out=$(in_ns sh "./$script")
  printf '%s\n' "$out" | grep -qF '&lt;b&gt;cam &amp; co&lt;/b&gt;' || fail "$script: name of host 7 not escaped"
  printf '%s\n' "$out" | grep -qF '<b>cam' && fail "$script: markup of a name reaches the page"
done

# The month's megabytes: host 12 got some (how many of its minutes fall in the
# last day depends on the clock), host 2 has no database.
report=$(in_ns sh ./mrd.sh)
printf '%s\n' "$report" | grep -Eq '<td>camera</td><td align=right>[1-9][0-9.]*</td><td align=right>0\.[1-9]</td>' ||
  fail "report of host 12 over the day: $(printf '%s\n' "$report" | grep camera)"
printf '%s\n' "$report" | grep -q '<td>office-pc</td><td align=right>-</td><td align=right>-</td>' ||
  fail "report of host 2 without data: $(printf '%s\n' "$report" | grep office-pc)"

# Hostile objects draw nothing and name no file.
before=$(ls "$www/graphs/cache" | wc -l)
for bad in '1;id' '$(id)' '../../x' '1%2F2'; do
  out=$(in_ns env QUERY_STRING="X=$bad" sh ./rrd1.sh)
  printf '%s\n' "$out" | grep -q 'No such host' || fail "rrd1.sh X=$bad not refused: $out"
done
[ "$(ls "$www/graphs/cache" | wc -l)" = "$before" ] || fail "a refused object made a picture"

finish
