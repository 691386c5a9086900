# shellcheck shell=sh
# Sourced by the install tests that run inside inroot.sh: the apply service
# as the package's units run it, on a machine without systemd as PID 1. The
# user lanshaper and its state directories as postinst makes them; the
# socket of lanshaper-apply.socket (owner, group and mode from the unit)
# served one process per connection with the connection as standard input
# and output (systemd-socket-activate --accept --inetd, as Accept=yes does);
# each process the unit's ExecStart, as the user lanshaper with only the
# unit's capabilities, no new privileges and an empty environment.
#   service_user     start_service     stop_service
#   svc CMD...       CMD as the service's processes run
#   web CMD...       CMD as the web server's user (which runs the pages)
unitdir=/usr/lib/systemd/system
unit_value() { sed -n "s/^$2=//p" "$unitdir/$1" | tail -n 1; }
svc_caps=$(unit_value lanshaper-apply@.service CapabilityBoundingSet | tr 'A-Z ' 'a-z\n' | sed 's/^cap_/+/' | paste -sd,)

svc() {
  setpriv --reuid=lanshaper --regid=lanshaper --clear-groups --inh-caps="-all,$svc_caps" \
    --ambient-caps="-all,$svc_caps" --bounding-set="-all,$svc_caps" --no-new-privs \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
web() { setpriv --reuid=www-data --regid=www-data --clear-groups "$@"; }

# service_user: the user and its state directories, as postinst makes them.
service_user() {
  getent passwd lanshaper >/dev/null ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin lanshaper
  for d in /var/lib/lanshaper-apply /var/lib/lanshaper-collect; do
    mkdir -p "$d" && chown lanshaper:lanshaper "$d" && chmod 755 "$d"
  done
}

start_service() {
  service_user
  sock=$(unit_value lanshaper-apply.socket ListenStream)
  mkdir -p "${sock%/*}"
  # shellcheck disable=SC2046  # the unit's command line, as systemd splits it
  systemd-socket-activate -l "$sock" --accept --inetd \
    setpriv --reuid=lanshaper --regid=lanshaper --clear-groups --inh-caps="-all,$svc_caps" \
    --ambient-caps="-all,$svc_caps" --bounding-set="-all,$svc_caps" --no-new-privs \
    env -i $(unit_value lanshaper-apply@.service ExecStart) 2>/dev/null &
  service_pid=$!
  i=0
  until [ -S "$sock" ]; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || { echo "the apply service's socket did not appear"; return 1; }
    sleep 0.1
  done
  chown "$(unit_value lanshaper-apply.socket SocketUser):$(unit_value lanshaper-apply.socket SocketGroup)" "$sock"
  chmod "$(unit_value lanshaper-apply.socket SocketMode)" "$sock"
}

stop_service() { kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; }
