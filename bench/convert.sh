#!/usr/bin/env bash
# KAVUXXX3's two file conversions on a transfer file of 100,000 cards (and
# the text made from it) beside cp of the same input and a Python script with
# the csv module doing the same conversion, in one hyperfine run each way;
# prints each as a ratio to cp, and KAVUXXX3's peak memory there and on a
# file of a tenth as many cards (it must not grow with the file).
#
#   bench/convert.sh [CARDS]      (default 100000)
#
# KAVUXXX3 runs headless; each run ends at the final wait once the key script
# is used up (exit status 3, hence -i), after its target is closed.
#
# Every command writes into a fresh file: the targets are deleted before each
# run (untimed). Writing over the previous run's output would time the
# truncation of a file whose pages are still being written back, a wait that
# swings by tens of milliseconds from run to run on ext4 and hides the
# conversion itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cards=${1:-100000}
build="$root/build/bench-convert"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v hyperfine >/dev/null; then
  apt-get install -y hyperfine >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y hyperfine >/dev/null; }
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target KAVUXXX3 >/dev/null
bin="$build/bin"
peer="$root/bench/convert_peer.py"

cd "$work"
python3 "$peer" make big.ktx "$cards"
# The y answers the replace question when a target is there (the peak memory
# runs); into a fresh file it is taken and dropped by the first card's poll
# of the keyboard.
printf 'F1 "A" RET "big" RET "A" RET "big.txt" RET "y"' >to_text.keys
printf 'F2 F7 "A" RET "big.txt" RET "A" RET "back" RET "y"' >to_transfer.keys
KARTOS_KEYS=$work/to_text.keys "$bin/KAVUXXX3" A 0 1 || true
cat big.ktx BIG.TXT >/dev/null  # warm the cache
echo "=== $cards cards: transfer file $(stat -c %s big.ktx) bytes, text $(stat -c %s BIG.TXT) bytes; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

report() {
  python3 - "$1" <<'PY'
import json, sys
# Medians: a stray slow run on a shared machine does not move them; the
# means stand beside them.
results = json.load(open(sys.argv[1]))["results"]
r = {x["command"]: x["median"] for x in results}
mean = {x["command"]: x["mean"] for x in results}
for name in r:
    print(f"  {name:24s} {r[name]*1000:8.1f} ms   {r[name]/r['cp']:5.2f}x cp   (mean {mean[name]*1000:.1f} ms, {mean[name]/mean['cp']:.2f}x)")
PY
}
peak() {
  (KARTOS_KEYS=$work/$1 /usr/bin/time -v "$bin/KAVUXXX3" A 0 1 2>&1 >/dev/null || true) |
    awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'
}

# Every command of a run starts straight from hyperfine with the same
# environment (the key script's name is in it for all three): starting
# KAVUXXX3 through env would add env's own start, about 1 ms, to its time
# and none to cp's.
echo "transfer file to text"
KARTOS_KEYS=$work/to_text.keys hyperfine -N -i --warmup 3 --runs 20 --export-json to_text.json \
  --prepare "rm -f copy.ktx BIG.TXT py.txt" \
  -n cp "cp big.ktx copy.ktx" \
  -n KAVUXXX3 "$bin/KAVUXXX3 A 0 1" \
  -n "python csv" "python3 $peer to-text big.ktx py.txt" >/dev/null
report to_text.json
echo "  KAVUXXX3 peak memory $(peak to_text.keys) KiB"
# The csv module writes no comma after a line's last field; otherwise the
# two outputs must agree.
python3 - <<'PY'
a = open("BIG.TXT", "rb").read().replace(b",\r\n", b"\r\n")
b = open("py.txt", "rb").read()
print("  output as the Python script's (but for the final commas)" if a == b else "  output DIFFERS from the Python script's")
PY

echo "text to transfer file"
KARTOS_KEYS=$work/to_transfer.keys hyperfine -N -i --warmup 3 --runs 20 --export-json to_transfer.json \
  --prepare "rm -f copy.txt BACK.KTX py.ktx" \
  -n cp "cp BIG.TXT copy.txt" \
  -n KAVUXXX3 "$bin/KAVUXXX3 A 0 1" \
  -n "python csv" "python3 $peer to-transfer BIG.TXT py.ktx" >/dev/null
report to_transfer.json
echo "  KAVUXXX3 peak memory $(peak to_transfer.keys) KiB"
cmp -s BACK.KTX big.ktx && echo "  round trip gives the transfer file back byte for byte" || echo "  round trip differs from the source"

# The same conversions of a file of a tenth as many cards, for the memory.
mkdir small
python3 "$peer" make small/big.ktx $((cards / 10))
cp to_text.keys to_transfer.keys small/
cd small
KARTOS_KEYS=$work/small/to_text.keys "$bin/KAVUXXX3" A 0 1 >/dev/null 2>&1 || true
echo "peak memory with $((cards / 10)) cards: to text $(peak small/to_text.keys) KiB, to transfer file $(peak small/to_transfer.keys) KiB"
