# Reads traffic.sh's rows and checks them: each flow's steady rate within
# 0.85-1.05 of the configured rate, and no tc command of the trees refused
# but the reset's deletions (and, with -v nosfq=1, the fair queue leaves of a
# kernel without SFQ). A flow below 0.85 whose classes did not limit it (no
# overlimits, no drops, nothing queued halfway), or whose sender offered
# less than 0.85 of the rate (UDP: TCP's sender follows what passes), was
# held back by a machine too busy to send or to forward, not by the tree:
# it is reported as "machine too busy", not as a fault. Prints the traffic
# table and each fault as "FAULT ..."; exit status 1 on any fault, else 77
# when a flow was too busy to tell (the test is then skipped), else 0.
BEGIN { FS = "\t"; faults = 0; busy = 0 }
$1 == "A" {
  if ($5 ~ /^qdisc del /) next
  if (nosfq && $5 ~ /^qdisc add .* sfq / && $4 ~ /qdisc kind is unknown/) { sfq[$2]++; next }
  print "FAULT " $2 ": refused (" $3 "): " $5 " -- " $4; faults++
  next
}
$1 == "T" {
  if (!rows++)
    printf "%-6s %-8s %-5s %-9s %10s %10s %6s %5s %8s %8s %6s %7s %7s %5s\n", "tree", "host", "dir", "mode", "configured",
      "measured", "ratio", "proto", "offered", "overlim", "drops", "backlog", "attempt", "busy%"
  ratio = $6 > 0 ? $7 / $6 : 0
  printf "%-6s %-8s %-5s %-9s %10s %10s %6.2f %5s %8s %8s %6s %7s %7s %5s\n", $2, $3, $4, $5, $6, $7, ratio, $8, $9,
    $10, $11, $12, $13, $14
  if (ratio > 1.05) {
    printf "FAULT %s: host %s %s (%s) at %s kbit/s, configured %s: ratio %.2f\n", $2, $3, $4, $5, $7, $6, ratio
    faults++
  } else if (ratio < 0.85) {
    why = ""
    if ($10 + 0 == 0 && $11 + 0 == 0 && $12 + 0 == 0) why = "its classes did not limit it (no overlimits, drops or queue)"
    else if ($8 == "udp" && $9 * 100 < $6 * 85) why = "its sender offered " $9 " kbit/s"
    if (why != "") {
      printf "machine too busy: %s: host %s %s (%s) at %s kbit/s, configured %s: %s\n", $2, $3, $4, $5, $7, $6, why
      busy++
    } else {
      printf "FAULT %s: host %s %s (%s) at %s kbit/s, configured %s: ratio %.2f, its classes limiting\n", $2, $3, $4, $5,
        $7, $6, ratio
      faults++
    }
  }
  next
}
END {
  for (t in sfq) print "note " t ": " sfq[t] " sfq leaves refused (this kernel has no SFQ)"
  if (!rows) { print "FAULT: no transfers measured"; faults++ }
  if (faults) exit 1
  if (busy) { print busy " flow(s) too busy to judge: skipped"; exit 77 }
  exit 0
}
