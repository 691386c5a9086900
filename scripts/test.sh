#!/bin/bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in both
# builds, and the package on a booted Debian system in an emulated machine
# (tests/boot). Needs root: the tests run the programs in private mount and
# network namespaces over fixture trees.
#
# The boot test runs beside the others: its image's base system and the
# previous release's package are made (or found in their cache) while the
# programs build, and the machine boots once the
# package is made; its result is collected at the end. Every stage runs even
# when one fails; the run fails when any did. LS_BOOT=no leaves the boot test
# out.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
scripts/deps.sh || exit 1
jobs=$(nproc)
failed=()
start=$(date +%s)
stamp() { echo "test.sh: $* at $(($(date +%s) - start)) s"; }

mkdir -p build
boot_pid=
boot_log=build/boot-test.log
boot_status=build/boot-test.status
stop_boot() {  # on an interrupted run, the boot test's machine goes too
  [ -z "$boot_pid" ] || kill -- -"$boot_pid" 2>/dev/null
}
trap 'stop_boot; exit 130' INT TERM
if [ "${LS_BOOT:-yes}" != no ]; then
  rm -f "$boot_status"
  # In a process group of its own (setsid), so that an interrupt stops its
  # machine; it writes its status when done.
  setsid bash -c '
    sh tests/boot/image.sh base >/dev/null || { echo 1 >"$1"; exit; }
    # The previous release, which the boot test upgrades from (cached).
    sh tests/boot/previous.sh . >/dev/null
    case $? in 0 | 3) ;; *) echo 1 >"$1"; exit ;; esac
    # The package, once the plain build has made it (this shell waits for it).
    while [ ! -e build/boot-pkg/ready ] && [ ! -e build/boot-pkg/none ]; do sleep 5; done
    [ -e build/boot-pkg/ready ] || { echo "no package was built"; echo 1 >"$1"; exit; }
    sh tests/boot/boot.test.sh . build "$(ls build/boot-pkg/lanshaper_*.deb)"
    echo $? >"$1"' boot "$boot_status" >"$boot_log" 2>&1 </dev/null &
  boot_pid=$!
fi

run_build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs"
}
run_tests() {  # dir
  (cd "$1" && ctest --output-on-failure -j"$jobs" -E '^boot_vm$')
}

rm -rf build/boot-pkg
mkdir -p build/boot-pkg
if run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  # The boot test's own copy of the package (install_package remakes its own).
  if (cd build && cpack -G DEB -B "$PWD/boot-pkg" >boot-pkg/cpack.log 2>&1); then
    touch build/boot-pkg/ready
  else
    cat build/boot-pkg/cpack.log
    touch build/boot-pkg/none
  fi
  stamp "plain build done"
  run_tests build || failed+=("plain build's tests")
else
  touch build/boot-pkg/none
  failed+=("plain build")
fi
stamp "plain tests done"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DLS_SANITIZE=ON -DLS_SYSTEM_TESTS=OFF; then
  run_tests build-asan || failed+=("ASan/UBSan build's tests")
else
  failed+=("ASan/UBSan build")
fi
stamp "ASan/UBSan tests done"

if [ -n "$boot_pid" ]; then
  [ -e "$boot_status" ] || echo "test.sh: waiting for the boot test (build/boot-test/)"
  wait "$boot_pid"
  boot_pid=
  echo "--- boot test (the package on a booted Debian system) ---"
  cat "$boot_log"
  [ "$(cat "$boot_status" 2>/dev/null)" = 0 ] || failed+=("boot test")
  stamp "boot test done"
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all tests passed (plain and ASan/UBSan builds, and the booted package)"
