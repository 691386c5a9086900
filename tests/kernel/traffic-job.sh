#!/bin/sh
# Runs in the emulated machine: traffic.sh for each tree pair under
# /job/trees/NAME (hosts, in, out, and a setup script where the tree has
# one), with marks, both directions. Output on fd 3; "END" last.
for d in /job/trees/*; do
  setup=; [ -f "$d/setup" ] && setup=$d/setup
  /job/traffic.sh "${d##*/}" "$d/hosts" "$d/in" "$d/out" "$(cat /job/seconds 2>/dev/null || echo 7)" "down up" 1 \
    ${setup:+"$setup"} >&3 2>&1
done
echo END >&3
