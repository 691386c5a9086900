#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The packet-filter status: the rules grouped by what they are for (string
# filter, port forwarding, black list, administrator access, limits,
# shaping marks, other), each group a table with its counters; under
# "details" the filter, mangle and nat tables as iptables lists them,
# escaped. The listing is the one the apply service keeps
# ($LS_IPTABLES_LIST, written at every apply) where it can be read, else
# iptables' own. The page shows the output inside a preformatted block,
# which the tables step out of; the labels are those the page loaded.
. ./counters.sh
list=${LS_IPTABLES_LIST:-/var/lib/lanshaper-apply/iptables.txt}
{
  if [ -r "$list" ]; then
    cat "$list"
  else
    for t in filter mangle nat; do
      printf '==== table %s\n' "$t"
      /ips/iptables -t "$t" -L -n -v 2>&1
      echo
    done
  fi
} | awk "$counters_awk"'
function label(k, d) { return (k in ENVIRON) ? ENVIRON[k] : d }
BEGIN {
  ng = split("strings forward black admin limits marks other", order, " ")
  title["strings"] = label("_FW_STRINGS", "String filter (blocked web traffic)")
  title["forward"] = label("_FW_FORWARD", "Port forwarding")
  title["black"] = label("_FW_BLACK", "Black list (refused addresses)")
  title["admin"] = label("_FW_ADMIN", "Who may reach the administration site")
  title["limits"] = label("_FW_LIMITS", "Limits and flood protection")
  title["marks"] = label("_FW_MARKS", "Marks for the shaping")
  title["other"] = label("_FW_OTHER", "Other rules")
}
{ raw = raw $0 "\n" }
/^==== table / { table = $3; next }
/^Chain / { chain = $2; next }
$1 == "pkts" || NF < 8 { next }
$1 ~ /^[0-9]+[KMGT]?$/ {
  target = $3
  # The jumps into the appliance'"'"'s own chains are plumbing, not rules.
  if (target ~ /^LS_/) next
  g = "other"
  if (index($0, "STRING match") || (chain == "FORWARD" && index($0, "connmark match"))) g = "strings"
  else if (table == "nat" && target == "DNAT") g = "forward"
  else if (chain == "LS_BLACK") g = "black"
  else if (chain == "LS_ADMIN") g = "admin"
  else if (chain == "LS_FLOOD" || chain == "LS_LIMITS") g = "limits"
  else if (table == "mangle" && target ~ /^(MARK|CLASSIFY|CONNMARK)$/) g = "marks"
  match_text = ""
  for (i = 10; i <= NF; i++) match_text = match_text (i > 10 ? " " : "") $i
  n[g]++
  row[g, n[g]] = sprintf("<tr class=table11><td align=right>%s</td><td align=right>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>", \
    esc($1), esc($2), esc(target), esc($4), esc($6), esc($7), esc($8), esc($9), esc(match_text))
}
END {
  print "</pre>"
  for (k = 1; k <= ng; k++) {
    g = order[k]
    printf "<p><b>%s</b>: %d %s</p>\n", esc(title[g]), n[g] + 0, esc(label("_FW_RULES", "rules"))
    if (!n[g]) continue
    printf "<table class=list cellspacing=0 cellpadding=2 border=0>\n<tr class=table11>"
    split(label("_FW_COLUMNS", "packets|bytes|action|protocol|in|out|from|to|matching"), c, "|")
    for (i = 1; i <= 9; i++) printf "<td><b>%s</b></td>", esc(c[i])
    print "</tr>"
    for (i = 1; i <= n[g]; i++) print row[g, i]
    print "</table>"
  }
  printf "<details><summary>%s</summary><pre>%s</pre></details>\n<pre>", esc(label("_FW_DETAILS", "details: everything iptables lists")), esc(raw)
}'
