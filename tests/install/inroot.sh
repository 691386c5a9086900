#!/bin/sh
# Runs a command as if an unpacked package tree ROOT were installed on this
# machine, without touching the machine: in a private mount namespace ROOT's
# etc/, usr/ and var/ lie over /etc, /usr and /var as overlays (so whatever is
# written there lands in ROOT), ROOT's ips/ and ip2/ are /ips and /ip2, and
# /run is a private tmpfs. With --net also in a private network namespace with
# only lo, up.
#   inroot.sh ROOT [--net] -- CMD ARGS...
set -e
root=$(cd "$1" && pwd)
shift
net=
if [ "$1" = --net ]; then net=-n; shift; fi
[ "$1" = -- ] && shift
mkdir -p /ips /ip2 # empty mount points, as the rig makes
scratch=$(mktemp -d "$root.overlay.XXXXXX")
status=0
# shellcheck disable=SC2016  # the inner script expands its own arguments
unshare -m $net --propagation private /bin/sh -c '
  set -e
  root=$1 scratch=$2 net=$3
  shift 3
  for d in etc usr var; do
    mkdir -p "$root/$d" "$scratch/$d"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$root/$d,workdir=$scratch/$d" "/$d"
  done
  mount --bind "$root/ips" /ips
  mount --bind "$root/ip2" /ip2
  mount -t tmpfs tmpfs /run
  if [ -n "$net" ]; then ip link set lo up; fi
  exec "$@"' inroot "$root" "$scratch" "$net" "$@" || status=$?
rm -rf "$scratch"
exit "$status"
