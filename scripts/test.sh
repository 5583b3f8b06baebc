#!/usr/bin/env bash
# Builds and runs every test: the normal build (g++), the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the libFuzzer
# build (clang) with its replays and short smoke runs, and the tests of the
# byte-scanning and threaded folders with the vector code off and under
# ThreadSanitizer.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KARTOS_JOBS:-$(nproc)}
bash "$root/scripts/install-deps.sh" || exit 1

failed=0
summaries=()
# The failing tests' blocks of a ctest log made with --output-on-failure: from
# a test's status line that is not "Passed" to the next test's line.
failures() {
  awk '
    /^ +Start +[0-9]+: / { show = 0; next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 !~ / Passed +[0-9.]+ sec$/) }
    /^[0-9]+% tests passed/ { show = 0 }
    show { print }
  ' "$1"
}
step() {  # step NAME BUILD_DIR CTEST_ARGS... (configure arguments in $configure, targets in $targets: all when empty)
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  local logs=${dir#"$root/"}
  echo "=== $name: configure, build and test (full logs: $logs/configure.log, build.log, test.log)"
  if ! cmake -S "$root" -B "$dir" $configure >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"; failed=1; summaries+=("$name: configure FAILED"); return
  fi
  local start=$SECONDS
  local target_args=()
  for t in $targets; do target_args+=(--target "$t"); done
  if ! cmake --build "$dir" -j "$jobs" "${target_args[@]}" >"$dir/build.log" 2>&1; then
    grep -E 'error|Error' "$dir/build.log" | head -n 40
    tail -n 20 "$dir/build.log"
    failed=1; summaries+=("$name: build FAILED"); return
  fi
  local warnings
  warnings=$(grep -c 'warning:' "$dir/build.log" || true)
  if [ "$warnings" != 0 ]; then
    grep -A3 'warning:' "$dir/build.log" | head -n 60
    summaries+=("$name: $warnings compiler warnings")
  fi
  echo "    built in $((SECONDS - start)) s; testing"
  start=$SECONDS
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") >"$dir/test.log" 2>&1
  local rc=$?
  failures "$dir/test.log"
  # ctest's closing lines: the count, and the names of the tests that failed.
  sed -n '/^[0-9]*% tests passed/,$p' "$dir/test.log" | grep -vE '^Label Time Summary|^ *[a-z_-]+ += |^$|^Total Test time|^Errors while running' || true
  local line
  line=$(grep -E 'tests passed' "$dir/test.log" | tail -n 1)
  echo "    tested in $((SECONDS - start)) s"
  summaries+=("$name: ${line:-no tests ran}")
  [ $rc -eq 0 ] || failed=1
}

mkdir -p "$root/build"
targets=""
# Warnings fail every build (KARTOS_WERROR, given here so an old cache cannot turn it off).
configure="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DKARTOS_WERROR=ON"
step "release" "$root/build/release"
configure="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DKARTOS_SANITIZE=ON -DKARTOS_WERROR=ON"
step "sanitize" "$root/build/sanitize" -LE terminal
configure="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKARTOS_FUZZ=ON -DKARTOS_WERROR=ON"
step "fuzz" "$root/build/fuzz" -L fuzz
# One more build for two purposes: the byte scans in plain C++ (no vector
# code) for the tests of every folder that scans bytes, and ThreadSanitizer
# over them, among them the threaded programs' tests and the threads' own.
configure="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DKARTOS_TSAN=ON -DKARTOS_PLAIN=ON -DKARTOS_WERROR=ON"
targets="platform_tests box_tests transfer_tests convert_tests recover_tests salvage_tests child_stub console_probe"
step "threads-plain" "$root/build/threads-plain" -L "^(platform|box|transfer|convert|recover|salvage)$"
targets=""

echo
echo "=== summary"
for s in "${summaries[@]}"; do echo "$s"; done
if [ $failed -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit $failed
