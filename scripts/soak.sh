#!/bin/sh
# Soak: N mixed requests (default 10000) through a real lighttpd to every page
# of a copy of the sample appliance: every page program and every outside
# page, GET and POST, ordinary and hostile values. Runs in private mount and
# network namespaces (needs root): the copy's ips and ip2 over /ips and /ip2,
# a private /tmp, fake /ips/tc and /ips/iptables that only record, lighttpd
# on the namespace's own loopback.
#   scripts/soak.sh [N] [BINDIR]
# BINDIR holds the built programs (default build/bin). SOAK_CAP bounds the
# requests' wall-clock time in seconds (default N/3 + 120); SOAK_WORKDIR is
# where the copy is made (default /var/tmp; not /tmp, which the run hides);
# SOAK_SEED picks the mix; SOAK_CLIENTS requests go at once (default 4).
# Reports the answers by HTTP status, the pages that died by a signal,
# leaked /tmp/cgi.* capture files, zombie and left-over processes, and
# lighttpd's open descriptors before and after. Exits 1 when a page died by a
# signal, an ordinary request got a 5xx answer or none, a capture file
# leaked, a zombie or a page process was left, or lighttpd holds more
# descriptors than before.
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
port=8080

# ---- inside the namespaces ---------------------------------------------
if [ "${1:-}" = --inside ]; then
  work=$2
  ip link set lo up
  mount --bind "$work/ips" /ips
  mount --bind "$work/ip2" /ip2
  mount -t tmpfs lssoak /tmp
  lighttpd -D -f "$work/lighttpd.conf" >"$work/lighttpd.out" 2>&1 &
  httpd=$!
  tries=0
  until curl -s -o /dev/null "http://127.0.0.1:$port/"; do
    tries=$((tries + 1))
    if [ $tries -ge 50 ] || ! kill -0 "$httpd" 2>/dev/null; then
      echo "lighttpd did not start:" >&2
      cat "$work/lighttpd.out" "$work/error.log" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.2
  done

  fds() { find "/proc/$httpd/fd" -mindepth 1 -maxdepth 1 | wc -l; }
  children() { ps -o stat= --ppid "$httpd" 2>/dev/null || true; }
  # Waits (bounded) until lighttpd has no page process left.
  settle() {
    i=0
    while [ -n "$(children | grep -v '^Z')" ] && [ $i -lt 600 ]; do
      sleep 0.1
      i=$((i + 1))
    done
    sleep 0.5
  }

  # A first pass over every page opens what lighttpd keeps open for good.
  curl -s -K "$work/warmup.curl" >/dev/null 2>&1 || true
  settle
  fds_before=$(fds)
  start=$(date +%s)
  # A few clients at once, each walking its share; a page that does not
  # answer in time counts as status 000.
  clients=
  for part in "$work"/requests.*.curl; do
    # Answers go to standard error, unbuffered, so a run the cap ends keeps them.
    timeout -k 5 "$SOAK_CAP" curl -s -K "$part" >/dev/null 2>"$part.answers" &
    clients="$clients $!"
  done
  for c in $clients; do wait "$c" || true; done
  # Only the answer lines: curl's own complaints are not answers.
  cat "$work"/requests.*.curl.answers | grep -E '^[0-9]{3} ' >"$work/answers" || true
  elapsed=$(($(date +%s) - start))
  settle
  fds_after=$(fds)
  zombies=$(children | grep -c '^Z' || true)
  left=$(children | grep -vc '^Z' || true)
  leaked=$(find /tmp -maxdepth 1 -name 'cgi.*' | wc -l)
  leaked_cli=$(find /tmp -maxdepth 1 -name 'ips.*' | wc -l)
  find /tmp -maxdepth 1 -name 'cgi.*' >"$work/leaked"
  kill "$httpd"
  wait "$httpd" || true
  cat >"$work/measures" <<EOF
elapsed=$elapsed
fds_before=$fds_before
fds_after=$fds_after
zombies=$zombies
left=$left
leaked=$leaked
leaked_cli=$leaked_cli
EOF
  exit 0
fi

# ---- outside: the copy, the requests, the report -----------------------
n=${1:-10000}
bin=${2:-$src/build/bin}
case $n in '' | *[!0-9]*) echo "usage: soak.sh [N] [BINDIR]" >&2; exit 2 ;; esac
[ -x "$bin/web-frames" ] || { echo "no page programs in $bin" >&2; exit 2; }
SOAK_CAP=${SOAK_CAP:-$((n / 3 + 120))}
export SOAK_CAP
seed=${SOAK_SEED:-1}
clients=${SOAK_CLIENTS:-4}
work=$(mktemp -d "${SOAK_WORKDIR:-/var/tmp}/lssoak.XXXXXX")
work=$(cd "$work" && pwd)
[ -n "${SOAK_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# The web root as installed: shipped files, the sample's settings, the page
# programs under their page names.
www=$work/www
mkdir -p "$www" "$work/ips" "$work/ip2" "$work/upload"
cp -R appliance/www/. "$www/"
cp -R sample/www/. "$www/"
for p in "$bin"/web-*; do
  name=${p##*/}
  [ "$name" = web-hostlist ] && continue  # answers only under its two direction names
  cp "$p" "$www/$name.wy"
done
# The generators and the apply command are copied too: the run hides /tmp,
# where the source or build tree may live.
mkdir -p "$work/bin"
cp -p "$bin"/strfilter "$bin"/portfwd "$bin"/shaper-* "$bin"/.shaper-*.out appliance/bin/* "$work/bin/"
cp -p appliance/www/rules.sh "$work/bin/lanshaper-rules.sh"
cp -R sample/ips/. "$work/ips/"
cp -R sample/ip2/. "$work/ip2/"
for tool in tc iptables; do
  printf '#!/bin/sh\necho "$0 $*" >>/ips/.record\n' >"$work/ips/$tool"
  chmod +x "$work/ips/$tool"
done
printf 'admin:Lanshaper:%s\n' "$(printf 'admin:Lanshaper:admin' | md5sum | cut -d' ' -f1)" >"$work/htdigest"
# A body past the pages' limit on what they read.
head -c 2097152 /dev/zero | tr '\0' 'a' | sed 's/^/x=/' >"$work/big"

cat >"$work/lighttpd.conf" <<EOF
server.document-root = "$www"
server.bind = "127.0.0.1"
server.port = $port
server.modules = ("mod_indexfile", "mod_setenv", "mod_cgi")
server.errorlog = "$work/error.log"
server.upload-dirs = ("$work/upload")
index-file.names = ("web-frames.wy")
cgi.assign = (".wy" => "")
setenv.add-environment = (
  "LS_BIN" => "$work/bin",
  "LS_APPLY" => "$work/bin/lanshaper-apply",
  "LS_STATE" => "$work/apply-state",
  "LS_AUTH_FILE" => "$work/htdigest",
)
mimetype.assign = (".html" => "text/html", ".css" => "text/css", ".js" => "text/javascript")
EOF

(cd "$www" && find . -name '*.wy' | sed 's|^\./||' | sort) >"$work/pages"
pages=$(wc -l <"$work/pages")

# Every request is one block of a curl configuration: one curl process walks
# them all over kept-alive connections. Values are percent-encoded here;
# hostile ones carry markup, shell syntax, paths out of the tree, broken
# escapes, control characters and overlong text.
awk -v n="$n" -v seed="$seed" -v port="$port" -v work="$work" -v clients="$clients" '
function block(i, page, kind, method, query, extra,   out, url) {
  out = work "/requests." (i % clients) ".curl"
  url = "http://127.0.0.1:" port "/" page
  if (method == "GET" && query != "") url = url "?" query
  if (out in started) printf "next\n" > out
  started[out] = 1
  printf "url = \"%s\"\n", url > out
  if (method == "POST") printf "data-binary = \"%s\"\n", query > out
  printf "%s", extra > out
  printf "output = \"/dev/null\"\nmax-time = 60\n" > out
  printf "write-out = \"%%{stderr}%%{http_code} %s %s %s %%{time_total}\\n\"\n", kind, method, page > out
}
BEGIN {
  srand(seed)
  while ((getline p < (work "/pages")) > 0) page[np++] = p
  nf = split("lang root referer path opt page ip IDE xopt group lrefr rflat left right " \
             "name value host NAM YEAR MONTH DAY pass pass2 profile action", field, " ")
  no = split("en pl 1 2 0 60 192.168.1.7 ./ 2026.06.15-000123 g1 abc 11 eth0 15.06.2026", ordinary, " ")
  long = ""
  for (i = 0; i < 600; i++) long = long "A%41"
  nh = split("%3Cscript%3Ealert(1)%3C%2Fscript%3E " \
             "%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E " \
             "x%3Btouch%20%2Ftmp%2Fpwn%3B " \
             "%24(touch%20%2Ftmp%2Fpwn) " \
             "%60id%60 " \
             "..%2F..%2F..%2Fetc%2Fpasswd " \
             "%2Fetc " \
             "%00 " \
             "% %zz %4 %%%% " \
             "a%0D%0Ab%0Dc " \
             "%0C%0B%09x " \
             "%FF%FE%80 " \
             "-1 99999999999999999999 " \
             "x%26%26 " \
             "%27%3B%20rm%20-rf%20%2F%3B%27 " \
             long, hostile, " ")
  for (i = 0; i < n; i++) {
    pg = page[int(rand() * np)]
    method = rand() < 0.3 ? "POST" : "GET"
    bad = rand() < 0.4
    q = ""
    k = 1 + int(rand() * 5)
    for (j = 0; j < k; j++) {
      f = field[1 + int(rand() * nf)]
      if (bad && rand() < 0.6) v = hostile[1 + int(rand() * nh)]
      else v = ordinary[1 + int(rand() * no)]
      q = q (q == "" ? "" : "&") f "=" v
    }
    extra = ""
    r = rand()
    if (bad && r < 0.05) extra = "referer = \"http://x/%3Cscript%3E/\\\"><b>\"\n"
    else if (bad && r < 0.08 && method == "POST") extra = "header = \"Content-Type: text/plain\"\n"
    else if (bad && r < 0.085) { method = "POST"; q = "@" work "/big" }
    block(i, pg, bad ? "hostile" : "ordinary", method, q, extra)
  }
}'
awk -v port="$port" '{
  if (NR > 1) print "next"
  printf "url = \"http://127.0.0.1:%d/%s?lang=en\"\noutput = \"/dev/null\"\nmax-time = 60\n", port, $0
}' "$work/pages" >"$work/warmup.curl"

mkdir -p /ips /ip2  # empty mount points are all this makes on the machine itself
echo "soak: $n requests over $pages pages (seed $seed, cap ${SOAK_CAP}s)"
unshare -m -n --propagation private sh "$src/scripts/soak.sh" --inside "$work"
. "$work/measures"

answered=$(wc -l <"$work/answers")
signals=$(grep -c 'died with signal' "$work/error.log" || true)
bad_ordinary=$(awk '$2 == "ordinary" && ($1 >= 500 || $1 == "000")' "$work/answers" | wc -l)
echo "requests answered: $answered of $n in ${elapsed}s"
[ "$answered" -eq "$n" ] || echo "(the wall-clock cap of ${SOAK_CAP}s ended the run)"
echo "answers by status (all, ordinary, hostile):"
awk '{ all[$1]++; by[$1, $2]++ }
  END { for (s in all) printf "  %s %7d %7d %7d\n", s, all[s], by[s, "ordinary"], by[s, "hostile"] }' \
  "$work/answers" | sort
echo "5xx or no answer to ordinary requests: $bad_ordinary"
[ "$bad_ordinary" -eq 0 ] || awk '$2 == "ordinary" && ($1 >= 500 || $1 == "000") { print "  " $1, $3, $4 }' \
  "$work/answers" | sort | uniq -c | sort -rn | head -n 10
echo "pages died by a signal: $signals"
[ "$signals" -eq 0 ] || grep 'died with signal' "$work/error.log" | head -n 5
echo "leaked /tmp/cgi.* files: $leaked (and /tmp/ips.*: $leaked_cli)"
echo "zombie processes: $zombies; page processes left running: $left"
echo "lighttpd descriptors: $fds_before before, $fds_after after"
echo "fake tool calls recorded: $(wc -l <"$work/ips/.record" 2>/dev/null || echo 0)"

fail=0
[ "$signals" -eq 0 ] || { echo "FAIL: a page died by a signal"; fail=1; }
[ "$bad_ordinary" -eq 0 ] || { echo "FAIL: ordinary requests without a proper answer"; fail=1; }
[ "$leaked" -eq 0 ] || { echo "FAIL: capture files leaked"; fail=1; }
[ "$zombies" -eq 0 ] && [ "$left" -eq 0 ] || { echo "FAIL: processes left behind"; fail=1; }
[ "$fds_after" -le "$fds_before" ] || { echo "FAIL: lighttpd holds more descriptors"; fail=1; }
[ $fail -eq 0 ] && echo "soak passed"
exit $fail
