# shellcheck shell=sh source-path=SCRIPTDIR
# Sourced by the host lists qos_in.wy and qos_out.wy (never run on its own):
# the frames "list" and "list2" of the frameset, one row per shaped host with
# its limit and its current rate from the class counters. The whole page is
# one awk over one tc batch listing every device, so a render costs the same
# few processes whatever the number of hosts.
. ./counters.sh

# host_list in|out: the whole page of the list of that direction. The view
# number X sums 64, 8 (active hosts only), 5, 33 or 384 (refresh every 1,
# 10 or 60 seconds) and 512 (flat view: groups not set apart).
host_list() {
  req lang
  lng=$REPLY
  case $lng in [a-z][a-z]) ;; *) lng=en ;; esac
  [ -r "./$lng/env" ] || lng=en
  req X
  x=$REPLY
  case $x in '' | *[!0-9]* | ?????*) x=97 ;; esac
  [ "$x" -ge 64 ] && [ "$x" -lt 1024 ] || x=97
  printf 'Content-type: text/html\n\n'
  exec awk -v dir="$1" -v lng="$lng" -v x="$x" -v rrd="$rrd_dir" -v conffile="$ls_conf" \
    "$counters_awk$hostlist_awk"
}

# shellcheck disable=SC2016  # awk's own $ fields
hostlist_awk='
function label(k, d) { return (k in lab) ? lab[k] : d }
function load_labels(f, code,   line, tag, p) {
  while ((getline line < f) > 0) {
    tag = line; sub(/[ \t].*/, "", tag)
    if (tag != code && tag != "*") continue
    line = substr(line, length(tag) + 1); sub(/^[ \t]+/, "", line)
    p = index(line, "="); if (p < 2) continue
    lab[substr(line, 1, p - 1)] = substr(line, p + 1)
  }
  close(f)
}
function row(n, obj,   k, r, pct, name, shown) {
  limit(n, dir)
  k = dir " " n
  r = rate(k)
  if (active && r <= 0) return
  pct = (r > 0) ? int(r / 10 / lim_ceil + 0.5) : 0
  if (pct > 100) pct = 100
  name = first_line("/ips/nam/" n)
  # A host with an alias address is shown with it, as the shapers match it.
  shown = first_line("/ips/ali/" n "-ip"); gsub(/ /, "", shown)
  if (shown !~ /^[0-9.]+$/) shown = obj
  printf "<tr class=table11><td><a target=\"_blank\" href=\"web-live.wy?lang=%s&amp;X=%s&amp;Y=%s\">%s</a></td>", lng, shown, dir, shown
  printf "<td>%s</td><td align=right>%s%s</td><td align=right>%s</td>", esc(name), lim_rate, (lim_ceil != lim_rate ? " / " lim_ceil : ""), kbs(r)
  printf "<td><div style=\"background: #6a6; width: %dpx; height: 8px\" title=\"%d%%\"></div></td></tr>\n", pct, pct
}
BEGIN {
  now = clock()
  load_conf(conffile)
  devices()
  read_tc()
  load_samples(rrd)
  load_labels("./" lng "/env", "QL")
  band_in = int(conf["QOS_BAND_IN"] + 0); band_out = int(conf["QOS_BAND_OUT"] + 0)
  flat = (x >= 512); v = x % 512 - 64
  active = (v >= 8 && v != 33 && v != 384 && v != 5) ? 1 : 0
  if (active) v -= 8
  refresh = (v == 5) ? 1 : (v == 384 ? 60 : 10)
  title = (dir == "in") ? label("_QL_IN", "Incoming") : label("_QL_OUT", "Outgoing")
  print "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html><head>"
  print "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"styles/style2.css\" />"
  printf "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%s\" />\n", "ISO-8859-2"
  # The list comes again every period, unless the pause box in the menu for this
  # list (refbox on the left, refbox_ on the right) is ticked; it then
  # waits, and comes again within a second of the box being cleared.
  printf "<title>wy qos_%s</title>\n<noscript><meta http-equiv=\"refresh\" content=\"%d\"></noscript>\n", dir, refresh
  print "<script language=\"JavaScript\">"
  printf "function paused() { try { return parent.frames.topek.document.zegar.%s.checked; } catch (e) { return false; } }\n", (dir == "in") ? "refbox" : "refbox_"
  print "function again() { if (paused()) setTimeout(again, 1000); else location.reload(); }"
  printf "setTimeout(again, %d);\n</script>\n</head>\n", refresh * 1000
  print "<body background=\"graphs/bg-vell.gif\" onmouseout=\"window.status=\x27wy\x27; return true\">"
  print "<table class=list width=\"100%\" cellspacing=0 cellpadding=1 border=0>"
  printf "<tr class=table11><td colspan=5><b>%s</b> &nbsp; %s %d s</td></tr>\n", esc(title), esc(label("_QL_REFRESH", "refresh every")), refresh
  printf "<tr class=table11><td align=center><b>%s</b></td><td align=center><b>%s</b></td><td align=center><b>%s</b></td><td align=center><b>%s</b></td><td align=center><b>%s</b></td></tr>\n", \
    esc(label("_QL_HOST", "host")), esc(label("_QL_NAME", "name")), esc(label("_QL_LIMIT", "limit kB/s")), esc(label("_QL_RATE", "now kB/s")), esc(label("_QL_LOAD", "load"))
  nh = split(conf["ALL"], all, " ")
  adr = conf["ADR"]; subnet = conf["SUBNET"]
  if (subnet !~ /^[0-9.]*$/) subnet = ""
  for (part = 0; part < 2; part++) {
    if (part == 1 && !flat) printf "<tr class=table11><td colspan=5><b>%s</b></td></tr>\n", esc(label("_QL_GROUPS", "Groups and classes"))
    for (i = 1; i <= nh; i++) {
      n = all[i]
      if (n !~ /^[0-9]+$/ || n == adr || n + 0 < 1 || n + 0 > 590 || n + 0 == 255) continue
      if (!flat && (part == 0) != (n + 0 <= 254)) continue
      if (flat && part == 1) continue
      row(n, (n + 0 <= 254) ? subnet n : n)
    }
  }
  print "</table>\n</body></html>"
}
'
