#!/usr/bin/env bash
# Box salvage (CARDAID) and box recovery (KAVUXXX4) on the largest valid box
# (2622 blocks, 5.1 MiB) and on a 64 MiB card file, intact and with damage
# spread through it, beside cp and strings -a in the same hyperfine run (the
# runs interleave within hyperfine's warmups and rounds); prints each
# program's time as a ratio to cp and to strings, and its peak memory. Every
# run of each command writes over its own output of the previous run, as a
# user's second run would. The generator says what each file is.
#
#   bench/salvage_recovery.sh [MiB]      (default 64)
#
# The programs run headless; each ends at its closing wait once the key script
# is used up (exit status 3, hence -i), after its transfer file is closed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-64}
build="$root/build/bench-cards"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v hyperfine >/dev/null; then
  apt-get install -y hyperfine >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y hyperfine >/dev/null; }
fi
command -v jq >/dev/null || apt-get install -y jq >/dev/null 2>&1 || true

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target CARDAID KAVUXXX4 >/dev/null
bin="$build/bin"
blocks=$((mib * 512))

cd "$work"
printf 'SPACE "big" RET' >salvage.keys
printf '"BIG" RET "OUT" RET "y"' >recovery.keys

for kind in largest-box intact damaged; do
  flag=""; n=$blocks
  [ "$kind" = damaged ] && flag="--damage"
  [ "$kind" = largest-box ] && n=2622
  python3 "$root/bench/make_card_file.py" big.crd --blocks "$n" $flag --seed 7
  cat big.crd >/dev/null  # warm the cache
  echo "=== $kind, $(du -m big.crd | cut -f1) MiB"
  hyperfine -N -i --warmup 2 --runs 10 --export-json "$kind.json" \
    -n cp "cp big.crd copy.crd" \
    -n strings "strings -a big.crd" \
    -n CARDAID "env KARTOS_KEYS=$work/salvage.keys $bin/CARDAID" \
    -n KAVUXXX4 "env KARTOS_KEYS=$work/recovery.keys $bin/KAVUXXX4 A 0 1" >/dev/null
  python3 - "$kind.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for name in ("cp", "strings", "CARDAID", "KAVUXXX4"):
    print(f"  {name:9s} {r[name]*1000:8.1f} ms   {r[name]/r['cp']:5.2f}x cp   {r[name]/r['strings']:5.2f}x strings")
PY
  for prog in CARDAID KAVUXXX4; do
    keys=salvage.keys; args=""
    [ $prog = KAVUXXX4 ] && keys=recovery.keys && args="A 0 1"
    peak=$( (KARTOS_KEYS=$work/$keys /usr/bin/time -v "$bin/$prog" $args 2>&1 >/dev/null || true) |
      awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}')
    echo "  $prog peak memory ${peak} KiB"
  done
  ls -l big.ktx OUT.KTX | awk '{print "  output", $NF, $5, "bytes"}'
done
