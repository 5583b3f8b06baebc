#!/usr/bin/env bash
# Builds the benchmarks (release, -DKARTOS_BENCH=ON) in build/bench and runs
# each of them, or only those named (bench/run.sh terminal_bytes);
# --build-only builds them and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/bench"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKARTOS_BENCH=ON -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
[ "${1:-}" = "--build-only" ] && exit 0
status=0
# Without names: every program that needs no arguments (one that prints a
# usage line takes them from a script of its own).
if [ $# -gt 0 ]; then names=("$@"); else
  names=(); for f in "$root"/bench/*.cc; do grep -q "usage:" "$f" || names+=("$(basename "$f" .cc)"); done
fi
for name in "${names[@]}"; do
  echo "=== $name"
  "$dir/bench/bench_$name" || status=1
done
exit $status
