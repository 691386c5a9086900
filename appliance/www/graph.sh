# shellcheck shell=sh source-path=SCRIPTDIR
# Sourced by the graph views (never run on its own): PNG graphs drawn with
# rrdtool from the collector's databases into graphs/cache/ of the web root,
# and the HTML that shows them. A picture's name is made only of checked
# numbers and fixed words; rrdtool redraws it only when the data changed
# since (--lazy).
. ./counters.sh
. ./common.sh
conf_cache_on

cache=graphs/cache

# legend KEY DEFAULT: a label as rrdtool takes it in a legend (its colons
# escaped).
legend() {
  label "$1" "$2" | sed 's/[:\\]/\\&/g'
}
# The legends, looked up once per page.
gr_in=$(legend _GR_IN in)
gr_out=$(legend _GR_OUT out)

# names N...: one line "N NAME" per host number, the display names read by
# one awk and escaped for the page.
names() {
  awk "$counters_awk"'BEGIN { for (i = 1; i < ARGC; i++) print ARGV[i], esc(first_line("/ips/nam/" ARGV[i])) }' "$@"
}

# object_defs N: the rrdtool definitions of object N's two directions, those
# that have a database ("in" filled, "out" as a line); empty when neither.
object_defs() {
  if [ -r "$rrd_dir/in-$1.rrd" ]; then
    echo "DEF:i=$rrd_dir/in-$1.rrd:bytes:AVERAGE"
    echo "AREA:i#60b060:$gr_in"
  fi
  if [ -r "$rrd_dir/out-$1.rrd" ]; then
    echo "DEF:o=$rrd_dir/out-$1.rrd:bytes:AVERAGE"
    echo "LINE2:o#3050c0:$gr_out"
  fi
}

# graph NAME PERIOD WIDTH HEIGHT TITLE: draws graphs/cache/NAME-PERIOD.png
# from the definitions on standard input (one per line) and prints its
# picture, or a line saying there is no data yet.
graph() {
  png=$cache/$1-$2.png w=$3 h=$4 t=$5
  case $2 in h) start=-1h ;; d) start=-1d ;; w) start=-1w ;; *) start=-1month ;; esac
  defs=$(cat)
  if [ -n "$defs" ] && mkdir -p "$cache" 2>/dev/null; then
    # rrdtool draws its texts as UTF-8; names and labels are in the page's
    # character set (ISO-8859-2). One conversion for the title and legends.
    if command -v iconv >/dev/null 2>&1 &&
      u=$(printf '%s\n%s\n' "$t" "$defs" | iconv -f ISO-8859-2 -t UTF-8 2>/dev/null); then
      t8=${u%%"
"*}
      defs=${u#*"
"}
    else
      t8=$t
    fi
    # A picture drawn under another title (a host renamed) is drawn again.
    old_t=""
    [ -r "$png.title" ] && { IFS= read -r old_t || :; } <"$png.title"
    if [ "$old_t" != "$t8" ]; then
      rm -f "$png"
      printf '%s\n' "$t8" >"$png.title" 2>/dev/null
    fi
    set -f
    old=$IFS
    IFS='
'
    # shellcheck disable=SC2086  # one word per definition line
    set -- $defs
    IFS=$old
    set +f
    if rrdtool graph "$png" --lazy -s "$start" -e now -w "$w" -h "$h" -t "$t8" -v bytes/s -l 0 \
      -a PNG "$@" >/dev/null; then
      printf '<img src="%s" alt="%s">' "$png" "$(html "$t")"
      return 0
    fi
  fi
  printf '%s' "$(html "$(label _GR_NODATA 'no data yet')")"
}

# nav: the links between the graph views, with the language of the request.
nav() {
  req lang
  l=$REPLY
  case $l in [a-z][a-z]) ;; *) l=en ;; esac
  printf '<br>'
  for v in "web-rrd-m.wy $(label _GR_HOUR 'last hour')" "web-rrd-h.wy $(label _GR_DAY 'last day')" \
    "web-rrd-x.wy $(label _GR_HOSTS 'hosts')" "web-report.wy $(label _GR_GROUPS 'groups')"; do
    printf ' [<a href="%s?lang=%s">%s</a>] ' "${v%% *}" "$l" "$(html "${v#* }")"
  done
  printf '<br>\n'
}

# total_defs DIR: the definitions of one direction's whole traffic (the sum
# of its trees), with the direction's band as a line (kilobytes per second
# in the settings).
total_defs() {
  sum=''
  for f in "$rrd_dir/$1"-total[0-9]*.rrd; do
    [ -r "$f" ] || continue
    k=${f##*-total}
    k=t${k%.rrd}
    echo "DEF:$k=$f:bytes:AVERAGE"
    if [ -z "$sum" ]; then sum=$k; else sum="$sum,$k,ADDNAN"; fi
  done
  [ -n "$sum" ] || return 0
  echo "CDEF:t=$sum"
  echo "AREA:t#60b060:$(legend _GR_TOTAL total)"
  if [ "$1" = in ]; then band=$(setting QOS_BAND_IN); else band=$(setting QOS_BAND_OUT); fi
  case $band in '' | *[!0-9]*) ;; *) echo "HRULE:${band}000#c03030:$(legend _GR_BAND band)" ;; esac
}

# object_view PERIOD: the graph of the request's object X (a host address
# or number, both directions), or of both directions' totals without X.
object_view() {
  req X
  if [ -z "$REPLY" ]; then
    totals_view "$1"
  elif is_objnum "$REPLY"; then
    object_defs "${REPLY##*.}" | graph "obj-${REPLY##*.}" "$1" 600 160 "$REPLY $(host_name "${REPLY##*.}")"
  else
    bad_object "$REPLY"
  fi
}

# totals_view PERIOD: the totals of both directions, one graph each.
totals_view() {
  for d in in out; do
    if [ $d = in ]; then t=$(label _GR_IN in); else t=$(label _GR_OUT out); fi
    total_defs $d | graph "total-$d" "$1" 600 160 "$t"
    printf '<br>\n'
  done
}
