#!/usr/bin/env bash
# Builds the suite and starts the launcher KAVU on a demo drive folder (demo/
# in the source tree): a defaults file, a card box with cards, a damaged copy
# of its card file for box recovery and salvage, and a few Penscript
# documents. Drive A is the demo folder. The demo data is made once; delete
# demo/ to start afresh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
bin="$build/bin"
if [ ! -x "$bin/KAVU" ]; then
  echo "Built. The launcher KAVU does not exist yet."
  exit 0
fi
demo="$root/demo"
if [ ! -f "$demo/kartos.pas" ]; then
  mkdir -p "$demo/docs"
  cd "$demo"
  # The defaults file as setup creates it, with sound on and a colour monitor.
  python3 - <<'PY'
record = bytearray(392)
record[290:292] = b"1\0"   # sound
record[292:294] = b"1\0"   # colour monitor
record[294:296] = b"A\0"   # card box drive
record[296:298] = b"A\0"   # transfer drive
record[298:300] = b"\1\0"  # drive A installed
record[300:302] = b"\1\0"  # drive B installed
open("kartos.pas", "wb").write(record)
PY
  "$bin/boxtool" create LETTERS
  python3 - <<'PY' | "$bin/boxtool" apply LETTERS >/dev/null
import random
random.seed(1)
subjects = ["Invoice", "Letter to the bank", "Holiday plans", "Insurance", "Garden", "Tax return",
            "Car service", "Recipes", "School", "Doctor"]
for n in range(40):
    print(f"add {n % 8 + 1}")
    subject = f"{subjects[n % len(subjects)]} {n + 1}"
    lines = [subject.ljust(38) + f"{1 + n % 28:02d}/{1 + n % 12:02d}/1990"]
    lines += [f"Line {k} of card {n + 1}" for k in range(1, 11)]
    lines.append(" ".join(random.sample(["home", "bank", "tax", "car", "family", "work"], 3)))
    lines += [""] * 12
    print("\n".join(lines))
PY
  # A damaged copy of the card file for box recovery (KAVUXXX4) and salvage (CARDAID).
  cp LETTERS.crd DAMAGED.CRD
  python3 - <<'PY'
data = bytearray(open("DAMAGED.CRD", "rb").read())
for at in range(700, len(data), 2048):
    data[at:at + 40] = bytes(range(40))
open("DAMAGED.CRD", "wb").write(data)
PY
  for name in MEMO1 MEMO2 REPORT; do (cd docs && "$bin/fixtures" document "$name.DOC" "$name"); done
  echo "Demo data made in $demo"
fi
cd "$demo"
export KARTOS_DRIVE_A="$demo"
export PATH="$bin:$PATH"
exec "$bin/KAVU"
