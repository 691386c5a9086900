#!/bin/bash
# The administration interface in headless Chromium, against the demo
# appliance: the demo's namespaces hold the real tc and iptables state, and
# the web server and the browser run together in a network namespace where
# only lo is up. Screenshots go to BUILD_DIR/browser-artifacts/.
#   run.sh SOURCE_DIR BUILD_DIR [CASE...]
set -uo pipefail
# The demo's namespaces are named only inside a private mount namespace with
# its own /run/netns: even killed outright (a test's timeout), the run
# leaves none of them behind on the machine.
if [ "${LS_NETNS_PRIVATE:-0}" != 1 ]; then
  LS_NETNS_PRIVATE=1 exec unshare -m --propagation private /bin/bash -c \
    'mkdir -p /run/netns && mount -t tmpfs -o mode=0755 lsnetns /run/netns && exec /bin/bash "$0" "$@"' \
    "$0" "$@"
fi
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
shift 2

export DEMO_NS=lsbrowser$$ DEMO_BIN=${DEMO_BIN:-$build/bin} DEMO_PORT=8080 DEMO_PASS=admin DEMO_VERBOSE=0
# shellcheck source=scripts/demo-lib.sh
. "$src/scripts/demo-lib.sh"
trap demo_teardown EXIT
trap 'exit 1' INT TERM
demo_setup || exit 1
if [ "$DEMO_APPLY_RC" != 0 ]; then
  printf 'the demo appliance did not apply cleanly:\n%s\n' "$DEMO_APPLY_OUT"
  exit 1
fi
# A minute of traffic and one collector run, so the lists and graphs have
# something to show.
demo_start_load 1
if [ -x "$src/appliance/bin/lanshaper-collect" ]; then
  demo_ns_run env LS_WWW="$DEMO_WWW" "$src/appliance/bin/lanshaper-collect" >/dev/null 2>&1 || :
fi

art=$build/browser-artifacts
rm -rf "$art"
mkdir -p "$art"
export DEMO_TREE DEMO_CONF DEMO_AUTH ARTIFACTS=$art
"$src/tests/rig/nsrun.sh" "$DEMO_TREE" --net -- /usr/bin/python3 "$src/tests/browser/browser_test.py" "$@"
