#!/usr/bin/env bash
# The engine's instructions per add (callgrind) into boxes of 1,000, 10,000
# and 50,000 cards, and their growth from the smallest to the largest.
#   bench/engine_instructions.sh [BUILD_DIR] [ADDS]   (default build/bench, 1000)
# Instruction counts do not depend on the machine's load; the time per add
# printed beside them is taken outside callgrind, by a second, plain run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
adds=${2:-1000}
if [ ! -x "$build/bench/bench_engine_instructions" ]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_BENCH=ON -DKARTOS_TESTS=OFF >/dev/null
  cmake --build "$build" -j6 --target bench_engine_instructions >/dev/null
fi
command -v valgrind >/dev/null || { echo "valgrind is needed"; exit 1; }
prog=$build/bench/bench_engine_instructions
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first=""
for size in 1000 10000 50000; do
  mkdir -p "$work/f$size"
  "$prog" fill "$work/f$size/B" "$size"
  for kind in counted timed; do
    rm -rf "$work/run"
    cp -r "$work/f$size" "$work/run"
    if [ $kind = counted ]; then
      ir=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/cg.out" \
             "$prog" add "$work/run/B" "$adds" 2>&1 >/dev/null | awk '/Collected :/ {print $NF}')
    else
      us=$("$prog" add "$work/run/B" "$adds" | awk '{print $1}')
    fi
  done
  per=$((ir / adds))
  [ -z "$first" ] && first=$per
  printf 'engine add into %6d cards: %8d instructions per add (%.2fx the 1,000-card box), %7s us per add\n' \
    "$size" "$per" "$(echo "$per / $first" | bc -l)" "$us"
done
