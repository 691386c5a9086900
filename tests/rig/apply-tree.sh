# shellcheck shell=sh disable=SC2154  # tree: the caller's
# The shaping apply against a fresh whole apply, for the tests that prove it
# on a kernel (sourced; POSIX sh, busybox's too). The caller has the
# sample's settings as /ips and /ip2 and sets:
#   tree     a directory with lanshaper-apply (and its helpers) in it
#   LS_BIN, LS_STATE, LS_APPLY_STAMPS  as lanshaper-apply reads them
# and defines fail MESSAGE. The sample's devices eth0 to eth3 are veth pairs
# (tree_devices makes them); the shared band's device is lsband0.
conf=/ips/setup/.config

# tree_devices: the sample's devices, veth pairs eth0 to eth3 with their
# peers eth0p to eth3p, the outside and the first LAN device addressed.
tree_devices() {
  for d in eth0 eth1 eth2 eth3; do
    ip link add "$d" type veth peer name "${d}p" && ip link set "$d" up && ip link set "${d}p" up
  done
  ip addr add 203.0.113.10/24 dev eth0
  ip addr add 192.168.1.1/24 dev eth1
}

apply() { "$tree/lanshaper-apply" shape >"$tree/out" 2>&1; }

# dump: the shaped devices' trees as tc lists them, without counters. The
# kernel lists queues and classes in the order of its hash of their ids,
# which depends on the order they were made in: they are sorted. Filters are
# listed as they stand: their order within a bucket is the order packets
# meet them. The shared band's device and the redirections of arrivals to
# it (on the ingress queues) are part of it.
dump() {
  for d in eth0 eth1 eth2 eth3 lsband0; do
    echo "== $d"
    tc qdisc show dev "$d" 2>/dev/null | sed "s/ direct_packets_stat [0-9]*//" | sort
    tc class show dev "$d" 2>/dev/null | sort
    tc filter show dev "$d" 2>/dev/null
    tc filter show dev "$d" ingress 2>/dev/null
  done
}

# set_conf KEY VALUE: the setting in the settings file.
set_conf() {
  sed -i "/^export $1=/d" "$conf"
  printf 'export %s="%s"\n' "$1" "$2" >>"$conf"
}

# sent: "CLASS BYTES" of every class of the out device.
sent() { tc -s class show dev eth0 | awk '$1 == "class" { c = $3 } $1 == "Sent" { print c, $2 }'; }

# traffic: a few packets out of eth0 and out of eth1, each counted in a
# class (where python3 is there to send them).
traffic() {
  command -v python3 >/dev/null || return 0
  ip neigh replace 203.0.113.1 lladdr 02:00:00:00:00:01 dev eth0
  ip neigh replace 192.168.1.2 lladdr 02:00:00:00:00:02 dev eth1
  python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for a in ("203.0.113.1", "192.168.1.2") * 10: s.sendto(b"x" * 100, (a, 9))'
}

# tree_changes: for each row "WHAT|CHANGE|HOW[|WHERE]" of standard input
# (tests/appliance/apply-tree.cases), CHANGE
# (shell code) is made and applied; each direction must go out as HOW says
# ("IN OUT", patterns of shape.DIR.how), the kernel must take every planned
# command, no class of the out tree may restart its counters unless a
# direction went whole, and the tree must equal a fresh whole apply of the
# same settings.
tree_changes() {
  while IFS='|' read -r what change how _; do
    traffic
    before=$(sent)
    eval "$change"
    apply || fail "$what: $(cat "$tree/out")"
    got="$(cat "$LS_STATE/shape.in.how") $(cat "$LS_STATE/shape.out.how")"
    # shellcheck disable=SC2254  # the table's patterns
    case $got in $how) ;; *) fail "$what: went out as '$got', not '$how'" ;; esac
    after=$(sent)
    dump >"$tree/after"
    if [ "${how#full}" = "$how" ] && [ "${how% full}" = "$how" ]; then
      # No class of the out tree restarted its counters.
      printf '%s\n' "$before" | awk -v after="$after" '
        BEGIN { n = split(after, l, "\n"); for (i = 1; i <= n; i++) { split(l[i], w, " "); a[w[1]] = w[2] } }
        NF == 2 && ($1 in a) && a[$1] + 0 < $2 + 0 { print "  " $1 " went from " $2 " to " a[$1]; bad = 1 }
        END { exit bad }' || fail "$what: counters restarted"
    fi
    # The kernel took every planned change (a refused one is kept for a look).
    for f in "$LS_STATE"/shape.in.refused "$LS_STATE"/shape.out.refused; do
      [ ! -f "$f" ] || { fail "$what: the kernel refused the planned change: $(cat "$f")"; rm -f "$f"; }
    done
    # The tree equals a fresh whole apply of the same settings.
    rm -f "$LS_STATE/shape.in" "$LS_STATE/shape.out"
    apply || fail "$what: fresh apply: $(cat "$tree/out")"
    dump >"$tree/fresh"
    diff "$tree/fresh" "$tree/after" >"$tree/diff" || fail "$what: the tree differs from a fresh apply: $(head -20 "$tree/diff")"
  done
}
