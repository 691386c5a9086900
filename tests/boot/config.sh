#!/bin/sh
# The emulated router's configuration, written into the tree ROOT that
# image.sh turns into its disk: root file system and the job disk by label,
# the LAN and outside devices eth0..eth3 with the sample settings' addresses
# (systemd-networkd), no timers that would reach for the network, and the
# check service that runs /job/run.sh once the boot is done, its output on
# the second serial port.
#   config.sh ROOT
set -eu
r=$1

cat >"$r/etc/fstab" <<'X'
LABEL=lsroot / ext4 rw,errors=remount-ro 0 1
/dev/vdb /job ext4 rw,nofail,x-systemd.device-timeout=300s 0 0
X
mkdir -p "$r/job"
echo router >"$r/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 router\n' >"$r/etc/hosts"
echo 0123456789abcdef0123456789abcdef >"$r/etc/machine-id"
: >"$r/etc/resolv.conf"

# The outside device eth0 holds the sample's external address, eth1 and eth2
# the LAN addresses, eth3 is a bridge port without one.
net=$r/etc/systemd/network
mkdir -p "$net"
rm -f "$net"/*.network
addr() {  # device, address
  online=no address=
  if [ -n "$2" ]; then online=yes address="Address=$2"; fi
  cat >"$net/10-$1.network" <<X
[Match]
Name=$1

[Link]
RequiredForOnline=$online

[Network]
ConfigureWithoutCarrier=yes
LinkLocalAddressing=no
IPv6AcceptRA=no
$address
X
}
addr eth0 203.0.113.10/24
addr eth1 192.168.1.1/24
addr eth2 192.168.2.1/24
addr eth3 ''
wants=$r/etc/systemd/system/multi-user.target.wants
mkdir -p "$wants" "$r/etc/systemd/system/network-online.target.wants" \
  "$r/etc/systemd/system/sockets.target.wants"
ln -sf /lib/systemd/system/systemd-networkd.service "$wants/systemd-networkd.service"
ln -sf /lib/systemd/system/systemd-networkd.socket \
  "$r/etc/systemd/system/sockets.target.wants/systemd-networkd.socket"
ln -sf /lib/systemd/system/systemd-networkd-wait-online.service \
  "$r/etc/systemd/system/network-online.target.wants/systemd-networkd-wait-online.service"

# Nothing that would reach for the network or a login.
for u in apt-daily.timer apt-daily-upgrade.timer serial-getty@ttyS0.service getty@tty1.service \
  e2scrub_all.timer fstrim.timer; do
  ln -sf /dev/null "$r/etc/systemd/system/$u"
done

# The checks, once the boot is done.
cat >"$r/etc/systemd/system/boot-check.service" <<'X'
[Unit]
Description=Checks of the appliance's package
After=multi-user.target
RequiresMountsFor=/job
ConditionPathExists=/job/run.sh

[Service]
Type=simple
ExecStart=/bin/sh -c 'stty -F /dev/ttyS1 raw -echo; exec /bin/sh /job/run.sh >/dev/ttyS1 2>&1'

[Install]
WantedBy=multi-user.target
X
ln -sf /etc/systemd/system/boot-check.service "$wants/boot-check.service"

rm -f "$r/usr/sbin/policy-rc.d"
rm -rf "$r/var/cache/apt/archives"/*.deb "$r/var/lib/apt/lists"/*_Packages
