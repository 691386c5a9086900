#!/bin/sh
# Page render benchmark. As root, after a build:
#   sh bench/pages.sh [BUILD] [RENDERS]        (defaults: build, 9)
# In a private mount and network namespace (only loopback up) holding a copy
# of the sample appliance, with an HTB tree on veth devices named as the
# sample's, lighttpd serves the web root on a loopback port and every page
# the menus open is requested RENDERS times. Prints per page the median and
# the slowest time lighttpd took to answer (the whole server render), and the
# machine's load average before the run, and how many processes one render
# starts (the page program and every process it runs; lighttpd runs in a
# pid namespace of its own, so the count is exact and does not depend on the
# load), and the processor time one render takes (user and system, the page
# program and all it runs, from lighttpd's reaped children), which a busy
# machine changes far less than the time to answer. Nothing is asserted:
# these are figures, and a busy machine makes the times worse.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$src/$build ;; esac
renders=${2:-9}
case $renders in '' | *[!0-9]*) echo "pages.sh: RENDERS is a number" >&2; exit 2 ;; esac
for t in lighttpd curl tc; do
  command -v "$t" >/dev/null || { echo "pages.sh: $t is missing" >&2; exit 2; }
done
[ -x "$build/bin/web-settings" ] || { echo "pages.sh: no page programs in $build/bin" >&2; exit 2; }
tree=$(mktemp -d /tmp/pages-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
chmod 755 "$tree"
cp -a "$src/sample/ips" "$src/sample/ip2" "$tree/"
mkdir -p "$tree/www" "$tree/ips/tmp" "$tree/httpd"
cp -a "$src/appliance/www/." "$src/sample/www/." "$tree/www/"
for p in "$build"/bin/web-*; do cp "$p" "$tree/www/${p##*/}.wy"; done
printf '#!/bin/sh\nexec tc "$@"\n' >"$tree/ips/tc"
printf '#!/bin/sh\nexit 0\n' >"$tree/ips/iptables"
chmod 755 "$tree/ips/tc" "$tree/ips/iptables"
printf 'admin:Lanshaper:%s\n' "$(printf 'admin:Lanshaper:admin' | md5sum | cut -d' ' -f1)" >"$tree/httpd/auth"
# The site runs only the pages named in var.lanshaper_pages: every .wy here.
pages_re=$(cd "$tree/www" && ls -- *.wy | sed 's/\.wy$//' | paste -sd'|')
cat >"$tree/httpd/lighttpd.conf" <<CONF
server.modules = ("mod_indexfile", "mod_access", "mod_auth", "mod_authn_file", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = 8441
server.errorlog = "$tree/httpd/error.log"
var.lanshaper_root = "$tree/www"
var.lanshaper_auth = "$tree/httpd/auth"
var.lanshaper_pages = "^/($pages_re)\\.wy$"
include "$src/appliance/lighttpd/lanshaper-site.conf"
CONF
hosts=$(sed -n 's/^export ALL="\(.*\)"$/\1/p' "$tree/ips/setup/.config")
printf 'load average before the run: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %9s %9s %7s %6s\n' page 'median ms' 'max ms' 'cpu ms' procs

sh "$src/tests/rig/nsrun.sh" "$tree" --net -- unshare -pf --mount-proc /bin/sh -c '
  set -e
  tree=$1 renders=$2 hosts=$3
  ip link add eth1 type veth peer name eth0
  ip link add eth2 type veth peer name eth3
  for d in eth0 eth1 eth2 eth3; do ip link set "$d" up; done
  {
    for d in eth1 eth2 eth3; do
      i=${d#eth}; i=$((i - 1))
      echo "qdisc add dev $d root handle 1$i: htb default 400$i"
      echo "class add dev $d parent 1$i: classid 1$i:111$i htb rate 20mbit quantum 1500"
      for n in $hosts; do echo "class add dev $d parent 1$i:111$i classid 1$i:$n htb rate 512kbit ceil 20mbit quantum 1500"; done
    done
    echo "qdisc add dev eth0 root handle 20: htb default 4000"
    echo "class add dev eth0 parent 20: classid 20:1110 htb rate 5mbit quantum 1500"
    for n in $hosts; do echo "class add dev eth0 parent 20:1110 classid 20:$n htb rate 128kbit ceil 5mbit quantum 1500"; done
  } | tc -batch -
  lighttpd -D -f "$tree/httpd/lighttpd.conf" &
  pid=$!
  i=0
  until curl -s -o /dev/null http://127.0.0.1:8441/; do
    i=$((i + 1)); [ "$i" -lt 100 ] || { echo "lighttpd did not start" >&2; kill "$pid"; exit 1; }
    sleep 0.1
  done
  for page in \
    "web-frames.wy?lang=en" \
    "web-menu.wy?lang=en&lflat=0&lrefr=0&lactive=0&lpause=0&rflat=0&rrefr=0&ractive=0&rpause=0&group=" \
    "web-hostlist-in.wy?lang=en" "web-hostlist-out.wy?lang=en" \
    "qos_in.wy?lang=en&X=97&group=" "qos_out.wy?lang=en&X=97&group=" \
    "web-settings.wy?lang=en&page=LAN" "web-settings.wy?lang=en&page=AUTO" \
    "web-settings.wy?lang=en&page=BRO" "web-settings.wy?lang=en&page=WAN" \
    "web-settings.wy?lang=en&page=IPS" "web-settings.wy?lang=en&page=QOS" \
    "web-settings.wy?lang=en&page=MENU" "web-settings.wy?lang=en&page=MISC" \
    "web-settings.wy?lang=en&page=LIM" "web-settings.wy?lang=en&page=DEF" \
    "web-settings.wy?lang=en&page=SQUID" "web-settings.wy?lang=pl&page=LAN" \
    "web-router.wy?lang=en&page=CLI" "web-router.wy?lang=en&page=SER" "web-router.wy?lang=en&page=DNAT" \
    "web-router.wy?lang=pl&page=CLI" \
    "web-filters.wy?lang=en&page=detup" "web-filters.wy?lang=en&page=strings" \
    "web-live.wy?lang=en&X=3&Y=in" "details10.wy?lang=en&X=3" \
    "web-tc-status.wy?lang=en" "web-firewall-status.wy?lang=en" "web-services.wy?lang=en" \
    "web-rrd-m.wy?lang=en&X=3" "web-rrd-h.wy?lang=en&X=3" "web-rrd-ajax.wy?lang=en&X=3" \
    "web-rrd-2.wy?lang=en&X=3" "web-rrd-x.wy?lang=en" "web-report.wy?lang=en" \
    "web-profile-load.wy?lang=en" "web-profile-save.wy?lang=en" "web-password.wy?lang=en" \
    "web-update.wy?lang=en" "help.html"; do
    hz=$(getconf CLK_TCK)
    c0=$(cut -d" " -f16,17 /proc/$pid/stat)
    n=0
    while [ "$n" -lt "$renders" ]; do
      curl -s -o /dev/null -w "%{time_total}\n" -u admin:admin "http://127.0.0.1:8441/$page"
      n=$((n + 1))
    done >"$tree/httpd/times"
    c1=$(cut -d" " -f16,17 /proc/$pid/stat)
    cpu=$(( (${c1% *} + ${c1#* } - ${c0% *} - ${c0#* }) * 1000 / hz ))
    # One more render, counted: the pids handed out meanwhile, less those
    # of curl and of the second cat.
    p0=$(cat /proc/sys/kernel/ns_last_pid)
    curl -s -o /dev/null -u admin:admin "http://127.0.0.1:8441/$page"
    p1=$(cat /proc/sys/kernel/ns_last_pid)
    sort -n "$tree/httpd/times" | awk -v p="$page" -v n=$((p1 - p0 - 2)) -v c="$cpu" -v r="$renders" "{ t[NR] = \$1 } END { printf \"%-44s %9.1f %9.1f %7.1f %6d\n\", substr(p, 1, 44), t[int((NR + 1) / 2)] * 1000, t[NR] * 1000, c / r, n }"
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || :
' pages "$tree" "$renders" "$hosts"
