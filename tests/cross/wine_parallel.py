#!/usr/bin/env python3
"""Sign-outs started together under wine, as on Linux: each appends one whole line.

wine's LockFileEx serialises the processes, so without the program's lock on the log the runs
that find the same end of it write over each other's lines here too.

  wine_parallel.py NATIVE_BUILD WINDOWS_BUILD
"""

import os
import subprocess
import sys
import tempfile

from cross_common import Builds, Stage, base_env

RECORD = "VORNIKIN.DAT"
LOG = "VORNIK.LOG"
OLD_LOG = b"In > 07:00:00  Out > 07:30:00  Elapsed (min.) >  30\r\n"
LINE = b"In > 08:15:00  Out > 17:45:30  Elapsed (min.) >  570.5\r\n"
RUNS = 300
ROUNDS = 3


def main():
    builds = Builds(sys.argv[1], sys.argv[2])
    failures = 0
    with Stage(f"{RUNS} sign-outs at once under wine, {ROUNDS} rounds"):
        builds.start_wine()
        try:
            with tempfile.TemporaryDirectory(prefix="vornik-wine-parallel-") as work:
                with open(os.path.join(work, RECORD), "wb") as f:
                    f.write(b" 495\r\n08:15:00\r\n")
                with open(os.path.join(work, LOG), "wb") as f:
                    f.write(OLD_LOG)
                argv, extra = builds.command("windows", ["/o"], "17:45:30.00")
                env = dict(base_env(), **extra)
                for round_number in range(1, ROUNDS + 1):
                    runs = [subprocess.Popen(argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                            for _ in range(RUNS)]
                    statuses = [run.wait(timeout=600) for run in runs]
                    with open(os.path.join(work, LOG), "rb") as f:
                        log = f.read()
                    expected = OLD_LOG + LINE * (RUNS * round_number)
                    if statuses != [0] * RUNS or log != expected:
                        failures += 1
                        bad = [s for s in statuses if s != 0]
                        lines, wanted = log.count(b"\n"), expected.count(b"\n")
                        print(f"FAIL: round {round_number}: {len(bad)} runs failed {bad[:5]}; "
                              f"the log holds {lines} lines, {wanted} expected")
                    else:
                        print(f"ok: round {round_number}: {RUNS} whole lines appended")
        finally:
            builds.stop_wine()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
