# Reads traffic.sh's rows and checks them: each flow's steady rate within
# 0.85-1.05 of the configured rate, and no tc command of the trees refused
# but the reset's deletions (and, with -v nosfq=1, the fair queue leaves of a
# kernel without SFQ). Prints the traffic table and each fault as
# "FAULT ..."; exit status 1 on any fault.
BEGIN { FS = "\t"; faults = 0 }
$1 == "A" {
  if ($5 ~ /^qdisc del /) next
  if (nosfq && $5 ~ /^qdisc add .* sfq / && $4 ~ /qdisc kind is unknown/) { sfq[$2]++; next }
  print "FAULT " $2 ": refused (" $3 "): " $5 " -- " $4; faults++
  next
}
$1 == "T" {
  if (!rows++) printf "%-6s %-5s %-5s %-9s %10s %10s %6s %7s %5s\n", "tree", "host", "dir", "mode", "configured", "measured", "ratio", "attempt", "busy%"
  ratio = $6 > 0 ? $7 / $6 : 0
  printf "%-6s %-5s %-5s %-9s %10s %10s %6.2f %7s %5s\n", $2, $3, $4, $5, $6, $7, ratio, $8, $9
  if (ratio < 0.85 || ratio > 1.05) {
    printf "FAULT %s: host %s %s (%s) at %s kbit/s, configured %s: ratio %.2f\n", $2, $3, $4, $5, $7, $6, ratio
    faults++
  }
  next
}
END {
  for (t in sfq) print "note " t ": " sfq[t] " sfq leaves refused (this kernel has no SFQ)"
  if (!rows) { print "FAULT: no transfers measured"; faults++ }
  exit faults > 0
}
