#!/usr/bin/env bash
# boxtool export of a box of 50,000 cards to csv beside the read-and-write
# limit and the sqlite3 shell writing the same rows as csv ("sqlite3 -csv DB
# 'SELECT * FROM cards'" on the database boxtool's own sqlite export made), on
# one core and on three, interleaved, every timed run checked for its row
# count (the row of the performance table); then the rows compared and the
# peak memory of the export on boxes of 10,000 and 50,000 cards.
#
#   bench/export_csv.sh [ROUNDS]      (default 11)
#
# Card numbers are 16 bits and a block holds at most 25 of them, so a box of
# 50,000 cards has short cards: 20 to a block, each a title line (subject and
# date) and a keyword line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-11}
build="$root/build/bench"
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 shell" >&2; exit 1; }
python3 "$root/bench/performance.py" --build "$build" --rows export --rounds "$rounds" --no-plot --out -
boxtool="$build/bin/boxtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
make_box() {  # make_box NAME CARDS: the performance table's box
  "$boxtool" create "$1"
  python3 "$root/bench/make_export_box.py" "$1.crd" "$2"
}
make_box BIG 50000
make_box SMALL 10000
"$boxtool" export BIG --format sqlite -o big.db 2>/dev/null
"$boxtool" export BIG --format csv -o ours.csv --force 2>/dev/null
sqlite3 -csv big.db "SELECT * FROM cards" >theirs.csv
# The same rows, read by Python's csv module (the shell quotes empty fields,
# writes no header and ends lines with LF; the fields are what counts).
python3 - ours.csv theirs.csv <<'PY'
import csv, sys
ours = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))[1:]
theirs = list(csv.reader(open(sys.argv[2], newline="", encoding="utf-8")))
print(f"same rows as the sqlite3 shell: {'yes' if ours == theirs else 'NO'} ({len(ours)} rows)")
sys.exit(0 if ours == theirs and len(ours) == 50000 else 1)
PY
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'; }
echo "peak memory: boxtool $(peak "$boxtool" export SMALL --format csv -o small.csv --force) KiB (10,000 cards)," \
     "$(peak "$boxtool" export BIG --format csv -o ours.csv --force) KiB (50,000 cards)"
