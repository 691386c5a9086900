#!/bin/sh
# Runs in the emulated machine: traffic.sh for each tree pair under
# /job/trees/NAME (hosts, in, out, and a setup script where the tree has
# one), with marks, both directions unless the tree says otherwise; then the
# applies against fresh whole ones where the job has them (/job/applytree).
# Output on fd 3; "END" last.
for d in /job/trees/*; do
  [ -d "$d" ] || continue
  setup=; [ -f "$d/setup" ] && setup=$d/setup
  # A tree's own directions (file dirs) and LS_TRAFFIC_ALONE (file alone).
  dirs="down up"; [ -f "$d/dirs" ] && dirs=$(cat "$d/dirs")
  alone=1; [ -f "$d/alone" ] && alone=$(cat "$d/alone")
  # The flows' sum against a band (file sum).
  sum=; [ -f "$d/sum" ] && sum=$(cat "$d/sum")
  LS_NETNS_PRIVATE=1 LS_TRAFFIC_SUM=$sum LS_TRAFFIC_ALONE=$alone /job/traffic.sh "${d##*/}" "$d/hosts" "$d/in" "$d/out" \
    "$(cat /job/seconds 2>/dev/null || echo 7)" "$dirs" 1 ${setup:+"$setup"} >&3 2>&1
done
[ ! -x /job/applytree/run.sh ] || /job/applytree/run.sh >&3 2>&1
echo END >&3
