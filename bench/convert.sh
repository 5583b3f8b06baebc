#!/usr/bin/env bash
# KAVUXXX3's two file conversions on a transfer file of 100,000 cards
# (1,000,000 too with --large) and the text made from it, beside cp of the
# same input and the read-and-write limit, on one core and on three,
# interleaved, every timed run checked for its output (the rows of the
# performance table: the text's line count, the transfer file made back the
# source byte for byte); then the output beside a Python script with the csv
# module doing the same conversion, and KAVUXXX3's peak memory there and on a
# file of a tenth as many cards (it must not grow with the file).
#
#   bench/convert.sh [--large] [ROUNDS]      (default 11 rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
large=""
[ "${1:-}" = "--large" ] && { large="--large"; shift; }
rounds=${1:-11}
build="$root/build/bench"
python3 "$root/bench/performance.py" --build "$build" --rows convert --rounds "$rounds" $large --no-plot --out -
bin="$build/bin"
peer="$root/bench/convert_peer.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cards=100000
python3 "$peer" make big.ktx "$cards"
# The y answers the replace question when a target is there.
printf 'F1 "A" RET "big" RET "A" RET "big.txt" RET "y"' >to_text.keys
printf 'F2 F7 "A" RET "big.txt" RET "A" RET "back" RET "y"' >to_transfer.keys
peak() {
  (KARTOS_KEYS=$work/$1 /usr/bin/time -v "$bin/KAVUXXX3" A 0 1 2>&1 >/dev/null || true) |
    awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'
}
echo "KAVUXXX3 peak memory with $cards cards: to text $(peak to_text.keys) KiB, to transfer file $(peak to_transfer.keys) KiB"
cmp -s BACK.KTX big.ktx || { echo "the round trip differs from the source" >&2; exit 1; }
# The csv module writes no comma after a line's last field; otherwise the
# two outputs must agree.
python3 "$peer" to-text big.ktx py.txt
python3 - <<'PY'
a = open("BIG.TXT", "rb").read().replace(b",\r\n", b"\r\n")
b = open("py.txt", "rb").read()
print("output as the Python script's (but for the final commas)" if a == b else "output DIFFERS from the Python script's")
PY
mkdir small
python3 "$peer" make small/big.ktx $((cards / 10))
cp to_text.keys to_transfer.keys small/
cd small
echo "peak memory with $((cards / 10)) cards: to text $(peak small/to_text.keys) KiB, to transfer file $(peak small/to_transfer.keys) KiB"
