# shellcheck shell=sh source-path=SCRIPTDIR
# shellcheck disable=SC2154  # the _to helpers set their variables through eval
# Sourced by the graph views (never run on its own): PNG graphs drawn with
# rrdtool from the collector's databases into graphs/cache/ of the web root,
# and the HTML that shows them. A picture's name is made only of checked
# numbers and fixed words; rrdtool redraws it only when the data changed
# since (--lazy).
. ./counters.sh
. ./common.sh
conf_cache_on

cache=graphs/cache

# legend_to VAR KEY DEFAULT: VAR becomes a label as rrdtool takes it in a
# legend (its colons and backslashes escaped).
legend_to() {
  label_to _lgs "$2" "$3"
  case $_lgs in *:* | *\\*)
    _lgo=""
    while [ -n "$_lgs" ]; do
      _lgc=${_lgs%"${_lgs#?}"}
      case $_lgc in : | \\) _lgo="$_lgo\\$_lgc" ;; *) _lgo="$_lgo$_lgc" ;; esac
      _lgs=${_lgs#?}
    done
    _lgs=$_lgo ;;
  esac
  eval "$1=\$_lgs"
}
# The legends, looked up once per page.
legend_to gr_in _GR_IN in
legend_to gr_out _GR_OUT out
nl='
'

# names N...: one line "N NAME" per host number, the display names read by
# one awk and escaped for the page.
names() {
  awk "$counters_awk"'BEGIN { for (i = 1; i < ARGC; i++) print ARGV[i], esc(first_line("/ips/nam/" ARGV[i])) }' "$@"
}

# object_defs_to VAR N: VAR becomes the rrdtool definitions of object N's
# two directions, those that have a database ("in" filled, "out" as a line),
# one a line; empty when neither.
object_defs_to() {
  _od=""
  [ -r "$rrd_dir/in-$2.rrd" ] && _od="DEF:i=$rrd_dir/in-$2.rrd:bytes:AVERAGE${nl}AREA:i#60b060:$gr_in$nl"
  [ -r "$rrd_dir/out-$2.rrd" ] && _od="${_od}DEF:o=$rrd_dir/out-$2.rrd:bytes:AVERAGE${nl}LINE2:o#3050c0:$gr_out$nl"
  eval "$1=\$_od"
}

# graph NAME PERIOD WIDTH HEIGHT TITLE DEFINITIONS: draws
# graphs/cache/NAME-PERIOD.png from the definitions (one a line) and prints
# its picture, or a line saying there is no data yet.
graph() {
  png=$cache/$1-$2.png w=$3 h=$4 t=$5 defs=$6
  case $2 in h) start=-1h ;; d) start=-1d ;; w) start=-1w ;; *) start=-1month ;; esac
  if [ -n "$defs" ] && { [ -d "$cache" ] || mkdir -p "$cache" 2>/dev/null; }; then
    # rrdtool draws its texts as UTF-8; names and labels are in the page's
    # character set (ISO-8859-2). One conversion for the title and legends,
    # where they hold more than ASCII.
    u=""
    case $t$defs in *[!\ -~$nl]*)
      command -v iconv >/dev/null 2>&1 &&
        u=$(printf '%s\n%s\n' "$t" "$defs" | iconv -f ISO-8859-2 -t UTF-8 2>/dev/null) ;;
    esac
    if [ -n "$u" ]; then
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
      html_to t "$t"
      printf '<img src="%s" alt="%s">' "$png" "$t"
      return 0
    fi
  fi
  label_to t _GR_NODATA 'no data yet'
  html_to t "$t"
  printf '%s' "$t"
}

# nav: the links between the graph views, with the language of the request.
nav() {
  req lang
  l=$REPLY
  case $l in [a-z][a-z]) ;; *) l=en ;; esac
  printf '<br>'
  for v in "web-rrd-m.wy _GR_HOUR last hour" "web-rrd-h.wy _GR_DAY last day" \
    "web-rrd-x.wy _GR_HOSTS hosts" "web-report.wy _GR_GROUPS groups"; do
    _nk=${v#* }
    label_to _nt "${_nk%% *}" "${_nk#* }"
    html_to _nt "$_nt"
    printf ' [<a href="%s?lang=%s">%s</a>] ' "${v%% *}" "$l" "$_nt"
  done
  printf '<br>\n'
}

# total_defs_to VAR DIR: VAR becomes the definitions of one direction's
# whole traffic (the sum of its trees), with the direction's band as a line
# (kilobytes per second in the settings).
total_defs_to() {
  _td="" _ts=""
  for f in "$rrd_dir/$2"-total[0-9]*.rrd; do
    [ -r "$f" ] || continue
    k=${f##*-total}
    k=t${k%.rrd}
    _td="${_td}DEF:$k=$f:bytes:AVERAGE$nl"
    if [ -z "$_ts" ]; then _ts=$k; else _ts="$_ts,$k,ADDNAN"; fi
  done
  if [ -n "$_ts" ]; then
    legend_to _tl _GR_TOTAL total
    _td="${_td}CDEF:t=$_ts${nl}AREA:t#60b060:$_tl$nl"
    if [ "$2" = in ]; then setting_to band QOS_BAND_IN; else setting_to band QOS_BAND_OUT; fi
    # A line, not a rule: the graph's scale reaches up to it, so it is drawn
    # even where the traffic stays far below the band.
    case $band in '' | *[!0-9]*) ;; *)
      legend_to _tl _GR_BAND band
      _td="${_td}CDEF:band=t,UN,${band}000,${band}000,IF${nl}LINE2:band#c03030:$_tl$nl" ;;
    esac
  fi
  eval "$1=\$_td"
}

# object_view PERIOD: the graph of the request's object X (a host address
# or number, both directions), or of both directions' totals without X.
object_view() {
  req X
  if [ -z "$REPLY" ]; then
    totals_view "$1"
  elif is_objnum "$REPLY"; then
    object_defs_to defs "${REPLY##*.}"
    host_name_to name "${REPLY##*.}"
    graph "obj-${REPLY##*.}" "$1" 600 160 "$REPLY $name" "$defs"
  else
    bad_object "$REPLY"
  fi
}

# totals_view PERIOD: the totals of both directions, one graph each.
totals_view() {
  for d in in out; do
    if [ $d = in ]; then label_to t _GR_IN in; else label_to t _GR_OUT out; fi
    total_defs_to defs $d
    graph "total-$d" "$1" 600 160 "$t" "$defs"
    printf '<br>\n'
  done
}
