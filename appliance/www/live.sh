# shellcheck shell=sh source-path=SCRIPTDIR
# Sourced by the reporting scripts of the live page and by the detail views
# (never run on its own): one object's classes, counters and rates, read
# with one tc batch and one awk.
. ./counters.sh
. ./common.sh

# live_report DIR N TEXT [SECONDS]: the table of object N (a host, group or
# class number) in direction DIR (in or out), headed by TEXT (the object as
# asked). With SECONDS, the page shows the rate since the reading its
# previous view carried ($ls_b0 bytes at $ls_t0) and asks for its next view
# ($ls_self with this reading) that many seconds later: no render waits.
live_report() {
  awk -v dir="$1" -v n="$2" -v text="$3" -v secs="${4:-0}" -v rrd="$rrd_dir" \
    -v conffile="$ls_conf" -v b0="${ls_b0:-}" -v t0="${ls_t0:-}" -v self="${ls_self:-}" "$counters_awk$live_awk"
}

# shellcheck disable=SC2016  # awk's own $ fields
live_awk='
function label(k, d) { return (k in ENVIRON) ? ENVIRON[k] : d }
function row(name, value) {
  printf "<tr class=table11><td align=right nowrap>%s</td><td nowrap>%s</td></tr>\n", esc(name), value
}
function size(b) {
  if (b >= 1e9) return sprintf("%.1f GB", b / 1e9)
  if (b >= 1e6) return sprintf("%.1f MB", b / 1e6)
  return sprintf("%.1f kB", b / 1e3)
}
function group_rules(f, name,   line) {
  line = first_line(f)
  if (line != "") row(name, esc(line))
}
BEGIN {
  now = clock()
  load_conf(conffile)
  band_in = int(conf["QOS_BAND_IN"] + 0); band_out = int(conf["QOS_BAND_OUT"] + 0)
  devices()
  read_tc()
  load_samples(rrd)
  k = dir " " n
  limit(n, dir)
  name = first_line("/ips/nam/" n)
  print "<table class=list cellspacing=0 cellpadding=2 border=0>"
  printf "<tr class=table11><td colspan=2><b>%s %s</b> &nbsp; %s &nbsp; %s: %s%s kB/s</td></tr>\n", esc(text), esc(name), \
    esc(dir == "in" ? label("_LM_IN", "incoming") : label("_LM_OUT", "outgoing")), esc(label("_LM_LIMIT", "limit")), \
    lim_rate, (lim_ceil != lim_rate ? " / " lim_ceil : "")
  if (n + 0 > 254) {
    group_rules("/ips/gro/c-" n, label("_LM_CLIENT", "client ports"))
    group_rules("/ips/gro/s-" n, label("_LM_SERVER", "server ports"))
  }
  if (!(k in bytes)) {
    row(label("_LM_CLASS", "class"), esc(label("_LM_NOCLASS", "not shaped now (no class in the tree)")))
    print "</table>"
    exit
  }
  row(label("_LM_CLASS", "class"), esc(substr(classes[k], 2)))
  row(label("_LM_SENT", "sent"), sprintf("%.0f bytes (%s), %.0f packets", bytes[k], size(bytes[k]), pkts[k]))
  row(label("_LM_DROPPED", "dropped, overlimits"), sprintf("%.0f, %.0f", drops[k], over[k]))
  row(label("_SHOW", "last minute"), "<b>" kbs(minute_rate(k)) "</b> kB/s")
  row(label("_LM_RATE", "now"), "<b>" kbs(rate(k)) "</b> kB/s")
  if (secs > 0) {
    # The rate of these seconds: between the reading the page carried from
    # its previous view (b0 at t0) and this one; the page then asks again.
    if (b0 ~ /^[0-9]+$/ && t0 ~ /^[0-9]+$/ && now > t0 + 0 && now - t0 <= 60 && bytes[k] >= b0 + 0)
      row(sprintf("%s (%d s)", label("_LM_SECONDS", "these seconds"), now - t0), "<b>" kbs((bytes[k] - b0) / (now - t0)) "</b> kB/s")
    else
      row(label("_LM_SECONDS", "these seconds"), esc(label("_LM_MEASURING", "measured at the next view")))
    printf "<script type=\"text/javascript\">setTimeout(function () { location.replace(\"%s&b0=%.0f&t0=%d\"); }, %d);</script>\n", \
      self, bytes[k], now, secs * 1000
  }
  print "</table>"
}
'

# object_args -i|-o [""] OBJECT: sets dir and obj from a reporting script's
# arguments (the outgoing host form carries an empty word first); fails on
# anything else.
object_args() {
  case $1 in
    -i) dir=in obj=$2 ;;
    -o) dir=out obj=$2 ;;
    *) return 1 ;;
  esac
  if [ "$dir" = out ] && [ $# -ge 3 ]; then obj=$3; fi
}

# report_object -i|-o [""] OBJECT: the reporting scripts' whole job.
report_object() {
  object_args "$@" || return 0
  if is_objnum "$obj"; then
    live_report "$dir" "${obj##*.}" "$obj"
  else
    bad_object "$obj"
  fi
}

# detail_page TITLE KIND: a detail view of its own (linked from the live
# page, with its query): the object X in the direction Y, with the labels of
# the live page; KIND "seconds" adds a second reading a few seconds later,
# "graphs" the object's graphs of the last hour, day, week and month.
detail_page() {
  load_labels DE
  req X
  obj=$REPLY
  req Y
  dir=out
  [ "$REPLY" = in ] && dir=in
  cgi_head "$1"
  printf '</head>\n<body background="graphs/bg-vell.gif" onmouseout="window.status=%s; return true">\n' "'wy'"
  printf '<center><a href="javascript:history.back()">%s</a><br><br>\n' "$(html "$(label _LM_BACK back)")"
  if ! is_objnum "$obj"; then
    bad_object "$obj"
  elif [ "$2" = seconds ]; then
    req b0
    ls_b0=$REPLY
    req t0
    ls_t0=$REPLY
    is_number "$ls_b0" && is_number "$ls_t0" || ls_b0="" ls_t0=""
    ls_self="$1.wy?lang=$(field lang)&X=$obj&Y=$dir"
    live_report "$dir" "${obj##*.}" "$obj" 3
  else
    live_report "$dir" "${obj##*.}" "$obj"
    . ./graph.sh
    object_defs_to defs "${obj##*.}"
    for p in h d w m; do
      printf '<br>\n'
      graph "obj-${obj##*.}" "$p" 500 120 "$obj" "$defs"
    done
  fi
  printf '</center>\n</body></html>\n'
}
