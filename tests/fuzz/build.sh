#!/bin/sh
# Builds the fuzz targets with clang into OUTDIR/bin.
#   tests/fuzz/build.sh OUTDIR
set -e
[ $# -eq 1 ] || { echo "usage: build.sh OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here/project" -B "$1" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$1" -j2
