#!/bin/sh
# The apply service's request reader (lanshaper-serve --request, as the
# socket starts it): it takes the step names lanshaper-apply itself lists,
# each at most once; it drops a connection that sends no line within a few
# seconds; a request that finds another apply running says that it waits
# its turn, and then applies. Runs as root in a private mount
# namespace (the service's state directory a private tmpfs there), with a
# stand-in for lanshaper-apply beside a copy of the service.
src=$(cd "$1" && pwd)
if [ "$3" != inside ]; then
  exec unshare -m --propagation private /bin/sh "$0" "$1" "$2" inside
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mount -t tmpfs lsserve /var/lib
mkdir -p /var/lib/lanshaper-apply /var/lib/bin
d=/var/lib/bin
cp "$src/appliance/bin/lanshaper-serve" "$d/"
# The stand-in: the real step list, and each step it is asked for.
cat >"$d/lanshaper-apply" <<EOF
#!/bin/sh
if [ "\$1" = --steps ]; then exec sh "$src/appliance/bin/lanshaper-apply" --steps; fi
for s do echo "applied: \$s"; done
EOF
chmod +x "$d/lanshaper-serve" "$d/lanshaper-apply"
ask() { printf '%s\n' "$1" | "$d/lanshaper-serve" --request 2>&1; }

# REQUEST LINE | the answer's first line.
while IFS='|' read -r line want; do
  out=$(ask "$line")
  [ "$(printf '%s\n' "$out" | head -n 1)" = "$want" ] || fail "'$line': $out"
done <<'EOF'
firewall filter|applied: firewall
all|applied: all
all all|refused: not a request (one line of step names, each at most once: all shape filter forward firewall)
shape filter shape|refused: not a request (one line of step names, each at most once: all shape filter forward firewall)
all shape|refused: not a request (one line of step names, each at most once: all shape filter forward firewall)
check|refused: not a request (one line of step names, each at most once: all shape filter forward firewall)
listing|refused: not a request (one line of step names, each at most once: all shape filter forward firewall)
|refused: not a request (one line of step names, each at most once: all shape filter forward firewall)
EOF

# An idle connection: refused within seconds, not held.
mkfifo "$d/idle"
sleep 20 >"$d/idle" &
idle=$!
start=$(date +%s)
out=$("$d/lanshaper-serve" --request <"$d/idle" 2>&1)
took=$(($(date +%s) - start))
kill "$idle"
[ "$took" -le 8 ] || fail "an idle connection was held ${took} s"
printf '%s\n' "$out" | grep -q '^refused: not a request' || fail "idle connection: $out"

# Another apply holds the lock: the request says it waits, then applies.
flock /var/lib/lanshaper-apply/apply.lock sleep 2 &
holder=$!
sleep 0.5
out=$(ask firewall)
wait "$holder"
printf '%s\n' "$out" | grep -q '^waiting: another apply is running' || fail "no word of the wait: $out"
printf '%s\n' "$out" | grep -q '^applied: firewall' || fail "not applied after the wait: $out"
printf '%s\n' "$out" | tail -n 1 | grep -qx 'exit 0' || fail "the answer's last line: $out"

[ "$failures" = 0 ] && echo "ok: the apply service's requests"
exit $((failures > 0))
