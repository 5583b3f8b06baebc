#!/usr/bin/env bash
# boxtool export to csv beside the sqlite3 shell writing the same rows as csv
# ("sqlite3 -csv DB 'SELECT * FROM cards'" on the database boxtool's own
# sqlite export made), in one hyperfine run, on a box of 50,000 cards; then
# the peak memory of the export on boxes of 10,000 and 50,000 cards.
#
#   bench/export_csv.sh [CARDS]      (default 50000)
#
# Card numbers are 16 bits and a block holds at most 25 of them, so a box of
# 50,000 cards has short cards: 20 to a block, each a title line (subject and
# date) and a keyword line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cards=${1:-50000}
build="$root/build/bench-export"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v hyperfine >/dev/null || { echo "needs hyperfine" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 shell" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target boxtool >/dev/null
boxtool="$build/bin/boxtool"

# A box of N cards, 20 to a block (the index is an empty box's: export reads
# the card file only).
make_box() {  # make_box NAME CARDS
  "$boxtool" create "$work/$1"
  python3 - "$work/$1.crd" "$2" <<'PY'
import random, struct, sys
out, cards = sys.argv[1], int(sys.argv[2])
rng = random.Random(17)
words = "alpha beta gamma delta letter invoice report memo draft index card office".split()
with open(out, "wb") as f:
    for b in range((cards + 19) // 20):
        block = struct.pack("<H", b)
        for i in range(min(20, cards - b * 20)):
            n = b * 25 + i + 1
            title = f"{rng.choice(words)} {rng.choice(words)} \"{n}\", no. {n}".ljust(38)[:38]
            title = (title + f"{rng.randint(1, 28):2d} MAR 19{rng.randint(50, 99)}").ljust(50)
            data = struct.pack("<HH", n, rng.randint(1, 8)) + title.encode() + b"\0"
            lines = [b""] * 23
            lines[10] = " ".join(sorted(rng.sample(words, 2))).upper().encode()[:14]
            data += b"".join(l + b"\0" for l in lines)
            block += struct.pack("<HH", n, len(data) + 4) + data
        f.write((block + bytes(4)).ljust(2048, b"\0"))
PY
}

make_box BIG "$cards"
make_box SMALL $((cards / 5))
cd "$work"
"$boxtool" export BIG --format sqlite -o big.db 2>/dev/null
echo "=== $cards cards: card file $(du -k BIG.crd | cut -f1) KiB, database $(du -k big.db | cut -f1) KiB"
hyperfine -N --warmup 2 --runs 10 --export-json export.json \
  -n boxtool "$boxtool export BIG --format csv -o ours.csv --force" \
  -n sqlite3 "sh -c 'sqlite3 -csv big.db \"SELECT * FROM cards\" >theirs.csv'" >/dev/null
python3 - export.json <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
base = r["sqlite3"]["mean"]
for name in ("boxtool", "sqlite3"):
    x = r[name]
    print(f"  {name:8s} {x['mean']*1000:7.1f} ms +- {x['stddev']*1000:4.1f}   {x['mean']/base:5.2f}x the shell")
PY
# The same rows, read by Python's csv module (the shell quotes empty fields,
# writes no header and ends lines with LF; the fields are what counts).
python3 - ours.csv theirs.csv <<'PY'
import csv, sys
ours = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))[1:]
theirs = list(csv.reader(open(sys.argv[2], newline="", encoding="utf-8")))
print(f"  same rows: {'yes' if ours == theirs else 'NO'} ({len(ours)} rows)")
PY
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'; }
echo "  peak memory: boxtool $(peak "$boxtool" export SMALL --format csv -o small.csv --force) KiB ($((cards / 5)) cards)," \
     "$(peak "$boxtool" export BIG --format csv -o ours.csv --force) KiB ($cards cards);" \
     "sqlite3 $(peak sqlite3 -csv big.db 'SELECT * FROM cards') KiB"
