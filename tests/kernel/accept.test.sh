#!/bin/sh
# Every command of the HFSC and HTB shapers' "--init" runs (both directions,
# IMQ 0 and 2, flat and hashed filter layouts, and with the default class
# inside the band) for a rich fixture, and the redirections
# lanshaper-shape-extra adds for ifb devices and the shared band, run by a
# full Debian kernel in an emulated machine: all must be accepted but the reset's deletions of roots not there
# yet, and the kernel must list back every qdisc, class and filter asked for
# (rates and ceilings of 1 to 100 Gbit/s too, for HTB, HFSC and CBQ),
# filters with all their match keys (mark matches included), the hashed
# layout's tables, links, hash keys and handles too. The kernel check
# must find every feature there but CBQ (which kernels from 6.3 on lack).
#   accept.test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
here=$src/tests/kernel
tmp=$(mktemp -d /tmp/lanshaper-accept.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
"$here/vm.sh" prepare >/dev/null
mkdir -p "$tmp/job/cases"
cp "$here/accept-job.sh" "$tmp/job/run.sh"
cp "$src/appliance/bin/lanshaper-kernel-check" "$tmp/job/kernel-check"
# Each in the flat filter layout and in the hashed one (QOS_HASHED: tables,
# links with hash keys, explicit handles, checked handle by handle).
for prog in shaper-hfsc shaper-htb; do
  for dir in in out; do
    for imq in 0 2; do
      for layout in "" hash; do
        rm -rf "$tmp/tree"
        "$here/fixture.sh" "$tmp/tree" "$imq"
        [ -z "$layout" ] || echo 'export QOS_HASHED="1"' >>"$tmp/tree/ips/setup/.config"
        c=$tmp/job/cases/$prog.$dir.imq$imq$layout
        "$here/record.sh" "$src" "$build/bin" "$tmp/tree" "$prog" "$dir" >"$c"
        [ -s "$c" ] || { echo "no commands from $prog $dir $layout"; exit 1; }
        [ -z "$layout" ] || grep -q ' link ' "$c" || { echo "no hashed layout from $prog $dir"; exit 1; }
      done
    done
  done
done
# The default class inside the band (QOS_DEFAULT_CLASS), IMQ 0, on the small
# tree of the traffic tests (a LAN device besides DEVIN): only its root and
# service classes differ.
for prog in shaper-hfsc shaper-htb; do
  for dir in in out; do
    rm -rf "$tmp/tree"
    "$here/traffic-fixture.sh" "$tmp/tree" 0
    echo 'export QOS_DEFAULT_CLASS="1"' >>"$tmp/tree/ips/setup/.config"
    "$here/record.sh" "$src" "$build/bin" "$tmp/tree" "$prog" "$dir" >"$tmp/job/cases/$prog.$dir.imq0dc"
  done
done
# Bands of 1 to 100 Gbit/s, with host 2 limited to the band, on the small
# tree, for every discipline as far as its classes carry them (HFSC and CBQ
# keep 32-bit bytes per second: rates just below their limits are cases
# too, round enough for tc's listing to show them whole; past the limits the
# shapers refuse, which the shaper tests prove). The kernel must list back
# each rate and ceiling as the commands gave them; the checker prints the
# host's class as emitted and as listed. CBQ where the emulated kernel has
# it (Debian's 6.1 kernels lost it at 6.1.80).
for r in 1G:125000 2_5G:312500 10G:1250000 40G:5000000 100G:12500000 limit:4294000 limit:3435000; do
  for prog in shaper-htb shaper-hfsc shaper-cbq; do
    case $prog:$r in
      shaper-htb:limit:* | shaper-hfsc:40G:* | shaper-hfsc:100G:* | shaper-hfsc:limit:3435000 | \
        shaper-cbq:40G:* | shaper-cbq:100G:* | shaper-cbq:limit:4294000) continue ;;
    esac
    rm -rf "$tmp/tree"
    "$here/traffic-fixture.sh" "$tmp/tree" 0
    printf 'export QOS_BAND_IN="%s"\nexport QOS_BAND_OUT="%s"\n' "${r#*:}" "${r#*:}" >>"$tmp/tree/ips/setup/.config"
    echo "${r#*:}" >"$tmp/tree/ips/qos.in/2"
    "$here/record.sh" "$src" "$build/bin" "$tmp/tree" "$prog" in >"$tmp/job/cases/$prog.in.imq0-${r%%:*}"
  done
done
# The redirections of lanshaper-shape-extra: ifb devices for IMQ 2 and the
# shared band (the devices themselves are the job's).
# shellcheck disable=SC2016 # the recorder expands them when it runs
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"$LS_TC_LOG"\n' >"$tmp/tc-record"
chmod +x "$tmp/tc-record"
for c in "ifb.imq2|export IMQ=\"2\"
export QOS_IFB=\"1\"" "band.imq0|export QOS_SHARED_BAND=\"1\"" "band.imq0-100G|export QOS_SHARED_BAND=\"1\"
export QOS_BAND_IN=\"12500000\""; do
  rm -rf "$tmp/tree"
  "$here/fixture.sh" "$tmp/tree" 0
  printf '%s\nexport ANYDEV="eth0"\n' "${c#*|}" >>"$tmp/tree/ips/setup/.config"
  LS_TC_LOG=$tmp/job/cases/extra.${c%%|*} LS_CONFIG=$tmp/tree/ips/setup/.config LS_TC=$tmp/tc-record \
    LS_IP=/bin/true sh "$src/appliance/bin/lanshaper-shape-extra" >/dev/null
  [ -s "$tmp/job/cases/extra.${c%%|*}" ] || { echo "no commands from lanshaper-shape-extra ${c%%|*}"; exit 1; }
done
"$here/vm.sh" run "$tmp/job" "$tmp/report" 1500
awk -v needk=1 -f "$here/check-accept.awk" "$tmp/report"
