#!/usr/bin/env bash
# Runs Zobu's own bench and every Google Benchmark binary of a build, printing their results.
#
# Usage: tools/bench.sh [BUILD_DIR]     (default: $BUILD, else build; `make bench` calls it)
# "zobu bench" runs in an empty temporary directory, so it neither reads nor leaves a learn.dat
# in the working directory. The benchmarks built are those under bench/*_bench.cpp (built when
# Google Benchmark is installed). Exit status 1 when one of them failed or zobu is missing.
# Also measured by hand: bench/nps_vs_fairymax.sh and bench/startup_memory.sh.
# Then a short learning curve (tools/learning_curve.sh: 2 x 10 games against Fairy-Max, blocks of
# 5, level $ZOBU_BENCH_CURVE_LEVEL, default "0 0:05 0.1"), its table and picture kept in
# BUILD_DIR/learning-curve; ZOBU_BENCH_CURVE=0 leaves it out. A machine without xboard skips it.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD:-build}}
case "$build" in /*) ;; *) build=$root/$build ;; esac

status=0
work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-bench.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

if [ -x "$build/zobu" ]; then
    echo "== zobu bench"
    (cd "$work" && "$build/zobu" bench) || { echo "zobu bench failed with status $?"; status=1; }
else
    echo "bench.sh: no engine at $build/zobu (run make first)" >&2
    status=1
fi

found=0
for binary in "$build"/*_bench; do
    [ -f "$binary" ] && [ -x "$binary" ] || continue
    found=1
    echo
    echo "== $(basename "$binary")"
    (cd "$work" && "$binary") || { echo "$(basename "$binary") failed with status $?"; status=1; }
done
[ "$found" -eq 1 ] || echo "bench.sh: no Google Benchmark binaries in $build (is libbenchmark-dev installed?)"

if [ "${ZOBU_BENCH_CURVE:-1}" != 0 ] && [ -x "$build/zobu" ]; then
    echo
    echo "== learning curve (ZOBU_BENCH_CURVE=0 leaves it out)"
    bash "$root/tools/learning_curve.sh" -n 10 -b 5 -l "${ZOBU_BENCH_CURVE_LEVEL:-0 0:05 0.1}" \
        --out "$build/learning-curve" "$build/zobu"
    case $? in
        0) ;;
        77) echo "bench.sh: learning curve skipped: xboard or Fairy-Max cannot be had" ;;
        *) echo "bench.sh: the learning curve's games failed a check"; status=1 ;;
    esac
fi
exit "$status"
