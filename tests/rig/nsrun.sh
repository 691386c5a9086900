#!/bin/sh
# Runs a command as the appliance would see a fixture tree: in a private mount
# namespace where TREE/ips is /ips and TREE/ip2 is /ip2 (and, with --net, in a
# private network namespace with its loopback up).
#   nsrun.sh TREE [--net] -- CMD ARGS...
set -e
[ $# -ge 3 ] || { echo "usage: nsrun.sh TREE [--net] -- CMD ARGS..." >&2; exit 2; }
tree=$(cd "$1" && pwd); shift
net=
if [ "$1" = "--net" ]; then net=-n; shift; fi
[ "$1" = "--" ] && shift
# Empty mount points are all this ever makes on the machine itself.
mkdir -p /ips /ip2
exec unshare -m $net --propagation private /bin/sh -c '
  tree=$1; shift
  mount --bind "$tree/ips" /ips
  mount --bind "$tree/ip2" /ip2
  if [ -n "'"$net"'" ]; then ip link set lo up; fi
  exec "$@"' nsrun "$tree" "$@"
