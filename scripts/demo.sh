#!/bin/bash
# Runs the sample appliance for real: a network namespace with the sample's
# devices and a few LAN hosts, the sample's shaping, string filter and port
# forwarding applied there with the real tc and iptables, a small traffic
# load, and the administration interface on http://127.0.0.1:PORT/ until
# Ctrl-C, which removes everything again. The machine's own devices, qdiscs,
# rules and /ips are never touched. Needs root.
#   scripts/demo.sh [--port N] [--verbose] [--check | --times]
#     --port N    the web server's port on 127.0.0.1 (default 8080)
#     --verbose   print every command the demo runs and the full apply output
#     --check     set up, apply, serve one request, tear down, and exit
#                 (non-zero when any of it failed)
#     --times     set up, print the render time of each of the frameset's
#                 five frames through lighttpd, tear down
# DEMO_BUILD_DIR chooses the build directory (default build), DEMO_BIN the
# programs directory itself (then nothing is built).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

DEMO_PORT=8080 DEMO_VERBOSE=0 check='' times=''
while [ $# -gt 0 ]; do
  case $1 in
    --port) DEMO_PORT=${2:-}; shift 2 || { echo "demo: --port needs a number" >&2; exit 2; } ;;
    --port=*) DEMO_PORT=${1#--port=}; shift ;;
    --verbose) DEMO_VERBOSE=1; shift ;;
    --check) check=1; shift ;;
    --times) times=1; shift ;;
    -h | --help) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $1 (--port N, --verbose, --check, --times)" >&2; exit 2 ;;
  esac
done
case $DEMO_PORT in '' | *[!0-9]*) echo "demo: --port needs a number" >&2; exit 2 ;; esac
[ "$(id -u)" = 0 ] || { echo "demo: needs root (network namespaces, mounts)" >&2; exit 1; }

given_bin=${DEMO_BIN:-}
# shellcheck source=scripts/demo-lib.sh
. scripts/demo-lib.sh
demo_port_free "$DEMO_PORT" || exit 1

quiet() { if [ "$DEMO_VERBOSE" = 1 ]; then "$@"; else "$@" >/dev/null; fi; }
if [ -z "$given_bin" ]; then
  build=${DEMO_BUILD_DIR:-build}
  scripts/deps.sh || exit 1
  echo "building the programs in $build/ ..."
  quiet cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
  quiet cmake --build "$build" -j"$(nproc)" --target programs || exit 1
  DEMO_BIN=$PWD/$build/bin
fi

trap 'demo_teardown' EXIT
trap 'echo; echo "stopping the demo ..."; exit 0' INT TERM

echo "setting up the demo appliance in network namespace $DEMO_NS ..."
demo_setup || exit 1
demo_start_load
demo_start_collector
demo_start_httpd || exit 1

url="http://127.0.0.1:$DEMO_PORT/web-frames.wy?lang=en"
echo
echo "Lanshaper demo appliance (network namespace $DEMO_NS, shaper ${DEMO_SHAPER^^})"
echo "  devices: eth1 192.168.1.1 (hosts .2 .3 .10), eth2 192.168.2.1 (host .11),"
echo "           eth3 bridge port, eth0 $(cat "$DEMO_TREE/ip2/IP1") outside; iperf3 load of a few Mbit/s"
for n in "${DEMO_NOTES[@]}"; do echo "  note: $n"; done
if [ "$DEMO_APPLY_RC" = 0 ]; then
  echo "  settings applied: $(grep '^applied:' <<<"$DEMO_APPLY_OUT" | sed 's/^applied: //' | paste -sd, - | sed 's/,/, /g')"
else
  echo "  settings applied with failures:"
  grep -v '^ ' <<<"$DEMO_APPLY_OUT" | sed 's/^/    /'
  [ "$DEMO_VERBOSE" = 1 ] || echo "    (--verbose shows the refused commands)"
fi
echo "  look inside: ip netns exec $DEMO_NS tc -s class show dev eth1"
echo
echo "  $url"
echo "  user admin, password $DEMO_PASS"
echo

if [ -n "$times" ]; then
  echo "render time of the frameset's frames:"
  demo_render_times 7
  exit 0
fi
if [ -n "$check" ]; then
  code=$(curl -s -o /dev/null -w '%{http_code}' -u "admin:$DEMO_PASS" "$url")
  echo "check: web-frames.wy answered $code"
  [ "$code" = 200 ] && [ "$DEMO_APPLY_RC" = 0 ]
  exit $?
fi
echo "Ctrl-C ends the demo and removes everything it made."
wait "$DEMO_HTTPD_PID" 2>/dev/null
# Only a web server that ended on its own gets here.
echo "the web server stopped: $(tail -n 3 "$DEMO_TREE/httpd/error.log" 2>/dev/null)"
exit 1
