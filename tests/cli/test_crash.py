"""A run killed before any of its file-changing system calls, then a power cut seconds later, for
real: the run works on a file system image mounted through a loop device, strace kills it just
before its Nth call of one kind, the journal is given time to commit what the cache holds, and
only then is the image copied. The copy is mounted and the next runs (/o, /i, /o) work on what it
holds. Whatever the disk kept, they must end as they would after the old files or after the new
ones: only whole lines in the log, no zero byte, no torn record.

ext4 with data=ordered and data=writeback, both with commit=1, and xfs with its log pushed every
second (fs.xfs.xfssyncd_centisecs, machine-wide, put back afterwards). The cases run in
parallel. Needs root, loop devices and strace; skipped with a message otherwise, except in CI.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from crash_files import (FIELD_200, LONG_LOG, NEXT_RUNS, PAGE_LOG, SECTOR_LOG, SIGN_IN_AT_0815,
                         SIGN_IN_AT_1745, lines)
from vornik_cli import LOG, RECORD, VORNIK, VornikTestCase, faketime_env


# (what, switch, clock, files before the killed run)
KINDS = [
    ("sign-in, no record", "/i", "08:15:00.00", {}),
    ("sign-in over a longer record", "/i", "08:15:00.00", {RECORD: SIGN_IN_AT_1745}),
    ("sign-in over a shorter record", "/i", "17:45:30.00", {RECORD: SIGN_IN_AT_0815}),
    ("first sign-out, no log", "/o", "17:45:30.00", {RECORD: SIGN_IN_AT_0815}),
    ("sign-out onto a long log", "/o", "17:45:30.00", {RECORD: SIGN_IN_AT_0815, LOG: LONG_LOG}),
    ("sign-out onto a log ending in 26", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: LONG_LOG + b"\x1a"}),
    ("sign-out whose line crosses a sector", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: SECTOR_LOG}),
    ("sign-out whose line crosses a page", "/o", "17:45:30.00",
     {RECORD: SIGN_IN_AT_0815, LOG: PAGE_LOG}),
    ("sign-out of a line of 248 bytes", "/o", "17:45:30.00",
     {RECORD: FIELD_200, LOG: lines(3)}),
]

# The calls that change a file, and the openat calls among them: those that create one.
CHANGING = ["openat", "linkat", "pwrite64", "ftruncate", "fdatasync", "fsync"]
TRACED = re.compile(r"^(\w+)\((.*)")

# (name, mkfs command, mount options, image size in MiB, seconds for the journal to commit)
FILE_SYSTEMS = [
    ("ext4-ordered", ["mkfs.ext4", "-q", "-F"], "data=ordered,commit=1", 32, 2),
    ("ext4-writeback", ["mkfs.ext4", "-q", "-F"], "data=writeback,commit=1", 32, 2),
    # xfs needs at least 300 MB. nouuid: the copy bears its original's identity.
    ("xfs", ["mkfs.xfs", "-q", "-f"], "nouuid", 300, 3),
]
XFS_SYNC = "/proc/sys/fs/xfs/xfssyncd_centisecs"
WORKERS = 8


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)


def lay_out(directory, files):
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def held(directory):
    found = {}
    for name in os.listdir(directory):
        if name != "lost+found":
            with open(os.path.join(directory, name), "rb") as f:
                found[name] = f.read()
    return found


def vornik(switch, clock, directory, prefix=()):
    return subprocess.run([*prefix, VORNIK, switch], cwd=directory, env=faketime_env(clock),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)


def next_runs(files):
    """What the runs after the power cut do on these files: each run's status and output, and the
    files at the end."""
    with tempfile.TemporaryDirectory(prefix="vornik-next-") as directory:
        lay_out(directory, files)
        results = []
        for switch, clock in NEXT_RUNS:
            done = vornik(switch, clock, directory)
            results.append((switch, done.returncode, done.stdout))
        return results, held(directory)


def killing_points(kind):
    """(syscall, N) for each file-changing call of a run of kind, counted on a copy: the dynamic
    loader and libfaketime make calls of their own."""
    _, switch, clock, before = kind
    with tempfile.TemporaryDirectory(prefix="vornik-count-") as directory:
        lay_out(directory, before)
        trace = directory + ".trace"
        done = vornik(switch, clock, directory,
                      ["strace", "-qq", "-o", trace, "-e", "trace=" + ",".join(CHANGING)])
        if done.returncode != 0:
            raise AssertionError(f"the counting run failed: {done}")
        with open(trace) as f:
            lines = f.read().splitlines()
        os.remove(trace)
    counts = {}
    points = []
    for line in lines:
        match = TRACED.match(line)
        if not match:
            continue
        name, args = match.groups()
        counts[name] = counts.get(name, 0) + 1
        if name == "openat" and "O_CREAT" not in args and "O_TMPFILE" not in args:
            continue
        points.append((name, counts[name]))
    return points


class CrashTest(VornikTestCase):
    def setUp(self):
        super().setUp()
        in_ci = os.environ.get("CI") == "true"
        missing = [tool for tool in ("strace", "mkfs.ext4", "mkfs.xfs") if not shutil.which(tool)]
        reason = None
        if os.geteuid() != 0:
            reason = "a power cut needs root, to mount a file system image"
        elif not os.path.exists("/dev/loop-control"):
            reason = "a power cut needs loop devices (/dev/loop-control is missing)"
        elif missing:
            reason = "missing: " + ", ".join(missing)
        if reason:
            # CI has root, loop devices and the tools: there the table must run.
            if in_ci:
                self.fail(reason)
            self.skipTest(reason)

    def lower_xfs_sync_interval(self):
        """xfs writes its log back every this many hundredths of a second: 30 s by default, 1 s
        for this test. Machine-wide, so it is put back."""
        with open(XFS_SYNC) as f:
            old = f.read().strip()
        with open(XFS_SYNC, "w") as f:
            f.write("100")

        def put_back():
            with open(XFS_SYNC, "w") as f:
                f.write(old)
        self.addCleanup(put_back)

    def make_template(self, fs):
        name, mkfs, _, size, _ = fs
        image = self.path(name + ".img")
        with open(image, "wb") as f:
            f.truncate(size << 20)
        made = run([*mkfs, image])
        self.assertEqual(made.returncode, 0, made.stdout)
        # A machine without loop devices to spare, or without the file system in its kernel.
        probe = self.path(name + "-probe")
        try:
            self.mount(fs, image, probe)
        except AssertionError as failure:
            if os.environ.get("CI") == "true":
                raise
            self.skipTest(str(failure))
        self.unmount(probe)
        return image

    def mount(self, fs, image, directory):
        os.makedirs(directory, exist_ok=True)
        options = "loop" + ("," + fs[2] if fs[2] else "")
        mounted = run(["mount", "-o", options, image, directory])
        if mounted.returncode != 0:
            raise AssertionError("cannot mount an image through a loop device: "
                                 + mounted.stdout.decode(errors="replace"))

    def unmount(self, directory):
        for _ in range(50):
            if run(["umount", directory]).returncode == 0:
                return
            time.sleep(0.1)
        raise AssertionError("cannot unmount " + directory)

    def crash(self, fs, template, kind, point, index):
        """The files that a power cut leaves, some seconds after a run of kind was killed just
        before call point."""
        name = f"{fs[0]}-{index}"
        image = self.path(name + ".img")
        cut = self.path(name + "-cut.img")
        work = self.path(name)
        replayed = self.path(name + "-cut")
        run(["cp", "--sparse=always", template, image], check=True)
        self.mount(fs, image, work)
        try:
            lay_out(work, kind[3])
            self.assertEqual(run(["sync", "-f", work]).returncode, 0)
            syscall, n = point
            killed = vornik(kind[1], kind[2], work,
                            ["strace", "-qq", "-o", "/dev/null", "-e",
                             f"inject={syscall}:signal=SIGKILL:when={n}"])
            self.assertNotEqual(killed.returncode, 0, "the run was not killed")
            # The journal commits what the cache holds; the data may still wait for write-back.
            time.sleep(fs[4])
            # The power goes now: the copy holds only what has reached the device.
            run(["cp", "--sparse=always", image, cut], check=True)
        finally:
            self.unmount(work)
        os.remove(image)
        self.mount(fs, cut, replayed)
        try:
            files = held(replayed)
        finally:
            self.unmount(replayed)
        os.remove(cut)
        return files

    def test_a_killed_run_then_a_power_cut_leaves_the_old_files_or_the_new(self):
        started = time.monotonic()
        templates = {fs[0]: self.make_template(fs) for fs in FILE_SYSTEMS}
        self.lower_xfs_sync_interval()
        # What the next runs may do: as after the old files, or after the new ones. A first
        # sign-in may leave an empty record, which counts as no record.
        allowed = {}
        points = {}
        for kind in KINDS:
            what, switch, clock, before = kind
            with tempfile.TemporaryDirectory(prefix="vornik-new-") as directory:
                lay_out(directory, before)
                done = vornik(switch, clock, directory)
                self.assertEqual(done.returncode, 0, done)
                after = held(directory)
            starts = [before, after]
            if RECORD not in before:
                starts.append({**before, RECORD: b""})
            allowed[what] = [next_runs(files) for files in starts]
            points[what] = killing_points(kind)
            self.assertTrue(points[what], what)
        cases = [(fs, kind, point) for fs in FILE_SYSTEMS for kind in KINDS
                 for point in points[kind[0]]]

        def one(index):
            fs, kind, point = cases[index]
            files = self.crash(fs, templates[fs[0]], kind, point, index)
            return files, next_runs(files)

        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(one, range(len(cases))))
        for (fs, kind, point), (files, outcome) in zip(cases, outcomes):
            with self.subTest(f"{fs[0]}: {kind[0]}, killed before {point[0]} call {point[1]}"):
                left = {name: data[-120:] for name, data in files.items()}
                log = outcome[1].get(LOG, b"")
                self.assertFalse(b"\0" in log, f"a zero byte in the log's end {log[-120:]!r}")
                self.assertTrue(log == b"" or log.endswith(b"\r\n"), log[-120:])
                self.assertTrue(outcome in allowed[kind[0]],
                                f"neither after the old files nor the new: left {left}, "
                                f"the next runs gave {outcome}")
        print(f"\n{len(cases)} crashes in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    unittest.main()
