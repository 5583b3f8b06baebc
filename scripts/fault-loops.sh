#!/usr/bin/env bash
# The long fault loops, by hand: the box engine under 330 operations with
# every file call failed in turn with every effect, in every durability mode
# (KARTOS_LOOP_DURABILITY=normal|full|off runs one; KARTOS_LOOP_STRIDE=N tries
# every N-th call only), and a box under a stream of adds killed a few hundred
# times (KARTOS_CRASH_KILLS, 400 unless set), and a power cut at every write
# and sync call of the 330 operations, in full mode and (for its figures) in
# normal mode.
#   bash scripts/fault-loops.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [ ! -x "$build/bin/tools_tests" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ >/dev/null
  cmake --build "$build" -j"${KARTOS_JOBS:-6}" >/dev/null
fi
KARTOS_CRASH_KILLS=${KARTOS_CRASH_KILLS:-400} "$build/bin/tools_tests" --gtest_filter='CrashTest.*'
"$build/bin/tools_tests" --gtest_also_run_disabled_tests --gtest_filter='BoxFaultLoop.DISABLED_LongList'
"$build/bin/tools_tests" --gtest_also_run_disabled_tests --gtest_filter='BoxFaultLoop.DISABLED_PowerCutLongList'
