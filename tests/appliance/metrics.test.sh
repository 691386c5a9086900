#!/bin/sh
# The collector's metrics for fleet monitoring, end to end: the sample
# appliance's HTB trees built by the shapers with the real tc in a private
# network namespace (devices eth0..eth3, loopback only), some packets through
# two hosts' classes, one collector run. Debian's promtool accepts the file,
# Debian's node-exporter (its textfile collector, on the namespace's loopback)
# serves it, and every host class's bytes, packets, drops and overlimits it
# serves are those `tc -s class show` lists for that class's device, with the
# configured rate and ceiling and the apply steps' times.
#   metrics.test.sh SRC BUILD
# promtool and node-exporter come from the Debian packages prometheus and
# prometheus-node-exporter, fetched with apt-get download and unpacked (never
# installed: no service starts on this machine) into $LS_PROM_CACHE, default
# /var/cache/lanshaper-prometheus.
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cache=${LS_PROM_CACHE:-/var/cache/lanshaper-prometheus}
if [ "${3:-}" != --inside ]; then
  mkdir -p "$cache"
  for p in prometheus prometheus-node-exporter; do
    v=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    [ -n "$v" ] && [ "$v" != "(none)" ] || { apt-get update -qq >/dev/null 2>&1; v=$(apt-cache policy "$p" | sed -n 's/^ *Candidate: //p'); }
    [ -f "$cache/$p.version" ] && [ "$(cat "$cache/$p.version")" = "$v" ] && continue
    rm -rf "${cache:?}/$p" "$cache/$p"_*.deb
    (cd "$cache" && apt-get download "$p" >/dev/null 2>&1) || { echo "apt-get download $p failed"; exit 1; }
    dpkg-deb -x "$cache/$p"_*.deb "$cache/$p" && rm -f "$cache/$p"_*.deb && echo "$v" >"$cache/$p.version"
  done
  tree=$(mktemp -d /tmp/ls-metrics.XXXXXX)
  trap 'rm -rf "$tree"' EXIT
  cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
  mkdir -p "$tree/www" "$tree/prom" "$tree/stamps"
  cp -a "$src/appliance/www/." "$src/sample/www/." "$tree/www/"
  printf '#!/bin/sh\nexec /usr/sbin/tc "$@"\n' >"$tree/ips/tc"
  # No mark filters (the router's own, the proxy's, tunnels, P2P): on a
  # kernel without u32 mark matching they would take every packet.
  printf 'export QOS_LOC_MARK="0"\nexport SQUID="0"\nexport IGRE="0"\nexport IPP2P="0"\n' >>"$tree/ips/setup/.config"
  chmod +x "$tree/ips/tc"
  sh "$src/tests/rig/nsrun.sh" "$tree" --net -- /bin/sh "$0" "$src" "$build" --inside "$tree"
  exit $?
fi

tree=$4
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
for d in eth0 eth1 eth2 eth3; do
  ip link add "$d" type veth peer name "${d}p" && ip link set "$d" up && ip link set "${d}p" up
done
ip addr add 192.168.1.1/24 dev eth1
ip addr add 203.0.113.10/24 dev eth0
# Both trees, as lanshaper-apply builds them (this kernel may lack the
# classes' leaf queues: those commands fail, the classes stay).
DOIT=1 "$build/bin/shaper-htb" --init >/dev/null 2>&1
DOIT=1 "$build/bin/.shaper-htb.out" --init >/dev/null 2>&1
[ "$(tc class show dev eth1 | grep -c '^class htb')" -ge 16 ] || { echo "no HTB tree on eth1"; exit 1; }
# Packets to host 2 (inbound, eth1) as if forwarded from outside (a source
# that is none of the router's addresses, whose traffic has a class of its
# own), and from the router out (eth0).
ip addr add 198.51.100.9/32 dev lo
ip neigh add 192.168.1.2 lladdr 02:00:00:00:00:02 dev eth1
ip route add 192.168.1.2/32 dev eth1 src 198.51.100.9
ip neigh add 203.0.113.1 lladdr 02:00:00:00:00:01 dev eth0
ip route add default via 203.0.113.1 dev eth0
bash -c 'for i in $(seq 30); do echo packet$i >/dev/udp/192.168.1.2/9; done' 2>/dev/null
bash -c 'for i in $(seq 20); do echo packet$i >/dev/udp/198.51.100.7/9; done' 2>/dev/null
# A display name holding the text format's special characters.
printf '%s\n' 'cam "yard" \ 2' >/ips/nam/7
echo 1765600000 >"$tree/stamps/shape-in"
echo 1765600001 >"$tree/stamps/forward"

(cd "$tree/www" && LS_PROM_DIR=$tree/prom LS_APPLY_STAMPS=$tree/stamps "$src/appliance/bin/lanshaper-collect") ||
  fail "the collector failed"
prom=$tree/prom/lanshaper.prom
[ -s "$prom" ] || { echo "FAIL: no $prom"; exit 1; }
[ "$(ls -A "$tree/prom")" = lanshaper.prom ] || fail "files beside the metrics: $(ls -A "$tree/prom")"
# What the kernel says right after, per device and class: "DEV CLASS BYTES PACKETS DROPS OVERLIMITS".
for d in eth0 eth1 eth2 eth3; do
  tc -s class show dev "$d" | awk -v d="$d" '
    $1 == "class" { c = $3 }
    $1 == "Sent" { o = $0; sub(/.*overlimits /, "", o); sub(/[^0-9].*/, "", o)
                   r = $0; sub(/.*dropped /, "", r); sub(/[^0-9].*/, "", r); print d, c, $2, $4, r, o }'
done >"$tree/tc.txt"
sed -n 1,12p "$prom"
echo "... $(wc -l <"$prom") lines"

"$cache/prometheus/usr/bin/promtool" check metrics <"$prom" >"$tree/promtool.out" 2>&1 ||
  fail "promtool check metrics: $(cat "$tree/promtool.out")"

exporter=$cache/prometheus-node-exporter/usr/bin/prometheus-node-exporter
"$exporter" --web.listen-address=127.0.0.1:9100 --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$tree/prom" >"$tree/exporter.log" 2>&1 &
pid=$!
i=0
until curl -s --max-time 5 -o "$tree/scrape" http://127.0.0.1:9100/metrics || [ "$i" -ge 50 ]; do
  i=$((i + 1))
  sleep 0.2
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
grep -q '^node_textfile_scrape_error 0$' "$tree/scrape" || fail "node-exporter: $(grep textfile "$tree/scrape" | head -3; tail -3 "$tree/exporter.log")"

# Every host class the exporter serves has the kernel's numbers on its device.
awk '
  FNR == NR { tc[$1 " " $2] = $3 " " $4 " " $5 " " $6; next }
  /^lanshaper_class_(bytes|packets|drops|overlimits)_total\{/ {
    name = $1; sub(/\{.*/, "", name); sub(/^lanshaper_class_/, "", name); sub(/_total$/, "", name)
    match($0, /host="[^"]*"/); host = substr($0, RSTART + 6, RLENGTH - 7)
    match($0, /device="[^"]*"/); dev = substr($0, RSTART + 8, RLENGTH - 9)
    match($0, /direction="[^"]*"/); dir = substr($0, RSTART + 11, RLENGTH - 12)
    # The shapers write a host number as the class minor, which tc lists back as written.
    n = host; sub(/.*\./, "", n)
    cls = (dir == "out" ? "20" : (dev == "eth1" ? "10" : (dev == "eth2" ? "11" : "12"))) ":" n
    if (!((dev " " cls) in tc)) { print "no class " cls " on " dev " for " $0; bad++; next }
    split(tc[dev " " cls], v, " ")
    want = (name == "bytes") ? v[1] : (name == "packets") ? v[2] : (name == "drops") ? v[3] : v[4]
    if ($NF + 0 != want + 0) { print $0 ": tc says " want; bad++ }
    seen[name]++
    if (name == "packets" && $NF + 0 > 0) busy[host " " dir] = 1
  }
  END {
    printf "served and equal to tc: %d bytes, %d packets, %d drops, %d overlimits series\n", seen["bytes"], seen["packets"], seen["drops"], seen["overlimits"]
    if (!("192.168.1.2 in" in busy)) { print "host 192.168.1.2 shows no inbound packets"; bad++ }
    if (seen["bytes"] < 16) { print "fewer than 16 host classes served"; bad++ }
    exit bad > 0
  }' "$tree/tc.txt" "$tree/scrape" >"$tree/compare" 2>&1 || fail "the served numbers differ from tc's: $(head -5 "$tree/compare")"
tail -n 1 "$tree/compare"
# Configured limits of host 2 inbound as its limit line sets them (kB/s; "B"
# bounds the ceiling to the rate, else the inbound band, 2500 kB/s), and the
# steps' times as stamped. The exporter puts the labels in its own order.
series() { grep "^$1{" "$tree/scrape" | grep 'host="192.168.1.2"' | grep 'direction="in"' | grep 'device="eth1"' | awk '{ print $NF }'; }
# shellcheck disable=SC2046  # the limit line's words
set -- $(cat "$tree/ips/qos.in/2")
want_rate=$(($1 * 1000))
if [ "${2:-}" = B ]; then want_ceil=$want_rate; else want_ceil=2500000; fi
[ "$(series lanshaper_class_rate_bytes_per_second)" = "$want_rate" ] ||
  fail "rate of host 2: $(series lanshaper_class_rate_bytes_per_second), want $want_rate"
[ "$(series lanshaper_class_ceiling_bytes_per_second)" = "$want_ceil" ] ||
  fail "ceiling of host 2: $(series lanshaper_class_ceiling_bytes_per_second), want $want_ceil"
grep -qx 'lanshaper_apply_last_success_timestamp_seconds{step="shape-in"} 1.7656e+09' "$tree/scrape" ||
  grep -qx 'lanshaper_apply_last_success_timestamp_seconds{step="shape-in"} 1765600000' "$tree/scrape" ||
  fail "apply time of shape-in: $(grep apply_last "$tree/scrape")"
grep -q 'step="shape-out"' "$tree/scrape" && fail "a step never applied has a time"

grep -qF 'host="192.168.1.7",name="cam \"yard\" \\ 2"' "$prom" ||
  fail "a name with quotes and a backslash is not escaped: $(grep -F '"192.168.1.7"' "$prom" | head -1)"
[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "metrics: all checks passed"
