#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each one
# in turn for SECONDS (default 60), seeded from tests/fuzz/corpus. Prints the
# runs and crashes of every target and their totals; exits 1 when any target
# crashed. A target stops at its first crash and leaves the input that caused
# it in OUTDIR/artifacts. The targets that read fixed appliance paths make
# their own private /ips and /ip2 (needs root).
#   scripts/fuzz.sh [SECONDS] [OUTDIR] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
secs=${1:-60}
out=${2:-$src/build-fuzz}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
case $secs in '' | *[!0-9]*) echo "usage: fuzz.sh [SECONDS] [OUTDIR] [TARGET...]" >&2; exit 2 ;; esac

mkdir -p "$out"
tests/fuzz/build.sh "$out" >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }
targets=${*:-$(ls tests/fuzz/corpus)}
mkdir -p "$out/artifacts" "$out/logs"

total_runs=0
total_crashes=0
printf '%-12s %12s %8s\n' target runs crashes
for t in $targets; do
  # New inputs go to a working corpus in OUTDIR; the seeds stay untouched.
  mkdir -p "$out/corpus/$t"
  log=$out/logs/$t.log
  status=0
  # The wall-clock bound covers start-up and the final merge of a slow target.
  timeout -k 10 $((secs + 60)) "$out/bin/$t" -max_total_time="$secs" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" \
    "$out/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  crashes=0
  if [ "$status" -ne 0 ]; then
    crashes=1
    runs=${runs:-$(sed -n 's/.*#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)}
  fi
  runs=${runs:-0}
  printf '%-12s %12s %8s\n' "$t" "$runs" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    echo "  exit status $status; log: $log" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written|command reaching' "$log" | head -n 8 >&2 || true
  fi
  total_runs=$((total_runs + runs))
  total_crashes=$((total_crashes + crashes))
done
printf '%-12s %12s %8s\n' total "$total_runs" "$total_crashes"
[ "$total_crashes" -eq 0 ]
