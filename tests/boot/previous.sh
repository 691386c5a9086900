#!/bin/sh
# The previous release's package, built from its commit of this repository
# once and cached by commit id, for the boot test's upgrade.
#   previous.sh SRC   prints the path of the package (status 3: the
#                     commit is not in SRC)
# Cache: $LS_BOOT_CACHE/previous-COMMIT/ (default /var/cache/lanshaper-boot),
# one build at a time (a lock in it). The programs only, no tests, without
# optimisation: what is checked is the package's upgrade, not its speed.
set -eu
commit=4dfede0
src=$(cd "$1" && pwd)
cache=${LS_BOOT_CACHE:-/var/cache/lanshaper-boot}
# A shallow clone may lack the commit: its history is asked for once, and
# without it the caller goes on without the upgrade (status 3).
if ! git -C "$src" rev-parse --verify -q "$commit^{commit}" >/dev/null &&
  [ "$(git -C "$src" rev-parse --is-shallow-repository 2>/dev/null)" = true ]; then
  GIT_TERMINAL_PROMPT=0 timeout 120 git -C "$src" fetch -q --unshallow >/dev/null 2>&1 || true
fi
id=$(git -C "$src" rev-parse --verify -q "$commit^{commit}") || {
  echo "previous.sh: commit $commit is not in $src (a shallow clone?): the upgrade from it is not tested" >&2
  exit 3
}
dir=$cache/previous-$id
mkdir -p "$cache"
exec 8>"$cache/previous.lock"
flock -w 3600 8 || { echo "previous.sh: $cache/previous.lock stayed locked" >&2; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  t0=$(date +%s)
  rm -rf "$dir"
  mkdir -p "$dir/src" "$dir/build" "$dir/pkg"
  git -C "$src" archive "$id" | tar -x -C "$dir/src"
  {
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE= &&
      cmake --build "$dir/build" --target programs -j"${LS_JOBS:-2}" &&
      (cd "$dir/build" && cpack -G DEB -B "$dir/pkg")
  } >"$dir/build.log" 2>&1 || { tail -n 20 "$dir/build.log" >&2; echo "previous.sh: build of $commit failed" >&2; exit 1; }
  rm -rf "$dir/src" "$dir/build" "$dir/pkg/_CPack_Packages"
  touch "$dir/.complete"
  echo "previous.sh: $commit built in $(($(date +%s) - t0)) s" >&2
fi
ls "$dir"/pkg/lanshaper_*.deb
