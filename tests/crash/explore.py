#!/usr/bin/env python3
"""Every crash state that a disk may keep, for each kind of run, checked by the runs after it.

Each kind of run is traced once with strace in a folder laid out from its files before. The disk
model (disk_model.py) builds, from those files and the run's own file calls, every state that the
disk may keep at every point of the run, with writes landing in pieces of a sector (512 bytes)
and of a page (4096). The next runs (/o, /i, /o at pinned clocks) run on each state, and must
end as they end after the files before the run, or after the files that the run left (a first
sign-in may also leave an empty record, which counts as none). Once the run has ended with status
0, only the files that it left may be on the disk.

Before the kinds, the explorer checks itself: planted call lists in an unsafe order (a cut before
the write is synced, a new name without the folder's sync, a line never synced) must each show a
bad state.

  tests/crash/explore.py [path/to/vornik]     (default build/test/vornik)

Needs strace and libfaketime. Prints the states of each kind, and exits 1 on a bad state.
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import disk_model

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "cli"))
from crash_files import (FIELD_200, LONG_LOG, NEXT_RUNS, PAGE_LOG, SECTOR_LOG,  # noqa: E402
                         SIGN_IN_AT_0815, SIGN_IN_AT_1745, lines)
from vornik_cli import (LOG, RECORD, faketime_env, log_line,  # noqa: E402
                        remove_stale_faketime_pairs)

GRANULARITIES = [512, 4096]
SHOWN_BAD = 3  # bad states shown per kind

# The longest line that a record allows, 32,767 characters and its line end.
LONGEST_FIELD = 32767 - len(log_line("", "17:45:30", " 570.5")) + 2
FIELD_LONGEST = b" 495\r\n" + b"B" * LONGEST_FIELD + b"\r\n"
# What a killed run with a long line leaves: its length, not its bytes.
ZEROS_LOG = lines(3) + bytes(248)

# (what, switch, clock, files before the run)
KINDS = [
    ("sign-in, no record", "/i", "08:15:00.00", {}),
    ("sign-in over a shorter record", "/i", "17:45:30.00", {RECORD: SIGN_IN_AT_0815}),
    ("sign-in over a longer record", "/i", "08:15:00.00", {RECORD: SIGN_IN_AT_1745}),
    ("sign-in over the longest record", "/i", "08:15:00.00", {RECORD: FIELD_LONGEST}),
    ("first sign-out", "/o", "17:45:30.00", {RECORD: SIGN_IN_AT_0815}),
    ("sign-out onto a log of 3001 lines", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: LONG_LOG}),
    ("sign-out onto a log ending in 26", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: LONG_LOG + b"\x1a"}),
    ("sign-out whose line crosses a sector", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: SECTOR_LOG}),
    ("sign-out whose line crosses a page", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: PAGE_LOG}),
    ("sign-out over a 26, its line crossing a sector", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: SECTOR_LOG + b"\x1a"}),
    ("sign-out of a line of 248 bytes", "/o", "17:45:30.00",
     {RECORD: FIELD_200, LOG: lines(3)}),
    ("sign-out of the longest line", "/o", "17:45:30.00",
     {RECORD: FIELD_LONGEST, LOG: lines(3)}),
    ("sign-out onto a log ending in zeros", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: ZEROS_LOG}),
]


def hex_string(data):
    return '"' + "".join(f"\\x{byte:02x}" for byte in data) + '"'


def planted(calls):
    """A call list in strace's form, from (name, arguments, result) with bytes as strings."""
    out = []
    for name, arguments, result in calls:
        shown = [hex_string(a) if isinstance(a, bytes) else str(a) for a in arguments]
        out.append(f"{name}({', '.join(shown)}) = {result}")
    return out


NEW_RECORD = SIGN_IN_AT_0815
# Call lists in an unsafe order: each must show a bad state.
PLANTED = [
    ("a cut before the write is synced", {RECORD: SIGN_IN_AT_1745}, planted([
        ("openat", ["AT_FDCWD", RECORD.encode(), "O_WRONLY|O_CLOEXEC"], 4),
        ("pwrite64", [4, NEW_RECORD, len(NEW_RECORD), 0], len(NEW_RECORD)),
        ("ftruncate", [4, len(NEW_RECORD)], 0),
        ("fdatasync", [4], 0),
        ("close", [4], 0),
    ])),
    ("a new name without the folder's sync", {}, planted([
        ("openat", ["AT_FDCWD", b".", "O_WRONLY|O_CLOEXEC|O_TMPFILE", "0666"], 4),
        ("linkat", ["AT_FDCWD", b"/proc/self/fd/4", "AT_FDCWD", RECORD.encode(),
                    "AT_SYMLINK_FOLLOW"], 0),
        ("pwrite64", [4, NEW_RECORD, len(NEW_RECORD), 0], len(NEW_RECORD)),
        ("fdatasync", [4], 0),
        ("close", [4], 0),
    ])),
    ("a created file's name without the folder's sync", {}, planted([
        ("openat", ["AT_FDCWD", RECORD.encode(), "O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC", "0666"], 4),
        ("pwrite64", [4, NEW_RECORD, len(NEW_RECORD), 0], len(NEW_RECORD)),
        ("fdatasync", [4], 0),
        ("close", [4], 0),
    ])),
    ("a line appended and never synced",
     {RECORD: SIGN_IN_AT_0815, LOG: lines(3)}, planted([
         ("openat", ["AT_FDCWD", LOG.encode(), "O_RDWR|O_CLOEXEC"], 4),
         ("pwrite64", [4, log_line("08:15:00", "17:45:30", " 570.5"), 56, len(lines(3))], 56),
         ("close", [4], 0),
     ])),
]


class Runner:
    def __init__(self, program, work):
        self.program = program
        self.work = work
        self.outcomes = {}

    def folder(self, files):
        directory = tempfile.mkdtemp(dir=self.work)
        for name, data in files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
        return directory

    def vornik(self, switch, clock, directory, prefix=()):
        return subprocess.run([*prefix, self.program, switch], cwd=directory,
                              env=faketime_env(clock), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def traced(self, switch, clock, files):
        """The run under strace: its result, its calls, and the files it left."""
        directory = self.folder(files)
        trace = directory + ".trace"
        done = self.vornik(switch, clock, directory,
                           ["strace", "-f", "-qq", "-o", trace, "-e", "abbrev=none", "-xx",
                            "-s", "1000000", "-e", "trace=%file,%desc"])
        with open(trace) as f:
            calls = f.read().splitlines()
        left = held(directory)
        shutil.rmtree(directory)
        os.remove(trace)
        return done, calls, left

    def next_runs(self, files):
        """What the runs after a crash do on these files: each run's status and output, and the
        files at the end. The same files give the same answer, which is kept."""
        key = tuple(sorted(files.items()))
        if key not in self.outcomes:
            directory = self.folder(files)
            results = []
            for switch, clock in NEXT_RUNS:
                done = self.vornik(switch, clock, directory)
                results.append((switch, done.returncode, done.stdout))
            self.outcomes[key] = (tuple(results), tuple(sorted(held(directory).items())))
            shutil.rmtree(directory)
        return self.outcomes[key]


def held(directory):
    found = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            found[name] = f.read()
    return found


def shown(files):
    return {name: (len(data), data[-80:]) for name, data in files.items()}


def explore(runner, pool, before, calls, after):
    """The states of each granularity, and the bad ones: (granularity, point, files, why)."""
    points, replayed = disk_model.follow(calls, before)
    if replayed != after:
        raise disk_model.TraceError(f"the model ends with {shown(replayed)}, the run left "
                                    f"{shown(after)}")
    starts = [before, after]
    if RECORD not in before:
        starts.append({**before, RECORD: b""})
    allowed = {runner.next_runs(files) for files in starts}
    counts, bad = {}, []
    for granularity in GRANULARITIES:
        seen = {}
        for index, point in enumerate(points):
            for files in disk_model.point_states(point, granularity):
                seen.setdefault(tuple(sorted(files.items())), index)
        counts[granularity] = len(seen)
        last = len(points) - 1
        end_states = disk_model.point_states(points[last], granularity)
        for files in end_states:
            if files != after:
                bad.append((granularity, last, files, "not the new files once the run ended"))
        keys = list(seen)
        for key, outcome in zip(keys, pool.map(lambda k: runner.next_runs(dict(k)), keys)):
            log = dict(outcome[1]).get(LOG, b"")
            if b"\0" in log or not log.endswith(b"\r\n"):
                bad.append((granularity, seen[key], dict(key),
                            f"the next runs left a log of {shown({LOG: log})}"))
            elif outcome not in allowed:
                bad.append((granularity, seen[key], dict(key),
                            f"the next runs gave {outcome[0]} and left {dict(outcome[1])}"))
    return len(points), counts, bad


def report_bad(bad):
    for granularity, point, files, why in bad[:SHOWN_BAD]:
        print(f"    G={granularity}, point {point}: files {shown(files)}")
        print(f"      {why[:600]}")
    if len(bad) > SHOWN_BAD:
        print(f"    ... and {len(bad) - SHOWN_BAD} more")


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/test/vornik")
    for tool in ("strace",):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    if not os.path.exists(program):
        sys.exit(f"no program at {program}")
    started = time.monotonic()
    remove_stale_faketime_pairs()
    workers = len(os.sched_getaffinity(0)) + 1
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    failed = False
    with tempfile.TemporaryDirectory(prefix="vornik-explore-", dir=base) as work, \
            concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        runner = Runner(program, work)
        print("The explorer on planted call lists in an unsafe order:")
        for what, before, calls in PLANTED:
            _, after = disk_model.follow(calls, before)
            _, counts, bad = explore(runner, pool, before, calls, after)
            found = "finds bad states" if bad else "FINDS NO BAD STATE"
            print(f"  {what}: {counts[512]} and {counts[4096]} states, {found}")
            failed |= not bad
        print("Each kind of run (states at G = 512 and 4096):")
        for what, switch, clock, before in KINDS:
            done, calls, after = runner.traced(switch, clock, before)
            if done.returncode != 0:
                print(f"  {what}: the traced run failed with {done.returncode}")
                failed = True
                continue
            points, counts, bad = explore(runner, pool, before, calls, after)
            verdict = f"{len(bad)} BAD" if bad else "all good"
            print(f"  {what}: {points} points, {counts[512]} and {counts[4096]} states, "
                  f"{verdict}")
            report_bad(bad)
            failed |= bool(bad)
    remove_stale_faketime_pairs()
    print(f"{len(runner.outcomes)} sets of files run on, in {time.monotonic() - started:.1f} s "
          f"with {workers} workers")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
