#!/usr/bin/env python3
"""Sign-outs started together under wine, as on Linux: each appends one whole line. And the first
sign-in in an empty directory with sign-outs beside it: none of them reads the record empty.

wine's LockFileEx serialises the processes, so without the program's lock on the log the runs
that find the same end of it write over each other's lines here too. Without the sign-in's
unshared handle on the file it creates, a sign-out may open the record before it is locked.

libfaketime's preload pins the clocks, every run attached to one pair made for this check, as
the Linux one's runs are (SharedClock), so that no run fails to start on a pair left behind.

  wine_parallel.py NATIVE_BUILD WINDOWS_BUILD
"""

import os
import subprocess
import sys
import tempfile

from cross_common import LOG, RECORD, Builds, SharedClock, Stage, base_env, log_line

OLD_LOG = log_line("07:00:00", "07:30:00", " 30")
LINE = log_line("08:15:00", "17:45:30", " 570.5")
RUNS = 300
ROUNDS = 3
RECORD_BYTES = b" 495\r\n08:15:00\r\n"
# Each: one sign-in and four sign-outs together in an empty directory of its own; this many at
# a time.
FIRST_ROUNDS = 160
FIRST_ROUNDS_AT_ONCE = 8


def windows_run(builds, clock, args, time_of_day):
    """(argv, environment) of the Windows program under wine, its clock attached to clock."""
    argv, extra = builds.command("windows", args, None)
    return argv, dict(clock.env(time_of_day, base_env()), **extra)


class Run:
    """One run started, what it says on standard error kept in a file of its own, so that a run
    that did not start shows why."""

    def __init__(self, argv, cwd, env):
        self.said = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.said)

    def wait(self):
        """Its status, and the end of what it said."""
        status = self.process.wait(timeout=600)
        self.said.seek(0)
        said = self.said.read()[-2000:]
        self.said.close()
        return status, said


def first_round_failures(builds, clock, base, numbers):
    """Starts the rounds together; gives a message for each that went wrong."""
    sign_in = windows_run(builds, clock, ["/i"], "08:15:00.00")
    sign_out = windows_run(builds, clock, ["/o"], "17:45:30.00")
    started = []
    for number in numbers:
        work = os.path.join(base, str(number))
        os.mkdir(work)
        started.append((work, [Run(argv, work, env) for argv, env in [sign_in] + [sign_out] * 4]))
    failures = []
    for work, runs in started:
        results = [run.wait() for run in runs]
        statuses = [status for status, _ in results]
        saids = [said for status, said in results if status not in (0, 53)]
        with open(os.path.join(work, RECORD), "rb") as f:
            record = f.read()
        log_path = os.path.join(work, LOG)
        log = b""
        if os.path.exists(log_path):
            with open(log_path, "rb") as f:
                log = f.read()
        logged = statuses[1:].count(0)
        if (statuses[0] != 0 or not set(statuses[1:]) <= {0, 53} or record != RECORD_BYTES
                or log != LINE * logged):
            lines = log.count(b"\n")
            failures.append(f"{work}: statuses {statuses}, record {record!r}, "
                            f"{lines} lines logged for {logged} sign-outs; said {saids!r}")
    return failures


def main():
    builds = Builds(sys.argv[1], sys.argv[2])
    clock = SharedClock()
    try:
        return checks(builds, clock)
    finally:
        clock.remove()


def checks(builds, clock):
    failures = 0
    with Stage(f"{RUNS} sign-outs at once under wine, {ROUNDS} rounds"):
        builds.start_wine()
        try:
            with tempfile.TemporaryDirectory(prefix="vornik-wine-parallel-") as work:
                with open(os.path.join(work, RECORD), "wb") as f:
                    f.write(b" 495\r\n08:15:00\r\n")
                with open(os.path.join(work, LOG), "wb") as f:
                    f.write(OLD_LOG)
                argv, env = windows_run(builds, clock, ["/o"], "17:45:30.00")
                before = OLD_LOG
                for round_number in range(1, ROUNDS + 1):
                    runs = [Run(argv, work, env) for _ in range(RUNS)]
                    results = [run.wait() for run in runs]
                    statuses = [status for status, _ in results]
                    with open(os.path.join(work, LOG), "rb") as f:
                        log = f.read()
                    # Each round against the log as the round found it, so that one round's
                    # fault does not fail the next.
                    expected = before + LINE * RUNS
                    if statuses != [0] * RUNS or log != expected:
                        failures += 1
                        bad = [s for s in statuses if s != 0]
                        lines, wanted = log.count(b"\n"), expected.count(b"\n")
                        print(f"FAIL: round {round_number}: {len(bad)} runs failed {bad[:5]}; "
                              f"the log holds {lines} lines, {wanted} expected")
                        for status, said in [result for result in results if result[0]][:3]:
                            print(f"  status {status}: {said!r}")
                    else:
                        print(f"ok: round {round_number}: {RUNS} whole lines appended")
                    before = log
        finally:
            builds.stop_wine()
    with Stage(f"a first sign-in and four sign-outs at once under wine, {FIRST_ROUNDS} rounds"):
        builds.start_wine()
        try:
            with tempfile.TemporaryDirectory(prefix="vornik-wine-first-") as base:
                bad = []
                for start in range(0, FIRST_ROUNDS, FIRST_ROUNDS_AT_ONCE):
                    bad += first_round_failures(
                        builds, clock, base, range(start, min(start + FIRST_ROUNDS_AT_ONCE,
                                                              FIRST_ROUNDS)))
                for message in bad:
                    print("FAIL: " + message)
                if bad:
                    failures += 1
                else:
                    print(f"ok: no sign-out of {4 * FIRST_ROUNDS} read a record being created")
        finally:
            builds.stop_wine()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
