#!/usr/bin/env python3
"""CPU time and wall time of the threaded programs against their one-thread
runs: CARDAID's salvage (intact and damaged card files) and KAVUXXX3's two
conversions, on the processors given, ours run interleaved round by round
(11 rounds by default) for each build named; prints the median and range of
each, and each threaded run's CPU time as a ratio to its one-thread run's.
Every run's output is checked to be the size of the first one's.

  bench/threads_cpu.py --cpus 0-2 --rounds 11 NAME=BIN_DIR [NAME=BIN_DIR ...]

The one-thread runs: KARTOS_SALVAGE_THREADS=1 for the salvage; for the
conversions the same program on one processor (the first of --cpus), where
it starts no worker.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def run(argv, env, cwd, cpus):
    start = time.perf_counter()
    p = subprocess.Popen(["taskset", "-c", cpus] + argv, env=env, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpus", default="0-2")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--cards", type=int, default=100000)
    ap.add_argument("builds", nargs="+")
    a = ap.parse_args()
    builds = [b.split("=", 1) for b in a.builds]
    one_cpu = a.cpus.split(",")[0].split("-")[0]
    work = pathlib.Path(tempfile.mkdtemp())
    (work / "salvage.keys").write_text('SPACE "big" RET')
    (work / "to_text.keys").write_text('F1 "A" RET "big" RET "A" RET "big.txt" RET "y"')
    (work / "to_transfer.keys").write_text('F2 F7 "A" RET "big.txt" RET "A" RET "back" RET "y"')
    for kind in ("intact", "damaged"):
        d = work / kind
        d.mkdir()
        flags = ["--damage"] if kind == "damaged" else []
        subprocess.run([sys.executable, ROOT / "bench/make_card_file.py", d / "big.crd", "--blocks",
                        str(a.mib * 512), "--seed", "7"] + flags, check=True, stdout=subprocess.DEVNULL)
    conv = work / "convert"
    conv.mkdir()
    subprocess.run([sys.executable, ROOT / "bench/convert_peer.py", "make", conv / "big.ktx", str(a.cards)], check=True)
    env0 = dict(os.environ)
    env0.pop("KARTOS_SALVAGE_THREADS", None)
    first = builds[0][1]
    subprocess.run([first + "/KAVUXXX3", "A", "0", "1"], cwd=conv, env=dict(env0, KARTOS_KEYS=str(work / "to_text.keys")),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # (row, folder, program, keys, extra environment, processors, output, files removed first)
    rows = []
    for kind in ("intact", "damaged"):
        for threads in ("threads", "one thread"):
            extra = {"KARTOS_SALVAGE_THREADS": "1"} if threads == "one thread" else {}
            rows.append((f"salvage {kind} {a.mib} MiB, {threads}", work / kind, "CARDAID", "salvage.keys", extra, a.cpus, "big.ktx", []))
    for name, keys, out, rm in (("to text", "to_text.keys", "BIG.TXT", ["BIG.TXT"]),
                                ("to transfer", "to_transfer.keys", "BACK.KTX", ["BACK.KTX"])):
        rows.append((f"convert {name} {a.cards} cards, threads", conv, "KAVUXXX3", keys, {}, a.cpus, out, rm))
        rows.append((f"convert {name} {a.cards} cards, one thread", conv, "KAVUXXX3", keys, {}, one_cpu, out, rm))

    results = {}  # (row, build) -> [(wall, cpu)]
    sizes = {}
    for r in range(a.rounds + 1):  # round 0 warms up and is not counted
        for row, folder, prog, keys, extra, cpus, out, rm in rows:
            for bname, bdir in builds:
                for f in rm:
                    (folder / f).unlink(missing_ok=True)
                env = dict(env0, KARTOS_KEYS=str(work / keys), **extra)
                args = [bdir + "/" + prog] + (["A", "0", "1"] if prog == "KAVUXXX3" else [])
                wall, cpu = run(args, env, folder, cpus)
                size = (folder / out).stat().st_size
                if sizes.setdefault(row, size) != size:
                    sys.exit(f"{row} ({bname}): output of {size} bytes, not {sizes[row]}")
                if r > 0:
                    results.setdefault((row, bname), []).append((wall, cpu))
    load = open("/proc/loadavg").read().split()[:3]
    print(f"processors {a.cpus}, {a.rounds} interleaved rounds, load average {' '.join(load)}")
    for row, *_ in rows:
        for bname, _ in builds:
            xs = results[(row, bname)]
            w = [x[0] * 1000 for x in xs]
            c = [x[1] * 1000 for x in xs]
            line = (f"  {row:44s} {bname:7s} wall {statistics.median(w):7.1f} ms ({min(w):.1f}-{max(w):.1f})"
                    f"  cpu {statistics.median(c):7.1f} ms ({min(c):.1f}-{max(c):.1f})")
            if row.endswith("threads"):
                base = results[(row[: -len("threads")] + "one thread", bname)]
                line += f"  cpu {statistics.median(c) / statistics.median([x[1] * 1000 for x in base]):.2f}x one thread"
            print(line)


if __name__ == "__main__":
    main()
