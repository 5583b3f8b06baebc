#!/usr/bin/env bash
# Lays out the demo drive folder: bash scripts/demo-drive.sh [--start] BIN DIR
#
# With --start, KAVU is then started there (the demo command's last step),
# drive A being DIR and PATH reaching the other programs. BIN is the folder of the built programs (build/release/bin), DIR the drive
# folder to make. A DIR left by an earlier run (it holds .kartos-demo) is
# removed first, so every run starts from the same demo data; any other
# existing DIR is refused. Needs only the programs and the tools of BIN.
#
# What the drive holds (drive A is DIR):
#   kartos.pas          the defaults: sound on, colour monitor, drive A
#   CATALOG.*           a box with the "DOCUMENT CATALOGING" template and a
#                       card for each document of DOCS as it was at first
#   DOCS\               Penscript documents, since changed: MEMO2.DOC was
#                       rewritten, LETTER.DOC is gone, NEWS.DOC is new and
#                       NOTES.DOC is a plain text file, not a Penscript document
#   ADDRESS.DOC         a merge data file (items NAME, STREET, CITY, DATE)
#   ADDRESS.*           a box whose "ADDRESS LIST" template has those areas
#   LETTERS.*           a box of 40 cards; LETTERS.KTX a transfer file and
#                       LETTERS.TXT a delimited text file of three cards
#   DAMAGED.*           a copy of LETTERS with every card block overwritten
#                       in part, for box recovery and salvage
set -euo pipefail
start=0
if [ "${1-}" = "--start" ]; then
  start=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: demo-drive.sh [--start] BIN DIR" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
demo=$2
if [ -e "$demo" ]; then
  if [ ! -f "$demo/.kartos-demo" ]; then
    echo "demo-drive.sh: $demo exists and is not a demo drive; not touched" >&2
    exit 1
  fi
  rm -rf "$demo"
fi
mkdir -p "$demo/DOCS"
demo=$(cd "$demo" && pwd)
: >"$demo/.kartos-demo"
cd "$demo"

# The defaults file as setup writes it (392 bytes): "1" sound, "1" colour,
# "A" card box and transfer drive, drives A and B installed.
{
  head -c 290 /dev/zero
  printf '\x31\x00\x31\x00\x41\x00\x41\x00\x01\x00\x01\x00'
  head -c 90 /dev/zero
} >kartos.pas

# A program run headless on the drive, its keys from standard input.
headless() {
  local keys
  keys=$(mktemp)
  cat >"$keys"
  local status=0
  KARTOS_DRIVE_A="$demo" KARTOS_KEYS="$keys" "$bin/$1" "${@:2}" >/dev/null 2>&1 || status=$?
  rm -f "$keys"
  if [ "$status" -ne 0 ]; then
    echo "demo-drive.sh: $1 ended with status $status" >&2
    exit 1
  fi
}

# The cataloging box, and its cards made by cataloging the first documents.
"$bin/boxtool" create CATALOG
"$bin/fixtures" template CATALOG.TEM
for name in MEMO1 MEMO2 LETTER REPORT; do "$bin/fixtures" document "DOCS/$name.DOC" "$name"; done
headless KAVUXXX1 A 1 1 <<'EOF'
SPACE F1 "A" RET "CATALOG" RET "A:\DOCS" RET "DISK1" RET IDLE:100000 F10 IDLE:100000 ESC ESC
EOF
# The documents since then.
"$bin/fixtures" document DOCS/MEMO2.DOC MEMO2 "Revised: the figures of the third quarter."
rm DOCS/LETTER.DOC
"$bin/fixtures" document DOCS/NEWS.DOC NEWS
printf 'Shopping list: bread, milk, stamps.\r\n' >DOCS/NOTES.DOC

# The merge data file and a box whose template's areas are its items.
"$bin/fixtures" merge ADDRESS.DOC
"$bin/boxtool" create ADDRESS
cat >address.txt <<'EOF'
template ADDRESS LIST
area NAME = 0 0 30
area DATE = 0 38 11
area STREET = 2 0 40
area CITY = 3 0 30
EOF
"$bin/fixtures" template ADDRESS.TEM address.txt
rm address.txt

# Card n of the letters box: the add line, then its 24 lines.
letters_card() {
  local n=$1
  local subjects=("Invoice" "Letter to the bank" "Holiday plans" "Insurance" "Garden" "Tax return"
    "Car service" "Recipes" "School" "Doctor")
  local words=("home" "bank" "tax" "car" "family" "work")
  local subject="${subjects[$((n % 10))]} $((n + 1))"
  echo "add $((n % 8 + 1))"
  printf '%-38s%02d/%02d/1990\n' "$subject" $((1 + n % 28)) $((1 + n % 12))
  for k in $(seq 1 10); do echo "Line $k of card $((n + 1))"; done
  echo "${words[$((n % 6))]} ${words[$(((n + 2) % 6))]} ${words[$(((n + 4) % 6))]}"
  for _ in $(seq 1 12); do echo; done
}
"$bin/boxtool" create LETTERS
for n in $(seq 0 39); do letters_card "$n"; done | "$bin/boxtool" apply LETTERS >/dev/null

# A transfer file and a delimited text file of three cards each.
{
  printf '***DEX***\r\n'
  for card in "3 Order for the garden shed" "6 Reply from the council" "8 Notes for the meeting"; do
    colour=${card%% *}
    printf "\\x00\\x00\\x0${colour}\\x00%-50s\\x00Written on the demo drive\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00demo transfer\\x00" \
      "${card#* }"
    printf '\x00%.0s' $(seq 1 12)
    printf '\r\n'
  done
} >LETTERS.KTX
{
  printf '"BLUE","%-50s","Bring the receipts","","","","","","","","","tax"\r\n' "Visit to the accountant"
  printf '"RED","%-50s","Ask for two quotes","","","","","","","","","car"\r\n' "Car repair"
  printf '"YELLOW","%-50s","","","","","","","","","","family"\r\n' "Birthday list"
} >LETTERS.TXT

# The damaged box: the letters box with 40 bytes overwritten in every block.
for ext in idx tem; do cp "LETTERS.$ext" "DAMAGED.$ext"; done
cp LETTERS.crd DAMAGED.crd
size=$(stat -c %s DAMAGED.crd)
for ((at = 700; at < size; at += 2048)); do
  printf "$(printf '\\x%02x' $(seq 0 39))" | dd of=DAMAGED.crd bs=1 seek="$at" conv=notrunc status=none
done
echo "Demo drive laid out in $demo"
[ "$start" = 1 ] || exit 0
export KARTOS_DRIVE_A="$demo"
export PATH="$bin:$PATH"
exec "$bin/KAVU"
