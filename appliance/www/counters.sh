# shellcheck shell=sh disable=SC2034  # sourced: its names are used by its users
# Sourced by the scripts that read the shaping tree's counters: the host
# lists, the live and detail views, the graphs and the collector (never run
# on its own). The cost of a page stays flat in the number of hosts: one
# /ips/tc call in batch mode for all shaped devices and one awk over
# everything, never a process per host.
#
# Where things are:
#   /ips/setup/.config      the appliance's settings ("export KEY=value")
#   $LS_RRD_DIR (/ips/rrd)  the collector's round-robin databases DIR-KEY.rrd
#                           and its last two samples, "samples" and
#                           "samples.prev" (lines "TIME DIR KEY BYTES PACKETS")
# A class is named by its direction (in: the trees 10: to 19: of the inbound
# and LAN devices; out: the tree 20: of the outbound device) and the minor
# number of its class id, which is the host, group or class number; the root
# class of each tree is the key "total" and the tree's handle ("total10",
# "total11", "total20"), apart so that a tree rebuilt between two samples
# counts as a reset of its own instead of a jump in the sum.

rrd_dir=${LS_RRD_DIR:-/ips/rrd}
ls_conf=/ips/setup/.config

# tc_devices: the shaped devices, one "DIR DEVICE" line each, resolved as the
# shapers resolve them (IMQ mode, "ppp+" devices named in /ip2).
tc_devices() {
  awk -v conffile="$ls_conf" "$counters_awk"'
    BEGIN { load_conf(conffile); devices(); for (i = 1; i <= ndev; i++) print ddir[i], ddev[i] }'
}

# The awk functions every counter reader shares, put before its own program
# (which sets conffile and rrd). load_conf() reads the settings into conf[];
# devices() lists the shaped devices in ddir[] and ddev[] (ndev of them);
# read_tc() runs one tc batch over all devices and sums each class's statistics into
# bytes[], pkts[], drops[], over[] (key "DIR KEY", summed over devices) and
# classes[] (the class ids behind a key), and keeps each class's own in
# cbytes[], cpkts[], cdrops[], cover[] (key: the class id); load_samples() reads
# the collector's two samples; rate(key) is the bytes per second now, or -1
# when unknown.
# shellcheck disable=SC2016  # awk's own $ fields
counters_awk='
function esc(s) {
  gsub(/&/, "\\&amp;", s); gsub(/</, "\\&lt;", s); gsub(/>/, "\\&gt;", s); gsub(/"/, "\\&quot;", s)
  return s
}
# The settings as the programs load them: lines "WORD KEY=value", the last
# one of a key wins, lines beginning with a blank or "#" are skipped, one
# double quote at each end of the value goes.
function load_conf(f,   line, p, v) {
  while ((getline line < f) > 0) {
    if (line ~ /^[ #]/ || line !~ /[ \t]/) continue
    sub(/^[^ \t]*[ \t]+/, "", line)
    p = index(line, "="); if (p < 2) continue
    v = substr(line, p + 1); sub(/ +$/, "", v); sub(/^"/, "", v); sub(/"$/, "", v)
    conf[substr(line, 1, p - 1)] = v
  }
  close(f)
}
function add_dev(dir, d) {
  if (d !~ /^[A-Za-z0-9._:+][A-Za-z0-9._:+-]*$/ || length(d) > 16) return
  ndev++; ddir[ndev] = dir; ddev[ndev] = d
}
function devices(   imq, ourdev, anydev, w, n, i) {
  ndev = 0
  imq = int(conf["IMQ"] + 0)
  ourdev = conf["OURDEV"]
  if (ourdev == "ppp+") ourdev = first_line("/ip2/DEV2")
  anydev = conf["ANYDEV"]
  if (anydev == "" || anydev ~ /^ / || anydev == "ppp+") anydev = first_line("/ip2/DEV1")
  if (imq != 0) ourdev = "imq0"
  if (imq == 2) anydev = "imq1"
  add_dev("in", ourdev)
  n = split(conf["LANDEV"], w, " ")
  for (i = 1; i <= n; i++) add_dev("in", w[i])
  add_dev("out", anydev)
}
# One tc for all devices, in batch mode; the tree of a class is its direction:
# 10: to 19: in, 20: out. Device names are checked by add_dev, so the command
# holds nothing else.
function read_tc(   i, cmd) {
  if (ndev == 0) return
  cmd = "exec /ips/tc -force -s -batch - 2>/dev/null <<EOF\n"
  for (i = 1; i <= ndev; i++) cmd = cmd "class show dev " ddev[i] "\n"
  cmd = cmd "EOF"
  while ((cmd | getline) > 0) tc_line()
  close(cmd)
  tc_done()
}
function tc_line(   a, m, t) {
  if ($1 == "class" && NF >= 3) {
    split($3, a, ":"); m = a[2]; sub(/^0+/, "", m)
    tkey = ""
    if (a[1] ~ /^1[0-9]$/) tdir = "in"; else if (a[1] == "20") tdir = "out"; else return
    if (m == "") { if ($0 ~ / root/) tkey = tdir " total" a[1] }
    else if (m ~ /^111[0-9]$/) { tkey = tdir " total" a[1]; t111[tkey] = 1 }
    else if (m ~ /^[0-9a-f]+$/) tkey = tdir " " m
    tid = $3
    return
  }
  if ($1 == "Sent" && tkey != "") {
    t = tkey
    # The totals come from the 111x classes; a tree without them has only
    # its root class.
    if (t ~ / total/ && tid !~ /:111[0-9]$/) t = t "-root"
    bytes[t] += $2; pkts[t] += $4; cbytes[tid] = $2; cpkts[tid] = $4
    m = $0; if (sub(/.*dropped /, "", m)) { sub(/[^0-9].*/, "", m); drops[t] += m; cdrops[tid] = m }
    m = $0; if (sub(/.*overlimits /, "", m)) { sub(/[^0-9].*/, "", m); over[t] += m; cover[tid] = m }
    classes[t] = classes[t] " " tid
    tkey = ""
  }
}
function tc_done(   k) {
  for (k in bytes) if (k ~ /-root$/) {
    t = substr(k, 1, length(k) - 5)
    if (!(t in t111)) { bytes[t] = bytes[k]; pkts[t] = pkts[k]; drops[t] = drops[k]; over[t] = over[k]; classes[t] = classes[k] }
  }
}
# Seconds since the epoch: LS_NOW when set (the tests), else the clock.
function clock() {
  if (ENVIRON["LS_NOW"] ~ /^[0-9]+$/) return ENVIRON["LS_NOW"] + 0
  srand()
  return srand()
}
function load_samples(dir,   line, a, k) {
  while ((getline line < (dir "/samples")) > 0) { split(line, a, " "); k = a[2] " " a[3]; ct[k] = a[1]; cb[k] = a[4] }
  close(dir "/samples")
  while ((getline line < (dir "/samples.prev")) > 0) { split(line, a, " "); k = a[2] " " a[3]; pt[k] = a[1]; pb[k] = a[4] }
  close(dir "/samples.prev")
}
# The rate since the last sample when that is ten seconds old or more and the
# counter has not been reset since; otherwise the collector'"'"'s last minute.
function rate(k) {
  if ((k in bytes) && (k in ct) && now - ct[k] >= 10 && bytes[k] >= cb[k]) return (bytes[k] - cb[k]) / (now - ct[k])
  return minute_rate(k)
}
# total_rate(dir): the rate of all trees of a direction, -1 when none is known.
function total_rate(dir,   k, r, sum, seen) {
  sum = 0
  for (k in ct) if (index(k, dir " total") == 1) { r = rate(k); if (r >= 0) { sum += r; seen = 1 } }
  return seen ? sum : -1
}
function minute_rate(k) {
  if ((k in ct) && (k in pt) && ct[k] > pt[k] && cb[k] >= pb[k]) return (cb[k] - pb[k]) / (ct[k] - pt[k])
  return -1
}
# kilobytes per second, one decimal below 10.
function kbs(r) {
  if (r < 0) return "-"
  r = r / 1000
  return r < 10 ? sprintf("%.1f", r) : sprintf("%.0f", r)
}
# The first line of a file, trimmed; "" when missing.
function first_line(f,   line) {
  line = ""
  if ((getline line < f) <= 0) line = ""
  close(f)
  gsub(/[\001-\037]/, " ", line); sub(/^ +/, "", line); sub(/ +$/, "", line)
  return line
}
# limit(n, dir): sets lim_rate and lim_ceil (kB/s) as the shapers read the
# limit line: its first word (default 10 in, 5 out; at least 1), bounded by
# "B" as its second word, else up to the band of the direction.
function limit(n, dir,   line, w) {
  line = first_line("/ips/qos." dir "/" n)
  if (line == "") line = (dir == "in") ? "10" : "5"
  split(line, w, / /)
  lim_rate = int(w[1] + 0); if (lim_rate < 1) lim_rate = 1
  lim_ceil = (w[2] == "B") ? lim_rate : ((dir == "in") ? band_in : band_out)
}
'

# req NAME: sets REPLY to the raw value of the request field NAME
# (QUERY_STRING, first occurrence), not decoded: the callers accept only
# digits, dots and letters, which need no decoding.
req() {
  REPLY=
  q="&$QUERY_STRING"
  case $q in *"&$1="*) ;; *) return 0 ;; esac
  q=${q#*"&$1="}
  REPLY=${q%%&*}
}

# is_objnum WORD: an object of the views: a host address or a host, group
# or class number (digits and dots, at most 15 characters, ending in a
# number).
is_objnum() {
  case $1 in '' | *[!0-9.]* | *.) return 1 ;; esac
  [ ${#1} -le 15 ]
}

# esc_text: standard input escaped for the page (plain text inside <pre>).
esc_text() {
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'
}

# bad_object WHAT: the answer to an object field that is not what it must be.
bad_object() {
  printf '<b>%s</b><br>\n' "$(html "$(label _LM_BAD 'No such host'): $1")"
}
