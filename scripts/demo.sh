#!/usr/bin/env bash
# Builds the suite and starts the launcher KAVU on a demo drive folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
if [ ! -x "$root/build/release/bin/KAVU" ]; then
  echo "Built. The launcher KAVU and the demo data do not exist yet."
  exit 0
fi
demo="$root/demo"
mkdir -p "$demo"
if [ -x "$root/build/release/bin/make_demo" ]; then "$root/build/release/bin/make_demo" "$demo"; fi
cd "$demo"
export PATH="$root/build/release/bin:$PATH"
exec "$root/build/release/bin/KAVU"
