"""Signals that end a run, on a real terminal, under dash.

dash leaves the terminal as the program left it; an interactive bash would put the settings back
itself after a death by signal, and hide a run that did not. Each signal comes at one of two
moments: while the key prompt waits, with standard input the terminal; and while a drawing
batch is being written, with standard input redirected, on a terminal that takes a large record's
drawing slowly. Either way the terminal's settings (stty -g) and its autowrap must be as before
the run, and the status the signal's own. A terminal that takes no output at all (stopped by
Ctrl-S) must not hold the ending up: the settings come back and the run ends at once, while the
autowrap bytes, which cannot go, are given up.
"""

import fcntl
import os
import shlex
import signal
import subprocess
import time
import unittest

from terminal_screens import Terminal, around
from vornik_cli import LOG, RECORD, VORNIK, VornikTestCase

OVERFLOW_STACK = os.environ.get("VORNIK_OVERFLOW_STACK", "")
SLOW_TERMINAL = os.environ.get("VORNIK_SLOW_TERMINAL", "")

# Both ends of the real-time range, which the restoring handlers must cover whole.
SIGNALS = [signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU,
           signal.SIGTRAP, signal.SIGRTMIN + 1, signal.SIGRTMAX]

# Its time text is drawn as 32000 glyphs of three bytes each in UTF-8, more than a terminal's
# buffer holds.
LARGE_RECORD = b" 495\r\n" + b"\xdb" * 32000 + b"\r\n"
RECORD_BYTES = b" 495\r\n08:15:00\r\n"


def under_dash(command, prelude=""):
    """The command run by dash between two snapshots of the settings, its pid in .pid, no core
    file (SIGTRAP, SIGXCPU and SIGSEGV would leave one)."""
    program = ("sh -c " + shlex.quote('ulimit -c 0; echo $$ > .pid; exec "$0" "$@"') + " " +
               command)
    return "dash -c " + shlex.quote(prelude + around(program))


def name_of(signal_number):
    if signal_number == signal.SIGRTMAX:
        return "SIGRTMAX"
    if signal_number > signal.SIGRTMIN:
        return f"SIGRTMIN+{signal_number - signal.SIGRTMIN}"
    return signal.Signals(signal_number).name


def gone(pid):
    """Whether the process has ended (a zombie not yet reaped counts)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def preloaded(library):
    return (f"env LD_PRELOAD={shlex.quote(library)} "
            f"VORNIK_FAULT_PROGRAM={shlex.quote(os.path.realpath(VORNIK))} ")


class SignalTestCase(VornikTestCase):
    def terminal(self):
        terminal = Terminal(self.dir)
        self.addCleanup(terminal.close)
        return terminal

    def pid(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open(self.path(".pid")) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return int(text)
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        raise AssertionError("the run never started")

    def wait_run_settings(self, tty, timeout=10):
        """Until the terminal has the run's settings: the signal keys off, input canonical."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            flags = subprocess.run(["stty", "-F", tty, "-a"], stdout=subprocess.PIPE,
                                   text=True).stdout.split()
            if "-isig" in flags and "-echo" in flags:
                return
            time.sleep(0.02)
        raise AssertionError("the run never switched the signal keys and echo off")

    def assert_as_before(self, terminal, status, expected, autowrap=True):
        self.assertEqual(status, expected)
        with open(self.path(".stty-before")) as before, open(self.path(".stty-after")) as after:
            self.assertEqual(after.read(), before.read())
        if autowrap:
            self.assertEqual(terminal.flag("wrap_flag"), "1")

    def at_key_prompt(self, terminal, preload=None):
        """Starts a sign-out with no record, which waits at the key prompt; gives its pid."""
        environment = preloaded(preload) if preload else ""
        terminal.start(environment + under_dash(shlex.quote(VORNIK) + " /o"))
        terminal.wait_raw_mode()
        return self.pid()

    def drawing_large_record(self, terminal, hold_up=lambda: None, preload=None):
        """Starts a sign-out with standard input redirected that draws a large record, once
        hold_up() has been called; gives its pid once the drawing is being written."""
        self.assertTrue(preload is None or preload, "VORNIK_SLOW_TERMINAL must name the library")
        self.put(RECORD, LARGE_RECORD)
        go = self.path(".go")
        environment = preloaded(preload) if preload else ""
        terminal.start(environment + under_dash(
            shlex.quote(VORNIK) + " /o < /dev/null",
            prelude=f"while [ ! -e {shlex.quote(go)} ]; do sleep 0.05; done; "))
        tty = terminal.pane_tty()
        hold_up()
        open(go, "w").close()
        self.wait_run_settings(tty)
        time.sleep(0.5)  # far less than the drawing: the batch is being written
        return self.pid()



class EndingSignalTest(SignalTestCase):
    def test_at_the_key_prompt(self):
        for sig in SIGNALS:
            with self.subTest(name_of(sig)):
                terminal = self.terminal()
                os.kill(self.at_key_prompt(terminal), sig)
                self.assert_as_before(terminal, terminal.wait(), 128 + sig)
                terminal.close()

    def test_while_a_drawing_is_written_with_input_redirected(self):
        for sig in SIGNALS:
            with self.subTest(name_of(sig)):
                terminal = self.terminal()
                os.kill(self.drawing_large_record(terminal, preload=SLOW_TERMINAL), sig)
                self.assert_as_before(terminal, terminal.wait(), 128 + sig)
                terminal.close()

    def test_while_the_output_is_stopped(self):
        # Ctrl-S before the run: its first drawing waits, and the signal comes then.
        terminal = self.terminal()
        pid = self.drawing_large_record(terminal, hold_up=lambda: terminal.send("C-s"))
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not gone(pid):
            time.sleep(0.02)
        ended = gone(pid)
        terminal.send("C-q")
        self.assertTrue(ended, "the run waited for the terminal to take output")
        self.assert_as_before(terminal, terminal.wait(), 128 + signal.SIGTERM, autowrap=False)

    def test_a_stack_overflow_at_the_key_prompt(self):
        # A test library overflows the stack under the program's read of the key; the handler
        # runs on its alternate stack.
        self.assertTrue(OVERFLOW_STACK, "VORNIK_OVERFLOW_STACK must name the built test library")
        terminal = self.terminal()
        self.at_key_prompt(terminal, preload=OVERFLOW_STACK)
        self.assert_as_before(terminal, terminal.wait(), 128 + signal.SIGSEGV)


class IgnoredSignalTest(SignalTestCase):
    def test_a_signal_ignored_at_start_stays_ignored(self):
        self.put(RECORD, RECORD_BYTES)
        self.put(LOG, b"")
        with open(self.path(LOG), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            terminal = self.terminal()
            terminal.start(under_dash(shlex.quote(VORNIK) + " /o", prelude="trap '' HUP; "))
            self.wait_run_settings(terminal.pane_tty())
            pid = self.pid()
            os.kill(pid, signal.SIGHUP)
            time.sleep(0.3)
            self.assertFalse(os.path.exists(terminal.status_file), "SIGHUP ended the run")
        self.assert_as_before(terminal, terminal.wait(), 0)
        self.assertTrue(self.get(LOG).startswith(b"In > 08:15:00  Out > "))


if __name__ == "__main__":
    unittest.main()
