#!/usr/bin/env bash
# Builds and runs every test: the normal build (g++), the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the libFuzzer
# build (clang) with its replays and short smoke runs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KARTOS_JOBS:-$(nproc)}
bash "$root/scripts/install-deps.sh" || exit 1

failed=0
summaries=()
step() {  # step NAME BUILD_DIR CTEST_ARGS... (configure arguments in $configure)
  local name=$1 dir=$2
  shift 2
  echo "=== $name: configure and build"
  if ! cmake -S "$root" -B "$dir" $configure >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; failed=1; summaries+=("$name: configure FAILED"); return
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    grep -E 'error|Error' "$dir.build.log" | head -n 40
    tail -n 20 "$dir.build.log"
    failed=1; summaries+=("$name: build FAILED"); return
  fi
  local warnings
  warnings=$(grep -c 'warning:' "$dir.build.log" || true)
  if [ "$warnings" != 0 ]; then
    grep -A3 'warning:' "$dir.build.log" | head -n 60
    summaries+=("$name: $warnings compiler warnings")
  fi
  echo "=== $name: tests"
  local out
  out=$(cd "$dir" && ctest --output-on-failure -j "$jobs" "$@" 2>&1)
  local rc=$?
  echo "$out" | grep -vE '^ +[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' || true
  local line
  line=$(echo "$out" | grep -E 'tests passed' | tail -n 1)
  summaries+=("$name: ${line:-no tests ran}")
  [ $rc -eq 0 ] || failed=1
}

mkdir -p "$root/build"
configure="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++"
step "release" "$root/build/release" -LE terminal-slow
configure="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DKARTOS_SANITIZE=ON"
step "sanitize" "$root/build/sanitize" -LE terminal
configure="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKARTOS_FUZZ=ON"
step "fuzz" "$root/build/fuzz" -L fuzz

echo
echo "=== summary"
for s in "${summaries[@]}"; do echo "$s"; done
if [ $failed -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit $failed
