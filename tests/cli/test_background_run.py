"""Runs in the background of an interactive shell with job control, on a real terminal.

A background job that changed the terminal's settings would be stopped by the terminal
(SIGTTOU) until the user brought it to the foreground; a run that asks the user nothing must not
wait on the terminal. The terminal is set to -tostop, so that writing from the background is
allowed, as it is by default.

A shell acts on a typed line some time after it is typed, late on a busy machine: every step
waits for the shell's sign (a file that the line writes, its message) or for the run's state to
change, and never judges on a first look.
"""

import fcntl
import os
import shlex
import signal
import time
import unittest

from terminal_screens import PROMPT, REPORT_NOT_FOUND, Terminal
from vornik_cli import (EVENT_TIMEOUT, HOST_BOARD, RECORD, TITLE, VORNIK, VornikTestCase,
                        open_files, process_state, wait_until)

SHELL_PROMPT = "ready>"
RECORD_BYTES = b" 495\r\n08:15:00\r\n"
ANY_RECORD = rb" [0-9.]+\r\n[0-9]{2}:[0-9]{2}:[0-9]{2}\r\n"
# Typed while the run has the terminal; none of it may show.
BREAK_KEYS = [("C-c", "^C"), ("C-\\", "^\\"), ("qzx", "qzx")]
STOP_IN_PAUSE = os.environ.get("VORNIK_STOP_IN_PAUSE", "")


class BackgroundRunTest(VornikTestCase):
    def setUp(self):
        super().setUp()
        self.start_shell()

    def start_shell(self, lines=25, shell="bash --norc --noprofile --noediting -i", columns=80,
                    env=""):
        self.terminal = Terminal(self.dir, columns, lines)
        self.addCleanup(self.terminal.close)
        # No line editing: the shell leaves the terminal's settings as they are between commands.
        self.terminal.start(f"env {env} PS1={SHELL_PROMPT!r}' ' ENV= {shell}")
        self.terminal.wait_for_text(SHELL_PROMPT)
        self.type("stty -tostop; stty -g > .stty-before; echo > .ready")
        self.wait_for_file(".ready")
        os.remove(self.path(".ready"))

    def type(self, line):
        self.terminal.send(line, "Enter")

    def wait_for_file(self, name, timeout=EVENT_TIMEOUT):
        """The text of a file that a typed line writes, once it is whole (ends in a line end)."""
        def whole():
            try:
                with open(self.path(name)) as f:
                    return f.read().endswith("\n")
            except FileNotFoundError:
                return False
        if not wait_until(whole, timeout):
            raise AssertionError(f"{name} never came:\n" + "\n".join(self.terminal.rows()))
        with open(self.path(name)) as f:
            return f.read().strip()

    def start(self, args, background, env=""):
        """Starts the program from the shell; gives its pid."""
        command = (env + "sh -c " + shlex.quote('echo $$ > .pid; exec "$0" "$@"') + " " +
                   shlex.quote(VORNIK) + " " + args)
        self.type(command + (" &" if background else ""))
        return int(self.wait_for_file(".pid"))

    def continue_in_background(self):
        """Sends the stopped job on with bg, and returns once the shell has done so. The same line
        waits for the job and keeps its status in .st: a job started in the foreground is not
        one whose status bash keeps once it has reported the job's end, so a `wait` typed later
        would find no such child (127)."""
        self.type("bg; echo > .bg; wait $(cat .pid); echo $? > .st")
        self.wait_for_file(".bg")

    def status(self):
        """The status that the line of continue_in_background or of `fg` kept."""
        return int(self.wait_for_file(".st"))

    def wait_state(self, pid, wanted, timeout=EVENT_TIMEOUT):
        """Waits for the run's state, failing at once if it stops on the way: call it only once
        the shell has continued the run."""
        def reached():
            state = process_state(pid)
            self.assertNotEqual(state, "stopped", "the run stopped on the terminal")
            return state == wanted
        if not wait_until(reached, timeout):
            raise AssertionError(f"the run is {process_state(pid)}, not {wanted}")

    def wait_state_stopped(self, pid, timeout=EVENT_TIMEOUT):
        wait_until(lambda: process_state(pid) == "stopped", timeout)
        self.assertEqual(process_state(pid), "stopped")

    def wait_run_settings(self, timeout=EVENT_TIMEOUT):
        if not wait_until(lambda: {"-isig", "-echo"} <= set(self.terminal.stty_all().split()),
                          timeout):
            raise AssertionError("the run never took its settings")

    def wait_opened(self, pid, name):
        """Waits until the run has the file open (so its start, and the terminal's settings, are
        behind it) and asserts that it runs: a run that stopped on the terminal opens nothing."""
        target = os.path.realpath(self.path(name))
        wait_until(lambda: process_state(pid) != "running" or target in open_files(pid))
        self.assertEqual(process_state(pid), "running")

    def status_of_job(self):
        """The exit status of a job started with &, through the shell's wait."""
        self.type("wait $(cat .pid); echo $? > .st")
        return self.status()

    def assert_settings_as_before(self):
        with open(self.path(".stty-before")) as f:
            self.assertEqual(self.terminal.stty_g(), f.read().strip())

    def test_sign_in_in_the_background_ends_without_stopping(self):
        pid = self.start("/i", background=True)
        self.wait_state(pid, "ended")
        self.assertEqual(self.status_of_job(), 0)
        self.assertRegex(self.get(RECORD), b"\\A" + ANY_RECORD + b"\\Z")
        self.assert_settings_as_before()

    def test_failing_sign_out_in_the_background_shows_no_prompt(self):
        pid = self.start("/o", background=True)
        self.wait_state(pid, "ended")
        self.assertEqual(self.status_of_job(), 53)
        self.assertNotIn(PROMPT, self.terminal.rows())
        self.assert_settings_as_before()

    def stopped_while_waiting(self, held, args="/i", record=RECORD_BYTES):
        """A run in the foreground, waiting for the record that the test holds locked, stopped
        with SIGTSTP; gives its pid."""
        self.put(RECORD, record)
        fcntl.lockf(held, fcntl.LOCK_EX)
        pid = self.start(args, background=False)
        self.wait_run_settings()
        self.stop(pid)
        return pid

    def stopped_notices(self):
        return sum("Stopped" in row for row in self.terminal.rows())

    def stop(self, pid):
        """Stops the run with SIGTSTP; returns once the shell has reported the stop."""
        notices = self.stopped_notices()
        os.kill(pid, signal.SIGTSTP)
        self.wait_state_stopped(pid)
        if not wait_until(lambda: self.stopped_notices() > notices):
            raise AssertionError("the shell never reported the stop:\n" +
                                 "\n".join(self.terminal.rows()))
        self.assert_settings_as_before()

    def at_key_prompt(self):
        """A sign-out with no record, in the foreground, waiting at the key prompt; its pid."""
        pid = self.start("/o", background=False)
        self.terminal.wait_raw_mode()
        return pid

    # bash puts a stopped job's settings back itself; dash does not. Each reports a job's end
    # in its own words.
    SHELLS = ["bash --norc --noprofile --noediting -i", "dash -i"]
    END_NOTICES = {SHELLS[0]: "Exit 53", SHELLS[1]: "Done(53)"}

    def test_stopped_at_the_key_prompt_and_continued_in_the_background_it_ends(self):
        for shell in self.SHELLS:
            with self.subTest(shell=shell):
                self.terminal.close()
                self.start_shell(shell=shell)
                pid = self.at_key_prompt()
                self.stop(pid)
                self.continue_in_background()
                self.wait_state(pid, "ended")
                self.assertEqual(self.status(), 53)
                self.assert_settings_as_before()
                # The shell reports the end at its next prompt; its status was kept before.
                self.type("")
                self.terminal.wait_for_text(self.END_NOTICES[shell])

    def test_stopped_in_a_wait_and_continued_in_the_background_it_shows_no_prompt(self):
        # The record is empty: once the wait is over, the run fails, in the background.
        for shell in self.SHELLS:
            with self.subTest(shell=shell), open(self.path(RECORD), "a+b") as held:
                self.terminal.close()
                self.start_shell(shell=shell)
                pid = self.stopped_while_waiting(held, "/o", b"")
                self.continue_in_background()
                fcntl.lockf(held, fcntl.LOCK_UN)
                self.wait_state(pid, "ended")
                self.assertEqual(self.status(), 62)
                self.assertNotIn(PROMPT, self.terminal.rows())
                self.assert_settings_as_before()

    def test_stopped_and_continued_twice_it_waits_again(self):
        # The stop's own handler must be there again for the second stop. Under dash, which,
        # unlike bash, leaves the settings of a stopped job as the job left them.
        self.terminal.close()
        self.start_shell(shell=self.SHELLS[1])
        pid = self.at_key_prompt()
        for command in ("fg", "fg; echo $? > .st"):
            self.stop(pid)
            self.type(command)
            self.terminal.wait_raw_mode()
        self.terminal.send("x")
        self.assertEqual(self.status(), 53)
        self.assert_settings_as_before()

    def test_continued_in_the_background_it_does_not_stop_again(self):
        with open(self.path(RECORD), "a+b") as held:
            pid = self.stopped_while_waiting(held)
            self.continue_in_background()
            time.sleep(0.5)  # room for a stop that must not come
            self.assertEqual(process_state(pid), "running")
            self.assert_settings_as_before()
        self.wait_state(pid, "ended")
        self.assertEqual(self.status(), 0)
        self.assertNotEqual(self.get(RECORD), RECORD_BYTES)
        self.assert_settings_as_before()

    def started_in_the_background(self, held):
        """A sign-in started in the background, waiting for the record that the test holds
        locked, then stopped with SIGTSTP (a job running in the background is brought to the
        foreground without a signal, so it cannot know); gives its pid."""
        self.put(RECORD, RECORD_BYTES)
        fcntl.lockf(held, fcntl.LOCK_EX)
        pid = self.start("/i", background=True)
        self.wait_opened(pid, RECORD)
        self.assert_settings_as_before()
        os.kill(pid, signal.SIGTSTP)
        self.wait_state_stopped(pid)
        return pid

    def brought_to_the_front_it_ignores_the_break_keys(self, pid, held):
        """fg for the run waiting on the held lock: it takes its settings, the break keys neither
        show nor end it, and once the lock is let go it ends normally."""
        self.type("fg; echo $? > .st")
        self.wait_run_settings()
        for key, _ in BREAK_KEYS:
            self.terminal.send(key)
        time.sleep(0.3)  # room for an echo that must not come
        self.assertEqual(process_state(pid), "running")
        self.assert_nothing_shown()
        fcntl.lockf(held, fcntl.LOCK_UN)
        self.assertEqual(self.status(), 0)
        self.assert_nothing_shown()

    def test_continued_in_the_foreground_it_takes_its_settings(self):
        for how in (self.stopped_while_waiting, self.started_in_the_background):
            with self.subTest(how.__name__), open(self.path(RECORD), "a+b") as held:
                pid = how(held)
                self.brought_to_the_front_it_ignores_the_break_keys(pid, held)
                self.assertNotEqual(self.get(RECORD), RECORD_BYTES)
                # The keys wait in the shell's line; the next command is typed on a fresh one.
                self.terminal.send("C-u")
                for name in (".st", ".pid"):
                    os.remove(self.path(name))

    def prompts(self):
        return sum(row.startswith(SHELL_PROMPT) for row in self.terminal.rows())

    def answer_and_wait_for_the_shell(self, last=PROMPT, times=1):
        """Answers the key prompt once `times` rows end with `last`, the last of them the
        screen's last text: the last thing written before the key is awaited. Gives the screen
        then and after the shell's next prompt."""
        def all_shown():
            shown = [row for row in self.terminal.rows() if row]
            return (sum(row.endswith(last) for row in shown) >= times and
                    shown[-1].endswith(last))
        if not wait_until(all_shown):
            raise AssertionError(f"{last!r} never came last:\n" + "\n".join(self.terminal.rows()))
        before = self.terminal.rows()
        prompts = self.prompts()
        self.terminal.send("x")
        if not wait_until(lambda: self.prompts() > prompts):
            raise AssertionError("the shell never prompted again:\n" +
                                 "\n".join(self.terminal.rows()))
        return before, self.terminal.rows()

    def assert_prompt_below(self, before, after, gap=0):
        """Everything shown before the key is still there, and the shell's prompt stands below
        it, after `gap` empty lines."""
        shown = [i for i, row in enumerate(before) if row]
        for i in shown:
            self.assertEqual(after[i], before[i], f"line {i + 1} was written over")
        below = after[shown[-1] + 1:]
        self.assertEqual(below[:gap], [""] * gap, "\n".join(after))
        self.assertTrue(below[gap].startswith(SHELL_PROMPT), "\n".join(after))

    def test_the_shells_prompt_comes_below_the_key_prompt(self):
        # At 10 lines the key prompt stands on the text window's last line.
        for lines in (10, 25):
            with self.subTest(lines=lines):
                self.start_shell(lines)
                self.at_key_prompt()
                self.assert_prompt_below(*self.answer_and_wait_for_the_shell())
                self.terminal.close()

    # A terminal that takes sequences, and one that takes none.
    TERMS = ["", "TERM=dumb"]

    def continued_from_the_prompt(self, term, command):
        """Stopped at the key prompt, continued by the shell's command, then the key: the rows
        before the key, up to the last that holds anything, once the prompt is shown below."""
        self.terminal.close()
        self.start_shell(env=term)
        self.stop(self.at_key_prompt())
        self.type(command)
        self.terminal.wait_raw_mode()
        before, after = self.answer_and_wait_for_the_shell(times=2)
        self.assert_prompt_below(before, after)
        return before[:max(i for i, row in enumerate(before) if row) + 1]

    def test_continued_in_the_foreground_it_goes_on_below_the_shells_lines(self):
        # Where the shell left the cursor is not known: the prompt, shown again below the shell's
        # lines, starts with a fresh line, and the key's line end ends it.
        for term in self.TERMS:
            with self.subTest(term=term):
                rows = self.continued_from_the_prompt(term, "fg")
                self.assertEqual(rows[-2], "", "\n".join(rows))
                # as fg shows the job
                self.assertTrue(rows[-3].endswith(" /o"), "\n".join(rows))

    def test_continued_after_another_programs_partial_line_it_starts_a_line_of_its_own(self):
        # fg shows the job's command on its standard output, here nowhere: the cursor stands
        # after printf's text when the run goes on.
        for term in self.TERMS:
            with self.subTest(term=term):
                rows = self.continued_from_the_prompt(term, "printf xyz; fg > /dev/null")
                self.assertEqual(rows[-2:], ["xyz", PROMPT], "\n".join(rows))

    def test_continued_in_the_foreground_with_nothing_more_to_show_it_adds_no_line(self):
        # A sign-in stopped in its wait after the banner has nothing more to write.
        with open(self.path(RECORD), "a+b") as held:
            pid = self.stopped_while_waiting(held)
            self.type("fg")
            self.wait_run_settings()
            prompts = self.prompts()
            fcntl.lockf(held, fcntl.LOCK_UN)
            self.wait_state(pid, "ended")
            if not wait_until(lambda: self.prompts() > prompts):
                raise AssertionError("the shell never prompted again")
        rows = self.terminal.rows()
        job = max(i for i, row in enumerate(rows) if row.endswith(" /i"))  # as fg shows it
        self.assertTrue(rows[job + 1].startswith(SHELL_PROMPT), "\n".join(rows))

    RESIZES = [((80, 25), (80, 9)), ((80, 25), (80, 8)), ((132, 50), (20, 5)),
               ((80, 25), (40, 10)), ((80, 25), (120, 40)), ((40, 10), (80, 25))]

    def test_a_resize_at_the_key_prompt_overwrites_nothing(self):
        for shell in self.SHELLS:
            for (columns, lines), (new_columns, new_lines) in self.RESIZES:
                with self.subTest(shell=shell, size=(columns, lines, new_columns, new_lines)):
                    self.terminal.close()
                    self.start_shell(lines, shell, columns)
                    self.at_key_prompt()
                    self.terminal.wait_for_text(PROMPT[-6:])
                    self.terminal.tmux("resize-window", "-x", str(new_columns), "-y",
                                       str(new_lines))
                    self.terminal.columns, self.terminal.lines = new_columns, new_lines
                    # The terminal has the new size, and the run its SIGWINCH, once stty says so.
                    size = f"{new_lines} {new_columns}"
                    if not wait_until(lambda: self.terminal.stty_size() == size):
                        raise AssertionError("the window never took its new size")
                    prompts = self.prompts()
                    self.terminal.send("x")
                    if not wait_until(lambda: self.prompts() > prompts):
                        raise AssertionError("the shell never prompted again:\n" +
                                             "\n".join(self.terminal.rows()))
                    history = self.terminal.history()
                    rows = [row.rstrip(" ") for row in history]
                    screen = "\n".join(rows)
                    for text in (TITLE, HOST_BOARD, REPORT_NOT_FOUND, PROMPT):
                        self.assertIn(text, "".join(history), screen)
                    # The shell's prompt alone on the line after the key prompt's.
                    last = max(i for i, row in enumerate(rows) if row.endswith(" to system"))
                    self.assertEqual([row for row in rows[last + 1:] if row], [SHELL_PROMPT],
                                     screen)

    def test_a_late_report_in_the_background_goes_below_the_users_lines(self):
        # The record is empty: once the wait is over, the run fails, behind the user's lines.
        lines = [f"line-{n}" for n in ("one", "two", "three", "four", "five", "six")]
        with open(self.path(RECORD), "a+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            pid = self.start("/o", background=True)
            self.wait_opened(pid, RECORD)
            self.type("printf 'line-%s\\n' one two three four five six; echo > .printed")
            self.wait_for_file(".printed")
            fcntl.lockf(held, fcntl.LOCK_UN)
            self.wait_state(pid, "ended")
        self.assertEqual(self.status_of_job(), 62)
        # The shell's status file comes before tmux need have shown the typed line, the last
        # thing the terminal got: the screen is read once that shows.
        asked = "wait $(cat .pid); echo $? > .st"
        self.terminal.wait_for_text(asked)
        rows = self.terminal.rows()
        screen = "\n".join(rows)
        self.assertIn(TITLE, rows, screen)
        first = rows.index(lines[0])
        self.assertEqual(rows[first:first + len(lines)], lines, screen)
        report = "Input past end of file in module VORNIK11 at address 0C6F:00BE"
        shown = rows.index(report, first + len(lines))
        self.assertNotIn(PROMPT, rows)
        # The line that asked for the status was typed where the cursor stood, below it all.
        self.assertTrue(rows[shown + 1].endswith(asked), screen)

    def test_brought_to_the_foreground_while_it_runs_it_takes_its_settings(self):
        # bash sends no SIGCONT to a job that runs; dash does.
        for shell in self.SHELLS:
            with self.subTest(shell=shell), open(self.path(RECORD), "a+b") as held:
                self.terminal.close()
                self.start_shell(shell=shell)
                self.put(RECORD, RECORD_BYTES)
                fcntl.lockf(held, fcntl.LOCK_EX)
                pid = self.start("/i", background=True)
                self.wait_opened(pid, RECORD)
                self.brought_to_the_front_it_ignores_the_break_keys(pid, held)

    def last_row(self):
        rows = self.terminal.rows()
        last = max(i for i, row in enumerate(rows) if row)
        return rows[last], (last + 1, len(rows[last]) + 2)

    def test_sent_on_with_bg_from_the_key_prompt_it_writes_nothing_after_the_shells_prompt(self):
        # With tostop, a write from the background would stop the job again.
        for shell in self.SHELLS:
            for tostop in ("-tostop", "tostop"):
                with self.subTest(shell=shell, tostop=tostop):
                    self.terminal.close()
                    self.start_shell(shell=shell)
                    self.type(f"stty {tostop}; stty -g > .stty-before; echo > .tostop")
                    self.wait_for_file(".tostop")
                    pid = self.at_key_prompt()
                    self.stop(pid)
                    # Once the shell has continued it, the run must never be stopped again.
                    self.type("bg")
                    if not wait_until(lambda: process_state(pid) != "stopped"):
                        raise AssertionError("the shell never continued the run")
                    self.wait_state(pid, "ended")
                    # The shell's prompt after bg, the cursor right after it.
                    def at_the_prompt():
                        row, cursor_after = self.last_row()
                        return row == SHELL_PROMPT and self.terminal.cursor() == cursor_after
                    if not wait_until(at_the_prompt):
                        raise AssertionError(f"the cursor at {self.terminal.cursor()} is not "
                                             "after the shell's prompt:\n" +
                                             "\n".join(self.terminal.rows()))

    def test_stopped_or_ended_at_the_key_prompt_the_shells_notice_has_a_line_of_its_own(self):
        notices = {signal.SIGTSTP: "Stopped", signal.SIGTERM: "Terminated"}
        for shell in self.SHELLS:
            for sig, notice in notices.items():
                with self.subTest(shell=shell, signal=sig.name):
                    self.terminal.close()
                    self.start_shell(shell=shell)
                    pid = self.at_key_prompt()
                    self.terminal.wait_for_text(PROMPT)
                    os.kill(pid, sig)
                    self.terminal.wait_for_text(notice)
                    rows = self.terminal.rows()
                    self.assertIn(PROMPT, rows, "\n".join(rows))
                    after = [row for row in rows[rows.index(PROMPT) + 1:] if row]
                    self.assertIn(notice, after[0], "\n".join(rows))
                    if sig == signal.SIGTSTP:
                        os.kill(pid, signal.SIGKILL)

    @unittest.skipUnless(STOP_IN_PAUSE, "VORNIK_STOP_IN_PAUSE names no library")
    def test_sent_to_the_background_in_the_pause_before_the_key_it_keeps_the_shells_keys(self):
        go = self.path(".go")
        pid = self.start("/o", background=False,
                         env=f"LD_PRELOAD={shlex.quote(STOP_IN_PAUSE)} "
                             f"VORNIK_FAULT_PROGRAM={shlex.quote(os.path.realpath(VORNIK))} "
                             f"VORNIK_PAUSE_GO={shlex.quote(go)} ")
        self.wait_state_stopped(pid)
        self.terminal.wait_for_text("Stopped")
        self.type("bg")
        self.terminal.wait_for_text("/o &")
        # Typed to the shell, which reads its line once Enter comes; the terminal echoes it.
        self.terminal.send("echo kept > .kept")
        self.terminal.wait_for_text("echo kept > .kept")
        open(go, "w").close()
        self.wait_state(pid, "ended")
        self.terminal.send("Enter")
        self.assertEqual(self.wait_for_file(".kept"), "kept")

    def assert_nothing_shown(self):
        screen = "\n".join(self.terminal.rows())
        for _, shown in BREAK_KEYS:
            self.assertNotIn(shown, screen)


if __name__ == "__main__":
    unittest.main()
