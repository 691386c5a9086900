#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# shellcheck disable=SC2154  # ls_conf, rrd_dir and counters_awk come from counters.sh, sourced below
# The traffic-control status. Per shaped device: the discipline that runs
# and a table of its classes (the host by its name, rate, ceiling, current
# use, bytes sent, drops); under "details" the disciplines and classes as
# tc prints them, escaped. The labels are those the page loaded. The page shows the script's output inside a
# preformatted block, which the tables step out of.
. ./counters.sh
. ./common.sh

# in_force: which settings the shaping is from, as the apply service noted
# it ($LS_APPLY_IN_FORCE, else its state directory's note): the saved ones,
# or, in red, the previous ones after a save the kernel refused, or none
# whole; with the time of that apply.
in_force() {
  _ifl=""
  _iff=${LS_APPLY_IN_FORCE:-/var/lib/lanshaper-apply/in-force}
  [ ! -r "$_iff" ] || IFS= read -r _ifl <"$_iff"
  _ift="" _ifc=""
  case $_ifl in
    "the saved settings ("*) label_to _ifw _ST_FORCE_SAVED "the saved settings"; _ift=${_ifl#the saved settings } ;;
    "the previous settings; the saved ones failed ("*)
      label_to _ifw _ST_FORCE_PREVIOUS "the previous settings; the saved ones failed"
      _ift=${_ifl#the previous settings; the saved ones failed } _ifc=" class=red" ;;
    "none whole: the saved and the previous settings failed ("*)
      label_to _ifw _ST_FORCE_NONE_BOTH "none whole: the saved and the previous settings failed"
      _ift=${_ifl#none whole: the saved and the previous settings failed } _ifc=" class=red" ;;
    "none whole: the last apply failed ("*)
      label_to _ifw _ST_FORCE_NONE "none whole: the last apply failed"
      _ift=${_ifl#none whole: the last apply failed } _ifc=" class=red" ;;
    "") label_to _ifw _ST_FORCE_UNKNOWN "the saved settings (no apply noted yet)" ;;
    *) _ifw=$_ifl ;;
  esac
  label_to _ifk _ST_IN_FORCE "settings in force"
  html_to _ifk "$_ifk"
  html_to _ifw "$_ifw"
  html_to _ift "$_ift"
  printf '<p>%s: <b%s>%s</b> %s</p>\n' "$_ifk" "$_ifc" "$_ifw" "$_ift"
}
in_force
devs=$(tc_devices)
[ -n "$devs" ] || { label _ST_NO_DEVICE "no shaped device in the settings"; exit 0; }
awk -v conffile="$ls_conf" -v rrd="$rrd_dir" "$counters_awk"'
function label(k, d) { return (k in ENVIRON) ? ENVIRON[k] : d }
# tc_kbs(text): a rate as tc prints it ("512Kbit", "1Mbit", "800bit") in kB/s.
function tc_kbs(s,   n, u) {
  n = s + 0; u = s; sub(/^[0-9.]+/, "", u)
  if (u ~ /^[Kk]/) n *= 1000; else if (u ~ /^M/) n *= 1000000; else if (u ~ /^G/) n *= 1000000000
  if (u ~ /bps$/) n *= 8
  return kbs(n / 8)
}
function word_after(w,   i) { for (i = 1; i < NF; i++) if ($i == w) return $(i + 1); return "" }
function who(minor, dir,   nm) {
  if (minor ~ /^111[0-9]$/) return label("_ST_BAND", "the whole band")
  if (minor ~ /^[0-9]+$/ && minor + 0 >= 1 && minor + 0 <= 590) {
    nm = first_line("/ips/nam/" minor)
    return nm != "" ? minor " " nm : minor
  }
  if (minor == "") return label("_ST_ROOT", "root")
  return label("_ST_OTHER", "other traffic")
}
function show(dir, dev,   cmd, line, raw, root, n, i, a, minor, id, r, c) {
  raw = ""; root = ""
  cmd = "exec /ips/tc -s qdisc show dev " dev " 2>&1"
  raw = raw "-- qdisc\n"
  while ((cmd | getline line) > 0) {
    raw = raw line "\n"
    split(line, a, " ")
    if (a[1] == "qdisc" && line ~ / root /) root = (a[2] ~ /^(htb|hfsc|cbq)$/) ? a[2] " " a[3] : ""
  }
  close(cmd)
  printf "<p><b>%s</b> (%s) &nbsp; %s: <b>%s</b></p>\n", esc(dev), esc(dir == "in" ? label("_ST_IN", "incoming") : label("_ST_OUT", "outgoing")), \
    esc(label("_ST_DISCIPLINE", "discipline")), esc(root == "" ? label("_ST_NONE", "none (not shaped)") : root)
  n = 0
  cmd = "exec /ips/tc -s class show dev " dev " 2>&1"
  raw = raw "-- class\n"
  while ((cmd | getline line) > 0) {
    raw = raw line "\n"
    $0 = line
    if ($1 == "class") {
      n++; id[n] = $3; split($3, a, ":"); minor = a[2]
      r = word_after("rate"); c = word_after("ceil")
      if ($2 == "hfsc") { r = ""; c = ""; for (i = 1; i < NF; i++) { if ($i == "m2" && r == "") r = $(i + 1); if ($i == "ul") c = $(i + 4) } }
      rt[n] = (r == "") ? "-" : tc_kbs(r); ce[n] = (c == "") ? "-" : tc_kbs(c)
      nm[n] = who(minor, dir); key[n] = dir " " minor; sent[n] = ""; drop[n] = ""
    } else if ($1 == "Sent" && n > 0 && sent[n] == "") {
      sent[n] = $2; m = $0; drop[n] = "0"; if (sub(/.*dropped /, "", m)) { sub(/[^0-9].*/, "", m); drop[n] = m }
    }
  }
  close(cmd)
  if (n > 0) {
    printf "<table class=list cellspacing=0 cellpadding=2 border=0>\n<tr class=table11>"
    printf "<td><b>%s</b></td><td><b>%s</b></td><td align=right><b>%s</b></td><td align=right><b>%s</b></td><td align=right><b>%s</b></td><td align=right><b>%s</b></td><td align=right><b>%s</b></td></tr>\n", \
      esc(label("_ST_CLASS", "class")), esc(label("_ST_HOST", "host")), esc(label("_ST_RATE", "rate kB/s")), esc(label("_ST_CEIL", "ceiling kB/s")), \
      esc(label("_ST_NOW", "now kB/s")), esc(label("_ST_SENT", "sent MB")), esc(label("_ST_DROPS", "dropped packets"))
    for (i = 1; i <= n; i++)
      printf "<tr class=table11><td>%s</td><td>%s</td><td align=right>%s</td><td align=right>%s</td><td align=right>%s</td><td align=right>%.1f</td><td align=right>%s</td></tr>\n", \
        esc(id[i]), esc(nm[i]), rt[i], ce[i], kbs(rate(key[i])), sent[i] / 1e6, drop[i] == "" ? "-" : drop[i]
    print "</table>"
  }
  details = details "==== " dev " (" dir ")\n" raw "\n"
}
BEGIN {
  now = clock()
  load_conf(conffile)
  devices()
  read_tc()
  load_samples(rrd)
  print "</pre>"
  for (d = 1; d <= ndev; d++) show(ddir[d], ddev[d])
  printf "<details><summary>%s</summary><pre>%s</pre></details>\n<pre>", esc(label("_ST_DETAILS", "details: everything tc shows")), esc(details)
}'
