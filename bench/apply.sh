#!/bin/sh
# Apply benchmark: from Save until the kernel has the change ("live") and
# until the page has answered ("answer"), by kind of change, for the sample
# appliance (16 hosts) and a full-size one (589 hosts, the bench helper's
# fixture). As root, after building (programs and shaper-bench-helper):
#   sh bench/apply.sh [BUILD_DIR [RUNS]]       (defaults: build, 5)
# Each size runs in a private mount and network namespace holding its
# devices (veth pairs), with the real tc as /ips/tc (SFQ leaves as FIFOs
# where the kernel lacks SFQ), the appliance's apply command and web root.
# A page change runs the apply page's script as lighttpd would start it;
# "live" is the moment the apply command returned (it returns once tc has
# taken the last command), "answer" the end of the page. The other kinds
# change the settings file and run the apply command alone. Printed: the
# median of RUNS in milliseconds and how the apply sent each direction
# (same, change N, full). Nothing is asserted: these are figures.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-5}
bin=$build/bin
helper=$build/bench-bin/shaper-bench-helper
[ -x "$helper" ] && [ -x "$bin/shaper-htb" ] || { echo "apply.sh: build the programs and shaper-bench-helper first" >&2; exit 2; }

if [ "${3:-}" = inside ]; then
  tree=$4
  shift 4
  for d in "$@"; do
    ip link add "$d" type veth peer name "p$d" && ip link set "$d" up && ip link set "p$d" up
  done
  tc qdisc add dev "p$1" root handle 1: sfq 2>/dev/null || : >/ips/.nosfq
  tc qdisc del dev "p$1" root 2>/dev/null || :
  LS_BIN=$bin LS_STATE=$tree/state LS_APPLY=$tree/timed-apply
  export LS_BIN LS_STATE LS_APPLY
  conf=/ips/setup/.config
  now() { date +%s%N; }
  ms() { echo $((($2 - $1) / 1000000)); }
  median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  set_conf() { sed -i "/^export $1=/d" "$conf"; printf 'export %s="%s"\n' "$1" "$2" >>"$conf"; }
  how() { echo "$(cat "$LS_STATE/shape.in.how" 2>/dev/null) / $(cat "$LS_STATE/shape.out.how" 2>/dev/null)"; }
  "$tree/lanshaper-apply" shape >/dev/null 2>&1 || :
  # page KIND SCRIPT QUERY-A QUERY-B: a page change, alternating two values.
  page() {
    : >"$tree/live.ms" ; : >"$tree/answer.ms"
    i=0
    while [ "$i" -lt "$runs" ]; do
      q=$3; [ $((i % 2)) -eq 1 ] && q=$4
      t0=$(now)
      (cd "$tree/www" && QUERY_STRING=$q sh "$2" >"$tree/page.out" 2>&1)
      t2=$(now)
      ms "$t0" "$(cat "$tree/applied.at")" >>"$tree/live.ms"
      ms "$t0" "$t2" >>"$tree/answer.ms"
      i=$((i + 1))
    done
    grep -q 'name=RES value=0' "$tree/page.out" || echo "  ($1: the page did not apply: $(grep -m3 -e failed -e red "$tree/page.out"))"
    printf '  %-28s live %6s ms   answer %6s ms   sent: %s\n' "$1" "$(median <"$tree/live.ms")" "$(median <"$tree/answer.ms")" "$(how)"
  }
  # file KIND CHANGE-A CHANGE-B: a change of the files, then the apply alone.
  file() {
    : >"$tree/live.ms"
    i=0
    while [ "$i" -lt "$runs" ]; do
      if [ $((i % 2)) -eq 0 ]; then eval "$2"; else eval "$3"; fi
      t0=$(now)
      "$tree/lanshaper-apply" shape >"$tree/apply.out" 2>&1 || echo "  ($1: $(grep -m3 failed "$tree/apply.out"))"
      ms "$t0" "$(now)" >>"$tree/live.ms"
      i=$((i + 1))
    done
    printf '  %-28s live %6s ms   %21s sent: %s\n' "$1" "$(median <"$tree/live.ms")" "" "$(how)"
  }
  all=$(sed -n 's/^export ALL="\(.*\)"$/\1/p' "$conf")
  less=$(echo " $all " | sed 's/ 7 / /; s/^ //; s/ $//')
  page "one host's limit (page)" setup1/snam_do.sh "I5=300" "I5=400"
  page "band out (page)" setupall/x.sh "QOS_BAND_OUT=2400" "QOS_BAND_OUT=2300"
  file "nothing changed" : :
  file "one host's limit" "echo 123 >/ips/qos.in/5" "echo 124 >/ips/qos.in/5"
  file "remove / add a host" "set_conf ALL \"$less\"" "set_conf ALL \"$all\""
  file "whole (no list in force)" "rm -f \$LS_STATE/shape.in \$LS_STATE/shape.out" "rm -f \$LS_STATE/shape.in \$LS_STATE/shape.out"
  exit 0
fi

work=$(mktemp -d /tmp/apply-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tc=$(command -v tc)
# tree DIR: the tools and the web root beside a fixture's ips and ip2.
tree() {
  cat >"$1/ips/tc" <<TC
#!/bin/sh
[ -f /ips/.nosfq ] || exec $tc "\$@"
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
for a do case \$a in *.fifo) rm -f "\$a" ;; esac; done
exit \$st
TC
  printf '#!/bin/sh\n"%s/lanshaper-apply" "$@"; st=$?\ndate +%%s%%N >"%s/applied.at"\nexit $st\n' "$1" "$1" >"$1/timed-apply"
  cp "$src/appliance/bin/lanshaper-apply" "$src/appliance/bin/lanshaper-shape-extra" "$1/"
  chmod +x "$1/ips/tc" "$1/timed-apply" "$1/lanshaper-apply"
  mkdir -p "$1/www" "$1/ips/tmp"
  cp -a "$src/appliance/www/." "$src/sample/www/." "$1/www/"
}

echo "== Save -> live and Save -> answer, shaper-htb, median of $runs (ms) =="
mkdir -p "$work/s16"
cp -a "$src/sample/ips" "$src/sample/ip2" "$work/s16/"
tree "$work/s16"
echo "16 hosts (the sample appliance):"
sh "$src/tests/rig/nsrun.sh" "$work/s16" --net -- sh "$0" "$build" "$runs" inside "$work/s16" eth0 eth1 eth2 eth3
"$helper" fixture "$work/s589" 589 >/dev/null
tree "$work/s589"
echo "589 hosts (the bench fixture):"
sh "$src/tests/rig/nsrun.sh" "$work/s589" --net -- sh "$0" "$build" "$runs" inside "$work/s589" eth0 eth1 eth2 eth3 eth4
