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
from vornik_cli import LOG, RECORD, VORNIK, VornikTestCase, process_state, wait_until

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


def in_write(pid):
    """Whether the process waits in a write (a terminal that takes no output)."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split()[0] == "1"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def preloaded(library, started=None):
    """The environment that preloads a test library into the program; `started` is the file
    that the slow terminal makes when its first large write begins."""
    mark = f"VORNIK_SLOW_STARTED={shlex.quote(started)} " if started else ""
    return (f"env LD_PRELOAD={shlex.quote(library)} {mark}"
            f"VORNIK_FAULT_PROGRAM={shlex.quote(os.path.realpath(VORNIK))} ")


class SignalTestCase(VornikTestCase):
    def terminal(self):
        terminal = Terminal(self.dir)
        self.addCleanup(terminal.close)
        return terminal

    def pid(self):
        def whole():
            try:
                with open(self.path(".pid")) as f:
                    return f.read().endswith("\n")
            except FileNotFoundError:
                return False
        if not wait_until(whole):
            raise AssertionError("the run never started")
        with open(self.path(".pid")) as f:
            return int(f.read())

    def wait_run_settings(self, tty):
        """Until the terminal has the run's settings: the signal keys off, input canonical."""
        def taken():
            flags = subprocess.run(["stty", "-F", tty, "-a"], stdout=subprocess.PIPE,
                                   text=True).stdout.split()
            return "-isig" in flags and "-echo" in flags
        if not wait_until(taken):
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
        hold_up() has been called; gives its pid once the drawing is being written: when the
        slow terminal says that its large write has begun, or, on a terminal that hold_up()
        stopped, when the run waits in a write."""
        self.assertTrue(preload is None or preload, "VORNIK_SLOW_TERMINAL must name the library")
        self.put(RECORD, LARGE_RECORD)
        go = self.path(".go")
        started = self.path(".drawing")
        environment = preloaded(preload, started) if preload else ""
        terminal.start(environment + under_dash(
            shlex.quote(VORNIK) + " /o < /dev/null",
            prelude=f"while [ ! -e {shlex.quote(go)} ]; do sleep 0.05; done; "))
        tty = terminal.pane_tty()
        hold_up()
        open(go, "w").close()
        self.wait_run_settings(tty)
        pid = self.pid()
        if preload:
            drawing = wait_until(lambda: os.path.exists(started))
        else:
            drawing = wait_until(lambda: in_write(pid))
        self.assertTrue(drawing, "the run never drew the record")
        return pid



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
        def stop_output():
            terminal.send("C-s")
            terminal.wait_output_stopped()
        pid = self.drawing_large_record(terminal, hold_up=stop_output)
        os.kill(pid, signal.SIGTERM)
        # A run that waited would wait until Ctrl-Q, however long that takes.
        ended = wait_until(lambda: process_state(pid) == "ended")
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
            time.sleep(0.3)  # room for an end that must not come
            self.assertFalse(os.path.exists(terminal.status_file), "SIGHUP ended the run")
        self.assert_as_before(terminal, terminal.wait(), 0)
        self.assertTrue(self.get(LOG).startswith(b"In > 08:15:00  Out > "))


if __name__ == "__main__":
    unittest.main()
