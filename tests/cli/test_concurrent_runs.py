"""Several copies of the program in one directory at once: every sign-out's line lands whole.

Without the locks on the data files these fail: runs that find the same end of the log write
over each other's lines, and a sign-out may read a record that a sign-in is rewriting. Without
the lock on a new file before it has its name, a sign-out beside the first sign-in reads the
record empty.

libfaketime pins the clocks. Every run here attaches to one pair of its shared-memory segment
and semaphore made for these tests (SharedClock), so that every run starts, even when a process
killed by another test has left its own pair behind.
"""

import fcntl
import itertools
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from vornik_cli import BANNER, LOG, RECORD, SharedClock, VornikTestCase, log_line, read_exactly

# Records of different lengths, so that a record read while another is written over it shows.
SIGN_INS = {
    "08:15:00.00": b" 495\r\n08:15:00\r\n",
    "12:00:30.00": b" 720.5\r\n12:00:30\r\n",
}
OUT_CLOCK = "17:45:30.00"
# The only lines a sign-out at 17:45:30 may log: one from each whole record.
LINES = {log_line("08:15:00", "17:45:30", " 570.5"), log_line("12:00:30", "17:45:30", " 345")}
OLD_LOG = log_line("07:00:00", "07:30:00", " 30") * 3


SHARED_CLOCK = []


def setUpModule():
    SHARED_CLOCK.append(SharedClock())


def tearDownModule():
    SHARED_CLOCK.pop().remove()


def clock_env(clock):
    return SHARED_CLOCK[0].env(clock)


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
                                       env=clock_env(clock), stdin=subprocess.DEVNULL,
                                       stdout=stdout, stderr=stderr)
        process.output_base = base
        return process

    def status(self, process, allowed=(0,)):
        """The run's exit status, which must be one of allowed. The program writes nothing to
        standard error: a run that does, or that never started, fails the test."""
        status = process.wait(timeout=120)
        with open(process.output_base + ".out", "rb") as f:
            shown = f.read()
        with open(process.output_base + ".err", "rb") as f:
            errors = f.read()
        if status in allowed and errors == b"":
            return status
        self.fail(f"{process.args} exited with {status}: {shown[-200:]!r} {errors!r}")

    def statuses(self, processes):
        return [self.status(p) for p in processes]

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
                self.assert_whole_lines(log[len(OLD_LOG):],
                                        {log_line("08:15:00", "17:45:30", " 570.5")}, logged)

    # Each round: one sign-in and four sign-outs started together in an empty directory of its
    # own; this many rounds at a time.
    FIRST_ROUNDS = 600
    ROUNDS_AT_ONCE = 30
    FIRST_RUNS_SCRIPT = """
program=$1; at_once=$2; shift 2
n=0
for round in "$@"; do
  for run in i o1 o2 o3 o4; do
    if [ "$run" = i ]; then switch=/i; clock=08:15:00.00; else switch=/o; clock=17:45:30.00; fi
    (cd "$round/work" && FAKETIME="2026-01-05 $clock" "$program" "$switch" \\
       > "$round/$run.out" 2> "$round/$run.err"; echo $? > "$round/$run.status") &
  done
  n=$((n + 1))
  if [ $((n % at_once)) -eq 0 ]; then wait; fi
done
wait
"""

    def first_runs(self, base, as_nobody):
        """Runs the rounds under base, as nobody or as this user; gives each round's statuses
        (the sign-in's first) and its directory."""
        os.mkdir(base)
        program = os.path.join(base, "vornik")
        shutil.copyfile(os.environ["VORNIK"], program)
        os.chmod(program, 0o755)
        script = os.path.join(base, "first-runs.sh")
        with open(script, "w") as f:
            f.write(self.FIRST_RUNS_SCRIPT)
        rounds = [os.path.join(base, str(n)) for n in range(self.FIRST_ROUNDS)]
        for directory in rounds:
            os.makedirs(os.path.join(directory, "work"))
        env = clock_env(OUT_CLOCK)
        command = ["sh", script, program, str(self.ROUNDS_AT_ONCE), *rounds]
        if as_nobody:
            # A directory that nobody owns, under directories that nobody may pass through.
            os.chmod(self.dir, 0o755)
            for path, _, files in os.walk(base):
                os.chown(path, 65534, 65534)
                for name in files:
                    os.chown(os.path.join(path, name), 65534, 65534)
            preload = {name: env.pop(name) for name in
                       ("LD_PRELOAD", "FAKETIME", "FAKETIME_SHARED", "TZ")}
            command = ["runuser", "-u", "nobody", "--", "env",
                       *[f"{name}={value}" for name, value in preload.items()], *command]
        subprocess.run(command, env=env, stdin=subprocess.DEVNULL, check=True, timeout=600)
        results = []
        for directory in rounds:
            statuses = []
            for run in ["i", "o1", "o2", "o3", "o4"]:
                with open(os.path.join(directory, run + ".err"), "rb") as f:
                    self.assertEqual(f.read(), b"", f"{directory} {run}")
                with open(os.path.join(directory, run + ".status")) as f:
                    statuses.append(int(f.read()))
            results.append((statuses, os.path.join(directory, "work")))
        return results

    def test_first_runs_in_an_empty_directory_lose_nothing(self):
        # A sign-in and sign-outs together with no record and no log yet: a sign-out that comes
        # before the record fails with 53; every other one logs one whole line, from the whole
        # record. None reads the record while it is being created (62).
        for as_nobody in (False, True):
            with self.subTest("as nobody" if as_nobody else "as this user"):
                if as_nobody and (os.geteuid() != 0 or not shutil.which("runuser")):
                    self.skipTest("running as nobody needs root and runuser (util-linux)")
                base = self.path("nobody" if as_nobody else "self")
                outcomes = {}
                for statuses, work in self.first_runs(base, as_nobody):
                    sign_in, outs = statuses[0], statuses[1:]
                    for status in outs:
                        outcomes[status] = outcomes.get(status, 0) + 1
                    self.assertEqual(sign_in, 0, work)
                    self.assertLessEqual(set(outs), {0, 53}, work)
                    self.assertEqual(read(os.path.join(work, RECORD)), SIGN_INS["08:15:00.00"])
                    logged = outs.count(0)
                    log = os.path.join(work, LOG)
                    if logged:
                        self.assert_whole_lines(read(log), {log_line("08:15:00", "17:45:30",
                                                                 " 570.5")}, logged)
                    else:
                        self.assertFalse(os.path.exists(log), work)
                self.assertEqual(set(outcomes), {0, 53}, outcomes)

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
        report_line = log_line("08:15:00", "17:45:30", " 570.5")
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
                [os.environ["VORNIK"], switch], cwd=directory, env=clock_env(OUT_CLOCK),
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

    def test_the_bound_is_kept_in_wall_time_when_every_sleep_lasts_longer(self):
        # Each sleep lasts twice the pause asked for: the wait counts what the sleeps took, so
        # the refusal comes after 10 s, where counting the pauses asked for would take 20 s. No
        # libfaketime: its monotonic clock stands still, and the wait would count the pauses.
        preload = os.environ.get("VORNIK_SLOW_SLEEP")
        if not preload:
            self.skipTest("VORNIK_SLOW_SLEEP must name the preload")
        self.put(RECORD, SIGN_INS["08:15:00.00"])
        self.put(LOG, OLD_LOG)
        env = {"LD_PRELOAD": preload,
               "VORNIK_FAULT_PROGRAM": os.path.realpath(os.environ["VORNIK"])}
        with open(self.path(LOG), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            started = time.monotonic()
            done = self.run_vornik("/o", env=env, timeout=120)
            waited = time.monotonic() - started
        self.assertEqual(done.returncode, 70, done.stdout)
        self.assertTrue(done.stdout.endswith(
            b"\r\nPermission denied in module VORNIK11 at address 0C6F:013C\r\n"), done.stdout)
        self.assertEqual(self.get(LOG), OLD_LOG)
        # Never less than the bound; and well short of the 20 s of a wait that trusts the pauses,
        # however loaded the machine.
        self.assertGreaterEqual(waited, 10.0)
        self.assertLess(waited, 15.0)


if __name__ == "__main__":
    unittest.main()
