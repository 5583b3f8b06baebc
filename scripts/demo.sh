#!/usr/bin/env bash
# Builds the suite and starts the launcher KAVU on a demo drive folder (demo/
# in the source tree): a defaults file, a card box with cards, a damaged copy
# of its card file for box recovery and salvage, and a few Penscript
# documents. Drive A is the demo folder. The demo data is made once; delete
# demo/ to start afresh. Needs nothing beyond what install-deps.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
log="$build/demo-build.log"

echo "==> Installing what this machine lacks (scripts/install-deps.sh)"
bash "$root/scripts/install-deps.sh"
mkdir -p "$build"
echo "==> Configuring the release build in build/release"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
echo "==> Building (full log: build/release/demo-build.log)"
# The build's own progress, one line a finished target.
set +e
cmake --build "$build" -j "$(nproc)" 2>&1 | tee -a "$log" | grep --line-buffered -E '^\[ *[0-9]+%\] Built target'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "The build failed; the end of its log:"
  tail -n 40 "$log"
  exit 1
fi
bin="$build/bin"
if [ ! -x "$bin/KAVU" ]; then
  echo "Built. The launcher KAVU does not exist yet."
  exit 0
fi

# Card n of the demo box: the add line, then its 24 lines.
demo_card() {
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

demo="$root/demo"
if [ ! -f "$demo/kartos.pas" ]; then
  echo "==> Making the demo drive folder demo/"
  mkdir -p "$demo/docs"
  cd "$demo"
  # The defaults file as setup writes it (392 bytes), with sound on and a
  # colour monitor: "1" sound, "1" colour, "A" card box and transfer drive,
  # drives A and B installed.
  {
    head -c 290 /dev/zero
    printf '\x31\x00\x31\x00\x41\x00\x41\x00\x01\x00\x01\x00'
    head -c 90 /dev/zero
  } >kartos.pas.new
  mv kartos.pas.new kartos.pas
  "$bin/boxtool" create LETTERS
  for n in $(seq 0 39); do demo_card "$n"; done | "$bin/boxtool" apply LETTERS >/dev/null
  # A damaged copy of the card file for box recovery (KAVUXXX4) and salvage
  # (CARDAID): 40 bytes overwritten in every block.
  cp LETTERS.crd DAMAGED.CRD
  size=$(stat -c %s DAMAGED.CRD)
  for ((at = 700; at < size; at += 2048)); do
    printf "$(printf '\\x%02x' $(seq 0 39))" | dd of=DAMAGED.CRD bs=1 seek="$at" conv=notrunc status=none
  done
  for name in MEMO1 MEMO2 REPORT; do (cd docs && "$bin/fixtures" document "$name.DOC" "$name"); done
  echo "Demo data made in $demo"
fi
cd "$demo"
export KARTOS_DRIVE_A="$demo"
export PATH="$bin:$PATH"
echo "==> Starting KAVU on the demo drive"
exec "$bin/KAVU"
