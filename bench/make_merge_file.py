#!/usr/bin/env python3
"""Builds Penscript merge data files for benchmarks, from a fixed seed so every
run gets the same bytes: a summary block, the page table, and one page block
per record of eight items (NAME, STREET, CITY, STATE, ZIP, PHONE, DATE, NOTE);
every tenth record is long enough to need a continuation block.

  make_merge_file.py OUT --records N [--seed S]     (N at most 254)

The template file for these records: make_merge_file.py OUT --template
"""
import argparse
import random
import struct

BLOCK = 512
WORDS = ("alpha beta gamma delta letter invoice report memo draft index card "
         "harbour mill lane row street office summary library notes").split()


def words(rng, width):
    text = ""
    while True:
        w = rng.choice(WORDS)
        if len(text) + len(w) + 1 > width:
            return text
        text = (text + " " + w).strip()


def item(name, value):
    return b"\xae\xc3" + name.encode() + b"\xc3\xae" + value.encode() + b"\xff"


def record_text(rng, n):
    text = (item("NAME", words(rng, 30)) + item("STREET", f"{rng.randint(1, 999)} " + words(rng, 24)) +
            item("CITY", words(rng, 20)) + item("STATE", "ST") + item("ZIP", f"{rng.randint(10000, 99999)}") +
            item("PHONE", f"555-{rng.randint(1000, 9999)}") +
            item("DATE", f"{rng.randint(1, 12)}/{rng.randint(1, 28)}/{rng.randint(60, 99)}") +
            item("NOTE", words(rng, 50)))
    if n % 10 == 9:
        text += b" " * (BLOCK - len(text)) + item("NOTE", words(rng, 50))  # the continuation's
    return text


def merge_file(records, seed):
    rng = random.Random(seed)
    summary = b"ADDRESS".ljust(BLOCK, b" ")
    pages, continuations = [], []
    first = 2
    after = first + records
    for n in range(records):
        text = record_text(rng, n)
        if len(text) <= BLOCK - 2:
            pages.append(b"\x01\x00" + text.ljust(BLOCK - 2, b"\0"))
        else:
            if after & 0xFF == 1:  # a link whose low byte is 1 reads as "none"
                continuations.append(b"\0" * BLOCK)
                after += 1
            pages.append(struct.pack("<H", after) + text[:BLOCK - 2])
            continuations.append(b"\0\0" + text[BLOCK - 2:].ljust(BLOCK - 2, b"\0"))
            after += 1
    table = bytes(range(first, first + records)).ljust(BLOCK, b"\0")
    return summary + table + b"".join(pages) + b"".join(continuations)


def template_file():
    areas = [("NAME", 0, 0, 30), ("DATE", 0, 36, 12), ("STREET", 1, 0, 30), ("CITY", 2, 0, 20),
             ("STATE", 2, 22, 2), ("ZIP", 2, 26, 5), ("PHONE", 3, 0, 12), ("NOTE", 11, 0, 50)]
    header = bytearray(BLOCK)
    header[4:54] = b" " * 50
    block = bytearray(b" " * BLOCK)
    block[0:2] = struct.pack("<H", 1)
    name = b"ADDRESSES\0"
    block[2:2 + len(name)] = name
    at = 42
    for area, line, column, length in areas:
        rec = b"T" + bytes([10 + len(area) + 1, 0, 0]) + struct.pack("<HHH", line, column, length) + area.encode() + b"\0"
        block[at:at + len(rec)] = rec
        at += len(rec)
    block[at] = ord("N")
    free = b"\0\0" + b" " * (BLOCK - 2)
    return bytes(header) + bytes(block) + free * 15


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--records", type=int, default=250)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--template", action="store_true")
    a = p.parse_args()
    data = template_file() if a.template else merge_file(min(a.records, 254), a.seed)
    with open(a.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
