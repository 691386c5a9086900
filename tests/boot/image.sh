#!/bin/sh
# A minimal Debian system for booting the appliance's package in an emulated
# machine, built once and cached.
#
#   image.sh prepare DEB...  prints the cache directory holding, for the
#                          DEBs' dependencies: disk.img (ext4, raw), vmlinuz, initrd
#   image.sh base          makes the first two layers without their package's
#                          dependencies (no package needed: the test command
#                          runs it while the programs build)
#
# Three layers, each rebuilt only when what it is made of changed:
#   base-KEY/    debootstrap --variant=minbase of this machine's Debian release
#                from the mirror its apt uses, with systemd, udev and the tools
#                the checks use; KEY: release, mirror, package list.
#   the same tree, with the kernel (linux-image-amd64, the package the kernel
#                tests boot), node-exporter and DEB's dependencies added by
#                apt-get in a chroot (the package itself is installed in the
#                machine, offline).
#   disk.img     the tree with the machine's configuration (config.sh) as an
#                ext4 image made with mkfs.ext4 -d, no mount needed; its stamp:
#                the tree's package list and config.sh.
# Cache: $LS_BOOT_CACHE, default /var/cache/lanshaper-boot; one run at a time
# changes it (a lock in it). Only a cold cache needs the mirror; when it does
# not answer, the run says so and stops, and every download is bounded.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cache=${LS_BOOT_CACHE:-/var/cache/lanshaper-boot}
base_packages="systemd-sysv udev kmod procps curl"
# Added to the tree with the package's dependencies, after the initramfs is
# set to hold only what finds the root disk (a small one builds fast);
# node-exporter, which serves the collector's metrics; fail2ban, which the
# package recommends, with the packages it recommends itself (apt installs
# recommendations); and sudo, which the previous release needs, installed
# first to be upgraded from.
added_packages="linux-image-amd64 initramfs-tools prometheus-node-exporter fail2ban python3-systemd python3-pyinotify whois sudo"

die() {
  echo "image.sh: $*" >&2
  exit 1
}

# The release and the mirror this machine's apt uses for it.
release() { . /etc/os-release && echo "$VERSION_CODENAME"; }
mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 2>/dev/null |
    awk -v r="$1" '$2 == r { print $1; exit }'
}

# The package names of DEB's Depends, the first of each set of alternatives.
depends() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g; /^$/d' | sort -u
}

chroot_apt() {  # root, apt-get arguments...
  r=$1
  shift
  DEBIAN_FRONTEND=noninteractive timeout 1200 chroot "$r" apt-get -y -q -o Dpkg::Use-Pty=0 \
    -o Acquire::http::Timeout=30 -o Acquire::Retries=2 "$@"
}

# Whether the mirror answers; says so when it does not.
reachable() {  # mirror, release
  curl -sfI --max-time 30 -o /dev/null "${1%/}/dists/$2/InRelease" && return 0
  echo "image.sh: the mirror $1 does not answer; the boot test's image (cached in $cache) is made from it" >&2
  return 1
}

# The base layer: debootstrap, then the packages of every run (the kernel,
# node-exporter) and the packages named, added where missing.
make_base() {  # packages to add...
  for t in debootstrap mkfs.ext4 qemu-img curl; do command -v "$t" >/dev/null || die "$t missing"; done
  rel=$(release)
  mir=$(mirror "$rel")
  [ -n "$mir" ] || { timeout 300 apt-get update -qq >/dev/null 2>&1 || true; mir=$(mirror "$rel"); }
  [ -n "$mir" ] || die "no mirror for $rel in apt's sources"
  mkdir -p "$cache"
  key=$(echo "$rel $mir $base_packages" | md5sum | cut -c1-12)
  base=$cache/base-$key
  if [ ! -f "$base/.complete" ]; then
    reachable "$mir" "$rel" || exit 1
    # Another release, mirror or package list: the older trees go.
    rm -rf "$cache"/base-* "$cache"/disk.img "$cache"/stamp
    echo "image.sh: debootstrap $rel from $mir" >&2
    t0=$(date +%s)
    timeout 2400 debootstrap --variant=minbase --include="$(echo "$base_packages" | tr ' ' ',')" \
      "$rel" "$base.tmp" "$mir" >"$cache/debootstrap.log" 2>&1 ||
      { tail -n 20 "$cache/debootstrap.log" >&2; rm -rf "$base.tmp"; die "debootstrap failed"; }
    mv "$base.tmp" "$base"
    touch "$base/.complete"
    echo "image.sh: debootstrap took $(($(date +%s) - t0)) s" >&2
  fi

  missing=
  for p in $added_packages "$@"; do
    chroot "$base" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "image.sh: adding$missing" >&2
    t0=$(date +%s)
    reachable "$mir" "$rel" || exit 1
    mkdir -p "$base/etc/initramfs-tools/conf.d"
    echo MODULES=list >"$base/etc/initramfs-tools/conf.d/lanshaper-boot"
    printf 'virtio_pci\nvirtio_blk\next4\n' >"$base/etc/initramfs-tools/modules"
    # No service starts in the chroot while packages are added.
    printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
    chmod 755 "$base/usr/sbin/policy-rc.d"
    # The machine's name service for apt (the image gets an empty one).
    cp -L /etc/resolv.conf "$base/etc/resolv.conf"
    mount -t proc proc "$base/proc"
    set +e
    { chroot_apt "$base" update && chroot_apt "$base" install --no-install-recommends $missing; } \
      >"$cache/apt.log" 2>&1
    ok=$?
    set -e
    umount "$base/proc"
    rm -f "$base/usr/sbin/policy-rc.d"
    [ "$ok" -eq 0 ] || { tail -n 20 "$cache/apt.log" >&2; die "apt-get install$missing failed"; }
    chroot_apt "$base" clean >/dev/null 2>&1 || true
    echo "image.sh: adding them took $(($(date +%s) - t0)) s" >&2
  fi
}

prepare() {
  deps=
  for deb in "$@"; do
    [ -f "$deb" ] || die "no package $deb"
    deps="$deps $(depends "$deb")"
  done
  # shellcheck disable=SC2086  # one word per package name
  make_base $deps

  stamp=$( { chroot "$base" dpkg-query -W; cat "$here/config.sh"; } | md5sum)
  if [ -f "$cache/disk.img" ] && [ -f "$cache/stamp" ] && [ "$(cat "$cache/stamp")" = "$stamp" ]; then
    echo "$cache"
    return
  fi
  echo "image.sh: making the disk image" >&2
  t0=$(date +%s)
  sh "$here/config.sh" "$base" >"$cache/config.log" 2>&1 ||
    { tail -n 20 "$cache/config.log" >&2; die "config.sh failed"; }
  cp "$base"/boot/vmlinuz-* "$cache/vmlinuz"
  cp "$base"/boot/initrd.img-* "$cache/initrd"
  rm -f "$cache/disk.img" "$cache/stamp"
  mkfs.ext4 -q -F -L lsroot -d "$base" "$cache/disk.img.tmp" 3G >/dev/null ||
    die "mkfs.ext4 failed"
  mv "$cache/disk.img.tmp" "$cache/disk.img"
  echo "$stamp" >"$cache/stamp"
  echo "image.sh: the disk image took $(($(date +%s) - t0)) s" >&2
  echo "$cache"
}

usage="usage: image.sh prepare DEB... | image.sh base"
mkdir -p "$cache"
exec 9>"$cache/lock"
flock -w 3600 9 || die "the cache $cache stayed locked"
case ${1:-} in
  prepare)
    [ $# -ge 2 ] || die "$usage"
    shift
    prepare "$@"
    ;;
  base)
    [ $# -eq 1 ] || die "$usage"
    make_base
    ;;
  *) die "$usage" ;;
esac
