#!/bin/sh
# The engine's file calls and adds per second in each durability mode
# (bench_engine_add), then its rows of the performance table beside SQLite
# through its C interface with prepared statements (bench_sqlite_peer), run
# interleaved with every timed run checked for its card count.
#   bench/engine_add.sh [BUILD_DIR]   (default build/bench; built with -DKARTOS_BENCH=ON)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_BENCH=ON -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target bench_engine_add bench_engine_instructions bench_sqlite_peer >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_engine_add" "$work"
python3 "$here/performance.py" --build "$build" --rows engine --no-plot --out -
