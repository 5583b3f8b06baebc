#!/usr/bin/env python3
"""Builds card files (2048-byte blocks of packed card records) for benchmarks
and fuzz seeds, from a fixed seed so every run gets the same bytes.

  make_card_file.py OUT --blocks N [--cards K] [--damage] [--seed S]

--cards K   cards per block (default: as many as fit, at most 25)
--damage    every other block is damaged: in turn zeros, random bytes, or a
            copy of an intact block (so every record there is in the wrong block)
"""
import argparse
import random
import struct

BLOCK = 2048
WORDS = ("alpha beta gamma delta letter invoice report memo draft index card "
         "box subject keyword date office summary library notes").split()


def line(rng, width):
    words, text = [], ""
    while True:
        w = rng.choice(WORDS)
        if len(text) + len(w) + 1 > width:
            return text
        text = (text + " " + w).strip()


def card_data(rng, number, colour):
    out = struct.pack("<HH", number, colour)
    out += line(rng, 50).ljust(50).encode() + b"\0"
    for n in range(1, 24):
        text = line(rng, 50) if rng.random() < 0.45 else ""
        out += text.rstrip().encode() + b"\0"
    return out


def intact_block(rng, b, cards):
    out = struct.pack("<H", b & 0xFFFF)
    for i in range(cards):
        # Numbers are 16-bit: past block 2621 they wrap, and recovery sees
        # every such record in the wrong block.
        number = (b * 25 + i) % 0xFFFF + 1
        data = card_data(rng, number, rng.randint(1, 8))
        rec = struct.pack("<HH", number, len(data) + 4) + data
        if len(out) + len(rec) + 4 > BLOCK:
            break
        out += rec
    out += b"\0\0\0\0"
    return out.ljust(BLOCK, b"\0")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--blocks", type=int, required=True)
    p.add_argument("--cards", type=int, default=25)
    p.add_argument("--damage", action="store_true")
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    rng = random.Random(a.seed)
    last_intact = None
    with open(a.out, "wb") as f:
        for b in range(a.blocks):
            if a.damage and b % 2 == 1:
                kind = (b // 2) % 3
                if kind == 0:
                    f.write(bytes(BLOCK))
                elif kind == 1:
                    f.write(rng.randbytes(BLOCK))
                else:
                    f.write(last_intact)
                continue
            last_intact = intact_block(rng, b, a.cards)
            f.write(last_intact)


if __name__ == "__main__":
    main()
