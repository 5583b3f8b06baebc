#!/usr/bin/env python3
"""The card file of the export benchmark's box: CARDS short cards, 20 to a
block (card numbers are 16 bits and a block holds at most 25 of them, so a box
of 50,000 cards has short cards), each a title line (subject and date) and a
keyword line, from a fixed seed.

  make_export_box.py OUT.crd CARDS
"""
import random
import struct
import sys


def main():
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
                data += b"".join(line + b"\0" for line in lines)
                block += struct.pack("<HH", n, len(data) + 4) + data
            f.write((block + bytes(4)).ljust(2048, b"\0"))


if __name__ == "__main__":
    main()
