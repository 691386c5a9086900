# shellcheck shell=sh
# Sourced by the counter, host list, graph and status tests (not a test of
# its own): a copy of the sample appliance in $tree (ips, ip2 and the web root
# $tree/www), with a fake /ips/tc that prints canned statistics and logs its
# calls, and a fake /ips/iptables. Needs $src (the source tree).
#   in_ns CMD...          runs CMD in the web root, with the tree as /ips, /ip2
#   classes DEV LINE...   the canned "tc -s class show dev DEV": each LINE is
#                         "CLASSID BYTES PACKETS" of one HTB class
#   fail TEXT             counts a failure; the test ends with "finish"
tree=$(mktemp -d /tmp/ls-counters.XXXXXX)
trap 'rm -rf "$tree"' EXIT
cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
mkdir -p "$tree/www" "$tree/ips/fake"
cp -a "$src/appliance/www/." "$src/sample/www/." "$tree/www/"

cat >"$tree/ips/tc" <<'EOF'
#!/bin/sh
# Fake tc: canned statistics from /ips/fake ("OBJECT show dev DEV" prints
# /ips/fake/OBJECT-DEV), also in batch mode from standard input; each call
# is logged.
echo "$*" >>/ips/fake/tc.log
show() {
  if [ "$3" = dev ]; then
    cat "/ips/fake/$1-$4" 2>/dev/null
  else
    for f in /ips/fake/"$1"-*; do [ -r "$f" ] && echo "${f##*-}:" && cat "$f"; done
  fi
}
while [ "$1" = -s ] || [ "$1" = -force ]; do shift; done
if [ "$1" = -batch ]; then
  while read -r line; do
    echo "batch: $line" >>/ips/fake/tc.log
    # shellcheck disable=SC2086
    show $line
  done
else
  show "$@"
fi
exit 0
EOF
cat >"$tree/ips/iptables" <<'EOF'
#!/bin/sh
# Fake iptables: one canned chain per table, a comment with markup in it.
echo "$*" >>/ips/fake/iptables.log
t=filter
[ "$1" = -t ] && t=$2
printf 'Chain %s-CHAIN (policy ACCEPT 0 packets, 0 bytes)\n' "$t"
printf ' pkts bytes target prot opt in out source destination\n'
printf '    3   180 DROP   tcp  --  *  *   0.0.0.0/0 0.0.0.0/0 /* <b>boss & co</b> */\n'
EOF
chmod +x "$tree/ips/tc" "$tree/ips/iptables"
www=$tree/www
failures=0

in_ns() {
  sh "$src/tests/rig/nsrun.sh" "$tree" -- /bin/sh -c 'cd "$0" && exec "$@"' "$www" "$@"
}

classes() {
  dev=$1
  shift
  for c in "$@"; do
    set -- $c
    printf 'class htb %s parent 10:1110 leaf 8%s: prio 2 rate 512Kbit ceil 20Mbit burst 1600b cburst 1600b\n' "$1" "${1#*:}"
    printf ' Sent %s bytes %s pkt (dropped 1, overlimits 2 requeues 0)\n' "$2" "$3"
    printf ' backlog 0b 0p requeues 0\n lended: 1 borrowed: 0 giants: 0\n tokens: 3 ctokens: 3\n\n'
  done >"$tree/ips/fake/class-$dev"
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  [ "$failures" = 0 ] && echo "all checks passed" && exit 0
  echo "$failures check(s) failed"
  exit 1
}
