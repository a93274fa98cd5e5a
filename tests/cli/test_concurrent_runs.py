"""Several copies of the program in one directory at once: every sign-out's line lands whole.

Without the locks on the data files these fail: runs that find the same end of the log write
over each other's lines, and a sign-out may read a record that a sign-in is rewriting.
"""

import fcntl
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from vornik_cli import BANNER, LOG, RECORD, VornikTestCase, faketime_env, read_exactly


def line(recorded, out, elapsed):
    return f"In > {recorded}  Out > {out}  Elapsed (min.) > {elapsed}\r\n".encode()


# Records of different lengths, so that a record read while another is written over it shows.
SIGN_INS = {
    "08:15:00.00": b" 495\r\n08:15:00\r\n",
    "12:00:30.00": b" 720.5\r\n12:00:30\r\n",
}
OUT_CLOCK = "17:45:30.00"
# The only lines a sign-out at 17:45:30 may log: one from each whole record.
LINES = {line("08:15:00", "17:45:30", " 570.5"), line("12:00:30", "17:45:30", " 345")}
OLD_LOG = b"In > 07:00:00  Out > 07:30:00  Elapsed (min.) >  30\r\n" * 3


def read(path):
    with open(path, "rb") as f:
        return f.read()


def log_lines(data):
    return re.findall(rb"[^\n]*\n", data), re.sub(rb"[^\n]*\n", b"", data)


class ConcurrentRunsTest(VornikTestCase):
    def setUp(self):
        super().setUp()
        self.outputs = tempfile.mkdtemp(prefix="vornik-outputs-")
        self.addCleanup(shutil.rmtree, self.outputs, True)
        self.names = itertools.count()

    def start(self, switch, clock):
        base = os.path.join(self.outputs, str(next(self.names)))
        with open(base + ".out", "wb") as stdout, open(base + ".err", "wb") as stderr:
            process = subprocess.Popen([os.environ["VORNIK"], switch], cwd=self.dir,
                                       env=faketime_env(clock), stdin=subprocess.DEVNULL,
                                       stdout=stdout, stderr=stderr)
        process.output_base = base
        return process

    def status(self, process, allowed=(0,)):
        """The run's exit status; None for a run that never reached the program's first output.

        The program writes its banner before any file work, and nothing to standard error. A
        run that ends with no output at all never got that far (the process could not be set
        up under the load of hundreds of others): it touched no file, so it is left out of the
        counts, and what it wrote to standard error is shown.
        """
        status = process.wait(timeout=120)
        with open(process.output_base + ".out", "rb") as f:
            shown = f.read()
        with open(process.output_base + ".err", "rb") as f:
            errors = f.read()
        if status in allowed and errors == b"":
            return status
        if status != 0 and shown == b"":
            print(f"\n{process.args} never ran: status {status}, {errors!r}", file=sys.stderr)
            return None
        self.fail(f"{process.args} exited with {status}: {shown[-200:]!r} {errors!r}")

    def statuses(self, processes):
        return [s for s in (self.status(p) for p in processes) if s is not None]

    def assert_whole_lines(self, data, allowed, count):
        lines, rest = log_lines(data)
        self.assertEqual(rest, b"", "the log ends in part of a line")
        self.assertEqual(len(lines), count)
        self.assertEqual(set(lines) - allowed, set())

    def test_sign_outs_started_together_each_append_one_whole_line(self):
        self.put(RECORD, SIGN_INS["08:15:00.00"])
        self.put(LOG, OLD_LOG)
        logged = 0
        for round_number in range(3):
            with self.subTest(round=round_number):
                processes = [self.start("/o", OUT_CLOCK) for _ in range(300)]
                statuses = self.statuses(processes)
                self.assertEqual(set(statuses), {0})
                logged += len(statuses)
                log = self.get(LOG)
                self.assertTrue(log.startswith(OLD_LOG))
                self.assert_whole_lines(log[len(OLD_LOG):], {line("08:15:00", "17:45:30", " 570.5")},
                                        logged)

    def test_first_runs_in_an_empty_directory_lose_nothing(self):
        # Sign-ins and sign-outs together with no record and no log yet: a sign-out that comes
        # before any record fails with 53; every other one logs one whole line.
        processes = []
        for i in range(150):
            processes.append(("/i", self.start("/i", "08:15:00.00")))
            processes.append(("/o", self.start("/o", OUT_CLOCK)))
        results = [(switch, self.status(p, (0, 53, 62))) for switch, p in processes]
        self.assertEqual({status for switch, status in results if switch == "/i"} - {None}, {0})
        outs = [status for switch, status in results if switch == "/o" and status is not None]
        # 62: the record was found just created, before its sign-in had locked and written it.
        self.assertEqual(set(outs) - {0, 53, 62}, set())
        self.assertEqual(self.get(RECORD), SIGN_INS["08:15:00.00"])
        logged = outs.count(0)
        if logged:
            self.assert_whole_lines(self.get(LOG), {line("08:15:00", "17:45:30", " 570.5")},
                                    logged)
        else:
            self.assertFalse(self.exists(LOG))

    def test_sign_ins_racing_sign_outs_log_only_whole_records(self):
        self.put(RECORD, SIGN_INS["08:15:00.00"])
        runs = []
        lock = threading.Lock()

        def loop(switch, clock, count):
            for _ in range(count):
                process = self.start(switch, clock)
                process.wait(timeout=60)
                with lock:
                    runs.append(process)

        loops = [threading.Thread(target=loop, args=("/i", clock, 150)) for clock in SIGN_INS]
        loops += [threading.Thread(target=loop, args=("/o", OUT_CLOCK, 150)) for _ in range(2)]
        for t in loops:
            t.start()
        for t in loops:
            t.join()
        ran = [(p.args[1], self.status(p)) for p in runs]
        logged = sum(1 for switch, status in ran if switch == "/o" and status == 0)
        self.assertIn(self.get(RECORD), SIGN_INS.values())
        self.assert_whole_lines(self.get(LOG), LINES, logged)


class HeldLockTest(VornikTestCase):
    """Another program keeps a data file locked for longer than the program waits."""

    def test_a_lock_held_past_the_bound_is_permission_denied_after_the_output(self):
        # (switch, file locked, output shown before the wait, mark of the open)
        report_line = line("08:15:00", "17:45:30", " 570.5")
        cases = [
            ("/i", RECORD, BANNER, "0079"),
            ("/o", RECORD, BANNER, "00B2"),
            ("/o", LOG, BANNER + b"\r\n" + report_line, "013C"),
        ]
        failures = []

        def run(switch, name, shown, mark):
            directory = self.path(f"{switch[1]}-{name}")
            os.mkdir(directory)
            with open(os.path.join(directory, RECORD), "wb") as f:
                f.write(SIGN_INS["08:15:00.00"])
            log = os.path.join(directory, LOG)
            with open(log, "wb") as f:
                f.write(OLD_LOG)
            before = {n: read(os.path.join(directory, n)) for n in (RECORD, LOG)}
            held = open(os.path.join(directory, name), "r+b")
            fcntl.lockf(held, fcntl.LOCK_EX)
            process = subprocess.Popen(
                [os.environ["VORNIK"], switch], cwd=directory, env=faketime_env(OUT_CLOCK),
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                start_new_session=True)
            try:
                # What the run shows is out while it still waits for the lock.
                got = read_exactly(process.stdout, len(shown))
                still_waiting = process.poll() is None
                rest = process.stdout.read()
                status = process.wait(timeout=60)
            finally:
                held.close()
                process.stdout.close()
                process.stderr.close()
            expected_rest = (b"\r\nPermission denied in module VORNIK11 at address 0C6F:"
                             + mark.encode() + b"\r\n")
            after = {n: read(os.path.join(directory, n)) for n in (RECORD, LOG)}
            outcome = (got, still_waiting, rest, status, after)
            if outcome != (shown, True, expected_rest, 70, before):
                failures.append((switch, name, outcome))

        threads = [threading.Thread(target=run, args=case) for case in cases]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
