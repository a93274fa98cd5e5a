"""Signals that end a run, on a real terminal, under dash.

dash leaves the terminal as the program left it; an interactive bash would put the settings back
itself after a death by signal, and hide a run that did not. Each signal comes at one of two
moments: while the key prompt waits, with standard input the terminal; and while a drawing
batch is being written, with standard input redirected, held up because the terminal takes no
more output (its tmux server is stopped) while a large record is drawn. Either way the terminal's
settings (stty -g) and its autowrap must be as before the run, and the status the signal's own.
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

SIGNALS = [signal.SIGTERM, signal.SIGUSR1, signal.SIGALRM, signal.SIGXCPU, signal.SIGTRAP,
           signal.SIGRTMIN + 1]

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


def continue_if_there(pid):
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


def name_of(signal_number):
    if signal_number > signal.SIGRTMIN:
        return f"SIGRTMIN+{signal_number - signal.SIGRTMIN}"
    return signal.Signals(signal_number).name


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

    def assert_as_before(self, terminal, status, expected):
        self.assertEqual(status, expected)
        with open(self.path(".stty-before")) as before, open(self.path(".stty-after")) as after:
            self.assertEqual(after.read(), before.read())
        self.assertEqual(terminal.flag("wrap_flag"), "1")

    def at_key_prompt(self, terminal, preload=None):
        """Starts a sign-out with no record, which waits at the key prompt; gives its pid."""
        environment = ""
        if preload:
            environment = (f"env LD_PRELOAD={shlex.quote(preload)} "
                           f"VORNIK_FAULT_PROGRAM={shlex.quote(os.path.realpath(VORNIK))} ")
        terminal.start(environment + under_dash(shlex.quote(VORNIK) + " /o"))
        terminal.wait_raw_mode()
        return self.pid()

    def while_drawing(self, terminal):
        """Starts a sign-out with standard input redirected whose drawing the terminal holds up;
        gives its pid, and the tmux server's, which stands stopped."""
        self.put(RECORD, LARGE_RECORD)
        go = self.path(".go")
        terminal.start(under_dash(shlex.quote(VORNIK) + " /o < /dev/null",
                                  prelude=f"while [ ! -e {shlex.quote(go)} ]; do sleep 0.05; done; "))
        tty = terminal.pane_tty()
        server = int(terminal.flag("pid"))
        os.kill(server, signal.SIGSTOP)
        self.addCleanup(continue_if_there, server)
        open(go, "w").close()
        self.wait_run_settings(tty)
        time.sleep(0.5)  # far less than the drawing: the batch is being written
        return self.pid(), server


class EndingSignalTest(SignalTestCase):
    def test_at_the_key_prompt(self):
        for sig in SIGNALS:
            with self.subTest(name_of(sig)):
                terminal = self.terminal()
                os.kill(self.at_key_prompt(terminal), sig)
                self.assert_as_before(terminal, terminal.wait(), 128 + sig)
                terminal.close()

    def test_while_a_drawing_is_held_up_with_input_redirected(self):
        for sig in SIGNALS:
            with self.subTest(name_of(sig)):
                terminal = self.terminal()
                pid, server = self.while_drawing(terminal)
                os.kill(pid, sig)
                time.sleep(0.2)
                os.kill(server, signal.SIGCONT)
                self.assert_as_before(terminal, terminal.wait(), 128 + sig)
                terminal.close()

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
