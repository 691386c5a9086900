#!/bin/bash
# Installs, with apt-get, whatever the build, the demo and the tests need and
# the machine does not have yet. Needs root.
set -euo pipefail
need=(cmake g++ make pkg-config libgtest-dev libcgicc-dev iptables iproute2 lighttpd curl util-linux kmod
  shellcheck rrdtool iperf3 chromium chromium-driver python3-selenium
  qemu-system-x86 busybox-static cpio xz-utils zstd clang libclang-rt-14-dev
  dpkg-dev systemd file sudo fail2ban debootstrap qemu-utils e2fsprogs lintian)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
