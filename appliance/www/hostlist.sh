# Sourced by the host lists qos_in.wy and qos_out.wy (never run on its own):
# the frames "list" and "list2" of the frameset, one row per shaped host
# with its limit and a made-up figure of its current traffic.
. ./common.sh

# host_list in|out: the whole page of the list of that direction. The view
# number X sums 64, 8 (active hosts only), 5, 33 or 384 (refresh every 1,
# 10 or 60 seconds) and 512 (flat view: groups not set apart).
host_list() {
  load_labels QL
  if [ "$1" = in ]; then d=qos.in title=$(label _QL_IN incoming)
  else d=qos.out title=$(label _QL_OUT outgoing); fi
  lng=$(field lang | cut -c1-2)
  x=$(field X)
  is_number "$x" && [ "$x" -ge 64 ] && [ "$x" -lt 1024 ] || x=97
  flat=0 active=0
  [ "$x" -ge 512 ] && flat=1 x=$((x - 512))
  x=$((x - 64))
  [ $((x & 8)) -ne 0 ] && active=1 x=$((x - 8))
  case $x in 5) refresh=1 ;; 384) refresh=60 ;; *) refresh=10 ;; esac
  cgi_head "qos_$1"
  printf '<meta http-equiv="refresh" content="%s">\n</head>\n' "$refresh"
  printf '<body background="graphs/bg-vell.gif" onmouseout="window.status=%s; return true">\n' "'wy'"
  printf '<table class=list width="100%%" cellspacing=0 cellpadding=1 border=0>\n'
  printf '<tr class=table11><td colspan=5><b>%s</b> &nbsp; %s %s s</td></tr>\n' \
    "$(html "$title")" "$(html "$(label _QL_REFRESH refresh)")" "$refresh"
  head_row "_QL_HOST host" "_QL_NAME name" "_QL_LIMIT limit kB/s" "_QL_RATE now kB/s" "_QL_LOAD load"
  subnet=$(setting SUBNET)
  for part in hosts groups; do
    [ "$part" = groups ] && [ "$flat" = 0 ] &&
      printf '<tr class=table11><td colspan=5><b>%s</b></td></tr>\n' "$(html "$(label _QL_GROUPS 'groups and classes')")"
    for n in $(setting ALL); do
      is_number "$n" || continue
      if [ "$flat" = 0 ]; then
        [ "$part" = hosts ] && [ "$n" -gt 254 ] && continue
        [ "$part" = groups ] && [ "$n" -le 254 ] && continue
      elif [ "$part" = groups ]; then
        continue
      fi
      lim=$(host_limit "$n" "$d")
      rate=$(demo_rate "$n" 0 "$lim")
      [ "$active" = 1 ] && [ "$rate" = 0 ] && continue
      obj=$n
      [ "$n" -le 254 ] && obj=$subnet$n
      pct=$((rate * 100 / (lim + 1)))
      printf '<tr class=table11><td><a target="_blank" href="web-live.wy?lang=%s&amp;X=%s&amp;Y=%s">%s</a></td>' \
        "$lng" "$(html "$obj")" "$1" "$(html "$obj")"
      printf '<td>%s</td><td align=right>%s</td><td align=right>%s</td>' "$(html "$(host_name "$n")")" "$lim" "$rate"
      printf '<td><div style="background: #6a6; width: %spx; height: 8px"></div></td></tr>\n' "$pct"
    done
  done
  printf '</table>\n</body></html>\n'
}
