#!/usr/bin/env python3
"""The performance table in one run: each row as a ratio to its peer.

  bench/performance.py [--large] [--rounds N] [--build DIR] [--rows KIND ...]

- engine adds into boxes of 0 (an empty box), 10,000 and 50,000 lean cards
  (bench_engine_instructions), beside SQLite with the engine benchmark's
  schema and settings doing the same adds into a table of as many rows, and
  10,000 mixed operations (look-ups, adds, changes, deletes) on 10,000 and
  50,000 cards beside SQLite doing the same mix; each with durability off
  against SQLite without a journal, and normal (our rollback journal)
  against SQLite's rollback journal (DELETE);
- CARDAID on 64 MiB (and 512 MiB with --large) beside cp of the same file;
- KAVUXXX4 on 8 MiB and 64 MiB beside cp;
- the engine's instructions per add at 1,000, 10,000 and 50,000 cards
  (bench/engine_instructions.sh, callgrind).

The machine may be loaded: every round runs ours and the peer one after the
other (interleaved), and the medians of the rounds are compared. Every run
writes over its own output of the previous round (cp as well), as a user's
second run would. The card files come from make_card_file.py, which says
what each is (a valid box up to 2622 blocks, damaged past that).
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ROW_KINDS = ["engine", "salvage", "recovery", "instructions"]
WORDS = ["letter", "invoice", "report", "minutes", "memo", "draft", "budget", "plan"]


def lean_card(i):
    # The cards of bench_engine_instructions: subject line with its date, a keyword line.
    subject = "Subject %d %s" % (i, WORDS[i % 8])
    date = "%d MAR %d" % (1 + i % 28, 1980 + i % 20)
    keywords = sorted({WORDS[(i // 8) % 8].upper(), "K%d" % (i % 97)})
    return subject, date, keywords, 1 + i % 8, subject.ljust(38) + date


# The engine's durability modes and the SQLite journal modes that match them
# (synchronous OFF and exclusive locking in both): no journal against no
# journal, and our rollback journal against SQLite's.
PAIRINGS = [("off", "OFF"), ("normal", "DELETE")]


def peer_open(path, journal="OFF"):
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA journal_mode=%s" % journal)
    db.execute("PRAGMA synchronous=OFF")
    db.execute("PRAGMA locking_mode=EXCLUSIVE")
    return db


def peer_keys(i, card):
    subject, date, keywords, colour, body = card
    rows = [("C%d" % colour, i), ("D" + date, i), ("S" + subject, i)]
    return rows + [("K" + k, i) for k in keywords]


def peer_add(db, i):
    card = lean_card(i)
    db.execute("BEGIN")
    db.execute("INSERT INTO cards(number, colour, body) VALUES(?, ?, ?)", (i + 1, card[3], card[4]))
    db.executemany("INSERT INTO keys(key, number) VALUES(?, ?)", peer_keys(i + 1, card))
    db.execute("COMMIT")


def peer_fill(path, size):
    db = peer_open(path)
    db.execute("CREATE TABLE cards(number INTEGER PRIMARY KEY, colour INTEGER, body TEXT)")
    db.execute("CREATE TABLE keys(key TEXT, number INTEGER)")
    db.execute("CREATE INDEX keys_by_key ON keys(key, number)")
    for i in range(size):
        peer_add(db, i)
    db.close()


def peer_adds(path, adds, journal):
    db = peer_open(path, journal)
    start = time.perf_counter()
    for i in range(adds):
        peer_add(db, 1000000 + i)
    seconds = time.perf_counter() - start
    db.close()
    return seconds * 1e6 / adds


class Choices:
    """The mix's choices: the sequence of bench_engine_instructions mix."""

    def __init__(self):
        self.state = 88172645463325252

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & (2 ** 64 - 1)
        return (self.state >> 33) % n


def long_card(i):
    subject, date, keywords, colour, body = lean_card(i)
    lines = [chr(97 + (i + line) % 26) * 45 for line in (1, 2, 3)]
    return subject, date, keywords, colour, "\n".join([body] + lines)


def peer_mix(path, size, operations, journal):
    """bench_engine_instructions mix in SQLite: the same operations on the same
    cards (row n holds the fill's card n - 1), a transaction for each change."""
    db = peer_open(path, journal)
    live = list(range(size))  # serials; a card's row is its number
    number = {i: i + 1 for i in live}
    choices = Choices()
    serial = 2000000
    start = time.perf_counter()
    for k in range(operations):
        kind = k % 10
        if kind < 3:
            s = live[choices.below(len(live))]
            row = db.execute("SELECT number FROM keys WHERE key = ? LIMIT 1", ("S" + lean_card(s)[0],)).fetchone()
            db.execute("SELECT colour, body FROM cards WHERE number = ?", (row[0],)).fetchone()
        elif kind < 6:
            card = lean_card(serial)
            db.execute("BEGIN")
            n = db.execute("INSERT INTO cards(colour, body) VALUES(?, ?)", (card[3], card[4])).lastrowid
            db.executemany("INSERT INTO keys(key, number) VALUES(?, ?)", peer_keys(n, card))
            db.execute("COMMIT")
            live.append(serial)
            number[serial] = n
            serial += 1
        elif kind < 8:
            at = choices.below(len(live))
            n = number.pop(live[at])
            card = lean_card(serial) if kind == 6 else long_card(serial)
            db.execute("BEGIN")
            db.execute("SELECT colour, body FROM cards WHERE number = ?", (n,)).fetchone()
            db.execute("UPDATE cards SET colour = ?, body = ? WHERE number = ?", (card[3], card[4], n))
            # The old card's keys, as the engine finds them from its lines, go by the index.
            db.executemany("DELETE FROM keys WHERE key = ? AND number = ?", peer_keys(n, lean_card(live[at])))
            db.executemany("INSERT INTO keys(key, number) VALUES(?, ?)", peer_keys(n, card))
            db.execute("COMMIT")
            live[at] = serial
            number[serial] = n
            serial += 1
        else:
            at = choices.below(len(live))
            n = number.pop(live[at])
            db.execute("BEGIN")
            db.execute("SELECT colour, body FROM cards WHERE number = ?", (n,)).fetchone()
            db.execute("DELETE FROM cards WHERE number = ?", (n,))
            db.executemany("DELETE FROM keys WHERE key = ? AND number = ?", peer_keys(n, lean_card(live[at])))
            db.execute("COMMIT")
            live[at] = live[-1]
            live.pop()
    seconds = time.perf_counter() - start
    db.close()
    return seconds * 1e6 / operations


def timed(command, cwd, env=None):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def ours(prog, what, box, count, mode):
    out = subprocess.run([prog, what, box, str(count)], check=True, capture_output=True, text=True,
                         env=dict(os.environ, KARTOS_DURABILITY=mode)).stdout
    return float(out.split()[0])


def engine_rows(work, prog, rounds, adds, operations):
    """Adds into boxes of 0, 10,000 and 50,000 cards and the mix on 10,000 and
    50,000, each in both pairings of PAIRINGS; each round runs ours and the
    peer's on fresh copies of the same filled box and table."""
    # Ours runs as a new process each round, which the scheduler of a loaded
    # machine may put on any core; the peer runs in this one. Both run on
    # the same core, so that they meet the same conditions.
    allowed = os.sched_getaffinity(0)
    cpu = max(allowed)
    os.sched_setaffinity(0, {cpu})
    print("engine rows on CPU %d (ours and the peer alike)" % cpu, flush=True)
    try:
        return engine_rows_on_one_core(work, prog, rounds, adds, operations)
    finally:
        os.sched_setaffinity(0, allowed)


def engine_rows_on_one_core(work, prog, rounds, adds, operations):
    rows = []
    for size in (0, 10000, 50000):
        box = os.path.join(work, "e%d" % size)
        os.makedirs(box, exist_ok=True)
        subprocess.run([prog, "fill", os.path.join(box, "B"), str(size)], check=True)
        peer_fill(os.path.join(work, "p%d.db" % size), size)
        kinds = [("add", adds)] + ([("mix", operations)] if size > 0 else [])
        for what, count in kinds:
            for mode, journal in PAIRINGS:
                o, p = [], []
                for _ in range(rounds):
                    shutil.rmtree(os.path.join(work, "run"), ignore_errors=True)
                    shutil.copytree(box, os.path.join(work, "run"))
                    o.append(ours(prog, what, os.path.join(work, "run", "B"), count, mode))
                    shutil.copy(os.path.join(work, "p%d.db" % size), os.path.join(work, "prun.db"))
                    run = os.path.join(work, "prun.db")
                    p.append(peer_adds(run, count, journal) if what == "add" else peer_mix(run, size, count, journal))
                label = ("engine add into %d cards" % size if what == "add"
                         else "engine %dk mixed ops, %dk cards" % (count // 1000, size // 1000))
                rows.append(("%s (%s)" % (label, mode), statistics.median(o), "us", statistics.median(p),
                             "SQLite", 0.8 if what == "add" else 1.0))
    return rows


def card_rows(work, binaries, rounds, large, kinds):
    rows = []
    sizes = ([("KAVUXXX4", 8), ("KAVUXXX4", 64)] if "recovery" in kinds else []) + \
        ([("CARDAID", 64)] + ([("CARDAID", 512)] if large else []) if "salvage" in kinds else [])
    made = {}
    with open(os.path.join(work, "salvage.keys"), "w") as f:
        f.write('SPACE "big" RET')
    with open(os.path.join(work, "recovery.keys"), "w") as f:
        f.write('"BIG" RET "OUT" RET "y"')
    for prog, mib in sizes:
        folder = os.path.join(work, "c%d" % mib)
        if mib not in made:
            os.makedirs(folder, exist_ok=True)
            said = subprocess.run([sys.executable, os.path.join(HERE, "make_card_file.py"), os.path.join(folder, "big.crd"),
                                   "--blocks", str(mib * 512), "--seed", "7"], check=True, capture_output=True,
                                  text=True).stdout.strip()
            print("  " + os.path.basename(said), flush=True)
            subprocess.run(["cat", os.path.join(folder, "big.crd")], stdout=subprocess.DEVNULL)
            made[mib] = True
        keys = "salvage.keys" if prog == "CARDAID" else "recovery.keys"
        env = dict(os.environ, KARTOS_KEYS=os.path.join(work, keys))
        command = [os.path.join(binaries, prog)] + (["A", "0", "1"] if prog == "KAVUXXX4" else [])
        ours, cp = [], []
        for r in range(rounds + 1):
            o = timed(command, folder, env)
            c = timed(["cp", "big.crd", "copy.crd"], folder)
            if r > 0:  # the first round warms both
                ours.append(o)
                cp.append(c)
        o, c = statistics.median(ours), statistics.median(cp)
        rows.append(("%s, %d MiB" % (prog, mib), o * 1000, "ms", c * 1000, "cp", 1.5))
    return rows


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--large", action="store_true", help="CARDAID on 512 MiB too")
    a.add_argument("--rounds", type=int, default=7)
    a.add_argument("--adds", type=int, default=1000)
    a.add_argument("--operations", type=int, default=10000, help="operations of the engine's mix")
    a.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    a.add_argument("--rows", nargs="+", choices=ROW_KINDS, default=ROW_KINDS,
                   help="the rows to run (all of them unless given)")
    args = a.parse_args()
    subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release", "-DKARTOS_BENCH=ON",
                    "-DKARTOS_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", args.build, "-j6", "--target", "bench_engine_instructions", "CARDAID",
                    "KAVUXXX4"], check=True, stdout=subprocess.DEVNULL)
    prog = os.path.join(args.build, "bench", "bench_engine_instructions")
    load = os.getloadavg()[0]
    print("load average %.1f on %d cores; ours and the peer interleaved, medians of %d rounds"
          % (load, os.cpu_count(), args.rounds))
    work = tempfile.mkdtemp(prefix="kartos-bench-table-")
    try:
        rows = []
        if "engine" in args.rows:
            print("engine rows: ours with KARTOS_DURABILITY off against SQLite journal_mode OFF, normal (our rollback"
                  " journal, the default) against journal_mode DELETE; SQLite with synchronous OFF and exclusive"
                  " locking, a transaction for each change", flush=True)
            rows = engine_rows(work, prog, args.rounds, args.adds, args.operations)
        rows += card_rows(work, os.path.join(args.build, "bin"), args.rounds, args.large, args.rows)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for what, ours, unit, peer, name, target in rows:
        ratio = ours / peer
        print("%-32s ours %8.2f %s  %-6s %8.2f %s  %5.2fx  (target at most %.1fx: %s)"
              % (what, ours, unit, name, peer, unit, ratio, target, "met" if ratio <= target else "NOT met"))
    sys.stdout.flush()
    if "instructions" in args.rows:
        subprocess.run(["bash", os.path.join(HERE, "engine_instructions.sh"), args.build, str(args.adds)], check=True)


if __name__ == "__main__":
    main()
