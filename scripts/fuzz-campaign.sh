#!/usr/bin/env bash
# A long fuzzing campaign, by hand (the test suite only runs short smokes):
#
#   scripts/fuzz-campaign.sh [SECONDS] [TARGET ...]     (default 600 s, every target)
#
# Builds the clang libFuzzer build in build/fuzz, then runs each target with
# -max_total_time=SECONDS on every core, its work corpus in build/fuzz-work/NAME
# (the checked-in seeds in fuzz/corpus/NAME are read, never written). Crashes
# land in build/fuzz-art/NAME/: copy each one into fuzz/regress/NAME/ after
# fixing it. To bring new coverage into the seeds afterwards:
#
#   build/fuzz/fuzz/fuzz_NAME -merge=1 fuzz/corpus/NAME build/fuzz-work/NAME
#
# (keep the seeds small: a few files of at most 4 KiB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
bash "$root/scripts/install-deps.sh"
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKARTOS_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*.cc; do
    name=$(basename "$f" .cc)
    [ "$name" = replay_main ] || targets+=("$name")
  done
fi
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for name in "${targets[@]}"; do
  work="$root/build/fuzz-work/$name"
  art="$root/build/fuzz-art/$name/"
  mkdir -p "$work" "$art"
  args=(-max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=4096 -artifact_prefix="$art")
  [ -f "$root/fuzz/$name.dict" ] && args+=(-dict="$root/fuzz/$name.dict")
  echo "=== $name for $seconds s on $jobs workers"
  (cd "$work" && "$build/fuzz/fuzz_$name" "${args[@]}" "$work" "$root/fuzz/corpus/$name") || status=1
  ls "$art" | grep -q . && { echo "crashes in $art"; status=1; }
done
exit $status
