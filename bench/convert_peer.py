#!/usr/bin/env python3
"""The two file conversions of KAVUXXX3 written with Python's csv module, as
the peer the benchmark runs beside the program, and the builder of its input.

  convert_peer.py make OUT.KTX CARDS [SEED]   a transfer file of CARDS cards
  convert_peer.py to-text IN.KTX OUT.TXT      transfer file to delimited text
  convert_peer.py to-transfer IN.TXT OUT.KTX  delimited text to transfer file
"""
import csv
import random
import sys

NAMES = ["", "BLUE", "BROWN", "GREEN", "PINK", "PURPLE", "RED", "WHITE", "YELLOW"]
WORDS = ("alpha beta gamma delta letter invoice report memo draft index card "
         "box subject keyword date office summary library notes").split()


def words(rng, width):
    text = ""
    while True:
        w = rng.choice(WORDS)
        if len(text) + len(w) + 1 > width:
            return text
        text = (text + " " + w).strip()


def make(path, cards, seed):
    rng = random.Random(seed)
    with open(path, "wb") as out:
        out.write(b"***DEX***\r\n")
        for _ in range(cards):
            lines = [words(rng, 50).ljust(50)]
            for k in range(1, 24):
                lines.append(words(rng, rng.choice((0, 20, 50))) if rng.random() < 0.45 else "")
            rec = bytes([0, 0, rng.randint(1, 8), 0]) + lines[0].encode() + b"\0"
            rec += b"".join(l.encode() + b"\0" for l in lines[1:])
            out.write(rec + b"\r\n")


def to_text(src, dst):
    data = open(src, "rb").read().replace(b"\r", b"")
    data = data.split(b"\x1a", 1)[0]
    with open(dst, "w", newline="", encoding="latin-1") as out:
        w = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
        for rec in data.split(b"\n")[1:-1]:
            colour = rec[2]
            parts = rec[55:].split(b"\0")
            lines = [rec[4:54].decode("latin-1")] + [p.decode("latin-1").rstrip(" ") for p in parts[:23]]
            n = max([k for k in range(1, 24) if lines[k]] or [0])
            w.writerow([NAMES[colour] if 1 <= colour <= 8 else ""] + lines[: n + 1])


def wrap(text):
    out = []
    while len(text) > 50:
        p = text.rfind(" ", 0, 51)
        if p >= 0:
            out.append(text[:p]); text = text[p + 1:]
        else:
            out.append(text[:50]); text = text[50:]
    return out + [text]


def to_transfer(src, dst, default=7):
    with open(src, newline="", encoding="latin-1") as f, open(dst, "wb") as out:
        out.write(b"***DEX***\r\n")
        for row in csv.reader(f):
            if not row:
                continue
            first = row[0][:50].upper().strip()
            colour = next((c for c in range(1, 9) if first and first in " %s " % NAMES[c]), 0)
            fields = row[1:] if colour else row
            lines = []
            for j, field in enumerate(fields):
                if len(lines) >= 24:
                    break
                t = field.strip()
                if j == 0:
                    lines.append(t[:50].ljust(50))
                elif len(lines) < 12:
                    lines.append(t[:50])
                else:
                    lines.extend(wrap(t))
            lines = (lines + [""] * 24)[:24]
            if not fields:
                lines[0] = " " * 50
            rec = bytes([0, 0, colour or default, 0]) + "\0".join(lines).encode("latin-1") + b"\0"
            out.write(rec + b"\r\n")


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 7)
    elif cmd == "to-text":
        to_text(sys.argv[2], sys.argv[3])
    else:
        to_transfer(sys.argv[2], sys.argv[3])
