#!/bin/bash
# Builds the appliance software and runs it on the bundled sample appliance
# (sample/): the string filter and the port forwarding table as they would be
# issued to the packet filter, the shaping plan of the three shapers in both
# directions, and a few administration pages as the web server would serve them.
# Everything runs in a private mount namespace over a copy of the sample, so
# the machine's own /ips is never touched. Needs root.
#   scripts/demo.sh            print everything and exit
#   scripts/demo.sh --serve    then serve the administration pages on
#                              http://127.0.0.1:8080/web-frames.wy until Ctrl-C
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target programs >/dev/null
bin=$root/build/bin

tree=$(mktemp -d /tmp/lanshaper-demo.XXXXXX)
trap 'rm -rf "$tree"' EXIT
chmod 755 "$tree"
cp -a sample/. "$tree"/
cp -a appliance/www/. "$tree/www"/
mkdir -p "$tree/ips" "$tree/ip2" "$tree/www"
# In the demo the packet filter and traffic control tools only say what they
# were asked to do.
for tool in iptables tc; do
  printf '#!/bin/sh\necho "  /ips/%s $*"\n' "$tool" > "$tree/ips/$tool"
  chmod 755 "$tree/ips/$tool"
done

ns() { "$root/tests/rig/nsrun.sh" "$tree" -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
title() { printf '\n==== %s ====\n' "$*"; }

if [ -x "$bin/strfilter" ]; then
  title "strfilter: string filter rules (dry run)"
  ns "$bin/strfilter" || true
fi
if [ -x "$bin/portfwd" ]; then
  title "portfwd: the forwarding table as the page lists it (ISHTML=1)"
  ns ISHTML=1 "$bin/portfwd" || true
  title "portfwd: the rules it issues (DOIT=1, to a tool that only echoes)"
  ns DOIT=1 "$bin/portfwd" || true
fi
for d in hfsc htb cbq; do
  [ -x "$bin/shaper-$d" ] || continue
  title "shaper-$d --init, inbound (dry run)"
  ns "$bin/shaper-$d" --init || true
  title "shaper-$d --init, outbound (dry run)"
  ns "$bin/.shaper-$d.out" --init || true
done
if [ -x "$bin/shaper-htb" ]; then
  title "shaper-htb --init, inbound: the commands (DOIT=1, to a tool that only echoes)"
  ns DOIT=1 "$bin/shaper-htb" --init || true
fi

# Page programs are CGI programs: the web server starts them in the web root.
www=$tree/www
if [ -x "$bin/web-frames" ] && [ -d "$www" ]; then
  for p in "$bin"/web-*; do cp "$p" "$www/$(basename "$p").wy"; done
  page() {  # program, query string
    title "$1?$2 (as the web server runs it)"
    (cd "$www" && ns REQUEST_METHOD=GET QUERY_STRING="$2" SCRIPT_FILENAME="$www/$1.wy" "./$1.wy") || true
  }
  page web-frames "lang=en"
  page web-hostlist-in "lang=en"
fi

if [ "${1:-}" = "--serve" ]; then
  conf=$tree/lighttpd.conf
  cat > "$conf" <<CONF
server.document-root = "$www"
server.port = 8080
server.bind = "127.0.0.1"
server.modules = ("mod_cgi", "mod_indexfile")
index-file.names = ("web-frames.wy")
cgi.assign = (".wy" => "")
mimetype.assign = (".html" => "text/html", ".css" => "text/css", ".js" => "text/javascript", ".gif" => "image/gif", ".png" => "image/png")
CONF
  title "serving http://127.0.0.1:8080/web-frames.wy (Ctrl-C ends)"
  "$root/tests/rig/nsrun.sh" "$tree" -- lighttpd -D -f "$conf"
fi
