#!/bin/sh
# A full distribution kernel in an emulated machine, for proving tc trees and
# traffic shaping where the machine's own kernel lacks features.
#
#   vm.sh prepare          fetches the kernel package, builds the initramfs
#                          (both cached) and prints the cache directory
#   vm.sh run JOB OUT [S]  boots the machine with the files of directory JOB
#                          under /job, runs /job/run.sh in it and writes what
#                          the job printed to OUT; S bounds the run (seconds,
#                          default 600). Exit 0 when the job reached its end.
#                          LS_VM_CPUS: the machine's processors (default 1).
#
# The kernel is Debian's (apt-get download, never installed); the initramfs
# holds busybox, this machine's tc, ip and iperf3 with their libraries, and
# the kernel's traffic control, virtual device and bridge modules. The machine
# has no network card. The kernel's console is the first serial port; the
# job's output goes to the second one (/dev/ttyS1 in the machine, fd 3 of
# run.sh), so kernel messages never mix into results. The job writes "END"
# last.
#
# Cache: $LS_KERNEL_CACHE, default /var/cache/lanshaper-kernel. A change of
# this script, the kernel package or the copied programs rebuilds it.
set -eu

cache=${LS_KERNEL_CACHE:-/var/cache/lanshaper-kernel}
# Modules the tests use; their dependencies come from modules.dep.
modules="sch_htb sch_hfsc sch_sfq sch_ingress cls_u32 cls_fw act_mirred act_skbedit
  ifb dummy veth bridge"
# Loaded where the kernel has them: CBQ left the kernel in 6.3.
optional="sch_cbq"

die() {
  echo "vm.sh: $*" >&2
  exit 1
}

# The versioned package behind the linux-image-amd64 metapackage.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1
}

# Copies a program and the shared libraries it loads into the root dir.
copy_program() {  # root, program
  mkdir -p "$1$(dirname "$2")"
  cp -L "$2" "$1$2"
  ldd "$2" | awk '/=> \//{print $3} /^[ \t]*\/[^ ]*ld-linux/{print $1}' |
    while read -r lib; do
      [ -e "$1$lib" ] && continue
      mkdir -p "$1$(dirname "$lib")"
      cp -L "$lib" "$1$lib"
    done
}

# Module names in load order (dependencies first), as paths under lib/modules.
module_order() {  # moddir
  awk -v want="$modules" -v optional="$optional" '
    { sub(/:$/, "", $1); dep[$1] = ""; for (i = 2; i <= NF; i++) dep[$1] = dep[$1] " " $i
      n = $1; sub(/.*\//, "", n); sub(/\.ko.*/, "", n); path[n] = $1 }
    function visit(p,   d, k, i) {
      if (p in seen) return; seen[p] = 1
      k = split(dep[p], d, " "); for (i = 1; i <= k; i++) visit(d[i])
      print p
    }
    END { split(want, w, /[ \n]+/); for (i in w) if (w[i] != "") {
            if (!(w[i] in path)) { print "missing module " w[i] > "/dev/stderr"; exit 1 }
            visit(path[w[i]]) }
          split(optional, w, /[ \n]+/); for (i in w) if (w[i] in path) visit(path[w[i]]) }' "$1/modules.dep"
}

write_init() {  # root
  cat >"$1/init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /run /tmp /var/run/netns
mount -t tmpfs run /run
mount -t tmpfs tmp /tmp
while read -r m; do insmod "/$m" || echo "init: insmod $m failed"; done </modules.order
ip link set lo up
stty -F /dev/ttyS1 raw -echo 2>/dev/null
if [ -x /job/run.sh ]; then
  /job/run.sh 3>/dev/ttyS1
else
  echo "no job" >/dev/ttyS1
fi
sync
poweroff -f
EOF
  chmod +x "$1/init"
}

prepare() {
  command -v qemu-system-x86_64 >/dev/null || die "qemu-system-x86_64 missing"
  [ -x /bin/busybox ] || die "busybox-static missing"
  pkg=$(kernel_package)
  # A fresh machine may not have read the package lists yet.
  [ -n "$pkg" ] || { apt-get update -qq >/dev/null 2>&1; pkg=$(kernel_package); }
  [ -n "$pkg" ] || die "no linux-image-*-amd64 package known to apt (apt-get update?)"
  iperf=$(command -v iperf3 || true)
  stamp=$( { cat "$0"; echo "$pkg"; md5sum /sbin/tc /sbin/ip /bin/busybox $iperf; } | md5sum)
  mkdir -p "$cache"
  if [ -f "$cache/stamp" ] && [ "$(cat "$cache/stamp")" = "$stamp" ] &&
    [ -f "$cache/vmlinuz" ] && [ -f "$cache/initrd.cpio.gz" ]; then
    echo "$cache"
    return
  fi
  work=$(mktemp -d "$cache/build.XXXXXX")
  set +e
  (
    set -e
    cd "$work"
    apt-get download "$pkg" >/dev/null 2>&1 || die "apt-get download $pkg failed"
    dpkg-deb -x ./*.deb kernel
    moddir=$(echo kernel/lib/modules/*)
    # The package ships no module dependency list: the installer makes it.
    depmod -b kernel "${moddir##*/}"
    root=$work/root
    mkdir -p "$root/bin" "$root/sbin" "$root/proc" "$root/sys" "$root/dev" "$root/job"
    cp /bin/busybox "$root/bin/busybox"
    for a in $(/bin/busybox --list); do
      [ -e "$root/bin/$a" ] || ln -s busybox "$root/bin/$a"
    done
    # The real tc and ip, not busybox's small applets of the same names.
    rm -f "$root/bin/tc" "$root/bin/ip"
    copy_program "$root" /sbin/tc
    cp -L /sbin/ip "$root/sbin/ip"
    copy_program "$root" /sbin/ip
    [ -z "$iperf" ] || copy_program "$root" "$iperf"
    ln -s /sbin/tc "$root/bin/tc"
    ln -s /sbin/ip "$root/bin/ip"
    module_order "$moddir" >"$root/modules.order"
    while read -r m; do
      mkdir -p "$root/$(dirname "$m")"
      case $m in
        *.xz) xz -dc "$moddir/$m" >"$root/${m%.xz}" ;;
        *.zst) zstd -qdc "$moddir/$m" >"$root/${m%.zst}" ;;
        *) cp "$moddir/$m" "$root/$m" ;;
      esac
    done <"$root/modules.order"
    sed -i 's/\.ko\.\(xz\|zst\)$/.ko/' "$root/modules.order"
    write_init "$root"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >initrd.cpio.gz
    cp kernel/boot/vmlinuz-* vmlinuz
  )
  built=$?
  set -e
  [ "$built" -eq 0 ] || { rm -rf "$work"; exit 1; }
  mv "$work/vmlinuz" "$cache/vmlinuz"
  mv "$work/initrd.cpio.gz" "$cache/initrd.cpio.gz"
  echo "$stamp" >"$cache/stamp"
  rm -rf "$work"
  echo "$cache"
}

run() {  # job dir, output file, seconds
  job=$1 out=$2 secs=${3:-600}
  [ -x "$job/run.sh" ] || die "$job/run.sh missing"
  tmp=$(mktemp -d /tmp/lanshaper-vm.XXXXXX)
  # A second archive appended to the first adds the job's files.
  mkdir -p "$tmp/root/job"
  cp -R "$job/." "$tmp/root/job/"
  (cd "$tmp/root" && find . | cpio -o -H newc --quiet | gzip -1) >"$tmp/job.cpio.gz"
  cat "$cache/initrd.cpio.gz" "$tmp/job.cpio.gz" >"$tmp/initrd"
  : >"$tmp/serial1"
  status=0
  timeout -k 5 "$secs" qemu-system-x86_64 -accel tcg,thread=multi -m 768 -smp "${LS_VM_CPUS:-1}" -nographic -no-reboot \
    -nic none -kernel "$cache/vmlinuz" -initrd "$tmp/initrd" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3" \
    -serial "file:$tmp/console" -serial "file:$tmp/serial1" -monitor none \
    </dev/null >/dev/null 2>"$tmp/qemu.err" || status=$?
  tr -d '\r' <"$tmp/serial1" >"$out"
  if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$out")" != END ]; then
    echo "vm.sh: the machine did not finish its job (qemu status $status)" >&2
    tail -n 20 "$tmp/console" >&2 2>/dev/null || true
    cat "$tmp/qemu.err" >&2
    rm -rf "$tmp"
    return 1
  fi
  rm -rf "$tmp"
}

case ${1:-} in
  prepare) prepare ;;
  run)
    [ $# -ge 3 ] || die "usage: vm.sh run JOB OUT [SECONDS]"
    [ -f "$cache/initrd.cpio.gz" ] || prepare >/dev/null
    run "$2" "$3" "${4:-600}"
    ;;
  *) die "usage: vm.sh prepare | vm.sh run JOB OUT [SECONDS]" ;;
esac
