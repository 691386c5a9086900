#!/bin/sh
# The Debian package on a booted Debian system: a minimal Debian made with
# debootstrap (image.sh, cached) boots under systemd in an emulated machine
# with Debian's kernel, the freshly built package is installed in it, and
# job.sh checks, over three boots of one machine, the boot-time apply, the
# site, a change saved through the site and kept over a reboot, a reinstall
# and the purge; the first install is an upgrade from the previous release's
# package (previous.sh builds it once and caches it). The machine's four network cards (eth0..eth3, the sample
# settings' devices) each sit alone on a hub of their own: nothing leaves it.
#   boot.test.sh SRC BUILD [DEB]
# DEB: the package to install, by default the one install_package built.
# The run's disk is a copy-on-write layer over the cached image, so the image
# stays clean. The console and the checks' output are kept in
# BUILD/boot-test/.
src=$1
build=$2
here=$src/tests/boot
work=$build/boot-test
deb=${3:-$(ls "$build"/install-test/pkg/lanshaper_*.deb 2>/dev/null | head -n 1)}
[ -f "$deb" ] || { echo "no package (install_package has not run)"; exit 1; }
start=$(date +%s)
previous=$(sh "$here/previous.sh" "$src")
st=$?
# Without the previous release (a clone without its commit) the first boot
# installs the package afresh.
[ "$st" -eq 0 ] || [ "$st" -eq 3 ] || exit 1
[ "$st" -eq 0 ] || previous=
# shellcheck disable=SC2086  # no word when there is no previous release
cache=$(sh "$here/image.sh" prepare "$deb" $previous) || exit 1
ready=$(date +%s)
echo "image ready in $((ready - start)) s: $cache"

rm -rf "$work"
mkdir -p "$work/job"
cp "$here/job.sh" "$work/job/run.sh"
cp "$deb" "$work/job/"
mkdir -p "$work/job/previous"
[ -z "$previous" ] || cp "$previous" "$work/job/previous/"
qemu-img create -q -f qcow2 -F raw -b "$cache/disk.img" "$work/root.qcow2" || exit 1
mkfs.ext4 -q -F -L lsjob -d "$work/job" "$work/job.img" 64M || exit 1
: >"$work/checks"
nics=
for i in 0 1 2 3; do
  nics="$nics -netdev hubport,id=n$i,hubid=$i -device virtio-net-pci,netdev=n$i,romfile="
done
# One processor: on a busy host a second one stalls the first (its locks'
# holder descheduled), which costs more than it gains. No device the router
# does not use (-nodefaults: no display, floppy, CD), and no guard against
# other processes' side channels (mitigations=off): the emulation pays dearly
# for each of them, and the machine runs nothing but the checks. The machine
# stays in the caller's process group (--foreground), so stopping the test
# stops it.
cpus=${LS_BOOT_CPUS:-1}
# shellcheck disable=SC2086  # the cards' options are words
timeout --foreground -k 10 "${LS_BOOT_TIMEOUT:-1800}" qemu-system-x86_64 -accel tcg,thread=multi -smp "$cpus" -m 1024 \
  -nodefaults -display none -nic none $nics \
  -drive "file=$work/root.qcow2,if=virtio,format=qcow2" \
  -drive "file=$work/job.img,if=virtio,format=raw" \
  -kernel "$cache/vmlinuz" -initrd "$cache/initrd" \
  -append "root=/dev/vda rw console=ttyS0 net.ifnames=0 quiet mitigations=off" \
  -serial "file:$work/console" -serial "file:$work/checks" -monitor none \
  </dev/null >/dev/null 2>"$work/qemu.err"
status=$?
end=$(date +%s)
tr -d '\r' <"$work/checks" >"$work/checks.txt"
cat "$work/checks.txt"
echo "machine ran $((end - ready)) s (qemu status $status); whole test $((end - start)) s"
rm -f "$work/root.qcow2"
if [ "$(tail -n 1 "$work/checks.txt")" != END ]; then
  echo "FAIL: the machine did not reach the end of its checks; its console:"
  tail -n 30 "$work/console"
  cat "$work/qemu.err"
  exit 1
fi
n=$(grep -c '^FAIL' "$work/checks.txt")
[ "$n" -eq 0 ] || { echo "$n failed"; exit 1; }
echo "booted router: all checks passed"
