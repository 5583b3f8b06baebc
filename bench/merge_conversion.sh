#!/usr/bin/env bash
# Merge data file conversion (KAVUXXX2) over 40 merge data files of 250
# records, over one, and over a file of one record (its start-up cost), beside
# cp of the same files and the read-and-write limit, interleaved, every timed
# run checked for its output's card count (the rows of the performance
# table); then the peak memory of one run on 250 records and on 25 (the reader
# holds one page at a time, so memory stays flat).
#
#   bench/merge_conversion.sh [ROUNDS]      (default 11)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-11}
build="$root/build/bench"
python3 "$root/bench/performance.py" --build "$build" --rows merge --rounds "$rounds" --no-plot --out -
bin="$build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/make_merge_file.py" BOX.TEM --template >/dev/null
keys() {  # keys NAME: box, merge data file, output; F10 at the menu, RETURN at the eight constants
  printf '%s' "SPACE \"A\" RET \"BOX\" RET \"A\" RET \"$1\" RET \"A\" RET \"OUT$1\" RET F10 $(printf 'RET %.0s' 1 2 3 4 5 6 7 8)" >"keys$1"
}
python3 "$root/bench/make_merge_file.py" BIG.DOC --records 250 --seed 1 >/dev/null
python3 "$root/bench/make_merge_file.py" SMALL.DOC --records 25 --seed 99 >/dev/null
keys BIG
keys SMALL
peak() {  # peak NAME RECORDS: the run's peak memory, after checking its output
  local kib
  kib=$( (KARTOS_KEYS=$work/keys$1 /usr/bin/time -v "$bin/KAVUXXX2" A 0 1 2>&1 >/dev/null || true) |
    awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}')
  [ "$(tr -cd '\n' <"OUT$1.KTX" | wc -c)" -eq $(($2 + 1)) ] || { echo "OUT$1.KTX lacks cards" >&2; exit 1; }
  echo "$kib"
}
echo "peak memory: $(peak BIG 250) KiB on 250 records, $(peak SMALL 25) KiB on 25"
