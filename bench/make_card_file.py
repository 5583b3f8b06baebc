#!/usr/bin/env python3
"""Builds card files (2048-byte blocks of packed card records) for benchmarks
and fuzz seeds, from a fixed seed so every run gets the same bytes.

  make_card_file.py OUT --blocks N [--cards K] [--damage] [--seed S]

--cards K   cards per block (default: as many as fit, at most 25)
--damage    every other block is damaged: in turn zeros, random bytes, or a
            copy of an intact block (so every record there is in the wrong block)

Card numbers are 1 to 65535 and card n lives in block (n - 1) / 25, so the
largest box has 2622 blocks (the last one holding cards 65526 to 65535).
Within that every card is valid; a file made longer is damaged past it: its
later blocks hold well-formed records whose numbers wrap past 65535, so every
one of them is in the wrong block. Box recovery writes out only the cards that
stand in their own block, so from a file past the largest box it writes the
first 2622 blocks' cards and no more (a small share of a large file); box
salvage reads every card wherever it stands. The last line of output says
which kind of file was made and the share of its cards recovery writes out
(the benchmarks print the share of the input each program's output is).
"""
import argparse
import random
import struct

BLOCK = 2048
MAX_NUMBER = 0xFFFF
PER_BLOCK = 25
MAX_BLOCKS = (MAX_NUMBER + PER_BLOCK - 1) // PER_BLOCK  # 2622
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
    global made_cards, placed_cards
    out = struct.pack("<H", b & 0xFFFF)
    for i in range(cards):
        number = b * PER_BLOCK + i + 1
        if b < MAX_BLOCKS and number > MAX_NUMBER:
            break  # the last block of the largest box is not full
        if b >= MAX_BLOCKS:
            # Past the largest box the 16-bit numbers wrap: every such record
            # is in the wrong block.
            number = (number - 1) % MAX_NUMBER + 1
        data = card_data(rng, number, rng.randint(1, 8))
        rec = struct.pack("<HH", number, len(data) + 4) + data
        if len(out) + len(rec) + 4 > BLOCK:
            break
        out += rec
        made_cards += 1
        placed_cards += b < MAX_BLOCKS
    out += b"\0\0\0\0"
    return out.ljust(BLOCK, b"\0")


made_cards = 0    # well-formed cards written
placed_cards = 0  # of them, those in their own block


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
    mib = a.blocks * BLOCK / (1 << 20)
    if a.blocks <= MAX_BLOCKS:
        kind = "a valid box" if not a.damage else "a box of the valid size, every other block damaged"
    else:
        kind = ("%s, then %d blocks past the largest a box can be (every record there in the wrong block)"
                % ("a valid box of %d blocks" % MAX_BLOCKS if not a.damage else
                   "a box of %d blocks, every other one damaged" % MAX_BLOCKS, a.blocks - MAX_BLOCKS))
    print("%s: %d blocks (%.1f MiB): %s; recovery writes out %.1f%% of its %d cards (those in their own block),"
          " salvage reads every one wherever it stands"
          % (a.out, a.blocks, mib, kind, 100.0 * placed_cards / max(made_cards, 1), made_cards))


if __name__ == "__main__":
    main()
