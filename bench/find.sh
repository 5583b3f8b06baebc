#!/usr/bin/env bash
# boxtool find beside the same query in SQLite, as whole processes.
#
#   bench/find.sh [ROUNDS]      (default 11)
#
# Load: boxes of 1,000, 10,000 and 50,000 cards made through the engine
# (boxtool apply), short cards of a title line (subject and date) and a
# keyword line, 20 to a block (card numbers are 16 bits). In each box the
# keyword RARE is on exactly 10 cards and ONLY on exactly 1; the other
# keywords are common ones.
#
# 1. A keyword matching 10 cards in the 50,000-card box: "boxtool find BOX
#    --keyword RARE" against find_peer (bench/find_peer.c: the C API, one
#    prepared statement, on the database boxtool's own sqlite export made,
#    through its full-text table card_search, joined to cards for the
#    columns printed). The two run in turn, ROUNDS rounds, each first in
#    turn; a sample is the mean of 10 runs in a row (the machine is shared,
#    and one process takes a few milliseconds), and every run must print
#    its 10 cards.
# 2. The one-card query (--keyword ONLY) on the three boxes, interleaved the
#    same way; each run must print its one card.
# Prints the median and range of the samples of each, as wall time and as
# the processes' processor time (user + system: what the machine's other
# work does not stretch), and the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-11}
build="$root/build/bench-find"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKARTOS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target boxtool >/dev/null
boxtool="$build/bin/boxtool"
cc -O2 -o "$work/find_peer" "$root/bench/find_peer.c" -lsqlite3

# The operations of a box of N cards for boxtool apply.
make_ops() {  # make_ops CARDS
  python3 - "$1" <<'PY'
import random, sys
cards = int(sys.argv[1])
rng = random.Random(29)
words = "alpha beta gamma delta memo draft index office".split()
rare = set(rng.sample(range(cards), 11))
only = min(rare)
rare.discard(only)
out = []
for i in range(cards):
    subject = f"{rng.choice(words)} {i + 1}"
    date = f"{rng.randint(1, 12)}/{rng.randint(1, 28)}/{rng.randint(1950, 1999)}"
    keywords = "RARE" if i in rare else "ONLY" if i == only else " ".join(rng.sample(words, 2))[:11]
    out.append(f"add {rng.randint(1, 8)}\n{subject:<38}{date}\n" + "\n" * 10 + keywords + "\n" + "\n" * 12)
sys.stdout.write("".join(out))
PY
}

cd "$work"
for n in 1000 10000 50000; do
  "$boxtool" create "B$n"
  make_ops "$n" | "$boxtool" apply "B$n" >/dev/null
  "$boxtool" export "B$n" --format sqlite -o "B$n.db" 2>/dev/null
done
echo "=== boxes: $(for n in 1000 10000 50000; do echo -n "B$n $(du -k B$n.crd | cut -f1)+$(du -k B$n.idx | cut -f1) KiB (cards+index), "; done)"
echo "    database of 50,000 cards: $(du -k B50000.db | cut -f1) KiB"

python3 - "$rounds" "$boxtool" "$work/find_peer" <<'PY'
import resource, statistics, subprocess, sys, time
rounds, boxtool, peer = int(sys.argv[1]), sys.argv[2], sys.argv[3]
batch = 10  # runs of one command timed together: one sample is their mean

def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def timed(cmd, lines):
    t, c = time.perf_counter(), cpu()
    for _ in range(batch):
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        got = r.stdout.count(b"\n")
        if r.returncode != 0 or got != lines:
            sys.exit(f"{cmd}: status {r.returncode}, {got} lines, not {lines}: {r.stderr.decode()}")
    return (time.perf_counter() - t) * 1000 / batch, (cpu() - c) * 1000 / batch

def rounds_of(commands):
    times = {name: ([], []) for name, _, _ in commands}
    for r in range(rounds):
        k = r % len(commands)  # each command first in turn
        for name, cmd, lines in commands[k:] + commands[:k]:
            wall, processor = timed(cmd, lines)
            times[name][0].append(wall)
            times[name][1].append(processor)
    return times

def show(name, t):
    wall, processor = t
    m, c = statistics.median(wall), statistics.median(processor)
    print(f"  {name:26s} wall median {m:5.2f} ms, range {min(wall):5.2f}-{max(wall):5.2f};"
          f" processor median {c:5.2f} ms, range {min(processor):5.2f}-{max(processor):5.2f}")
    return m, c

# Warm the page cache and the programs.
timed([boxtool, "find", "B50000", "--keyword", "RARE"], 10)
timed([peer, "B50000.db", "RARE"], 10)

print(f"=== a keyword on 10 cards of 50,000: {rounds} interleaved rounds, each sample the mean of {batch} whole"
      " processes (wall time, and their processor time: user + system)")
t = rounds_of([("boxtool find", [boxtool, "find", "B50000", "--keyword", "RARE"], 10),
               ("sqlite (C, prepared, fts5)", [peer, "B50000.db", "RARE"], 10)])
ours = show("boxtool find", t["boxtool find"])
theirs = show("sqlite (C, prepared, fts5)", t["sqlite (C, prepared, fts5)"])
print(f"  boxtool find / sqlite: wall {ours[0] / theirs[0]:.2f}x, processor {ours[1] / theirs[1]:.2f}x"
      " (at most 1.0x wanted)")

print(f"=== a keyword on one card, boxes of 1,000 to 50,000 cards: {rounds} interleaved rounds, samples as above")
t = rounds_of([(f"boxtool find, {n} cards", [boxtool, "find", f"B{n}", "--keyword", "ONLY"], 1)
               for n in (1000, 10000, 50000)])
medians = [show(name, v) for name, v in t.items()]
walls, processors = [m[0] for m in medians], [m[1] for m in medians]
print(f"  largest / smallest median: wall {max(walls) / min(walls):.2f}, processor"
      f" {max(processors) / min(processors):.2f} (at most 1.20 wanted)")
PY
