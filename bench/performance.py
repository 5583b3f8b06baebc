#!/usr/bin/env python3
"""The performance table and its picture, in one interleaved run.

  bench/performance.py [--rounds N] [--large] [--rows KIND ...] [--build DIR]
                       [--out docs/performance.md] [--no-plot]

Every row times ours beside its peer and beside the read-and-write limit,
round after round (ours, the peer, the limit, then again: 11 rounds unless
--rounds says more), on one core and on three (the processes pinned), and
gives the median and the range of each side and the ratios of the medians.
Each timed run is checked for the work it did (its card count or output
size, the same in every round); a run that did not do it stops the script.

Rows (KIND):
  engine        adds into boxes of 0, 10,000 and 50,000 cards and 10,000 mixed
                operations on 10,000 and 50,000 (bench_engine_instructions)
                beside bench_sqlite_peer, SQLite through its C interface with
                prepared statements and the same schema, cards and
                transactions: durability off against journal OFF, normal
                against WAL and against DELETE (synchronous OFF: both survive
                a killed process, neither a power loss)
  instructions  the engine's instructions per add at 1,000, 10,000 and 50,000
                cards (callgrind; needs valgrind)
  merge         KAVUXXX2 over 40 merge data files of 250 records and over one,
                beside cp of the same files and the limit; its start-up cost
                (a file of one record) named
  convert       KAVUXXX3's two conversions of 100,000 cards (and 1,000,000 with
                --large) beside cp and the limit
  salvage       CARDAID on 64 MiB (and 512 MiB with --large), intact and
                damaged, beside the limit; its processor time beside a run on
                one thread (KARTOS_SALVAGE_THREADS=1)
  recovery      KAVUXXX4 on 64 MiB (and 512 MiB with --large) beside the limit
  export        boxtool export of 50,000 cards to csv beside the limit and the
                sqlite3 shell writing the same rows

The limit (bench_rw_limit) reads the input in 64 KiB pieces and writes as
many bytes as the program wrote; for a program that flushes its output to the
device before naming it (merge, export) the limit flushes too.

The picture plots the cost per operation against the size: the engine's adds
(0 to 50,000 cards), salvage and recovery per MiB (8 MiB up; to 1 GiB with
--large), the conversions per card (1,000 up; to 1,000,000 with --large). It
is drawn with matplotlib (Debian's python3-matplotlib).

The table goes to docs/performance.md (--out; "-" prints it instead), the
picture beside it.
"""
import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ROW_KINDS = ["engine", "instructions", "merge", "convert", "salvage", "recovery", "export"]


class WorkNotDone(Exception):
    pass


# ---------------------------------------------------------------------------
# Running and timing


def busy_times(cpus):
    """Per processor: (busy, total) jiffies from /proc/stat."""
    out = {}
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cpus:
                values = [int(v) for v in fields]
                idle = values[3] + (values[4] if len(values) > 4 else 0)
                out[int(name[3:])] = (sum(values) - idle, sum(values))
    return out


def idlest_processors(seconds=1.0):
    """The processors this process may use, idlest first over `seconds` (on a
    shared machine the highest-numbered ones are where other benchmarks pin
    themselves, so the choice is made by what the processors are doing)."""
    allowed = sorted(os.sched_getaffinity(0))
    try:
        before = busy_times(set(allowed))
        time.sleep(seconds)
        after = busy_times(set(allowed))
        busy = {c: (after[c][0] - before[c][0]) / max(1, after[c][1] - before[c][1]) for c in allowed}
        return sorted(allowed, key=lambda c: (busy[c], -c))
    except (OSError, KeyError):
        return sorted(allowed, reverse=True)


PROCESSORS = []  # the idlest first, chosen at the start of a run


def cores_for(count):
    """The `count` idlest processors of those this process may use."""
    if not PROCESSORS:
        PROCESSORS.extend(idlest_processors())
    return set(PROCESSORS[:count])


def run_timed(command, cwd, env=None, cores=None, check_status=(0,)):
    """Runs a command pinned to `cores`: (wall seconds, processor seconds, stdout)."""
    def pin():
        if cores:
            os.sched_setaffinity(0, cores)
    start = time.perf_counter()
    p = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         preexec_fn=pin)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode not in check_status:
        raise WorkNotDone("%s ended with status %d" % (" ".join(command), p.returncode))
    return wall, usage.ru_utime + usage.ru_stime, out.decode(errors="replace")


def summary(values):
    return {"median": statistics.median(values), "low": min(values), "high": max(values), "n": len(values)}


class Row:
    """One row of the table: named sides, each a list of per-round values."""

    def __init__(self, name, unit, load, target=None, target_of=None, note=""):
        self.name, self.unit, self.load, self.note = name, unit, load, note
        self.target, self.target_of = target, target_of  # e.g. 0.75 of "peer"
        self.sides = {}   # side name -> values
        self.labels = {}  # side name -> what it is
        self.extra = {}

    def add(self, side, value, label=None):
        self.sides.setdefault(side, []).append(value)
        if label:
            self.labels[side] = label

    def ratio(self, side, to="ours"):
        return statistics.median(self.sides[to]) / statistics.median(self.sides[side])

    def as_dict(self):
        return {"name": self.name, "unit": self.unit, "load": self.load, "note": self.note,
                "target": self.target, "target_of": self.target_of, "labels": self.labels,
                "sides": {k: summary(v) for k, v in self.sides.items()}, "extra": self.extra}


def interleave(rounds, sides, prepare=None):
    """Runs each side's timed function once a round, in turn, after the
    round's preparation; a first round warms the caches and is not kept."""
    for r in range(rounds + 1):
        for name, timed in sides:
            if prepare:
                prepare(name)
            value = timed()
            if r > 0:
                yield name, value


def count_lf(path):
    n = 0
    with open(path, "rb") as f:
        while True:
            piece = f.read(1 << 20)
            if not piece:
                return n
            n += piece.count(b"\n")


def remove(*paths):
    for p in paths:
        if os.path.exists(p):
            os.remove(p)


# ---------------------------------------------------------------------------
# Engine rows


def engine_rows(tools, work, rounds, adds, operations, load):
    ours, peer = tools["engine"], tools["sqlite_peer"]
    core = cores_for(1)
    rows = []
    pairings = [("off", "OFF", "OFF", "at most 0.75x SQLite journal OFF"),
                ("normal", "WAL", "OFF", "at most 0.45x SQLite WAL"),
                ("normal", "DELETE", "OFF", None)]
    for size in (0, 10000, 50000):
        box = os.path.join(work, "e%d" % size)
        os.makedirs(box, exist_ok=True)
        subprocess.run([ours, "fill", os.path.join(box, "B"), str(size)], check=True)
        db = os.path.join(work, "p%d.db" % size)
        out = subprocess.run([peer, "fill", db, str(size)], check=True, capture_output=True, text=True).stdout
        if int(out.split()[0]) != size:
            raise WorkNotDone("the peer's fill holds %s cards, not %d" % (out.split()[0], size))
        kinds = [("add", adds)] + ([("mix", operations)] if size > 0 else [])
        for what, count in kinds:
            for mode, journal, synchronous, target in pairings:
                if what == "mix" and journal == "DELETE":
                    continue
                label = (("adds into %s cards" % "{:,}".format(size) if size else "adds into an empty box") if what == "add"
                         else "%dk mixed operations on %dk cards" % (count // 1000, size // 1000))
                row = Row("engine %s, %s vs SQLite %s" % (label, mode, journal), "us/op",
                          "%d %s; ours KARTOS_DURABILITY=%s, SQLite journal_mode %s, synchronous %s, exclusive "
                          "locking, a transaction a card; one core" % (count, "adds" if what == "add" else
                                                                       "operations", mode, journal, synchronous),
                          target=float(target.split()[2][:-1]) if target and (what == "add" or mode == "off")
                          else None, target_of="peer")
                # The cards each side holds after its run: the fill, the adds
                # (and ours one more, made before the count starts), or the mix's.
                want_ours = size + count + 1 if what == "add" else size + count // 10
                want_peer = size + count if what == "add" else size + count // 10

                def prepare(side, box=box, db=db):
                    shutil.rmtree(os.path.join(work, "run"), ignore_errors=True)
                    remove(os.path.join(work, "prun.db"), os.path.join(work, "prun.db-wal"))
                    if side == "ours":
                        shutil.copytree(box, os.path.join(work, "run"))
                    else:
                        shutil.copy(db, os.path.join(work, "prun.db"))

                def timed_ours(what=what, count=count, mode=mode, want=want_ours):
                    env = dict(os.environ, KARTOS_DURABILITY=mode)
                    _, _, out = run_timed([ours, what, os.path.join(work, "run", "B"), str(count)], work, env, core)
                    us, _, cards = out.split()[:3]
                    if int(cards) != want:
                        raise WorkNotDone("ours holds %s cards after %s, not %d" % (cards, what, want))
                    return float(us)

                def timed_peer(what=what, count=count, journal=journal, synchronous=synchronous, want=want_peer):
                    _, _, out = run_timed([peer, what, os.path.join(work, "prun.db"), str(count), journal,
                                           synchronous], work, None, core)
                    us, _, cards = out.split()[:3]
                    if int(cards) != want:
                        raise WorkNotDone("the peer holds %s cards after %s, not %d" % (cards, what, want))
                    return float(us)

                for side, value in interleave(rounds, [("ours", timed_ours), ("peer", timed_peer)], prepare):
                    row.add(side, value)
                row.labels = {"ours": "engine", "peer": "SQLite %s" % journal}
                if what == "add":
                    row.extra["size"] = size
                    row.extra["mode"] = mode
                    row.extra["journal"] = journal
                print_row(row)
                rows.append(row)
    return rows


def instruction_rows(tools, work, adds):
    if shutil.which("valgrind") is None:
        print("instructions: valgrind is needed; row left out")
        return []
    ours = tools["engine"]
    row = Row("engine instructions per add, normal", "instructions",
              "%d adds under callgrind (instruction counts do not depend on the load)" % adds,
              target=60000, target_of=None)
    first = None
    for size in (1000, 10000, 50000):
        box = os.path.join(work, "i%d" % size)
        os.makedirs(box, exist_ok=True)
        subprocess.run([ours, "fill", os.path.join(box, "B"), str(size)], check=True)
        shutil.rmtree(os.path.join(work, "run"), ignore_errors=True)
        shutil.copytree(box, os.path.join(work, "run"))
        r = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                            "--callgrind-out-file=" + os.path.join(work, "cg.out"), ours, "add",
                            os.path.join(work, "run", "B"), str(adds)], capture_output=True, text=True,
                           env=dict(os.environ, KARTOS_DURABILITY="normal"))
        collected = [line for line in r.stderr.splitlines() if "Collected :" in line]
        if r.returncode != 0 or not collected or int(r.stdout.split()[2]) != size + adds + 1:
            raise WorkNotDone("callgrind run into %d cards did not do its adds" % size)
        per = int(collected[-1].split()[-1]) / adds
        row.extra["%d" % size] = per
        first = first or per
    row.extra["growth"] = row.extra["50000"] / row.extra["1000"]
    print("engine instructions per add: 1k %.0f, 10k %.0f, 50k %.0f; growth %.3fx" %
          (row.extra["1000"], row.extra["10000"], row.extra["50000"], row.extra["growth"]), flush=True)
    return [row]


# ---------------------------------------------------------------------------
# Program rows: ours beside cp and the limit


def limit_side(tools, source, output, bytes_of, sync=False):
    """The limit's timed function: reads `source`, writes bytes_of() bytes."""
    def timed(cores):
        n = bytes_of()
        command = [tools["rw_limit"], source, output, str(n)] + (["sync"] if sync else [])
        wall, _, out = run_timed(command, os.path.dirname(output), None, cores)
        if int(out.split()[2]) != n:
            raise WorkNotDone("the limit wrote %s bytes, not %d" % (out.split()[2], n))
        return wall
    return timed


def program_row(name, load, rounds, sides, cores, prepare=None, target=None, target_of=None, labels=None):
    row = Row(name, "ms", load + "; %d core%s" % (len(cores), "" if len(cores) == 1 else "s"), target, target_of)
    for side, value in interleave(rounds, sides, prepare):
        row.add(side, value * 1000)
    row.labels = labels or {}
    print_row(row)
    return row


class Expect:
    """The output a timed run must leave: its size in the first round, the
    same in every round after, and what `check` asks of it."""

    def __init__(self, path, check=None):
        self.path, self.check, self.size = path, check, None

    def __call__(self):
        if not os.path.exists(self.path):
            raise WorkNotDone("%s was not written" % self.path)
        size = os.path.getsize(self.path)
        if self.size is None:
            if self.check:
                self.check(self.path)
            self.size = size
        elif size != self.size:
            raise WorkNotDone("%s holds %d bytes, %d in the first round" % (self.path, size, self.size))
        return size


def merge_rows(tools, work, rounds, load):
    folder = os.path.join(work, "merge")
    os.makedirs(folder, exist_ok=True)
    maker = os.path.join(HERE, "make_merge_file.py")
    subprocess.run([sys.executable, maker, os.path.join(folder, "BOX.TEM"), "--template"], check=True,
                   stdout=subprocess.DEVNULL)
    constants = " ".join(["RET"] * 8)
    names = ["%02d" % i for i in range(1, 41)]
    for i in names + ["ONE"]:
        records = 1 if i == "ONE" else 250
        subprocess.run([sys.executable, maker, os.path.join(folder, "M%s.DOC" % i), "--records", str(records),
                        "--seed", "1" if i == "ONE" else i], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "keys%s" % i), "w") as f:
            f.write('SPACE "A" RET "BOX" RET "A" RET "M%s" RET "A" RET "OUT%s" RET F10 %s' % (i, i, constants))
    prog = os.path.join(tools["bin"], "KAVUXXX2")
    rows = []

    def cards_of(records):
        def check(path):
            if count_lf(path) != records + 1:
                raise WorkNotDone("%s holds %d cards, not %d" % (path, count_lf(path) - 1, records))
        return check

    for files, label in ((names, "40 files of 250 records"), (names[:1], "one file of 250 records"),
                         (["ONE"], "one file of one record (the start-up cost)")):
        expects = {i: Expect(os.path.join(folder, "OUT%s.KTX" % i), cards_of(1 if i == "ONE" else 250))
                   for i in files}
        outputs = {i: 0 for i in files}
        for cores in (cores_for(1), cores_for(3)):
            def prepare(side, files=files):
                for i in files:
                    remove(os.path.join(folder, "OUT%s.KTX" % i), os.path.join(folder, "copy%s" % i),
                           os.path.join(folder, "limit%s" % i))

            def timed_ours(files=files, expects=expects, cores=cores, outputs=outputs):
                total = 0.0
                for i in files:
                    env = dict(os.environ, KARTOS_KEYS=os.path.join(folder, "keys%s" % i))
                    # The run ends at the end screen's wait once the key script is used up (status 3).
                    total += run_timed([prog, "A", "0", "1"], folder, env, cores, check_status=(3,))[0]
                    outputs[i] = expects[i]()
                return total

            def timed_cp(files=files, cores=cores):
                total = 0.0
                for i in files:
                    total += run_timed(["cp", "M%s.DOC" % i, "copy%s" % i], folder, None, cores)[0]
                    if os.path.getsize(os.path.join(folder, "copy%s" % i)) != os.path.getsize(
                            os.path.join(folder, "M%s.DOC" % i)):
                        raise WorkNotDone("cp did not copy M%s.DOC" % i)
                return total

            def timed_limit(files=files, cores=cores, outputs=outputs):
                total = 0.0
                for i in files:
                    total += limit_side(tools, os.path.join(folder, "M%s.DOC" % i),
                                        os.path.join(folder, "limit%s" % i), lambda i=i: outputs[i], sync=True)(cores)
                return total

            records = (1 if files == ["ONE"] else 250) * len(files)
            rows.append(program_row("KAVUXXX2 merge conversion, " + label, "%d merge record%s in %d file%s" % (
                records, "s" if records > 1 else "", len(files), "s" if len(files) > 1 else ""),
                rounds, [("ours", timed_ours), ("peer", timed_cp), ("limit", timed_limit)], cores, prepare,
                target=1.2 if files != ["ONE"] else None, target_of="peer",
                labels={"ours": "KAVUXXX2", "peer": "cp", "limit": "limit (flushed as merge flushes)"}))
    return rows


def convert_rows(tools, work, rounds, large, load):
    prog = os.path.join(tools["bin"], "KAVUXXX3")
    peer = os.path.join(HERE, "convert_peer.py")
    rows = []
    sizes = [100000] + ([1000000] if large else [])
    for cards in sizes:
        folder = os.path.join(work, "convert%d" % cards)
        os.makedirs(folder, exist_ok=True)
        subprocess.run([sys.executable, peer, "make", os.path.join(folder, "big.ktx"), str(cards)], check=True)
        with open(os.path.join(folder, "to_text.keys"), "w") as f:
            f.write('F1 "A" RET "big" RET "A" RET "big.txt" RET "y"')
        with open(os.path.join(folder, "to_transfer.keys"), "w") as f:
            f.write('F2 F7 "A" RET "big.txt" RET "A" RET "back" RET "y"')
        env = dict(os.environ, KARTOS_KEYS=os.path.join(folder, "to_text.keys"))
        subprocess.run([prog, "A", "0", "1"], cwd=folder, env=env, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(folder, "BIG.TXT"), os.path.join(folder, "source.txt"))

        def same_as_source(path):
            with open(path, "rb") as a, open(os.path.join(folder, "big.ktx"), "rb") as b:
                if a.read() != b.read():
                    raise WorkNotDone("the text made back into a transfer file is not the source")

        def lines_of(path, cards=cards):
            if count_lf(path) != cards:
                raise WorkNotDone("%s holds %d lines, not %d" % (path, count_lf(path), cards))

        for direction, keys, source, output, check in (
                ("transfer file to text", "to_text.keys", "big.ktx", "BIG.TXT", lines_of),
                ("text to transfer file", "to_transfer.keys", "source.txt", "BACK.KTX", same_as_source)):
            expect = Expect(os.path.join(folder, output), check)
            env = dict(os.environ, KARTOS_KEYS=os.path.join(folder, keys))
            if direction.startswith("text"):
                # KAVUXXX3 reads the text under the name the keys give.
                shutil.copy(os.path.join(folder, "source.txt"), os.path.join(folder, "BIG.TXT"))
            for cores in (cores_for(1), cores_for(3)):
                def prepare(side, output=output):
                    remove(os.path.join(folder, output), os.path.join(folder, "copy"),
                           os.path.join(folder, "limit"))

                def timed_ours(env=env, cores=cores, expect=expect):
                    wall = run_timed([prog, "A", "0", "1"], folder, env, cores, check_status=(3,))[0]
                    expect()
                    return wall

                def timed_cp(source=source, cores=cores):
                    return run_timed(["cp", source, "copy"], folder, None, cores)[0]

                row = program_row(
                    "KAVUXXX3 %s, %s cards" % (direction, "{:,}".format(cards)),
                    "%s cards, %d MiB in" % ("{:,}".format(cards),
                                             os.path.getsize(os.path.join(folder, source)) >> 20),
                    rounds, [("ours", timed_ours), ("peer", timed_cp),
                             ("limit", lambda limit=limit_side(tools, os.path.join(folder, source),
                                                               os.path.join(folder, "limit"),
                                                               lambda expect=expect: expect.size or expect()),
                                      cores=cores: limit(cores))], cores, prepare,
                    target=1.6 if len(cores) == 1 else (1.3 if cards == 100000 else None), target_of="peer",
                    labels={"ours": "KAVUXXX3", "peer": "cp", "limit": "limit"})
                row.extra["cards"] = cards
                row.extra["direction"] = direction
                rows.append(row)
    return rows


def card_file(work, mib, damaged):
    folder = os.path.join(work, "cards%d%s" % (mib, "d" if damaged else ""))
    if not os.path.exists(os.path.join(folder, "big.crd")):
        os.makedirs(folder, exist_ok=True)
        said = subprocess.run([sys.executable, os.path.join(HERE, "make_card_file.py"), os.path.join(folder, "big.crd"),
                               "--blocks", str(mib * 512), "--seed", "7"] + (["--damage"] if damaged else []),
                              check=True, capture_output=True, text=True).stdout.strip().splitlines()
        print("  " + said[-1].split(": ", 1)[1], flush=True)
        with open(os.path.join(folder, "salvage.keys"), "w") as f:
            f.write('SPACE "big" RET')
        with open(os.path.join(folder, "recovery.keys"), "w") as f:
            f.write('"BIG" RET "OUT" RET "y"')
    return folder


def card_rows(tools, work, rounds, large, kinds):
    rows = []
    sizes = [64] + ([512] if large else [])
    for prog, kind in (("CARDAID", "salvage"), ("KAVUXXX4", "recovery")):
        if kind not in kinds:
            continue
        for mib in sizes:
            for damaged in (False, True):
                folder = card_file(work, mib, damaged)
                keys = "salvage.keys" if prog == "CARDAID" else "recovery.keys"
                output = "big.ktx" if prog == "CARDAID" else "OUT.KTX"
                command = [os.path.join(tools["bin"], prog)] + (["A", "0", "1"] if prog == "KAVUXXX4" else [])
                expect = Expect(os.path.join(folder, output))
                for cores in (cores_for(1), cores_for(3)):
                    cpu = {"ours": [], "one thread": []}

                    def prepare(side, output=output):
                        remove(os.path.join(folder, output), os.path.join(folder, "limit"))

                    def timed_ours(cores=cores, keys=keys, command=command, expect=expect, cpu=cpu, threads=None):
                        env = dict(os.environ, KARTOS_KEYS=os.path.join(folder, keys))
                        if threads:
                            env["KARTOS_SALVAGE_THREADS"] = threads
                        wall, used, _ = run_timed(command, folder, env, cores, check_status=(3,))
                        expect()
                        cpu["one thread" if threads else "ours"].append(used)
                        return wall

                    limit = limit_side(tools, os.path.join(folder, "big.crd"), os.path.join(folder, "limit"),
                                       lambda expect=expect: expect.size or expect())
                    sides = [("ours", timed_ours), ("limit", lambda limit=limit, cores=cores: limit(cores))]
                    if prog == "CARDAID" and len(cores) > 1:
                        sides.append(("one thread", lambda t=timed_ours: t(threads="1")))
                    row = program_row(
                        "%s %s, %d MiB %s" % (prog, kind, mib, "damaged" if damaged else "intact"),
                        "card file of %d MiB%s" % (mib, ", every other block damaged" if damaged else ""),
                        rounds, sides, cores, prepare,
                        target=1.1 if prog == "CARDAID" else 1.2, target_of="limit",
                        labels={"ours": prog, "limit": "limit", "one thread": "CARDAID on one thread"})
                    row.extra["share"] = expect.size / os.path.getsize(os.path.join(folder, "big.crd"))
                    row.extra["mib"] = mib
                    row.extra["damaged"] = damaged
                    if cpu["one thread"]:
                        row.extra["cpu"] = statistics.median(cpu["ours"]) / statistics.median(cpu["one thread"])
                        print("    processor time %.2fx the one-thread run's" % row.extra["cpu"])
                    print("    output %.1f%% of the input" % (100 * row.extra["share"]), flush=True)
                    rows.append(row)
    return rows




def export_rows(tools, work, rounds):
    folder = os.path.join(work, "export")
    os.makedirs(folder, exist_ok=True)
    boxtool = os.path.join(tools["bin"], "boxtool")
    cards = 50000
    subprocess.run([boxtool, "create", os.path.join(folder, "BIG")], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([sys.executable, os.path.join(HERE, "make_export_box.py"), os.path.join(folder, "BIG.crd"),
                    str(cards)], check=True)
    subprocess.run([boxtool, "export", "BIG", "--format", "sqlite", "-o", "big.db"], cwd=folder, check=True,
                   stderr=subprocess.DEVNULL)

    def rows_of(path):
        if count_lf(path) != cards + 1:
            raise WorkNotDone("%s holds %d lines, not %d" % (path, count_lf(path), cards + 1))

    expect = Expect(os.path.join(folder, "ours.csv"), rows_of)
    rows = []
    shell = shutil.which("sqlite3")
    for cores in (cores_for(1), cores_for(3)):
        def prepare(side):
            remove(os.path.join(folder, "ours.csv"), os.path.join(folder, "theirs.csv"), os.path.join(folder, "limit"))

        def timed_ours(cores=cores):
            wall = run_timed([boxtool, "export", "BIG", "--format", "csv", "-o", "ours.csv"], folder, None, cores)[0]
            expect()
            return wall

        def timed_shell(cores=cores):
            wall = run_timed(["sh", "-c", "sqlite3 -csv big.db 'SELECT * FROM cards' >theirs.csv"], folder, None,
                             cores)[0]
            if count_lf(os.path.join(folder, "theirs.csv")) != cards:
                raise WorkNotDone("the sqlite3 shell wrote %d rows" % count_lf(os.path.join(folder, "theirs.csv")))
            return wall

        limit = limit_side(tools, os.path.join(folder, "BIG.crd"), os.path.join(folder, "limit"),
                           lambda: expect.size or expect(), sync=True)
        sides = [("ours", timed_ours), ("limit", lambda limit=limit, cores=cores: limit(cores))]
        if shell:
            sides.append(("peer", timed_shell))
        rows.append(program_row("boxtool export, 50,000 cards to csv", "box of 50,000 cards (5 MB card file)",
                                rounds, sides, cores, prepare, target=3.0, target_of="limit",
                                labels={"ours": "boxtool", "limit": "limit (flushed as export flushes)",
                                        "peer": "sqlite3 -csv"}))
    return rows


# ---------------------------------------------------------------------------
# The picture's series: cost per operation against the size


def plot_series(tools, work, large, rounds):
    """A few rounds (ours and its yardstick interleaved) at each size."""
    series = {}
    core = cores_for(1)
    # Engine adds, off and normal, beside SQLite OFF and WAL.
    ours, peer = tools["engine"], tools["sqlite_peer"]
    for size in (0, 5000, 10000, 20000, 35000, 50000):
        box = os.path.join(work, "pe%d" % size)
        os.makedirs(box, exist_ok=True)
        subprocess.run([ours, "fill", os.path.join(box, "B"), str(size)], check=True)
        db = os.path.join(work, "pp%d.db" % size)
        subprocess.run([peer, "fill", db, str(size)], check=True, stdout=subprocess.DEVNULL)
        for mode, journal in (("off", "OFF"), ("normal", "WAL")):
            o, p = [], []
            for _ in range(rounds):
                shutil.rmtree(os.path.join(work, "run"), ignore_errors=True)
                shutil.copytree(box, os.path.join(work, "run"))
                out = run_timed([ours, "add", os.path.join(work, "run", "B"), "1000"], work,
                                dict(os.environ, KARTOS_DURABILITY=mode), core)[2]
                o.append(float(out.split()[0]))
                remove(os.path.join(work, "prun.db"), os.path.join(work, "prun.db-wal"))
                shutil.copy(db, os.path.join(work, "prun.db"))
                out = run_timed([peer, "add", os.path.join(work, "prun.db"), "1000", journal, "OFF"], work, None,
                                core)[2]
                p.append(float(out.split()[0]))
            series.setdefault("engine %s" % mode, []).append((size, statistics.median(o)))
            series.setdefault("SQLite %s" % journal, []).append((size, statistics.median(p)))
        shutil.rmtree(box)
    # Salvage and recovery per MiB, intact files.
    for mib in (8, 32, 128) + ((512, 1024) if large else ()):
        folder = card_file(work, mib, False)
        for prog, keys, output in (("CARDAID", "salvage.keys", "big.ktx"), ("KAVUXXX4", "recovery.keys", "OUT.KTX")):
            command = [os.path.join(tools["bin"], prog)] + (["A", "0", "1"] if prog == "KAVUXXX4" else [])
            o, lim = [], []
            for _ in range(max(3, rounds // 2)):
                remove(os.path.join(folder, output), os.path.join(folder, "limit"))
                env = dict(os.environ, KARTOS_KEYS=os.path.join(folder, keys))
                o.append(run_timed(command, folder, env, core, check_status=(3,))[0])
                size = os.path.getsize(os.path.join(folder, output))
                lim.append(limit_side(tools, os.path.join(folder, "big.crd"), os.path.join(folder, "limit"),
                                      lambda size=size: size)(core))
            series.setdefault(prog, []).append((mib, statistics.median(o) * 1000 / mib))
            series.setdefault(prog + " limit", []).append((mib, statistics.median(lim) * 1000 / mib))
        shutil.rmtree(folder)
    # Conversions per card.
    prog = os.path.join(tools["bin"], "KAVUXXX3")
    for cards in (1000, 10000, 100000) + ((1000000,) if large else ()):
        folder = os.path.join(work, "pc%d" % cards)
        os.makedirs(folder, exist_ok=True)
        subprocess.run([sys.executable, os.path.join(HERE, "convert_peer.py"), "make",
                        os.path.join(folder, "big.ktx"), str(cards)], check=True)
        with open(os.path.join(folder, "keys"), "w") as f:
            f.write('F1 "A" RET "big" RET "A" RET "big.txt" RET "y"')
        env = dict(os.environ, KARTOS_KEYS=os.path.join(folder, "keys"))
        o, c = [], []
        for _ in range(max(3, rounds // 2)):
            remove(os.path.join(folder, "BIG.TXT"), os.path.join(folder, "copy"))
            o.append(run_timed([prog, "A", "0", "1"], folder, env, core, check_status=(3,))[0])
            c.append(run_timed(["cp", "big.ktx", "copy"], folder, None, core)[0])
        series.setdefault("KAVUXXX3 to text", []).append((cards, statistics.median(o) * 1e6 / cards))
        series.setdefault("cp of the transfer file", []).append((cards, statistics.median(c) * 1e6 / cards))
        shutil.rmtree(folder)
    return series


def draw(series, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, 3, figsize=(15, 4.5))
    panels = [("engine adds", "cards in the box", "us per add", ["engine off", "SQLite OFF", "engine normal",
                                                                 "SQLite WAL"], False),
              ("salvage and recovery", "card file (MiB)", "ms per MiB", ["CARDAID", "CARDAID limit", "KAVUXXX4",
                                                                         "KAVUXXX4 limit"], True),
              ("conversion to text", "cards", "us per card", ["KAVUXXX3 to text", "cp of the transfer file"], True)]
    for ax, (title, xlabel, ylabel, names, log) in zip(axes, panels):
        for name in names:
            if name in series:
                xs, ys = zip(*series[name])
                ax.plot(xs, ys, marker="o", linestyle="--" if "limit" in name or "cp" in name or "SQLite" in name
                        else "-", label=name)
        if log:
            ax.set_xscale("log")
        ax.set_ylim(bottom=0)
        ax.set_title(title)
        ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        ax.legend(fontsize=8)
        ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=90)


# ---------------------------------------------------------------------------
# The table


def side_text(row, side):
    s = summary(row.sides[side])
    return "%.2f (%.2f-%.2f)" % (s["median"], s["low"], s["high"]) if s["median"] < 100 else \
        "%.0f (%.0f-%.0f)" % (s["median"], s["low"], s["high"])


def verdict(row):
    if row.target is None:
        return ""
    if row.target_of is None:
        return "met" if row.extra.get("10000", 1e18) <= row.target and row.extra.get("growth", 9) <= 1.15 else \
            "NOT met"
    return "met" if row.ratio(row.target_of) <= row.target else "NOT met"


def print_row(row):
    parts = ["%s %s" % (row.labels.get(side, side), side_text(row, side)) for side in row.sides]
    ratios = ["%.2fx %s" % (row.ratio(side), row.labels.get(side, side)) for side in row.sides if side != "ours"]
    print("%-60s %s: %s; %s %s" % (row.name + " [" + row.load.split("; ")[-1] + "]", row.unit, ", ".join(parts),
                                   ", ".join(ratios), verdict(row)), flush=True)


def write_table(rows, path, header, picture):
    lines = ["# Performance", "",
             "Made by `python3 bench/performance.py` (do not edit by hand: run it again). " + header, "",
             "Each row: ours and its yardsticks timed in turn, round after round; the median of the rounds with "
             "their range in brackets, and the ratio of ours to each yardstick's median. *limit*: "
             "`bench_rw_limit`, which reads the input in 64 KiB pieces and writes as many bytes as the program "
             "wrote (flushed to the device where the program flushes). Every timed run was checked for its work "
             "(card count or output size, the same in every round).", "",
             "| Row | Load | Ours | Peer | Limit | Ours / peer | Ours / limit | Target | |",
             "|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        if row.unit == "instructions":
            lines.append("| %s | %s | %.0f at 1k, %.0f at 10k, %.0f at 50k cards | | | | | at most 60k at 10k, "
                         "growth 1k to 50k at most 1.15x (%.3fx) | %s |" % (
                             row.name, row.load, row.extra["1000"], row.extra["10000"], row.extra["50000"],
                             row.extra["growth"], verdict(row)))
            continue
        peer = next((s for s in row.sides if s not in ("ours", "limit", "one thread")), None)
        target = ("at most %.2fx %s" % (row.target, "the limit" if row.target_of == "limit" else "the peer")
                  if row.target else "")
        notes = []
        if "share" in row.extra:
            notes.append("output %.1f%% of the input" % (100 * row.extra["share"]))
        if "cpu" in row.extra:
            notes.append("on one thread (KARTOS_SALVAGE_THREADS=1) %s ms; processor time %.2fx the one thread's"
                         % (side_text(row, "one thread"), row.extra["cpu"]))
        lines.append("| %s | %s | %s %s | %s | %s | %s | %s | %s | %s |" % (
            row.name + ("<br>" + "; ".join(notes) if notes else ""), row.load, side_text(row, "ours"), row.unit,
            ("%s: %s" % (row.labels.get(peer, peer), side_text(row, peer))) if peer else "",
            side_text(row, "limit") if "limit" in row.sides else "",
            "%.2fx" % row.ratio(peer) if peer else "",
            "%.2fx" % row.ratio("limit") if "limit" in row.sides else "",
            target, verdict(row)))
    if picture:
        lines += ["", "Cost per operation against the size (one core; medians of the rounds):", "",
                  "![cost per operation against the size](%s)" % os.path.basename(picture)]
    lines.append("")
    if path == "-":
        sys.stdout.write("\n".join(lines))
        return
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--large", action="store_true", help="1,000,000 cards, 512 MiB and 1 GiB files too")
    a.add_argument("--rounds", type=int, default=11)
    a.add_argument("--adds", type=int, default=1000)
    a.add_argument("--operations", type=int, default=10000, help="operations of the engine's mix")
    a.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    a.add_argument("--rows", nargs="+", choices=ROW_KINDS, default=ROW_KINDS)
    a.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    a.add_argument("--no-plot", action="store_true")
    a.add_argument("--json", help="also write the figures as JSON here")
    args = a.parse_args()
    if not args.no_plot:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            # Debian's python3-matplotlib belongs to the system's interpreter.
            system = "/usr/bin/python3"
            if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
                os.execv(system, [system] + sys.argv)
            sys.exit("the picture needs matplotlib: apt-get install python3-matplotlib (or give --no-plot)")
    if args.rounds < 11:
        print("note: fewer than 11 rounds; the figures are for a look only")
    subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release", "-DKARTOS_BENCH=ON",
                    "-DKARTOS_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", args.build, "-j4", "--target", "bench_engine_instructions",
                    "bench_sqlite_peer", "bench_rw_limit", "KAVUXXX2", "KAVUXXX3", "KAVUXXX4", "CARDAID", "boxtool"],
                   check=True, stdout=subprocess.DEVNULL)
    tools = {"engine": os.path.join(args.build, "bench", "bench_engine_instructions"),
             "sqlite_peer": os.path.join(args.build, "bench", "bench_sqlite_peer"),
             "rw_limit": os.path.join(args.build, "bench", "bench_rw_limit"),
             "bin": os.path.join(args.build, "bin")}
    load_start = os.getloadavg()
    print("processors chosen (idlest first): %s" % ", ".join(str(c) for c in cores_for(3)), flush=True)
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    print("load average %.1f %.1f %.1f on %d processors; %d rounds" % (load_start + (os.cpu_count(), args.rounds)),
          flush=True)
    work = tempfile.mkdtemp(prefix="kartos-bench-table-")
    rows, series = [], None
    try:
        if "engine" in args.rows:
            rows += engine_rows(tools, work, args.rounds, args.adds, args.operations, load_start)
        if "instructions" in args.rows:
            rows += instruction_rows(tools, work, args.adds)
        if "merge" in args.rows:
            rows += merge_rows(tools, work, args.rounds, load_start)
        if "convert" in args.rows:
            rows += convert_rows(tools, work, args.rounds, args.large, load_start)
        rows += card_rows(tools, work, args.rounds, args.large, args.rows)
        if "export" in args.rows:
            rows += export_rows(tools, work, args.rounds)
        if not args.no_plot:
            series = plot_series(tools, work, args.large, args.rounds)
    except WorkNotDone as e:
        print("a timed run did not do its work: %s" % e)
        sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    load_end = os.getloadavg()
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(": ", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    header = ("Run of %s on %d processors (%s), %d rounds; load average %.1f at the start, %.1f at the end (the "
              "machine is shared: the rounds interleave so that ours and its yardsticks meet the same load). "
              "One core: processor %d; three: %s (the idlest at the start)."
              % (started, os.cpu_count(), cpu, args.rounds, load_start[0], load_end[0], min(cores_for(1)),
                 ", ".join(str(c) for c in sorted(cores_for(3)))))
    picture = None
    if series and args.out != "-":
        picture = os.path.splitext(args.out)[0] + ".png"
        draw(series, picture)
    write_table(rows, args.out, header, picture)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"header": header, "rows": [r.as_dict() for r in rows], "series": series}, f, indent=1)
    if args.out != "-":
        print("written: %s%s" % (args.out, " and " + picture if picture else ""))


if __name__ == "__main__":
    main()
