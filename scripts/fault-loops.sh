#!/usr/bin/env bash
# The long fault loops, by hand: the box engine under 330 operations with
# every file call failed in turn with every effect, in every durability mode,
# a box under a stream of adds killed a few hundred times, and a power cut at
# every write and sync call of the 330 operations, in full mode and (for its
# figures) in normal mode.
#   bash scripts/fault-loops.sh [BUILD_DIR]   (default build/release)
# Settings (environment):
#   KARTOS_LOOP_ONLY=crash|long|powercut  one of the three loops (all unless set)
#   KARTOS_LOOP_DURABILITY=normal|full|off  one mode of the long and power-cut loops
#   KARTOS_LOOP_STRIDE=N      every N-th call only (the first and last always)
#   KARTOS_LOOP_PROCESSES=N   the long and power-cut loops each split between
#                             N processes run at once (1 unless set); each one
#                             runs with KARTOS_LOOP_SHARD=K/N, the faults
#                             numbered K modulo N, and a loop passes when all do.
#                             KARTOS_LOOP_SHARD=K/N may also be given by hand
#                             to one test process.
#   KARTOS_CRASH_KILLS=N      the kills of the crash loop (400 unless set)
#   KARTOS_LOOP_FOLDER=DIR    where the runs' boxes are made (/dev/shm when it
#                             is a writable folder, else the usual TMPDIR).
#                             A power cut is made by the file layer itself: at
#                             the cut it undoes every write, truncation,
#                             create, rename and delete its file's or folder's
#                             last sync did not cover, so what a run proves
#                             does not depend on how fast the folder's device
#                             flushes, and memory-backed folders run the same
#                             loops many times faster.
# Run it at low priority beside other work, e.g.
#   KARTOS_LOOP_PROCESSES=8 nice -n 10 bash scripts/fault-loops.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [ ! -x "$build/bin/tools_tests" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ >/dev/null
  cmake --build "$build" -j"${KARTOS_JOBS:-6}" >/dev/null
fi
folder=${KARTOS_LOOP_FOLDER:-}
if [ -z "$folder" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then folder=/dev/shm; fi
if [ -n "$folder" ]; then export TMPDIR=$folder; fi
only=${KARTOS_LOOP_ONLY:-}
processes=${KARTOS_LOOP_PROCESSES:-1}
case "$processes" in ''|*[!0-9]*|0) echo "fault-loops.sh: KARTOS_LOOP_PROCESSES=$processes is not a count" >&2; exit 2 ;; esac

# One disabled test, split between the processes; fails when any part does.
sharded() {
  local filter=$1 k pids=() failed=0
  if [ "$processes" -eq 1 ]; then
    "$build/bin/tools_tests" --gtest_also_run_disabled_tests --gtest_filter="$filter"
    return
  fi
  for ((k = 0; k < processes; k++)); do
    (KARTOS_LOOP_SHARD="$k/$processes" "$build/bin/tools_tests" --gtest_also_run_disabled_tests \
      --gtest_filter="$filter" 2>&1 | sed "s|^|[$k/$processes] |"; exit "${PIPESTATUS[0]}") &
    pids+=($!)
  done
  for k in "${pids[@]}"; do wait "$k" || failed=1; done
  return $failed
}

status=0
if [ -z "$only" ] || [ "$only" = crash ]; then
  KARTOS_CRASH_KILLS=${KARTOS_CRASH_KILLS:-400} "$build/bin/tools_tests" --gtest_filter='CrashTest.*' || status=1
fi
if [ -z "$only" ] || [ "$only" = long ]; then
  sharded 'BoxFaultLoop.DISABLED_LongList' || status=1
fi
if [ -z "$only" ] || [ "$only" = powercut ]; then
  sharded 'BoxFaultLoop.DISABLED_PowerCutLongList' || status=1
fi
exit $status
