#!/usr/bin/env bash
# Merge data file conversion (KAVUXXX2) of 10,000 merge records into transfer
# files beside cp of the same input, in one hyperfine run. A merge data file
# holds at most 256 records (its page table is 256 bytes), so the input is 40
# files of 250 records; each side runs over all 40. Prints the time of each,
# the ratio to cp, and the peak memory of one run on 250 records and on 25
# (the reader holds one page at a time, so memory stays flat).
#
#   bench/merge_conversion.sh [FILES] [RECORDS]      (default 40 files of 250)
#
# The program runs headless; each run ends at the end screen's wait once the
# key script is used up (exit status 3, hence -i), after its output took its
# name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-40}
records=${2:-250}
build="$root/build/bench-merge"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v hyperfine >/dev/null; then
  apt-get install -y hyperfine >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y hyperfine >/dev/null; }
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target KAVUXXX2 >/dev/null
bin="$build/bin"

cd "$work"
python3 "$root/bench/make_merge_file.py" BOX.TEM --template
for i in $(seq -w 1 "$files"); do
  python3 "$root/bench/make_merge_file.py" "M$i.DOC" --records "$records" --seed "$i"
  # Box, merge data file, output; F10 at the menu, RETURN at the eight constants.
  printf '%s' "SPACE \"A\" RET \"BOX\" RET \"A\" RET \"M$i\" RET \"A\" RET \"OUT$i\" RET F10 $(printf 'RET %.0s' 1 2 3 4 5 6 7 8)" >"keys$i"
done
python3 "$root/bench/make_merge_file.py" SMALL.DOC --records 25 --seed 99
printf '%s' "SPACE \"A\" RET \"BOX\" RET \"A\" RET \"SMALL\" RET \"A\" RET \"SMALL\" RET F10 $(printf 'RET %.0s' 1 2 3 4 5 6 7 8)" >keys_small
cat M*.DOC >/dev/null  # warm the cache
echo "=== $files merge data files of $records records ($((files * records)) records, $(du -ck M*.DOC | tail -1 | cut -f1) KiB)"

list=$(seq -w 1 "$files" | tr '\n' ' ')
hyperfine -N -i --warmup 2 --runs 10 --export-json merge.json \
  --prepare "rm -f $work/OUT*.KTX $work/copy*" \
  -n cp "bash -c 'cd $work; for i in $list; do cp M\$i.DOC copy\$i; done'" \
  -n KAVUXXX2 "bash -c 'cd $work; for i in $list; do KARTOS_KEYS=keys\$i $bin/KAVUXXX2 A 0 1; done'" >/dev/null
python3 - merge.json <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for name in ("cp", "KAVUXXX2"):
    print(f"  {name:9s} {r[name]*1000:8.1f} ms   {r[name]/r['cp']:5.2f}x cp")
PY
cards=$(cat OUT*.KTX | tr -cd '\n' | wc -c)
echo "  output: $(ls OUT*.KTX | wc -l) files, $((cards - files)) cards, $(du -ck OUT*.KTX | tail -1 | cut -f1) KiB"
peak() {
  (KARTOS_KEYS=$work/$1 /usr/bin/time -v "$bin/KAVUXXX2" A 0 1 2>&1 >/dev/null || true) |
    awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'
}
rm -f OUT01.KTX SMALL.KTX
echo "  peak memory: $(peak keys01) KiB on $records records, $(peak keys_small) KiB on 25"
