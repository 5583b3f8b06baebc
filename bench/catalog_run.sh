#!/bin/sh
# Document cataloging beside boxtool apply of the same card operations, in one
# interleaved run on one core (the program, its peer and every round on the
# same processor), 11 rounds unless given.
#   bench/catalog_run.sh [BUILD_DIR] [ARGUMENTS...]
#     BUILD_DIR   default build/bench (built with -DKARTOS_BENCH=ON)
#     ARGUMENTS   for bench_catalog_run: --rounds N, --sizes 1000,10000,...
#   KARTOS_BENCH_CPU picks the processor (default: the last one allowed).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
[ $# -gt 0 ] && shift
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_BENCH=ON >/dev/null
cmake --build "$build" -j"${KARTOS_JOBS:-4}" --target bench_catalog_run KAVUXXX1 boxtool >/dev/null
cpu=${KARTOS_BENCH_CPU:-$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
taskset -c "$cpu" "$build/bench/bench_catalog_run" "$@" "$work/runs"
