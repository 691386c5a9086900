#!/bin/sh
# Apply benchmark: from Save until the kernel has the change ("live"), until
# the page has answered ("answer"), and the apply command alone ("apply"), by
# kind of change (one host's rate, the band out and in, a host added, a host
# removed, one whose removal numbers the filter tables anew, a group's ports,
# nothing, a whole apply), for the sample appliance (16 hosts)
# and the sample grown to full size (589 hosts: every host number, the
# sample's groups and settings). As root, after building:
#   sh bench/apply.sh [BUILD_DIR [RUNS]]       (defaults: build, 5)
# Each size runs in a private mount and network namespace holding its
# devices (veth pairs), with the real tc as /ips/tc (SFQ leaves as FIFOs
# where the kernel lacks SFQ), the appliance's apply commands and web root.
# A page change runs the page's apply script as lighttpd would start it;
# "live" is the moment tc took the last command that changed the kernel
# (/ips/tc notes it; the apply command's end when it sent nothing), "answer"
# the end of the page. "apply" changes the
# files the same way and times the apply command alone, "cpu" is the user
# and system time it took (its programs' own work, which the machine's load
# does not stretch). Printed: the median of RUNS in milliseconds, how the
# apply sent each direction (same, change N, edit N, full) and the machine's
# load. Nothing is asserted: these are figures.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-5}
bin=$build/bin
[ -x "$bin/shaper-htb" ] || { echo "apply.sh: build the programs first" >&2; exit 2; }

if [ "${3:-}" = inside ]; then
  tree=$4
  shift 4
  for d in "$@"; do
    ip link add "$d" type veth peer name "p$d" && ip link set "$d" up && ip link set "p$d" up
  done
  tc qdisc add dev "p$1" root handle 1: sfq 2>/dev/null || : >/ips/.nosfq
  tc qdisc del dev "p$1" root 2>/dev/null || :
  LS_BIN=$bin LS_STATE=$tree/state LS_APPLY=$tree/timed-apply LS_APPLY_STAMPS=$tree/state/applied
  export LS_BIN LS_STATE LS_APPLY LS_APPLY_STAMPS
  conf=/ips/setup/.config
  now() { date +%s%N; }
  # cpu: sets CPU to the user and system time of every program this shell
  # waited for so far (ms), to tell the apply's own work from the machine's
  # load (run in this shell, not in a command substitution's).
  cpu() {
    times >"$tree/times"
    CPU=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d\n", t * 1000 }' "$tree/times")
  }
  ms() { echo $((($2 - $1) / 1000000)); }
  median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  set_conf() { sed -i "/^export $1=/d" "$conf"; printf 'export %s="%s"\n' "$1" "$2" >>"$conf"; }
  how() { echo "$(cat "$LS_STATE/shape.in.how" 2>/dev/null) / $(cat "$LS_STATE/shape.out.how" 2>/dev/null)"; }
  "$tree/lanshaper-apply" shape >/dev/null 2>&1 || :
  # pair KIND-A KIND-B SCRIPT QUERY-A QUERY-B CHANGE-A CHANGE-B: two page
  # changes that undo each other, run in turn through the page (Save ->
  # live, Save -> answer) and then as file changes through the apply
  # command alone; the medians of each kind.
  pair() {
    for f in a.live a.answer b.live b.answer a.apply b.apply a.cpu b.cpu; do : >"$tree/$f.ms"; done
    i=0
    while [ "$i" -lt "$runs" ]; do
      for side in a b; do
        if [ "$side" = a ]; then q=$4; else q=$5; fi
        t0=$(now)
        (cd "$tree/www" && QUERY_STRING=$q sh "$3" >"$tree/page.out" 2>&1)
        t2=$(now)
        grep -q 'name=RES value=0' "$tree/page.out" ||
          echo "  ($1/$2: the page did not apply: $(grep -m3 -e failed -e red "$tree/page.out" | sed 's/<[^>]*>//g'))"
        # live: when tc took the change (the apply's end when it sent none).
        at=$(cat "$tree/applied.at")
        [ ! -f "$tree/tc.at" ] || [ "$(cat "$tree/tc.at")" -lt "$t0" ] || at=$(cat "$tree/tc.at")
        ms "$t0" "$at" >>"$tree/$side.live.ms"
        ms "$t0" "$t2" >>"$tree/$side.answer.ms"
        if [ "$side" = a ]; then how_a=$(how); else how_b=$(how); fi
      done
      i=$((i + 1))
    done
    i=0
    while [ "$i" -lt "$runs" ]; do
      for side in a b; do
        if [ "$side" = a ]; then eval "$6"; else eval "$7"; fi
        timed_apply "$side" "$1/$2"
      done
      i=$((i + 1))
    done
    line "$1" a "$how_a"
    [ -z "$2" ] || line "$2" b "$how_b"
  }
  # timed_apply SIDE KIND: the apply command alone, its time and CPU time
  # added to SIDE's figures (run in this shell: cpu reads its children's).
  timed_apply() {
    cpu
    c0=$CPU
    t0=$(now)
    "$tree/lanshaper-apply" shape >"$tree/apply.out" 2>&1 || echo "  ($2: $(grep -m3 failed "$tree/apply.out"))"
    ms "$t0" "$(now)" >>"$tree/$1.apply.ms"
    cpu
    echo $((CPU - c0)) >>"$tree/$1.cpu.ms"
  }
  line() {
    printf '  %-24s live %6s   answer %6s   apply %6s   cpu %5s   sent: %s\n' "$1" "$(median <"$tree/$2.live.ms")" \
      "$(median <"$tree/$2.answer.ms")" "$(median <"$tree/$2.apply.ms")" "$(median <"$tree/$2.cpu.ms")" "$3"
  }
  # file KIND CHANGE: the apply command alone after a change of the files.
  file() {
    : >"$tree/a.apply.ms"
    : >"$tree/a.cpu.ms"
    i=0
    while [ "$i" -lt "$runs" ]; do
      eval "$2"
      timed_apply a "$1"
      i=$((i + 1))
    done
    printf '  %-24s live %6s   answer %6s   apply %6s   cpu %5s   sent: %s\n' "$1" - - "$(median <"$tree/a.apply.ms")" \
      "$(median <"$tree/a.cpu.ms")" "$(how)"
  }
  h=9
  in_all() { case " $(sed -n 's/^export ALL="\(.*\)"$/\1/p' "$conf") " in *" $h "*) return 0 ;; esac; return 1; }
  add="newaddr=192.168.1.$h&newname=bench$h&newin=100&newout=40"
  del="delhost=$h"
  all=$(sed -n 's/^export ALL="\(.*\)"$/\1/p' "$conf")
  less=$(echo " $all " | sed "s/ $h / /; s/^ //; s/ \$//")
  more="$less $h"
  echo "  (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
  pair "one host's rate" "" setup1/snam_do.sh "I5=300" "I5=400" "echo 123 >/ips/qos.in/5" "echo 124 >/ips/qos.in/5"
  pair "band out" "" setupall/x.sh "QOS_BAND_OUT=2400" "QOS_BAND_OUT=2300" \
    "set_conf QOS_BAND_OUT 2200" "set_conf QOS_BAND_OUT 2100"
  if in_all; then
    pair "remove a host" "add a host" setup1/slna_do.sh "$del" "$add" \
      "set_conf ALL \"$less\"" "set_conf ALL \"$more\"; echo 100 >/ips/qos.in/$h"
  else
    pair "add a host" "remove a host" setup1/slna_do.sh "$add" "$del" \
      "set_conf ALL \"$more\"; echo 100 >/ips/qos.in/$h" "set_conf ALL \"$less\""
  fi
  # With the shared band (on in the sample) the band in changes lsband0's class too.
  pair "band in" "" setupall/x.sh "QOS_BAND_IN=2400" "QOS_BAND_IN=2300" \
    "set_conf QOS_BAND_IN 2200" "set_conf QOS_BAND_IN 2100"
  # Host 4 lies in a group's address range: taking it out of the list or
  # putting it back in its place numbers the filter tables anew.
  all4=$(sed -n 's/^export ALL="\(.*\)"$/\1/p' "$conf")
  less4=$(echo " $all4 " | sed "s/ 4 / /; s/^ //; s/ \$//")
  toggle4() { if grep -qx "export ALL=\"$all4\"" "$conf"; then set_conf ALL "$less4"; else set_conf ALL "$all4"; fi; }
  file "host 4 out or back" toggle4
  pair "group's ports" "" setup1/slna_do.sh "c-300=T80+T8443+U53" "c-300=T80+T443+U53" \
    "echo 'T80 T8080 U53' >/ips/gro/c-300" "echo 'T80 T443 U53' >/ips/gro/c-300"
  file "nothing changed" :
  file "whole (no list in force)" "rm -f \$LS_STATE/shape.in \$LS_STATE/shape.out"
  echo "  (load after: $(cut -d' ' -f1-3 /proc/loadavg))"
  exit 0
fi

work=$(mktemp -d /tmp/apply-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tc=$(command -v tc)
# tree DIR: the tools and the web root beside a fixture's ips and ip2.
tree() {
  cat >"$1/ips/tc" <<TC
#!/bin/sh
# live: the moment the kernel took the last command that changes it.
live() { case " \$* " in *" show "* | *" -s "*) ;; *) date +%s%N >"$1/tc.at" ;; esac; }
if [ ! -f /ips/.nosfq ]; then $tc "\$@"; st=\$?; live "\$@"; exit \$st; fi
prev= n=0 sfq=
for a do
  [ "\$n" = 0 ] && set --
  n=1
  if [ "\$prev" = -batch ]; then sed 's/ sfq .*/ pfifo/' "\$a" >"\$a.fifo"; set -- "\$@" "\$a.fifo"
  elif [ "\$a" = sfq ]; then set -- "\$@" pfifo; sfq=1
  elif [ -z "\$sfq" ]; then set -- "\$@" "\$a"; fi
  prev=\$a
done
$tc "\$@"; st=\$?
live "\$@"
for a do case \$a in *.fifo) rm -f "\$a" ;; esac; done
exit \$st
TC
  printf '#!/bin/sh\n"%s/lanshaper-apply" "$@"; st=$?\ndate +%%s%%N >"%s/applied.at"\nexit $st\n' "$1" "$1" >"$1/timed-apply"
  cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-shape-extra" "$src/appliance/bin/lanshaper-tc-plan" "$1/"
  cp "$src/appliance/www/rules.sh" "$1/lanshaper-rules.sh"
  chmod +x "$1/ips/tc" "$1/timed-apply" "$1/lanshaper-apply"
  mkdir -p "$1/www" "$1/ips/tmp"
  cp -a "$src/appliance/www/." "$src/sample/www/." "$1/www/"
}

# grow DIR: the sample appliance in DIR grown to every host number (1 to
# 254 and 256 to 590, 589 hosts; the router takes number 255 so that every
# number is a host): hosts above 255 by alias addresses, every fourth host
# on eth2 or eth3, limits of a few kinds; the sample's groups and settings.
grow() {
  cp -a "$src/sample/ips" "$src/sample/ip2" "$1/"
  all=
  n=1
  while [ "$n" -le 590 ]; do
    if [ "$n" -ne 255 ]; then
      all="$all $n"
      [ -e "$1/ips/qos.in/$n" ] || echo "$((50 + n % 200))" >"$1/ips/qos.in/$n"
      [ -e "$1/ips/qos.out/$n" ] || echo "$((20 + n % 50)) B" >"$1/ips/qos.out/$n"
      [ "$n" -lt 256 ] || [ -e "$1/ips/ali/$n-ip" ] || echo "10.1.$((n / 256)).$((n % 256))" >"$1/ips/ali/$n-ip"
      case $((n % 8)) in 1) d=eth2 ;; 5) d=eth3 ;; *) d= ;; esac
      [ -z "$d" ] || [ -e "$1/ips/ali/$n-dev" ] || echo "$d" >"$1/ips/ali/$n-dev"
    fi
    n=$((n + 1))
  done
  sed -i -e '/^export ALL=/d' -e '/^export ADR=/d' "$1/ips/setup/.config"
  printf 'export ALL="%s"\nexport ADR="255"\n' "${all# }" >>"$1/ips/setup/.config"
}

echo "== Save -> live, Save -> answer and the apply alone, shaper-htb, median of $runs (ms) =="
mkdir -p "$work/s16"
cp -a "$src/sample/ips" "$src/sample/ip2" "$work/s16/"
tree "$work/s16"
echo "16 hosts (the sample appliance):"
sh "$src/tests/rig/nsrun.sh" "$work/s16" --net -- sh "$0" "$build" "$runs" inside "$work/s16" eth0 eth1 eth2 eth3
mkdir -p "$work/s589"
grow "$work/s589"
tree "$work/s589"
echo "589 hosts (the sample grown to every host number):"
sh "$src/tests/rig/nsrun.sh" "$work/s589" --net -- sh "$0" "$build" "$runs" inside "$work/s589" eth0 eth1 eth2 eth3
