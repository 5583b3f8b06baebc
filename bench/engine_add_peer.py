#!/usr/bin/env python3
"""The engine benchmark's peer: the same cards in SQLite (one row and its index
entries per card, journal_mode OFF, synchronous OFF, exclusive locking, a commit
per card), then a look-up of each subject. Prints microseconds per operation.
Then adds per second in the modes that match the engine's durability: journal
OFF / synchronous OFF (off), journal DELETE / synchronous OFF (normal), journal
DELETE / synchronous FULL (full), with the engine's card counts."""
import os
import sqlite3
import sys
import tempfile
import time

WORDS = ["letter", "invoice", "report", "minutes", "memo", "draft", "budget", "plan"]


def card(i):
    subject = "Subject %d %s" % (i, WORDS[i % 8])
    date = "%d MAR %d" % (1 + i % 28, 1980 + i % 20)
    keywords = sorted({WORDS[(i // 8) % 8].upper(), WORDS[(i // 64) % 8].upper(), "K%d" % (i % 97)})
    body = "\n".join([subject.ljust(38) + date, "Filed by the benchmark", "Number %d" % (i * 7919 % 100000)])
    return subject, date, keywords, 1 + i % 8, body


def run(folder, size, journal="OFF", synchronous="OFF", look_up=True):
    path = os.path.join(folder, "peer%d.db" % size)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA journal_mode=%s" % journal)
    db.execute("PRAGMA synchronous=%s" % synchronous)
    db.execute("PRAGMA locking_mode=EXCLUSIVE")
    db.execute("CREATE TABLE cards(number INTEGER PRIMARY KEY, colour INTEGER, body TEXT)")
    db.execute("CREATE TABLE keys(key TEXT, number INTEGER)")
    db.execute("CREATE INDEX keys_by_key ON keys(key, number)")
    start = time.perf_counter()
    for i in range(size):
        subject, date, keywords, colour, body = card(i)
        db.execute("BEGIN")
        db.execute("INSERT INTO cards(number, colour, body) VALUES(?, ?, ?)", (i + 1, colour, body))
        rows = [("C%d" % colour, i + 1), ("D" + date, i + 1), ("S" + subject, i + 1)]
        rows += [("K" + k, i + 1) for k in keywords]
        db.executemany("INSERT INTO keys(key, number) VALUES(?, ?)", rows)
        db.execute("COMMIT")
    added = time.perf_counter()
    if not look_up:
        db.close()
        os.remove(path)
        return size / (added - start), (added - start) * 1e6 / size
    found = 0
    for i in range(size):
        subject = card(i)[0]
        if db.execute("SELECT number FROM keys WHERE key = ? LIMIT 1", ("S" + subject,)).fetchone():
            found += 1
    looked = time.perf_counter()
    db.close()
    os.remove(path)
    print("peer add     %6d cards  %8.2f us/op" % (size, (added - start) * 1e6 / size))
    print("peer look up %6d cards  %8.2f us/op  (%d found)" % (size, (looked - added) * 1e6 / size, found))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="kartos-bench-peer-")
    for size in (1000, 5000, 20000):
        run(folder, size)
    for mode, journal, synchronous, size in (("off", "OFF", "OFF", 2000), ("normal", "DELETE", "OFF", 2000),
                                             ("full", "DELETE", "FULL", 200)):
        rate, per = run(folder, size, journal, synchronous, look_up=False)
        print("peer durability %-6s %6d cards  %9.0f adds/s  %8.2f us/op  (journal %s, synchronous %s)"
              % (mode, size, rate, per, journal, synchronous))


if __name__ == "__main__":
    main()
