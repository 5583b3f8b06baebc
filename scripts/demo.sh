#!/usr/bin/env bash
# Builds the suite and starts the launcher KAVU on a demo drive folder,
# build/demo, laid out afresh on every run by scripts/demo-drive.sh (what it
# holds is listed there). Drive A is the demo folder. Needs nothing beyond
# what install-deps.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
log="$build/demo-build.log"

echo "==> Installing what this machine lacks (scripts/install-deps.sh)"
bash "$root/scripts/install-deps.sh"
mkdir -p "$build"
echo "==> Configuring the release build in build/release"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
echo "==> Building (full log: build/release/demo-build.log)"
# The build's own progress, one line a finished target.
set +e
cmake --build "$build" -j "$(nproc)" 2>&1 | tee -a "$log" | grep --line-buffered -E '^\[ *[0-9]+%\] Built target'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "The build failed; the end of its log:"
  tail -n 40 "$log"
  exit 1
fi
bin="$build/bin"
if [ ! -x "$bin/KAVU" ]; then
  echo "Built. The launcher KAVU does not exist yet."
  exit 0
fi

echo "==> Laying out the demo drive folder build/demo (scripts/demo-drive.sh)"
echo "==> Starting KAVU on it"
exec bash "$root/scripts/demo-drive.sh" --start "$bin" "$root/build/demo"
