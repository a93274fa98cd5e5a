"""The display on a real terminal: what a run leaves on the screen, and where the cursor stands."""

import datetime
import fcntl
import os
import pty
import select
import shlex
import struct
import subprocess
import termios
import time
import unittest

from terminal_screens import PROMPT, REPORT_NOT_FOUND, VORNIK, Terminal, banner_rows, padded, \
    rows_of, vornik
from vornik_cli import BANNER, EVENT_TIMEOUT, LOG, RECORD, VornikTestCase, faketime_env, \
    report_line, wait_until

# Fills the screen and leaves a coloured rendition behind, so that a test sees what the run
# cleared and which rendition it drew in.
LITTER = r"seq 1 60; printf '\033[1;31;44mlitter'; "

FAKE_CLOCK = "faketime -f '2026-01-05 17:45:30.00' "


class TerminalTestCase(VornikTestCase):
    def terminal(self, columns=80, lines=25):
        terminal = Terminal(self.dir, columns, lines)
        self.addCleanup(terminal.close)
        return terminal

    def assert_terminal_as_found(self, terminal):
        """Autowrap on, cursor shown, every cell in the normal rendition."""
        self.assertEqual(terminal.flag("wrap_flag"), "1")
        self.assertEqual(terminal.flag("cursor_flag"), "1")
        self.assertNotIn("\x1b[", terminal.styled())


class BannerTest(TerminalTestCase):
    def test_banner_alone_from_the_first_line(self):
        for columns in (80, 40):
            with self.subTest(columns=columns):
                terminal = self.terminal(columns)
                terminal.start(LITTER + vornik())
                self.assertEqual(terminal.wait(), 0)
                rows = banner_rows(columns)
                terminal.assert_screen(padded(rows, 25), (len(rows) + 1, 1))
                self.assert_terminal_as_found(terminal)
                terminal.close()

    def test_title_takes_two_lines_at_40_columns(self):
        rows = banner_rows(40)
        self.assertEqual(rows[1] + rows[2], BANNER.split(b"\r\n")[1].decode())
        self.assertEqual(len(rows), 7)


class ControlBytesTest(TerminalTestCase):
    # The record's time text holds ESC, BEL and backspace. BEL sounds the bell; every other byte
    # shows as its glyph, or as ? where the terminal's character set is not UTF-8.
    RECORD_BYTES = b" 495\r\n\x1b[2J\x07\x08x\r\n"
    CASES = [
        ("LANG=C.UTF-8", "\u2190[2J\u25d8x"),
        ("LC_ALL=en_US.utf8 LANG=C", "\u2190[2J\u25d8x"),
        ("LC_ALL= LC_CTYPE=C LANG=C.UTF-8", "?[2J?x"),
        ("LANG=C", "?[2J?x"),
    ]

    def test_control_bytes_show_as_glyphs_and_change_nothing_else(self):
        for locale, shown in self.CASES:
            with self.subTest(locale=locale):
                self.put(RECORD, self.RECORD_BYTES)
                terminal = self.terminal()
                terminal.start(LITTER + f"env -u LC_ALL -u LC_CTYPE {locale} " + FAKE_CLOCK +
                               vornik("/o"))
                self.assertEqual(terminal.wait(), 0)
                line = report_line(shown, "17:45:30", " 570.5")
                rows = banner_rows(80) + ["", line]
                terminal.assert_screen(padded(rows, 25), (8, 1))
                self.assert_terminal_as_found(terminal)
                terminal.close()


class PlainOutputTest(TerminalTestCase):
    def test_control_sequences_in_no87_do_not_reach_the_terminal(self):
        # Sent as they are, these would switch to the alternate screen and hide the cursor.
        terminal = self.terminal()
        terminal.start("NO87=\"$(printf 'x\\033[?1049h\\033[?25l')\" " + vornik())
        self.assertEqual(terminal.wait(), 0)
        terminal.assert_screen(padded(banner_rows(80), 25))
        self.assertEqual(terminal.flag("alternate_on"), "0")
        self.assert_terminal_as_found(terminal)


class ShortDisplayTest(TerminalTestCase):
    def test_text_window_scrolls_above_the_bottom_line(self):
        # Seven lines: the text window is lines 1 to 6; the report's empty line and the report
        # itself each move it up by one.
        self.put(RECORD, b" 495\r\n08:15:00\r\n")
        terminal = self.terminal(80, 7)
        terminal.start(LITTER + FAKE_CLOCK + vornik("/o"))
        self.assertEqual(terminal.wait(), 0)
        report = report_line("08:15:00", "17:45:30", " 570.5")
        banner = banner_rows(80)
        terminal.assert_screen(["", banner[3], "", "", report, "", ""], (6, 1))
        self.assert_terminal_as_found(terminal)


class WaitingRunTest(TerminalTestCase):
    def test_the_report_is_on_the_screen_while_the_log_is_waited_for(self):
        # Another program holds the log; the run has drawn its report before it waits.
        self.put(RECORD, b" 495\r\n08:15:00\r\n")
        self.put(LOG, b"")
        report = report_line("08:15:00", "17:45:30", " 570.5")
        with open(self.path(LOG), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            terminal = self.terminal()
            terminal.start(FAKE_CLOCK + vornik("/o"))
            terminal.wait_for_text(report)
            self.assertFalse(os.path.exists(terminal.status_file), "the run did not wait")
            self.assertEqual(self.get(LOG), b"")
        self.assertEqual(terminal.wait(), 0)
        terminal.assert_screen(padded(banner_rows(80) + ["", report], 25))
        self.assertEqual(self.get(LOG), report.encode() + b"\r\n")


class BreakKeysTest(TerminalTestCase):
    def test_break_keys_show_nothing_with_input_redirected(self):
        # The run waits for the log, which the test holds; the keys go to the terminal then.
        self.put(RECORD, b" 495\r\n08:15:00\r\n")
        self.put(LOG, b"")
        report = report_line("08:15:00", "17:45:30", " 570.5")
        rows = padded(banner_rows(80) + ["", report], 25)
        with open(self.path(LOG), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            terminal = self.terminal()
            # The shell around the run ignores the break keys too: Ctrl-C on a terminal that
            # still sends it would end the shell, and with it the terminal.
            terminal.start("trap '' INT QUIT; stty -g > .stty-before; " + FAKE_CLOCK + vornik("/o") +
                           " < /dev/null; s=$?; stty -g > .stty-after; (exit $s)")
            terminal.wait_for_text(report)
            for key in ("C-c", "C-\\", "abc"):
                terminal.send(key)
            time.sleep(0.3)  # room for an echo that must not come
            self.assertEqual(terminal.rows(), rows)
            self.assertFalse(os.path.exists(terminal.status_file), "a break key ended the run")
            # Another program changes a setting meanwhile; only what the run cleared comes back.
            subprocess.run(["stty", "-F", terminal.pane_tty(), "-ixon"], check=True)
        self.assertEqual(terminal.wait(), 0)
        terminal.assert_screen(rows)
        self.assertEqual(self.get(LOG), report.encode() + b"\r\n")
        subprocess.run(["stty", "-F", terminal.pane_tty(), self.get(".stty-before").decode().strip(),
                        "-ixon"], check=True)
        self.assertEqual(self.get(".stty-after").decode().strip(), terminal.stty_g())


    def test_settings_left_alone_when_output_is_not_the_terminal(self):
        # A pager on the other end of the pipe may own the keyboard: its settings stay its own.
        self.put(RECORD, b" 495\r\n08:15:00\r\n")
        self.put(LOG, b"")
        with open(self.path(LOG), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            terminal = self.terminal()
            terminal.start("stty -g > .stty-before; " + FAKE_CLOCK + vornik("/o") +
                           " | cat > out.bin")
            wait_until(lambda: self.exists("out.bin") and b"Elapsed" in self.get("out.bin"))
            self.assertIn(b"Elapsed", self.get("out.bin"))
            self.assertEqual(terminal.stty_g(), self.get(".stty-before").decode().strip())
        self.assertEqual(terminal.wait(), 0)


# A zone of a fixed offset far from UTC, so that its time of day cannot pass for another's, as a
# zone file of version 1: the C library reads one straight through, where it would skip the first
# part of a later version's with a seek, which a FIFO refuses.
ZONE_OFFSET = datetime.timedelta(hours=14)
ZONE_NAME = b"+14\0"
ZONE_BYTES = (b"TZif" + b"\0" * 16 + struct.pack(">6l", 0, 0, 0, 0, 1, len(ZONE_NAME)) +
              struct.pack(">lBB", int(ZONE_OFFSET.total_seconds()), 0, 0) + ZONE_NAME)
# The call that opens a file, by machine, as /proc/PID/syscall numbers it.
OPENAT = {"x86_64": 257, "aarch64": 56, "i686": 295, "armv7l": 322}


def opening(pid, path):
    """Whether the process is inside an open of path, waiting: its system call and the name it
    passes, read from its memory (the tests run as root)."""
    number = OPENAT.get(os.uname().machine)
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
        if number is None or not fields or fields[0] != str(number):
            return False
        with open(f"/proc/{pid}/mem", "rb") as memory:
            memory.seek(int(fields[2], 16))
            # No further than the name and its end: the stack may end right after it.
            wanted = os.fsencode(path) + b"\0"
            return memory.read(len(wanted)) == wanted
    except (OSError, ValueError, IndexError):
        return False


class TimeZoneFifoTest(TerminalTestCase):
    """The time zone is loaded at start, before the break keys are switched off: a TZ that names
    a FIFO keeps the run waiting for a writer, and while it waits the terminal is as the user
    left it, so Ctrl-C ends the run. Run from an interactive shell with job control. The clock is
    not pinned: libfaketime would read the zone itself."""

    SHELL_PROMPT = "ready>"

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("a run's system call is read as root")
        if OPENAT.get(os.uname().machine) is None:
            self.skipTest("the open call's number on this machine is not known")
        self.fifo = self.path("tzfifo")
        os.mkfifo(self.fifo)
        self.shell = self.terminal()
        # No line editing: the shell leaves the terminal's settings as they are between commands.
        self.shell.start(f"env PS1={self.SHELL_PROMPT!r}' ' ENV= bash --norc --noprofile "
                         "--noediting -i")
        self.shell.wait_for_text(self.SHELL_PROMPT)
        self.type("stty -g > .stty-before; echo > .ready")
        self.wait_for_file(".ready")
        self.settings_before = self.get(".stty-before").decode().strip()

    def type(self, line):
        self.shell.send(line, "Enter")

    def wait_for_file(self, name):
        """The line that the shell wrote into the file, once it is whole."""
        def written():
            return self.exists(name) and self.get(name).endswith(b"\n")
        if not wait_until(written):
            raise AssertionError(f"{name} never came:\n" + "\n".join(self.shell.rows()))
        return self.get(name).decode().strip()

    def start_waiting_run(self, switch):
        """Starts the program in the foreground with TZ naming the FIFO, and waits until it is
        waiting in the open of the FIFO."""
        command = (f"TZ={shlex.quote(self.fifo)} sh -c " +
                   shlex.quote('echo $$ > .pid; exec "$0" "$@"') + f" {shlex.quote(VORNIK)} " +
                   switch)
        self.type(command)
        pid = int(self.wait_for_file(".pid"))
        # Whatever happens, the run does not outlive the test.
        self.addCleanup(self.kill, pid)
        if not wait_until(lambda: opening(pid, self.fifo)):
            raise AssertionError("the run never opened the zone:\n" +
                                 "\n".join(self.shell.rows()))

    @staticmethod
    def kill(pid):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass

    def status_of_run(self):
        """The run's exit status, as the shell saw it once it had its prompt back."""
        self.type("echo $? > .st")
        return int(self.wait_for_file(".st"))

    def test_ctrl_c_ends_a_run_that_waits_for_its_zone(self):
        self.start_waiting_run("/i")
        # The wait comes before the run takes the terminal: the break keys work.
        self.assertEqual(self.shell.stty_g(), self.settings_before)
        self.shell.send("C-c")
        self.assertEqual(self.status_of_run(), 130)
        self.assertEqual(self.shell.stty_g(), self.settings_before)
        self.assertFalse(self.exists(RECORD))

    def test_a_zone_fed_through_the_fifo_gives_that_zones_time(self):
        self.start_waiting_run("/i")
        self.assertEqual(self.shell.stty_g(), self.settings_before)
        earliest = datetime.datetime.now(datetime.timezone.utc)
        with open(self.fifo, "wb") as fifo:
            fifo.write(ZONE_BYTES)
        self.assertEqual(self.status_of_run(), 0)
        latest = datetime.datetime.now(datetime.timezone.utc)
        self.assertEqual(self.shell.stty_g(), self.settings_before)
        recorded = self.get(RECORD).split(b"\r\n")[1].decode()
        # The clock was read between the feed and the end: a time of the zone in that span,
        # rounded to the second.
        candidates = set()
        moment = earliest.replace(microsecond=0)
        while moment <= latest + datetime.timedelta(seconds=1):
            text = (moment + ZONE_OFFSET).strftime("%H:%M:%S")
            candidates.update({text, "24:00:00"} if text == "00:00:00" else {text})
            moment += datetime.timedelta(seconds=1)
        self.assertIn(recorded, candidates)


class NarrowDisplayTest(TerminalTestCase):
    def test_tab_on_a_display_narrower_than_a_tab_stop_ends(self):
        # Seven columns hold no tab stop: the tab fills its line to the edge and stops there.
        self.put(RECORD, b" 495\r\na\tb\r\n")
        terminal = self.terminal(7, 40)
        terminal.start(FAKE_CLOCK + vornik("/o"))
        self.assertEqual(terminal.wait(), 0)
        report = report_line("a b", "17:45:30", " 570.5")
        rows = banner_rows(7) + [""] + rows_of([report], 7)
        terminal.assert_screen(padded(rows, 40), (len(rows) + 1, 1))
        self.assert_terminal_as_found(terminal)


class RedirectedOutputTest(TerminalTestCase):
    def test_display_is_still_cleared(self):
        terminal = self.terminal()
        terminal.start(LITTER + vornik() + " > out.bin")
        self.assertEqual(terminal.wait(), 0)
        self.assertEqual(self.get("out.bin"), BANNER)
        terminal.assert_screen(padded([], 25), (1, 1))
        self.assert_terminal_as_found(terminal)

    def test_clearing_waits_for_a_terminal_that_takes_no_output_yet(self):
        # Ctrl-S holds the terminal up before the run starts; the clearing goes once Ctrl-Q lets
        # it, as the run's own terminal (opened anew) blocks like any other.
        terminal = self.terminal()
        terminal.start(LITTER + "while [ ! -e .go ]; do sleep 0.05; done; sh -c " +
                       "'echo $$ > .pid; exec \"$0\"' " + vornik() + " > out.bin")
        terminal.wait_for_text("litter")
        terminal.send("C-s")
        terminal.wait_output_stopped()
        open(self.path(".go"), "w").close()
        self.assertTrue(wait_until(lambda: self.get_whole(".pid")), "the run never started")
        pid = int(self.get(".pid"))
        self.assertTrue(wait_until(lambda: self.in_write(pid)), "the run never waited to write")
        terminal.send("C-q")
        self.assertEqual(terminal.wait(), 0)
        self.assertEqual(self.get("out.bin"), BANNER)
        terminal.assert_screen(padded([], 25))

    def get_whole(self, name):
        """Whether the file is there with its line end: a line that a shell writes."""
        return self.exists(name) and self.get(name).endswith(b"\n")

    @staticmethod
    def in_write(pid):
        try:
            with open(f"/proc/{pid}/syscall") as f:
                return f.read().split()[0] == "1"  # write, waiting for the terminal
        except (FileNotFoundError, ProcessLookupError, IndexError):
            raise AssertionError("the run ended without waiting for the terminal")

    def test_failure_report_goes_to_the_file(self):
        terminal = self.terminal()
        terminal.start(LITTER + vornik("/o") + " > out.bin")
        self.assertEqual(terminal.wait(), 53)
        self.assertEqual(
            self.get("out.bin"),
            BANNER + b"\r\nFile not found in module VORNIK11 at address 0C6F:00B2\r\n")
        terminal.assert_screen(padded([], 25))


class PipedToTheSameTerminalTest(TerminalTestCase):
    """The output goes to a program that shows it on the terminal the run clears: the clear must
    be there before the first byte of the output, or the reader's lines are wiped or pushed."""

    SUCCESS = report_line("08:15:00", "17:45:30", " 570.5")
    CASES = [
        ("a sign-out", b" 495\r\n08:15:00\r\n", "", ["", SUCCESS]),
        ("a failure", None, "", ["", REPORT_NOT_FOUND]),
        ("a failure, input redirected", None, " < /dev/null", ["", REPORT_NOT_FOUND]),
    ]
    RUNS = 20

    def test_the_banner_and_the_report_stay_whole_through_cat(self):
        for name, record, redirect, rest in self.CASES:
            for run in range(self.RUNS):
                with self.subTest(name, run=run):
                    if record is not None:
                        self.put(RECORD, record)
                    elif self.exists(RECORD):
                        os.remove(self.path(RECORD))
                    terminal = self.terminal()
                    terminal.start(LITTER + FAKE_CLOCK + vornik("/o") + redirect + " | cat")
                    terminal.wait()
                    terminal.assert_screen(padded(banner_rows(80) + rest, 25))
                    terminal.close()

    def test_a_pager_starts_at_the_top(self):
        terminal = self.terminal()
        terminal.start(LITTER + vornik("/o") + " | LESS= less")
        terminal.wait_for_text("(END)")
        rows = terminal.rows()
        page = banner_rows(80) + ["", REPORT_NOT_FOUND]
        end = rows.index("(END)")
        # The page whole, right before less's prompt, and nothing above it. less 590 shows a
        # page shorter than the screen at the top, newer ones at the bottom: at the top, it must
        # start on the first row.
        self.assertEqual(rows[end - len(page):end], page, "\n".join(rows))
        self.assertFalse(any(rows[:end - len(page)]), "\n".join(rows))
        if end < len(rows) - 1:
            self.assertEqual(end, len(page), "\n".join(rows))
        terminal.send("q")
        terminal.wait()


def on_a_pty(directory, args, env, answer=b"x", timeout=EVENT_TIMEOUT):
    """Runs the program on a fresh 80x25 pseudo-terminal with the terminal's output processing
    off; gives every byte it sent, as sent, and its exit status. Once it waits for a key in raw
    mode, the answer is typed."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(directory)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            settings = termios.tcgetattr(0)
            settings[1] &= ~termios.OPOST
            termios.tcsetattr(0, termios.TCSANOW, settings)
            os.execve(VORNIK, [VORNIK, *args], env)
        finally:
            os._exit(127)
    got = b""
    answered = False
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            if not answered and PROMPT.encode() in got and \
                    not termios.tcgetattr(master)[3] & termios.ICANON:
                os.write(master, answer)
                answered = True
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    piece = os.read(master, 4096)
                except OSError:  # EIO: the program has closed the terminal
                    break
                if not piece:
                    break
                got += piece
    finally:
        os.close(master)
    _, status = os.waitpid(pid, 0)
    return got, os.waitstatus_to_exitcode(status)


class TeletypeTerminalTest(TerminalTestCase):
    """A terminal that takes no control sequences (an editor's shell buffer sets TERM=dumb, and
    a terminal that names itself not at all is taken as one) gets the text and its line ends as
    redirected output has them, every other byte as its glyph: no escape sequence, no other
    control byte. The bytes are read raw, as a tmux screen would act on them."""

    TERMS = [("dumb", "dumb"), ("unset", None), ("empty", "")]
    RECORD_BYTES = b" 495\r\n\x1b[2J\x07\x08\tx\r\n"
    TIME_TEXT = {"C.UTF-8": "\u2190[2J\u2022\u25d8\u25cbx", "C": "?[2J???x"}

    def env(self, term, lang):
        env = faketime_env("17:45:30.00")
        env.pop("LC_ALL", None)
        env.pop("LC_CTYPE", None)
        env["LANG"] = lang
        env.pop("TERM", None)
        if term is not None:
            env["TERM"] = term
        return env

    def test_the_screen_goes_as_a_teletype_would(self):
        for name, term in self.TERMS:
            for lang, time_text in self.TIME_TEXT.items():
                with self.subTest(term=name, lang=lang):
                    self.put(RECORD, self.RECORD_BYTES)
                    got, status = on_a_pty(self.dir, ["/o"], self.env(term, lang))
                    self.assertEqual(status, 0)
                    report = report_line(time_text, "17:45:30", " 570.5")
                    self.assertEqual(got, BANNER + b"\r\n" + report.encode() + b"\r\n")
            with self.subTest(term=name, run="failure and the key prompt"):
                os.remove(self.path(RECORD))
                got, status = on_a_pty(self.dir, ["/o"], self.env(term, "C.UTF-8"))
                self.assertEqual(status, 53)
                self.assertEqual(got, BANNER + b"\r\n" + REPORT_NOT_FOUND.encode() +
                                 b"\r\n\r\n" + PROMPT.encode() + b"\r\n")

    def test_other_terminals_keep_their_sequences(self):
        got, status = on_a_pty(self.dir, [], self.env("vt100", "C.UTF-8"))
        self.assertEqual(status, 0)
        self.assertIn(b"\x1b[H\x1b[J", got)


if __name__ == "__main__":
    unittest.main()
