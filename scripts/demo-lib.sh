# shellcheck shell=bash
# shellcheck disable=SC2034 # the DEMO_ variables are results for the callers
# The demo appliance, sourced by scripts/demo.sh and the browser tests.
#
# It builds a copy of the sample appliance in a temporary tree and a network
# namespace that holds the sample's devices:
#   eth1  LAN, the router 192.168.1.1; its peer namespace NS-lan1 holds the
#         hosts 192.168.1.2 and .3
#   eth2  LAN, 192.168.2.1; its peer namespace NS-lan2 holds 192.168.2.11
#         and host 10, 192.168.1.10, which the sample's settings put on eth2
#   eth3  LAN bridge port without an address; peer namespace NS-lan3
#   eth0  the outside device with the external address of /ip2/IP1; its peer
#         namespace NS-out is "the internet" (203.0.113.1)
# In the tree, /ips/tc and /ips/iptables run the real tools inside NS, so the
# programs shape and filter the namespace's devices and nothing else. The web
# root is appliance/www + sample/www + the page programs as NAME.wy, served by
# lighttpd with the shipped site snippet.
#
# Settings (set before demo_setup): DEMO_NS (namespace name), DEMO_BIN (the
# programs), DEMO_PORT, DEMO_PASS (the admin password), DEMO_VERBOSE (1 prints
# every command). After demo_setup: DEMO_TREE, DEMO_WWW, DEMO_APPLY (the apply
# command), DEMO_CONF (lighttpd
# configuration), DEMO_AUTH (credential file), DEMO_NOTES (lines for the
# summary), DEMO_APPLY_OUT (what lanshaper-apply said).
# demo_teardown removes everything demo_setup and the start functions made.

demo_src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
: "${DEMO_NS:=lsdemo}"
: "${DEMO_BIN:=$demo_src/build/bin}"
: "${DEMO_PORT:=8080}"
: "${DEMO_PASS:=admin}"
: "${DEMO_VERBOSE:=0}"
DEMO_TREE=
DEMO_PIDS=()
DEMO_NSES=()
DEMO_NOTES=()
DEMO_APPLY_OUT=

demo_say() { [ "$DEMO_VERBOSE" = 1 ] && printf '%s\n' "$*" >&2; return 0; }
# demo_do CMD...: runs a command, shown first under --verbose.
demo_do() { demo_say "+ $*"; "$@"; }
demo_in() { local ns=$1; shift; demo_do ip netns exec "$ns" "$@"; }
demo_fail() { printf 'demo: %s\n' "$*" >&2; return 1; }

# demo_port_free PORT: fails when something listens on 127.0.0.1:PORT (or on
# every address) in the machine's own network namespace.
demo_port_free() {
  local busy
  busy=$(ss -Hltn "( sport = :$1 )" 2>/dev/null)
  [ -z "$busy" ] || demo_fail "port $1 is already in use on this machine (choose another with --port)"
}

# demo_probe_kernel: what the running kernel's traffic control takes, tried
# on a veth pair in a throwaway network namespace. Sets DEMO_KERNEL_HAS to
# the words hfsc htb cbq sfq (root or leaf disciplines it accepts) and mark
# (a u32 filter keeps its "match mark" key; some kernels drop the key and the
# filter then matches every packet).
DEMO_KERNEL_HAS=
demo_probe_kernel() {
  local ns="${DEMO_NS}-probe" d
  DEMO_KERNEL_HAS=
  ip netns add "$ns" 2>/dev/null || return 1
  if ip -n "$ns" link add probe0 type veth peer name probe1 2>/dev/null; then
    for d in hfsc htb sfq; do
      ip netns exec "$ns" tc qdisc add dev probe0 root handle 1: "$d" 2>/dev/null && DEMO_KERNEL_HAS+=" $d"
      ip netns exec "$ns" tc qdisc del dev probe0 root 2>/dev/null
    done
    ip netns exec "$ns" tc qdisc add dev probe0 root handle 1: cbq avpkt 1000 bandwidth 10mbit 2>/dev/null &&
      DEMO_KERNEL_HAS+=" cbq"
    ip netns exec "$ns" tc qdisc del dev probe0 root 2>/dev/null
    if ip netns exec "$ns" tc qdisc add dev probe0 root handle 1: htb 2>/dev/null &&
      ip netns exec "$ns" tc filter add dev probe0 parent 1: protocol ip pref 1 u32 \
        match mark 0x10 0xffff flowid 1:1 2>/dev/null &&
      ip netns exec "$ns" tc filter show dev probe0 | grep -q 'mark'; then
      DEMO_KERNEL_HAS+=" mark"
    fi
  fi
  ip netns del "$ns"
}
demo_kernel_has() { case " $DEMO_KERNEL_HAS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

# The shaper the demo runs: the one the sample's settings choose, HTB when
# the kernel lacks that discipline (then SHAPER="htb" is added to the demo's
# settings).
demo_pick_shaper() {
  local conf=$DEMO_TREE/ips/setup/.config want
  want=$(demo_ns_run "$DEMO_APPLY" --shaper 2>/dev/null) || want=htb
  case $want in hfsc | htb | cbq) ;; *) want=htb ;; esac
  DEMO_SHAPER=$want
  if [ "$want" = htb ] && ! demo_kernel_has hfsc; then
    DEMO_NOTES+=("the kernel lacks HFSC: the shaping tree uses HTB (as the settings choose)")
  elif ! demo_kernel_has "$want" && [ "$want" != htb ]; then
    DEMO_SHAPER=htb
    DEMO_NOTES+=("the kernel lacks ${want^^}: the shaping tree uses HTB")
    sed -i '/^export SHAPER=/d' "$conf"
    printf 'export SHAPER="htb"\n' >> "$conf"
  fi
}

# The apply command of the demo: the appliance's own, beside a kernel check
# that knows the demo's tc (which stands in for SFQ leaves and u32 mark
# filters where the kernel lacks them), so only the discipline itself counts.
demo_make_apply() {
  mkdir -p "$DEMO_TREE/bin"
  DEMO_APPLY=$DEMO_TREE/bin/lanshaper-apply
  cp "$demo_src/appliance/bin/lanshaper-apply" "$demo_src/appliance/bin/lanshaper-firewall" "$DEMO_TREE/bin/"
  cp "$demo_src/appliance/www/rules.sh" "$DEMO_TREE/bin/lanshaper-rules.sh"
  cat > "$DEMO_TREE/bin/lanshaper-kernel-check" <<CHECK
#!/bin/sh
# The demo's kernel check: the disciplines the running kernel takes.
has="$DEMO_KERNEL_HAS "
if [ "\$1" = --need ]; then
  case "\$has" in *" \$2 "*) exit 0 ;; esac
  echo "\$2 missing: the kernel refuses its trees"
  exit 1
fi
echo "the demo's kernel takes:\$has"
CHECK
  chmod 755 "$DEMO_APPLY" "$DEMO_TREE/bin/lanshaper-firewall" "$DEMO_TREE/bin/lanshaper-kernel-check"
}

# The tree: the sample's state, the web root, the tool adapters, the web
# server's configuration and credential file.
demo_make_tree() {
  DEMO_TREE=$(mktemp -d /tmp/lanshaper-demo.XXXXXX)
  chmod 755 "$DEMO_TREE"
  DEMO_WWW=$DEMO_TREE/www
  cp -a "$demo_src/sample/." "$DEMO_TREE/"
  mkdir -p "$DEMO_WWW" "$DEMO_TREE/ips/tmp" "$DEMO_TREE/httpd" "$DEMO_TREE/rrd" "$DEMO_TREE/run"
  cp -a "$demo_src/appliance/www/." "$DEMO_WWW/"
  cp -a "$demo_src/sample/www/." "$DEMO_WWW/"
  local p
  for p in "$DEMO_BIN"/web-*; do
    [ -x "$p" ] && cp "$p" "$DEMO_WWW/$(basename "$p").wy"
  done
  demo_make_apply
  demo_pick_shaper

  local tc iptables
  tc=$(command -v tc) iptables=$(command -v iptables)
  # /ips/tc: the real tc inside the appliance's namespace. On a kernel without
  # SFQ the hosts' leaf queues become FIFOs, so the classes above them still
  # work; where u32 loses its mark key, the mark filters are left out, since
  # each would otherwise catch every packet (nothing in the demo sets marks).
  local nosfq="" nomark=""
  demo_kernel_has sfq || nosfq=1
  demo_kernel_has mark || nomark=1
  cat > "$DEMO_TREE/ips/tc" <<TC
#!/bin/sh
# The demo appliance's tc: the real one, inside its network namespace.
nosfq=$nosfq nomark=$nomark
TC
  cat >> "$DEMO_TREE/ips/tc" <<'TC'
prev= batch=
for a do
  [ "$prev" = -batch ] && batch=$a
  prev=$a
done
if [ -n "$batch" ]; then
  # A batch file: the same changes line by line, each line kept in its place
  # (a left-out line becomes a comment) so tc's line numbers stay right.
  fixed=$(mktemp /tmp/lanshaper-demo-tc.XXXXXX) || exit 1
  trap 'rm -f "$fixed"' EXIT
  sed -e "${nomark:+/ u32 .*match mark /s/^/# /}" -e "${nosfq:+s/ sfq .*/ pfifo/}" "$batch" > "$fixed"
  prev= n=0
  for a do
    [ "$n" = 0 ] && set --
    n=1
    if [ "$prev" = -batch ]; then set -- "$@" "$fixed"; else set -- "$@" "$a"; fi
    prev=$a
  done
  nsenter --net=/run/netns/NS TOOL "$@"
  exit
fi
if [ -n "$nomark" ]; then
  case " $* " in *" filter "*" u32 "*"match mark "*) exit 0 ;; esac
fi
if [ -n "$nosfq" ]; then
  n=0 sfq=
  for a do
    [ "$n" = 0 ] && set --
    n=1
    if [ "$a" = sfq ]; then sfq=1; set -- "$@" pfifo; elif [ -z "$sfq" ]; then set -- "$@" "$a"; fi
  done
fi
TC
  sed -i "s|NS TOOL|$DEMO_NS $tc|" "$DEMO_TREE/ips/tc"
  printf 'exec nsenter --net=/run/netns/%s %s "$@"\n' "$DEMO_NS" "$tc" >> "$DEMO_TREE/ips/tc"
  [ -z "$nosfq" ] || DEMO_NOTES+=("the kernel lacks SFQ: the hosts' leaf queues are FIFOs")
  [ -z "$nomark" ] || DEMO_NOTES+=("the kernel's u32 filters lose their mark key: the mark filters are left out")
  printf '#!/bin/sh\nexec nsenter --net=/run/netns/%s %s "$@"\n' "$DEMO_NS" "$iptables" > "$DEMO_TREE/run/iptables"
  # /ips/iptables-restore and /ips/sysctl: the router's own firewall loads
  # its chains and sets the connection tracking values with them.
  local t
  for t in iptables-restore sysctl; do
    printf '#!/bin/sh\nexec nsenter --net=/run/netns/%s %s "$@"\n' "$DEMO_NS" "$(command -v "$t")" > "$DEMO_TREE/ips/$t"
    chmod 755 "$DEMO_TREE/ips/$t"
  done
  # /ips/iptables: the appliance's adapter, handing on to the tool above.
  printf '#!/bin/sh\nIPTABLES_REAL=%s exec %s "$@"\n' "$DEMO_TREE/run/iptables" "$demo_src/scripts/ips-iptables" \
    > "$DEMO_TREE/ips/iptables"
  chmod 755 "$DEMO_TREE/ips/tc" "$DEMO_TREE/ips/iptables" "$DEMO_TREE/run/iptables"

  DEMO_AUTH=$DEMO_TREE/httpd/lanshaper.htdigest
  printf 'admin:Lanshaper:%s\n' "$(printf 'admin:Lanshaper:%s' "$DEMO_PASS" | md5sum | cut -d' ' -f1)" > "$DEMO_AUTH"
  DEMO_CONF=$DEMO_TREE/httpd/lighttpd.conf
  cat > "$DEMO_CONF" <<CONF
server.modules = ("mod_indexfile", "mod_access", "mod_auth", "mod_authn_file", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = $DEMO_PORT
server.errorlog = "$DEMO_TREE/httpd/error.log"
var.lanshaper_root = "$DEMO_WWW"
var.lanshaper_auth = "$DEMO_AUTH"
var.lanshaper_pages = "$(demo_pages_re "$DEMO_WWW")"
include "$demo_src/appliance/lighttpd/lanshaper-site.conf"
setenv.add-environment += (
  "LS_BIN" => "$DEMO_BIN",
  "LS_APPLY" => "$DEMO_APPLY",
  "LS_STATE" => "$DEMO_TREE/run/apply-state",
  "LS_RRD_DIR" => "$DEMO_TREE/rrd",
  "PATH" => "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin")
CONF
}

# demo_pages_re WWW: the site's pages, the .wy files of the web root WWW as the
# demo set it up, as the regular expression of var.lanshaper_pages.
demo_pages_re() {
  local names
  names=$(cd "$1" && ls -- *.wy | sed 's/\.wy$//' | paste -sd'|')
  printf '^/(%s)\\.wy$' "$names"
}

# demo_link NS-PEER DEV ADDRESS PEER-ADDRESSES...: a veth pair, DEV in the
# appliance's namespace, its peer "lan0" in a namespace of its own.
demo_link() {
  local peer=$1 dev=$2 addr=$3 a
  shift 3
  demo_do ip netns add "$peer" && DEMO_NSES+=("$peer")
  demo_do ip -n "$DEMO_NS" link add "$dev" type veth peer name lan0 netns "$peer"
  demo_do ip -n "$DEMO_NS" link set "$dev" up
  [ -z "$addr" ] || demo_do ip -n "$DEMO_NS" addr add "$addr" dev "$dev"
  demo_do ip -n "$peer" link set lo up
  demo_do ip -n "$peer" link set lan0 up
  for a do demo_do ip -n "$peer" addr add "$a" dev lan0; done
}

demo_make_net() {
  local ext
  ext=$(tr -d ' \r\n' < "$DEMO_TREE/ip2/IP1")
  demo_do ip netns add "$DEMO_NS" && DEMO_NSES+=("$DEMO_NS")
  demo_do ip -n "$DEMO_NS" link set lo up
  demo_link "$DEMO_NS-out" eth0 "$ext/24" 203.0.113.1/24
  demo_link "$DEMO_NS-lan1" eth1 192.168.1.1/24 192.168.1.2/24 192.168.1.3/24
  demo_link "$DEMO_NS-lan2" eth2 192.168.2.1/24 192.168.2.11/24 192.168.1.10/24
  # Host 10 sits behind eth2 (its device file), inside the router's network.
  demo_do ip -n "$DEMO_NS" route add 192.168.1.10/32 dev eth2
  demo_link "$DEMO_NS-lan3" eth3 ""
  demo_in "$DEMO_NS" sysctl -qw net.ipv4.ip_forward=1
  demo_do ip -n "$DEMO_NS" route add default via 203.0.113.1
  demo_do ip -n "$DEMO_NS-out" route add 192.168.0.0/16 via "$ext"
  demo_do ip -n "$DEMO_NS-lan1" route add default via 192.168.1.1
  demo_do ip -n "$DEMO_NS-lan2" route add default via 192.168.2.1
}

# demo_ns_run CMD...: runs a command as the appliance sees its tree (private
# mount namespace, the tree's ips/ and ip2/ as /ips and /ip2).
demo_ns_run() {
  demo_say "+ [appliance] $*"
  "$demo_src/tests/rig/nsrun.sh" "$DEMO_TREE" -- env LS_BIN="$DEMO_BIN" LS_RRD_DIR="$DEMO_TREE/rrd" \
    LS_STATE="$DEMO_TREE/run/apply-state" "$@"
}

# Applies the stored shaping, string filter and port forwarding to the
# namespace; DEMO_APPLY_OUT keeps what lanshaper-apply said.
demo_apply() {
  DEMO_APPLY_OUT=$(demo_ns_run "$DEMO_APPLY" all 2>&1)
  local rc=$?
  demo_say "$DEMO_APPLY_OUT"
  return "$rc"
}

# demo_bg NAME CMD...: starts a process in its own process group and keeps its
# id for the teardown.
demo_bg() {
  local name=$1
  shift
  demo_say "+ [$name] $*"
  setsid "$@" >>"$DEMO_TREE/run/$name.log" 2>&1 < /dev/null &
  DEMO_PIDS+=("$!")
}

# A small traffic load: four iperf3 streams of 2 Mbit/s between LAN hosts and
# the outside, 50 seconds each, started again every minute (at most COUNT
# rounds, default one day's worth).
demo_start_load() {
  local rounds=${1:-1440} p
  for p in 5201 5202 5203 5204; do
    demo_bg "iperf3-server-$p" ip netns exec "$DEMO_NS-out" iperf3 -s -p "$p" -B 203.0.113.1
  done
  cat > "$DEMO_TREE/run/load.sh" <<'LOAD'
#!/bin/sh
# load.sh NS ROUNDS: downloads to 192.168.1.2, .10 (behind eth2) and
# 192.168.2.11, an upload from 192.168.1.3; one round a minute.
ns=$1 rounds=$2 i=0
sleep 1
while [ "$i" -lt "$rounds" ]; do
  ip netns exec "$ns-lan1" iperf3 -c 203.0.113.1 -p 5201 -B 192.168.1.2 -R -b 2M -t 50 >/dev/null 2>&1 &
  ip netns exec "$ns-lan1" iperf3 -c 203.0.113.1 -p 5202 -B 192.168.1.3 -b 2M -t 50 >/dev/null 2>&1 &
  ip netns exec "$ns-lan2" iperf3 -c 203.0.113.1 -p 5203 -B 192.168.1.10 -R -b 1M -t 50 >/dev/null 2>&1 &
  ip netns exec "$ns-lan2" iperf3 -c 203.0.113.1 -p 5204 -B 192.168.2.11 -R -b 2M -t 50 >/dev/null 2>&1 &
  sleep 60
  i=$((i + 1))
done
wait
LOAD
  demo_bg load sh "$DEMO_TREE/run/load.sh" "$DEMO_NS" "$rounds"
}

# The graph collector, once a minute, when the appliance has one.
demo_start_collector() {
  local c=$demo_src/appliance/bin/lanshaper-collect
  [ -x "$c" ] || return 0
  cat > "$DEMO_TREE/run/collect.sh" <<'COLLECT'
#!/bin/sh
# collect.sh COLLECTOR ROUNDS: one run a minute.
i=0
while [ "$i" -lt "$2" ]; do "$1"; sleep 60; i=$((i + 1)); done
COLLECT
  demo_bg collector "$demo_src/tests/rig/nsrun.sh" "$DEMO_TREE" -- \
    env LS_BIN="$DEMO_BIN" LS_RRD_DIR="$DEMO_TREE/rrd" LS_WWW="$DEMO_WWW" \
    sh "$DEMO_TREE/run/collect.sh" "$c" "${1:-1440}"
}

# demo_start_httpd: lighttpd on 127.0.0.1:DEMO_PORT in the tree's mount
# namespace. (The browser tests start it themselves, beside their browser, in
# a network namespace where only lo is up.)
demo_start_httpd() {
  demo_bg lighttpd "$demo_src/tests/rig/nsrun.sh" "$DEMO_TREE" -- lighttpd -D -f "$DEMO_CONF"
  DEMO_HTTPD_PID=$!
  local i
  for i in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$DEMO_PORT/" && return 0
    kill -0 "${DEMO_PIDS[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  demo_fail "lighttpd did not start: $(tail -n 3 "$DEMO_TREE/httpd/error.log" "$DEMO_TREE/run/lighttpd.log" 2>/dev/null)"
}

# demo_render_times [COUNT]: the median time lighttpd takes to answer each
# of the frameset's five frames (COUNT requests each, default 7), in seconds.
demo_render_times() {
  local n=${1:-7} page i
  for page in "web-menu.wy?lang=en&lflat=0&lrefr=0&lactive=0&lpause=0&rflat=0&rrefr=0&ractive=0&rpause=0&group=" \
    "web-hostlist-in.wy?lang=en" "web-hostlist-out.wy?lang=en" \
    "qos_in.wy?lang=en&X=97&group=" "qos_out.wy?lang=en&X=97&group="; do
    for ((i = 0; i < n; i++)); do
      curl -s -o /dev/null -w '%{time_total}\n' -u "admin:$DEMO_PASS" "http://127.0.0.1:$DEMO_PORT/$page"
    done | sort -n | awk -v p="${page%%\?*}" '{ t[NR] = $1 } END { printf "  %-20s %.3f s (median of %d)\n", p, t[int((NR + 1) / 2)], NR }'
  done
}

# demo_setup: tree, namespaces, the applied settings. Returns non-zero when
# something could not be made (the apply result is in DEMO_APPLY_RC).
demo_setup() {
  [ "$(id -u)" = 0 ] || { demo_fail "needs root (network namespaces, mounts)"; return 1; }
  [ -x "$DEMO_BIN/shaper-htb" ] || { demo_fail "no programs in $DEMO_BIN"; return 1; }
  if [ -e "/run/netns/$DEMO_NS" ]; then
    demo_fail "network namespace $DEMO_NS exists already (another demo running? remove it with: ip netns del $DEMO_NS)"
    return 1
  fi
  demo_probe_kernel
  demo_make_tree || return 1
  demo_make_net || return 1
  DEMO_APPLY_RC=0
  demo_apply || DEMO_APPLY_RC=$?
  return 0
}

demo_teardown() {
  local i pid ns
  for ((i = ${#DEMO_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${DEMO_PIDS[i]}
    kill -TERM -- "-$pid" 2>/dev/null || :
  done
  for pid in "${DEMO_PIDS[@]}"; do
    for i in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL -- "-$pid" 2>/dev/null || :
    wait "$pid" 2>/dev/null || :
  done
  DEMO_PIDS=()
  for ((i = ${#DEMO_NSES[@]} - 1; i >= 0; i--)); do
    ns=${DEMO_NSES[i]}
    ip netns del "$ns" 2>/dev/null || :
  done
  DEMO_NSES=()
  if [ -n "$DEMO_TREE" ] && [ -d "$DEMO_TREE" ]; then rm -rf "$DEMO_TREE"; fi
  DEMO_TREE=
  return 0
}
