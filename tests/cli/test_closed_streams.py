"""Runs started with standard streams closed: no data file ever takes a standard descriptor.

A closed standard output is standard output redirected to nothing: what is written to it goes
nowhere, and the display is the controlling terminal, as for any redirected output. Each case
runs with no controlling terminal (setsid), where a data file would take the closed descriptor,
and in a real terminal (tmux), where /dev/tty would. These run on the real clock: libfaketime's
preload keeps a descriptor of its own open, so under it no data file would take descriptor 1.
"""

import errno
import fcntl
import os
import re
import shlex
import subprocess
import time
import unittest
from dataclasses import dataclass

from terminal_screens import PROMPT, Terminal, banner_rows, vornik
from vornik_cli import BANNER, LOG, RECORD, VORNIK, VornikTestCase, log_line, report_pattern

FAIL_NTH_CALL = os.environ.get("VORNIK_FAIL_NTH_CALL", "")
FIU_POSIX_PRELOAD = os.environ.get("VORNIK_FIU_POSIX_PRELOAD", "")

CLOSINGS = {
    "standard output": ">&-",
    "standard input": "<&-",
    "standard error": "2>&-",
    "all three": "<&- >&- 2>&-",
}

OLD_LOG = log_line("08:00:00", "09:00:00", " 60")
RECORD_BYTES = b" 495\r\n08:15:00\r\n"
# A time text this long makes a log line of more than 512 bytes.
LONG_TIME = b"x" * 500
LONG_RECORD = b" 495\r\n" + LONG_TIME + b"\r\n"
ANY_RECORD = rb" [0-9.]+\r\n[0-9]{2}:[0-9]{2}:[0-9]{2}\r\n"


def line_after(time_text):
    return (rb"In > " + re.escape(time_text) +
            rb"  Out > [0-9]{2}:[0-9]{2}:[0-9]{2}  Elapsed \(min\.\) > [ -][0-9.E+-]+\r\n")


@dataclass(frozen=True)
class Case:
    switch: str
    record: bytes  # before the run; None: none
    status: int
    record_after: bytes  # a pattern
    log_after: bytes  # a pattern, after the old log's bytes
    shown: bytes  # what standard output gets, a pattern
    failing_pwrite: bool = False


CASES = {
    "sign-in": Case("/i", None, 0, ANY_RECORD, b"", re.escape(BANNER)),
    "sign-out": Case("/o", RECORD_BYTES, 0, re.escape(RECORD_BYTES), line_after(b"08:15:00"),
                     re.escape(BANNER + b"\r\n") + line_after(b"08:15:00")),
    "sign-out with no record": Case("/o", None, 53, b"", b"",
                                    re.escape(BANNER) + report_pattern("File not found")),
    # The log line fails as a whole (libfiu's pwrite with EIO), and is taken back.
    "sign-out, a long log line failing": Case(
        "/o", LONG_RECORD, 57, re.escape(LONG_RECORD), b"",
        re.escape(BANNER + b"\r\n") + line_after(LONG_TIME) + report_pattern("Device I/O error"),
        failing_pwrite=True),
}


class ClosedStreamsTest(VornikTestCase):
    def lay_out(self, case):
        for name in os.listdir(self.dir):
            if not name.startswith("."):
                os.remove(self.path(name))
        if case.record is not None:
            self.put(RECORD, case.record)
        self.put(LOG, OLD_LOG)

    def environment(self, case):
        """What the program's environment adds for the case."""
        if not case.failing_pwrite:
            return {}
        if not (FAIL_NTH_CALL and FIU_POSIX_PRELOAD):
            self.skipTest("libfiu (libfiu-dev) was not found when the tests were built")
        return {"LD_PRELOAD": f"{FAIL_NTH_CALL} {FIU_POSIX_PRELOAD}",
                "VORNIK_FAULT_PROGRAM": os.path.realpath(VORNIK),
                "VORNIK_FAULT_POINT": "posix/io/rw/pwrite", "VORNIK_FAULT_CALL": "1",
                "VORNIK_FAULT_ERRNO": str(errno.EIO)}

    def assert_files(self, case):
        if case.record is None and case.record_after == b"":
            self.assertFalse(self.exists(RECORD))
        else:
            self.assertRegex(self.get(RECORD), b"\\A" + case.record_after + b"\\Z")
        log = self.get(LOG)
        self.assertEqual(log[:len(OLD_LOG)], OLD_LOG)
        self.assertRegex(log[len(OLD_LOG):], b"\\A" + case.log_after + b"\\Z")
        self.assertLessEqual({n for n in os.listdir(self.dir) if not n.startswith(".")},
                             {RECORD, LOG})

    def test_with_no_controlling_terminal(self):
        for closing_name, closing in CLOSINGS.items():
            for what, case in CASES.items():
                with self.subTest(f"{what}, {closing_name} closed"):
                    self.lay_out(case)
                    env = {name: value for name, value in os.environ.items()
                           if name not in ("NO87", "LD_PRELOAD")}
                    env.update(TZ="UTC", **self.environment(case))
                    result = subprocess.run(
                        ["sh", "-c", f'exec "$0" {case.switch} {closing}', VORNIK], cwd=self.dir,
                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, timeout=30, start_new_session=True)
                    self.assertEqual(result.returncode, case.status, result)
                    if ">&-" not in closing.split():
                        self.assertRegex(result.stdout, b"\\A" + case.shown + b"\\Z")
                    self.assertEqual(result.stderr, b"")
                    self.assert_files(case)

    def test_in_a_terminal(self):
        for closing_name, closing in CLOSINGS.items():
            for what, case in CASES.items():
                with self.subTest(f"{what}, {closing_name} closed"):
                    self.lay_out(case)
                    env = " ".join(f"{name}={shlex.quote(value)}"
                                   for name, value in self.environment(case).items())
                    terminal = Terminal(self.dir)
                    self.addCleanup(terminal.close)
                    terminal.start(f"env {env} {vornik(case.switch)} {closing}")
                    prompt = case.status != 0 and not {"<&-", ">&-"} & set(closing.split())
                    if prompt:
                        terminal.wait_raw_mode()
                        terminal.send("x")
                    self.assertEqual(terminal.wait(), case.status)
                    if ">&-" in closing.split():
                        # Redirected to nothing: the display is cleared and shows nothing else.
                        terminal.assert_screen([""] * 25)
                    else:
                        # The last line that the run shows is there once all it wrote is.
                        terminal.wait_for_text(PROMPT if prompt else banner_rows(80)[3])
                        rows = terminal.rows()
                        self.assertEqual(rows[:5], banner_rows(80))
                        self.assertEqual(PROMPT in rows, prompt)
                    self.assert_files(case)
                    terminal.close()


class HeldLogTest(VornikTestCase):
    def test_standard_error_closed_is_not_the_log_while_the_log_is_held(self):
        # The log is locked here, so the run waits with it open: then its descriptors are read.
        self.put(RECORD, RECORD_BYTES)
        self.put(LOG, OLD_LOG)
        env = {name: value for name, value in os.environ.items()
               if name not in ("NO87", "LD_PRELOAD")}
        with open(self.path(LOG), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            run = subprocess.Popen(["sh", "-c", 'exec "$0" /o 2>&-', VORNIK], cwd=self.dir,
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
            self.addCleanup(run.kill)
            fds = f"/proc/{run.pid}/fd"
            log = os.path.realpath(self.path(LOG))
            for _ in range(500):
                links = {}
                for fd in os.listdir(fds):
                    try:
                        links[int(fd)] = os.readlink(os.path.join(fds, fd))
                    except OSError:
                        pass
                if log in links.values():
                    break
                time.sleep(0.01)
            else:
                self.fail(f"the run never opened the log: {links}")
            self.assertEqual(links.get(2), "/dev/null", links)
            self.assertGreater(min(fd for fd, target in links.items() if target == log), 2)
            fcntl.lockf(held, fcntl.LOCK_UN)
            out, _ = run.communicate(timeout=30)
        self.assertEqual(run.returncode, 0, out)
        self.assertRegex(self.get(LOG), b"\\A" + re.escape(OLD_LOG) + line_after(b"08:15:00") +
                         b"\\Z")


if __name__ == "__main__":
    unittest.main()
