# Sourced by the reporting scripts of the live and detail pages (never run
# on its own). The sample appliance measures nothing: the figures are made
# up from the host number and the clock, within the host's limit.
. ./common.sh
set -f  # the rows below are split into words, never expanded as names

# live_summary N DIR TEXT: the object's heading row with its limit.
live_summary() {
  if [ "$2" = in ]; then d=qos.in dtext=$(label _LM_IN incoming)
  else d=qos.out dtext=$(label _LM_OUT outgoing); fi
  lim=$(host_limit "$1" "$d")
  printf '<table class=list cellspacing=0 cellpadding=2 border=0>\n'
  printf '<tr class=table11><td colspan=4><b>%s %s</b> &nbsp; %s &nbsp; %s: %s kB/s</td></tr>\n' \
    "$(html "$3")" "$(html "$(host_name "$1")")" "$(html "$dtext")" \
    "$(html "$(label _LM_LIMIT limit)")" "$lim"
}

# live_rows N ROW...: one row per "PROTOCOL PORT REMOTE" word triple, then
# their total; the figures stay within the limit that live_summary found.
live_rows() {
  n=$1
  shift
  head_row "_LM_PROTO protocol" "_LM_PORT port" "_LM_REMOTE remote address" "_LM_KBS kB/s"
  salt=1 total=0
  for row in "$@"; do
    set -- $row
    rate=$(demo_rate "$n" "$salt" "$((lim / 4))")
    printf '<tr class=table11><td>%s</td><td align=right>%s</td><td>%s</td><td align=right>%s</td></tr>\n' \
      "$(html "$1")" "$(html "$2")" "$(html "$3")" "$rate"
    salt=$((salt + 1)) total=$((total + rate))
  done
  printf '<tr class=table11><td colspan=3 align=right><b>%s</b></td><td align=right><b>%s</b></td></tr>\n</table>\n' \
    "$(html "$(label _LM_RATE now)")" "$total"
}

# numbered_object -i|-o NUMBER: the direction (dir) and number (n) of a
# group or class, and its heading; fails on anything else.
numbered_object() {
  case $1 in -i) dir=in ;; -o) dir=out ;; *) return 1 ;; esac
  n=$2
  is_number "$n" || { bad_object; return 1; }
  live_summary "$n" "$dir" "$n"
}

# bad_object: the answer to an object that is no address or number.
bad_object() {
  printf '%s<br>\n' "$(html "$(label _LM_BAD 'no such host')")"
}

# detail_page TITLE: a detail view of its own (linked from the live page,
# with the live page's query): the object X in the direction Y, with the
# labels of the live page.
detail_page() {
  load_labels DE
  obj=$(field X)
  dir=out
  [ "$(field Y)" = in ] && dir=in
  cgi_head "$1"
  printf '</head>\n<body background="graphs/bg-vell.gif" onmouseout="window.status=%s; return true">\n' "'wy'"
  printf '<center><a href="javascript:history.back()">%s</a><br><br>\n' "$(html "$(label _LM_BACK back)")"
  if is_object "$obj"; then
    n=${obj##*.}
    live_summary "$n" "$dir" "$obj"
    shift
    live_rows "$n" "$@"
  else
    bad_object
  fi
  printf '</center>\n</body></html>\n'
}
