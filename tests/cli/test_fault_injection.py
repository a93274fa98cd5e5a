"""Failures injected into the built program's own file calls, and refused file locks.

The file calls fail through libfiu's POSIX wrappers (Debian's libfiu-dev): each call of a point
that a run makes fails in turn, once, with each errno that can happen there, and the run must end
with the error code of that errno at that step, leaving the record whole or empty and the log
only whole lines. Lock requests are refused through a small preloaded fcntl shim, as a file
system without locks or another holder of the lock would refuse them.

libfaketime pins the clock in the same runs: it is started inside the preloads, so that both act
on the program, and every case checks both (the pinned time in the files, the injected failure in
the exit status).
"""

import concurrent.futures
import errno
import os
import re
import shutil
import subprocess
import unittest
from dataclasses import dataclass

from vornik_cli import (BANNER, LOG, RECORD, VORNIK, VornikTestCase, faketime_env, log_line,
                        report_pattern)

FAIL_NTH_CALL = os.environ.get("VORNIK_FAIL_NTH_CALL", "")
FIU_POSIX_PRELOAD = os.environ.get("VORNIK_FIU_POSIX_PRELOAD", "")
REFUSE_LOCK = os.environ.get("VORNIK_REFUSE_LOCK", "")

SIGN_IN_CLOCK = "08:15:00.00"
SIGN_OUT_CLOCK = "17:45:30.00"
RECORD_BYTES = b" 495\r\n08:15:00\r\n"
# A record of a sign-in at 17:45:30: longer than the one a sign-in at 08:15:00 puts over it.
LONGER_RECORD = b" 1065.5\r\n17:45:30\r\n"
LINE = log_line("08:15:00", "17:45:30", " 570.5")
OLD_LOG = log_line("08:00:00", "09:00:00", " 60")
SHOWN = BANNER + b"\r\n" + LINE

MESSAGES = {
    53: b"File not found",
    57: b"Device I/O error",
    61: b"Disk full",
    67: b"Too many files",
    68: b"Device unavailable",
    70: b"Permission denied",
    75: b"Path/File access error",
    76: b"Path not found",
}

# The file calls that the table fails, by libfiu point.
POINTS = {
    "open": "posix/io/oc/open",
    "pread": "posix/io/rw/pread",
    "pwrite": "posix/io/rw/pwrite",
    "ftruncate": "posix/io/rw/ftruncate",
    "fdatasync": "posix/io/sync/fdatasync",
    "fsync": "posix/io/sync/fsync",
    "close": "posix/io/oc/close",
}
# ENOTDIR: a directory of the path is gone.
ERRNOS = ["EIO", "ENOSPC", "EACCES", "EROFS", "EMFILE", "ENOTDIR", "EINTR"]
# A sync fails as a write does, or finds a file system that cannot sync (EINVAL, EROFS and
# EOPNOTSUPP, which is ENOTSUP on Linux).
CANNOT_SYNC = ["EINVAL", "EROFS", "EOPNOTSUPP"]
SYNC_ERRNOS = ["EIO", "ENOSPC", "EDQUOT", *CANNOT_SYNC, "EINTR"]
POINT_ERRNOS = {"fdatasync": SYNC_ERRNOS, "fsync": SYNC_ERRNOS}
# A file system without unnamed files (exFAT, vfat, NFS, many FUSE ones) refuses them so; the file
# is then created under its name.
CREATE_ERRNOS = ["EOPNOTSUPP"]


def run(directory, switch, clock, preload, env, timeout=30):
    """The program in directory, with preload before libfaketime, the clock pinned (TZ=UTC)
    and no controlling terminal."""
    full_env = dict(os.environ)
    full_env.pop("NO87", None)
    full_env.update(env)
    full_env["TZ"] = "UTC"
    full_env["VORNIK_FAULT_PROGRAM"] = os.path.realpath(VORNIK)
    # faketime adds its library after these.
    full_env["LD_PRELOAD"] = " ".join(preload)
    return subprocess.run(["faketime", "-f", f"2026-01-05 {clock}", VORNIK, switch],
                          cwd=directory, env=full_env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          start_new_session=True)


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


# What the program does at a call of a point. The display (/dev/tty, which a run without a
# controlling terminal cannot open anyway) comes before the data files; failing it changes
# nothing that the run shows or writes. The C library reads the zone through calls of its own,
# which are not these points.
@dataclass(frozen=True)
class Site:
    # display, open, create, read, write, cut, sync, close; and the directory of a new file,
    # opened (open, close) and synced (sync) at its close
    step: str
    file: str = ""  # RECORD or LOG for the data files' steps
    mode: str = ""  # Read, Write or Append, at open, create and close

    def __str__(self):
        return " ".join(part for part in (self.step, self.file, self.mode) if part)


DISPLAY = Site("display")

# At opening, running out of handles and any failure named no other way give one code by mode.
# ENOSPC at opening a file that exists is such a failure; at creating one, the directory is full.
OTHER_OPEN_FAILURE = {"Read": 53, "Write": 67, "Append": 75}

UNCHANGED = "unchanged"  # the run ends as without the failure, having made the same calls
RETRIED = "retried"  # the run ends as without the failure, having made the call once more


def expected(site, name):
    """The exit status for errno name at site, or UNCHANGED or RETRIED."""
    if name == "EINTR":
        # Linux has freed the descriptor at an interrupted close: the close counts as done.
        return UNCHANGED if site.step == "close" else RETRIED
    if site.step == "display":
        return UNCHANGED
    if site.file == "directory":
        # Its descriptor's close changes nothing that matters; a directory that this user may
        # not read is not synced; a file system that cannot sync is used as it is. Anything
        # else fails the close of the new file, as a failing write would.
        if (site.step == "close" or (site.step == "open" and name == "EACCES")
                or (site.step == "sync" and name in CANNOT_SYNC)):
            return UNCHANGED
    elif site.step == "sync" and name in CANNOT_SYNC:
        return UNCHANGED
    elif site.step == "close" and site.mode in ("Write", "Append"):
        # After the sync the output is on the disk: the close can lose none of it.
        return UNCHANGED
    elif site.step == "open":
        return {"EIO": 57, "EROFS": 70, "EACCES": 75, "EMFILE": OTHER_OPEN_FAILURE[site.mode],
                "ENOSPC": OTHER_OPEN_FAILURE[site.mode], "ENOTDIR": 76}[name]
    elif site.step == "create":
        if name == "EOPNOTSUPP":
            return RETRIED  # under its name
        return {"EIO": 57, "EROFS": 70, "EACCES": 75, "EMFILE": OTHER_OPEN_FAILURE[site.mode],
                "ENOSPC": 67, "ENOTDIR": 76}[name]
    # Reading, writing, cutting, syncing and closing.
    return {"EIO": 57, "EROFS": 70, "EACCES": 75, "EMFILE": 75, "ENOSPC": 61, "EDQUOT": 61,
            "ENOTDIR": 75}[name]


@dataclass
class Scenario:
    switch: str
    clock: str
    record: bytes  # before the run; None: no record
    log: bytes  # before the run; None: no log
    calls: dict  # point -> the sites of its calls, in the order the run makes them
    record_after: bytes = None  # after a normal run; None: as before
    log_after: bytes = None
    stdout: bytes = BANNER


SCENARIOS = {
    "sign-in, no record yet": Scenario(
        "/i", SIGN_IN_CLOCK, None, None, record_after=RECORD_BYTES, calls={
            "open": [DISPLAY, Site("open", RECORD, "Write"), Site("create", RECORD, "Write"),
                     Site("open", "directory")],
            "pread": [],
            "pwrite": [Site("write", RECORD)],
            "ftruncate": [],
            # The new file, then its name in the directory.
            "fdatasync": [Site("sync", RECORD)],
            "fsync": [Site("sync", "directory")],
            "close": [Site("close", "directory"), Site("close", RECORD, "Write")],
        }),
    "sign-in over a longer record": Scenario(
        "/i", SIGN_IN_CLOCK, LONGER_RECORD, None, record_after=RECORD_BYTES, calls={
            "open": [DISPLAY, Site("open", RECORD, "Write")],
            "pread": [],
            # The new record goes over the old one, whose rest is cut off at the close, once the
            # new record is on the disk.
            "pwrite": [Site("write", RECORD)],
            "ftruncate": [Site("cut", RECORD)],
            "fdatasync": [Site("sync", RECORD), Site("sync", RECORD)],
            "fsync": [],
            "close": [Site("close", RECORD, "Write")],
        }),
    "sign-out with a log": Scenario(
        "/o", SIGN_OUT_CLOCK, RECORD_BYTES, OLD_LOG, log_after=OLD_LOG + LINE, stdout=SHOWN,
        calls={
            "open": [DISPLAY, Site("open", RECORD, "Read"), Site("open", LOG, "Append")],
            # The log's tail is read for an end mark.
            "pread": [Site("read", RECORD), Site("read", LOG)],
            "pwrite": [Site("write", LOG)],
            "ftruncate": [],
            "fdatasync": [Site("sync", LOG)],
            "fsync": [],
            "close": [Site("close", RECORD, "Read"), Site("close", LOG, "Append")],
        }),
    "sign-out, no log yet": Scenario(
        "/o", SIGN_OUT_CLOCK, RECORD_BYTES, None, log_after=LINE, stdout=SHOWN, calls={
            "open": [DISPLAY, Site("open", RECORD, "Read"), Site("open", LOG, "Append"),
                     Site("create", LOG, "Append"), Site("open", "directory")],
            "pread": [Site("read", RECORD)],
            "pwrite": [Site("write", LOG)],
            "ftruncate": [],
            "fdatasync": [Site("sync", LOG)],
            "fsync": [Site("sync", "directory")],
            "close": [Site("close", RECORD, "Read"), Site("close", "directory"),
                      Site("close", LOG, "Append")],
        }),
}


class ImportsTest(unittest.TestCase):
    def test_the_program_imports_each_failed_call_under_its_plain_name(self):
        # A fortified build calls checked variants (__open_2, __pread_chk) that libfiu does not
        # wrap: its cases would pass without ever reaching their point.
        if not shutil.which("nm"):
            self.fail("nm (binutils) is needed to read the program's imports")
        out = subprocess.run(["nm", "-D", "--undefined-only", VORNIK], stdout=subprocess.PIPE,
                             check=True, text=True).stdout
        imported = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
        for name in [*POINTS, "fcntl"]:
            with self.subTest(name):
                self.assertTrue(name in imported or name + "64" in imported, sorted(imported))
        self.assertFalse({n for n in imported if n.endswith("_chk") or n == "__open_2"},
                         "a fortified build")


class FaultTestCase(VornikTestCase):
    def setUp(self):
        super().setUp()
        self.work = self.path("run")
        self.count_file = self.path("count")
        self.lock_log = self.path("locks")

    def lay_out(self, scenario, work=None):
        """A fresh directory holding the files of scenario before its run."""
        work = work or self.work
        shutil.rmtree(work, ignore_errors=True)
        os.mkdir(work)
        for name, data in ((RECORD, scenario.record), (LOG, scenario.log)):
            if data is not None:
                with open(os.path.join(work, name), "wb") as f:
                    f.write(data)

    def files(self, work=None):
        work = work or self.work
        self.assertLessEqual(set(os.listdir(work)), {RECORD, LOG})
        return read_or_none(os.path.join(work, RECORD)), read_or_none(os.path.join(work, LOG))

    def assert_whole_or_empty(self, scenario, record, log):
        """The record is the old one, the new one or empty; the log its old bytes, possibly
        with the new line after them."""
        if scenario.switch == "/i":
            self.assertIn(record, {scenario.record, scenario.record_after, b""})
            self.assertIsNone(log)
        else:
            self.assertEqual(record, scenario.record)
            old = scenario.log or b""
            if log is None:
                self.assertIsNone(scenario.log)
            else:
                self.assertIn(log, {old, old + LINE})

    def assert_failed(self, result, code, prefix):
        self.assertEqual(result.returncode, code, result.stdout)
        self.assertTrue(result.stdout.startswith(prefix), result.stdout)
        self.assertTrue(re.fullmatch(report_pattern(MESSAGES[code]), result.stdout[len(prefix):]),
                        result.stdout)

    def assert_normal_end(self, result, scenario, work=None):
        record, log = self.files(work)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, scenario.stdout)
        self.assertEqual(record, scenario.record_after or scenario.record)
        self.assertEqual(log, scenario.log_after or scenario.log)


class FileCallFailureTest(FaultTestCase):
    def setUp(self):
        super().setUp()
        if not (FAIL_NTH_CALL and FIU_POSIX_PRELOAD):
            self.skipTest("libfiu (libfiu-dev) was not found when the tests were built")

    def run_failing(self, scenario, point, call, name):
        """Runs scenario with call number call of point failing with errno name."""
        self.lay_out(scenario)
        if os.path.exists(self.count_file):
            os.remove(self.count_file)
        # In this order the wrappers are set up before the counter arms them.
        result = run(self.work, scenario.switch, scenario.clock,
                     [FAIL_NTH_CALL, FIU_POSIX_PRELOAD],
                     {"VORNIK_FAULT_POINT": POINTS[point], "VORNIK_FAULT_CALL": str(call),
                      "VORNIK_FAULT_ERRNO": str(getattr(errno, name)),
                      "VORNIK_FAULT_COUNT": self.count_file})
        count = read_or_none(self.count_file)
        self.assertIsNotNone(count, "the run left no count of its calls: " + repr(result))
        return result, int(count)

    def test_each_file_call_fails_in_turn_with_each_errno(self):
        for what, scenario in SCENARIOS.items():
            for point, sites in scenario.calls.items():
                # The first call past the last site: never reached, so the run is a normal one,
                # and its count shows that the sites below are all the calls there are.
                with self.subTest(f"{what}: {point}, no call fails"):
                    result, count = self.run_failing(scenario, point, len(sites) + 1, "EIO")
                    self.assertEqual(count, len(sites), [str(site) for site in sites])
                    self.assert_normal_end(result, scenario)
                for call, site in enumerate(sites, start=1):
                    extra = CREATE_ERRNOS if site.step == "create" else []
                    for name in POINT_ERRNOS.get(point, ERRNOS) + extra:
                        with self.subTest(f"{what}: {point} call {call} ({site}) {name}"):
                            self.check_case(scenario, point, call, site, name)

    def test_every_errno_that_the_program_sorts_reads_as_its_report(self):
        # The status and report for each errno at the three steps whose codes tell the kinds
        # apart: opening the record to read it, creating it, and writing the log.
        open_record = ("sign-out with a log", "open", 2)
        create_record = ("sign-in, no record yet", "open", 3)
        write_log = ("sign-out with a log", "pwrite", 1)
        statuses = {
            # errno: (open for Read, create, write); None: the run ends as without the failure
            "ENOENT": (53, 76, 75),
            "EPERM": (75, 75, 75),
            # At creating, a kernel that does not know unnamed files says EISDIR: the file is
            # then created under its name.
            "EISDIR": (75, None, 75),
            "ELOOP": (75, 75, 75),
            "ENFILE": (53, 67, 75),
            "EFBIG": (53, 75, 61),
            "ENXIO": (68, 68, 68),
            "ENODEV": (68, 68, 68),
            "ETXTBSY": (70, 70, 70),
            "EAGAIN": (70, 70, 70),
            "ENOMEM": (53, 75, 75),
        }
        for name, codes in statuses.items():
            for (what, point, call), code in zip((open_record, create_record, write_log), codes):
                scenario = SCENARIOS[what]
                with self.subTest(f"{what}: {point} call {call} {name}"):
                    result, _ = self.run_failing(scenario, point, call, name)
                    if code is None:
                        self.assert_normal_end(result, scenario)
                        continue
                    prefix = BANNER if point == "open" else SHOWN
                    self.assert_failed(result, code, prefix)
                    self.assert_whole_or_empty(scenario, *self.files())

    def check_case(self, scenario, point, call, site, name):
        result, count = self.run_failing(scenario, point, call, name)
        outcome = expected(site, name)
        if outcome in (UNCHANGED, RETRIED):
            self.assert_normal_end(result, scenario)
            self.assertEqual(count, len(scenario.calls[point]) + (outcome == RETRIED))
        else:
            prefix = BANNER if scenario.switch == "/i" or site.file == RECORD else SHOWN
            self.assert_failed(result, outcome, prefix)
            self.assert_whole_or_empty(scenario, *self.files())
            self.assertGreaterEqual(count, call)


class LockRefusalTest(FaultTestCase):
    def setUp(self):
        super().setUp()
        self.assertTrue(REFUSE_LOCK, "VORNIK_REFUSE_LOCK must name the built lock shim")

    def run_refused(self, scenario, work, log, name, lock_type="", times=0, kind=""):
        env = {"VORNIK_LOCK_ERRNO": str(getattr(errno, name)), "VORNIK_LOCK_TIMES": str(times),
               "VORNIK_LOCK_LOG": log}
        if lock_type:
            env["VORNIK_LOCK_TYPE"] = lock_type
        if kind:
            env["VORNIK_LOCK_KIND"] = kind
        return run(work, scenario.switch, scenario.clock, [REFUSE_LOCK], env, timeout=120)

    def lock_requests(self, log):
        text = read_or_none(log)
        self.assertIsNotNone(text, "the lock shim left no log")
        words = text.split()
        return int(words[1]), int(words[3]), int(words[5])  # shared, exclusive, refused

    # Lock requests of a normal run: (shared, exclusive).
    REQUESTS = {
        "sign-in, no record yet": (0, 1),
        "sign-in over a longer record": (0, 1),
        "sign-out with a log": (1, 1),
        "sign-out, no log yet": (1, 1),
    }

    def test_a_file_system_without_locks_is_used_without_them(self):
        for name in ["ENOLCK", "EOPNOTSUPP"]:
            for what, scenario in SCENARIOS.items():
                with self.subTest(f"{what}: {name}"):
                    self.lay_out(scenario)
                    result = self.run_refused(scenario, self.work, self.lock_log, name)
                    self.assert_normal_end(result, scenario)
                    shared, exclusive = self.REQUESTS[what]
                    self.assertEqual(self.lock_requests(self.lock_log),
                                     (shared, exclusive, shared + exclusive))

    def test_a_kernel_without_open_file_description_locks_takes_classic_ones(self):
        for what, scenario in SCENARIOS.items():
            with self.subTest(what):
                self.lay_out(scenario)
                result = self.run_refused(scenario, self.work, self.lock_log, "EINVAL",
                                          kind="ofd")
                self.assert_normal_end(result, scenario)
                # The first lock is asked for twice: refused as an open file description lock,
                # then taken as a classic one. The kernel's answer holds for the rest of the run.
                # A sign-out locks the record first, shared.
                shared, exclusive = self.REQUESTS[what]
                first_shared = int(shared > 0)
                self.assertEqual(self.lock_requests(self.lock_log),
                                 (shared + first_shared, exclusive + 1 - first_shared, 1))

    def test_any_other_lock_refusal_fails_the_open_by_its_kind(self):
        # (errno, the lock kind refused, scenario, the lock type refused, status, output before
        # the report). EINVAL from the classic lock too says nothing about the file system;
        # EIO is a failure that no lock call should give, sorted like any other.
        cases = [
            ("EINVAL", "", "sign-in, no record yet", "w", 75, BANNER),
            ("EINVAL", "", "sign-in over a longer record", "w", 67, BANNER),
            ("EINVAL", "", "sign-out with a log", "r", 53, BANNER),
            ("EINVAL", "", "sign-out with a log", "w", 75, SHOWN),
            ("EIO", "ofd", "sign-out, no log yet", "w", 57, SHOWN),
            ("EIO", "ofd", "sign-in over a longer record", "w", 57, BANNER),
        ]
        for name, kind, what, lock_type, code, prefix in cases:
            with self.subTest(f"{what}: {lock_type} {name} {kind}"):
                scenario = SCENARIOS[what]
                self.lay_out(scenario)
                result = self.run_refused(scenario, self.work, self.lock_log, name, lock_type,
                                          kind=kind)
                self.assert_failed(result, code, prefix)
                record, log = self.files()
                # A file this run created is left empty; nothing else changes.
                self.assertIn(record, {None, b""} if scenario.record is None
                              else {scenario.record})
                self.assertIn(log, {None, b""} if scenario.log is None else {scenario.log})
                # Not asked again: EINVAL once of each kind, anything else once.
                refused = self.lock_requests(self.lock_log)[2]
                self.assertEqual(refused, 2 if name == "EINVAL" else 1)

    def test_an_interrupted_lock_request_is_made_again(self):
        # (scenario, the lock type refused once, requests then: shared, exclusive)
        cases = [
            ("sign-in over a longer record", "w", (0, 2)),
            ("sign-out with a log", "r", (2, 1)),
            ("sign-out with a log", "w", (1, 2)),
        ]
        for what, lock_type, requests in cases:
            with self.subTest(f"{what}: {lock_type}"):
                scenario = SCENARIOS[what]
                self.lay_out(scenario)
                result = self.run_refused(scenario, self.work, self.lock_log, "EINTR",
                                          lock_type, times=1)
                self.assert_normal_end(result, scenario)
                self.assertEqual(self.lock_requests(self.lock_log), (*requests, 1))

    def test_a_lock_held_elsewhere_is_waited_for_then_permission_denied(self):
        # (scenario, the lock type held elsewhere, output before the report)
        cases = [
            ("sign-in, no record yet", "w", BANNER),
            ("sign-in over a longer record", "w", BANNER),
            ("sign-out with a log", "r", BANNER),
            ("sign-out with a log", "w", SHOWN),
            ("sign-out, no log yet", "w", SHOWN),
        ]
        runs = [(what, lock_type, prefix, name)
                for name in ["EAGAIN", "EACCES"] for what, lock_type, prefix in cases]
        # Each waits out the bounded wait: all at once, so that the test takes one wait.
        def one(index):
            what, lock_type, _, name = runs[index]
            work = self.path(f"run{index}")
            log = self.path(f"locks{index}")
            self.lay_out(SCENARIOS[what], work)
            return work, log, self.run_refused(SCENARIOS[what], work, log, name, lock_type)

        with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
            results = list(pool.map(one, range(len(runs))))
        for (what, lock_type, prefix, name), (work, log, result) in zip(runs, results):
            with self.subTest(f"{what}: {lock_type} {name}"):
                scenario = SCENARIOS[what]
                self.assert_failed(result, 70, prefix)
                record, log_bytes = self.files(work)
                # A file this run created is left empty; nothing else changes.
                self.assertIn(record, {None, b""} if scenario.record is None
                              else {scenario.record})
                if scenario.switch == "/i":
                    self.assertIsNone(log_bytes)
                else:
                    self.assertIn(log_bytes, {None, b""} if scenario.log is None
                                  else {scenario.log})
                shared, exclusive, refused = self.lock_requests(log)
                # Asked again and again while it waited; every request was refused.
                held = shared if lock_type == "r" else exclusive
                self.assertGreater(held, 1)
                self.assertEqual(refused, held)


def traced(directory, switch, clock, options, umask=0o022):
    """The program under strace, its descriptors shown with their paths (-y), with options for
    what to trace and inject: its result and the calls it made."""
    trace = directory + ".trace"
    result = subprocess.run(["strace", "-qq", "-y", "-o", trace, *options, VORNIK, switch],
                            cwd=directory, env=faketime_env(clock), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                            umask=umask)
    with open(trace) as f:
        calls = f.read().splitlines()
    os.remove(trace)
    return result, calls


def as_strace_shows(path):
    """A path as strace -y shows it: bytes outside printable ASCII as octal escapes, so that a
    folder named outside ASCII is found in the calls."""
    return "".join("\\\\" if b == 0x5C else chr(b) if 0x20 <= b < 0x7F else f"\\{b:o}"
                   for b in os.fsencode(path))


def nth(calls, syscall, wanted, occurrence=1):
    """N, counted over every call of syscall as strace counts them, of the given occurrence of a
    call of syscall whose text holds wanted."""
    count = 0
    for call in calls:
        if call.startswith(syscall + "("):
            count += 1
            if wanted in call:
                occurrence -= 1
                if occurrence == 0:
                    return count
    raise AssertionError(f"no {syscall} call holding {wanted!r} in {calls}")


class StraceTestCase(FaultTestCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.fail("strace is needed to inject the faults")
        self.addCleanup(shutil.rmtree, self.work, True)

    def counted(self, scenario, syscalls):
        """The calls of a normal run of scenario, to count on."""
        self.lay_out(scenario)
        result, calls = traced(self.work, scenario.switch, scenario.clock,
                               ["-e", "trace=" + ",".join(syscalls)])
        self.assert_normal_end(result, scenario)
        return calls


class TwoFailuresTest(StraceTestCase):
    """Two failures in one close: the sync, then the write that puts the end mark back. The undo
    cuts first, so whatever happens to the write, the log ends in whole lines."""

    def test_the_undo_failing_too_leaves_whole_lines(self):
        mark = b"\x1a"
        # (what, the log's end after its lines, how the mark's write fails, the status)
        cases = [
            ("EIO", mark, "error=EIO", 57),
            ("ENOSPC", mark, "error=ENOSPC", 57),
            ("killed", mark, "signal=SIGKILL", -9),
            ("EIO, with bytes after the mark", mark + b"junk", "error=EIO", 57),
        ]
        for what, end, how, status in cases:
            with self.subTest(what):
                scenario = Scenario("/o", SIGN_OUT_CLOCK, RECORD_BYTES, OLD_LOG + end, calls={},
                                    log_after=OLD_LOG + LINE, stdout=SHOWN)
                calls = self.counted(scenario, ["fdatasync", "pwrite64"])
                sync = nth(calls, "fdatasync", LOG)
                # The undo's write is the one after the line's.
                mark_write = nth(calls, "pwrite64", LOG) + 1
                self.lay_out(scenario)
                result, _ = traced(self.work, "/o", SIGN_OUT_CLOCK,
                                   ["-e", f"inject=fdatasync:error=EIO:when={sync}",
                                    "-e", f"inject=pwrite64:{how}:when={mark_write}"])
                if status > 0:
                    self.assert_failed(result, status, SHOWN)
                else:
                    self.assertEqual(result.returncode, status, result)
                self.assertEqual(self.files(), (RECORD_BYTES, OLD_LOG))
                # The next sign-out's line stands on a line of its own.
                self.assert_normal_end(run(self.work, "/o", SIGN_OUT_CLOCK, [], {}),
                                       Scenario("/o", SIGN_OUT_CLOCK, RECORD_BYTES, OLD_LOG,
                                                calls={}, log_after=OLD_LOG + LINE,
                                                stdout=SHOWN))


class FailedCutBackTest(StraceTestCase):
    """Two failures in one close: the sync or the cut, then the cut that takes the output back.
    Nothing more is written then: the file keeps what it holds, so the new line stands whole,
    or the new record before the old one's rest, which reads as the new record. No byte 26 goes
    back over the first byte of the line."""

    def test_a_failed_cut_back_leaves_the_new_line_or_record_as_it_reads(self):
        elapsed = [" 5", " 60.25", "-1420", " 570.5"]
        long_log = b"".join(log_line("08:00:00", "09:00:00", elapsed[i % len(elapsed)])
                            for i in range(3000))
        # (what, the scenario, the first failure, the record and the log after the run and
        # after the next sign-out)
        cases = [
            ("a sign-out onto a log ending in 26, its sync failing",
             Scenario("/o", SIGN_OUT_CLOCK, RECORD_BYTES, OLD_LOG + b"\x1a", calls={},
                      log_after=OLD_LOG + LINE, stdout=SHOWN), "fdatasync", OLD_LOG + LINE),
            ("a sign-out onto a long log, its sync failing",
             Scenario("/o", SIGN_OUT_CLOCK, RECORD_BYTES, long_log, calls={},
                      log_after=long_log + LINE, stdout=SHOWN), "fdatasync", long_log + LINE),
            # The cut of the old record's rest fails, then the cut back to nothing.
            ("a sign-in over a longer record, its cut failing",
             Scenario("/i", SIGN_IN_CLOCK, LONGER_RECORD, None, calls={},
                      record_after=RECORD_BYTES), "ftruncate", None),
        ]
        for what, scenario, first, log in cases:
            with self.subTest(what):
                calls = self.counted(scenario, ["fdatasync", "ftruncate"])
                name = RECORD if scenario.switch == "/i" else LOG
                # libfaketime makes an ftruncate of its own: the run's are counted from there.
                if first == "fdatasync":
                    sync = nth(calls, "fdatasync", name)
                    before = calls[:calls.index(next(c for c in calls if name in c))]
                    cut = sum(1 for c in before if c.startswith("ftruncate(")) + 1
                    inject = ["-e", f"inject=fdatasync:error=EIO:when={sync}"]
                else:
                    cut = nth(calls, "ftruncate", name)
                    inject = []
                self.lay_out(scenario)
                result, _ = traced(self.work, scenario.switch, scenario.clock,
                                   [*inject, "-e", f"inject=ftruncate:error=EIO:when={cut}+"])
                self.assert_failed(result, 57, scenario.stdout)
                if scenario.switch == "/o":
                    self.assertEqual(self.files(), (RECORD_BYTES, log))
                    next_log = log + LINE
                else:
                    self.assertEqual(self.files(),
                                     (RECORD_BYTES + LONGER_RECORD[len(RECORD_BYTES):], None))
                    next_log = LINE
                # Read as the manual says: the new line is a line of its own, the record reads
                # as the new one.
                self.assert_normal_end(
                    run(self.work, "/o", SIGN_OUT_CLOCK, [], {}),
                    Scenario("/o", SIGN_OUT_CLOCK, None, None, calls={},
                             record_after=self.files()[0], log_after=next_log, stdout=SHOWN))


class UnsyncedCloseTest(StraceTestCase):
    """On a file system that cannot sync, a failing close may be the only report of a lost
    write: there it stays a failure. A file that the run created has its name synced all the
    same, in the directory, which that file system may well sync; that sync working promises
    nothing for the file's bytes."""

    def test_a_failing_close_without_a_sync_fails_the_run(self):
        for what in ["sign-in over a longer record", "sign-out with a log",
                     "sign-in, no record yet", "sign-out, no log yet"]:
            with self.subTest(what):
                scenario = SCENARIOS[what]
                created = (scenario.record if scenario.switch == "/i" else scenario.log) is None
                calls = self.counted(scenario, ["fdatasync", "close"])
                syncs = sum(1 for call in calls if call.startswith("fdatasync("))
                # The data file's close: the first on the descriptor of its last sync. A new
                # file's descriptor shows the unnamed file's path, not the name linked to it.
                last = max(i for i, call in enumerate(calls) if call.startswith("fdatasync("))
                fd = calls[last].split("(")[1].split("<")[0]
                closed = next(i for i in range(last, len(calls))
                              if calls[i].startswith(f"close({fd}<"))
                close = sum(1 for call in calls[:closed + 1] if call.startswith("close("))
                self.lay_out(scenario)
                result, calls = traced(self.work, scenario.switch, scenario.clock,
                                       ["-e", "trace=fsync,fdatasync,close",
                                        "-e", f"inject=fdatasync:error=EINVAL:when=1..{syncs}",
                                        "-e", f"inject=close:error=EIO:when={close}"])
                work = as_strace_shows(os.path.realpath(self.work))
                synced = [call for call in calls
                          if re.fullmatch(rf"fsync\(\d+<{re.escape(work)}>\)\s+= 0", call)]
                self.assertEqual(len(synced), int(created), calls)
                prefix = BANNER if scenario.switch == "/i" else SHOWN
                self.assert_failed(result, 57, prefix)
                self.assert_whole_or_empty(scenario, *self.files())


class CreationRoutesTest(StraceTestCase):
    """A new data file is made unnamed and linked under its name, or, on a file system without
    unnamed files, created under its name. On both routes it gets the mode that the umask leaves
    of 0666 (a shared folder's umask 002 lets the group's runs write it too), and its directory's
    entry is synced after the file."""

    def test_each_route_gives_the_mode_and_syncs_the_directory(self):
        syscalls = ["openat", "linkat", "fdatasync", "fsync"]
        for what, scenario, name in [("sign-in", SCENARIOS["sign-in, no record yet"], RECORD),
                                     ("sign-out", SCENARIOS["sign-out, no log yet"], LOG)]:
            calls = self.counted(scenario, syscalls)
            unnamed = nth(calls, "openat", "O_TMPFILE")
            for route in ["unnamed", "named"]:
                for umask in [0o022, 0o002]:
                    with self.subTest(f"{what}, {route}, umask {umask:03o}"):
                        self.lay_out(scenario)
                        inject = ([] if route == "unnamed" else
                                  ["-e", f"inject=openat:error=EOPNOTSUPP:when={unnamed}"])
                        result, calls = traced(self.work, scenario.switch, scenario.clock,
                                               ["-e", "trace=" + ",".join(syscalls), *inject],
                                               umask=umask)
                        self.assert_normal_end(result, scenario)
                        mode = os.stat(os.path.join(self.work, name)).st_mode & 0o777
                        self.assertEqual(mode, 0o666 & ~umask)
                        work = as_strace_shows(os.path.realpath(self.work))
                        calls = [call for call in calls if work in call]
                        linked = [call for call in calls if call.startswith("linkat(")]
                        self.assertEqual(len(linked), route == "unnamed", calls)
                        created = [call for call in calls if " = -1 " not in call and (
                            "O_TMPFILE" in call or f'"{name}", O_RDWR|O_CREAT|O_EXCL' in call
                            or f'"{name}", O_WRONLY|O_CREAT|O_EXCL' in call)]
                        self.assertEqual(len(created), 1, calls)
                        self.assertEqual("O_TMPFILE" in created[0], route == "unnamed")
                        fd = created[0].split(" = ")[1].split("<")[0]
                        synced = [call.split(" = ")[0].rstrip() for call in calls
                                  if call.startswith(("fdatasync(", "fsync("))]
                        self.assertEqual(len(synced), 2, calls)
                        self.assertTrue(synced[0].startswith(f"fdatasync({fd}<"), calls)
                        self.assertTrue(synced[1].startswith("fsync(")
                                        and synced[1].endswith(f"<{work}>)"), calls)

if __name__ == "__main__":
    unittest.main()
