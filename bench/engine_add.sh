#!/bin/sh
# The engine benchmark beside its SQLite peer, in one run.
#   bench/engine_add.sh [BUILD_DIR]   (default build/bench; built with -DKARTOS_BENCH=ON)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
if [ ! -x "$build/bench/bench_engine_add" ]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target bench_engine_add >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_engine_add" "$work"
python3 "$here/engine_add_peer.py" "$work"
