#!/usr/bin/env bash
# Box salvage (CARDAID) and box recovery (KAVUXXX4) on 64 MiB card files
# (512 MiB too with --large), intact and with damage spread through them,
# beside the read-and-write limit, on one core and on three, interleaved,
# every timed run checked for its output (the rows of the performance table;
# the generator and the table say what share of the input each output is);
# then each program's peak memory on the largest valid box.
#
#   bench/salvage_recovery.sh [--large] [ROUNDS]      (default 11 rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
large=""
[ "${1:-}" = "--large" ] && { large="--large"; shift; }
rounds=${1:-11}
build="$root/build/bench"
python3 "$root/bench/performance.py" --build "$build" --rows salvage recovery --rounds "$rounds" $large --no-plot --out -
bin="$build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'SPACE "big" RET' >salvage.keys
printf '"BIG" RET "OUT" RET "y"' >recovery.keys
python3 "$root/bench/make_card_file.py" big.crd --blocks 2622 --seed 7
for prog in CARDAID KAVUXXX4; do
  keys=salvage.keys; args=""; out=big.ktx
  [ $prog = KAVUXXX4 ] && keys=recovery.keys && args="A 0 1" && out=OUT.KTX
  rm -f "$out"
  peak=$( (KARTOS_KEYS=$work/$keys /usr/bin/time -v "$bin/$prog" $args 2>&1 >/dev/null || true) |
    awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}')
  [ -s "$out" ] || { echo "$prog wrote no output" >&2; exit 1; }
  echo "$prog peak memory ${peak} KiB on the largest valid box; output $(stat -c %s "$out") bytes"
done
