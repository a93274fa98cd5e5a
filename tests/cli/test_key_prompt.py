"""The key prompt after a failure report on a real terminal, and the terminal left as found."""

import os
import signal
import time
import unittest

from terminal_screens import (PROMPT, REPORT_NOT_FOUND, Terminal, around, banner_rows, padded,
                              rows_of, vornik)
from vornik_cli import HOST_BOARD, LOG, RECORD, TITLE, VornikTestCase, wait_until

STATUS_FILE_NOT_FOUND = 53


def failure_rows(columns):
    return banner_rows(columns) + [""] + rows_of([REPORT_NOT_FOUND], columns) + ["", PROMPT]


class KeyPromptTestCase(VornikTestCase):
    def terminal(self, columns=80, lines=25):
        terminal = Terminal(self.dir, columns, lines)
        self.addCleanup(terminal.close)
        return terminal

    def text(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assert_settings_as_found(self):
        self.assertEqual(self.text(".stty-before"), self.text(".stty-after"))

    def assert_display_modes_as_found(self, terminal):
        self.assertEqual(terminal.flag("wrap_flag"), "1")
        self.assertEqual(terminal.flag("cursor_flag"), "1")

    def assert_still_waiting(self, terminal):
        time.sleep(0.5)
        self.assertFalse(os.path.exists(terminal.status_file), "the prompt did not wait")


class AnsweringKeyTest(KeyPromptTestCase):
    # (columns, tmux key, settings before the run): a letter, Ctrl-C and a key that arrives as an
    # escape sequence; and a terminal whose reads wait half a second for no byte, which the key's
    # read changes and must put back.
    CASES = [(80, "x", ""), (80, "C-c", ""), (80, "Up", ""), (80, "F5", ""), (40, "x", ""),
             (80, "x", "stty min 0 time 5; ")]

    def test_any_key_answers_and_nothing_is_left_over(self):
        for columns, key, settings in self.CASES:
            with self.subTest(columns=columns, key=key, settings=settings):
                terminal = self.terminal(columns)
                terminal.start(settings + around(vornik("/o")))
                terminal.wait_raw_mode()
                rows = failure_rows(columns)
                terminal.assert_screen(padded(rows, 25), (len(rows), len(PROMPT) + 1))
                terminal.send(key)
                self.assertEqual(terminal.wait(), STATUS_FILE_NOT_FOUND)
                terminal.assert_screen(padded(rows, 25), (len(rows) + 1, 1))
                self.assertEqual(self.text(".leftover"), b"")
                self.assert_settings_as_found()
                self.assert_display_modes_as_found(terminal)
                self.assertFalse(self.exists(LOG))
                terminal.close()

    def test_keys_typed_before_the_prompt_do_not_answer_it(self):
        terminal = self.terminal()
        # The run starts once the keys are typed.
        terminal.start(around("while [ ! -e .go ]; do sleep 0.05; done; " + vornik("/o")))
        terminal.send("q")
        terminal.send("Enter")
        terminal.send("Up")
        open(self.path(".go"), "w").close()
        terminal.wait_raw_mode()
        self.assert_still_waiting(terminal)
        terminal.assert_screen(padded(failure_rows(80), 25))
        terminal.send("z")
        self.assertEqual(terminal.wait(), STATUS_FILE_NOT_FOUND)
        self.assertEqual(self.text(".leftover"), b"")
        self.assert_settings_as_found()


class ShortDisplayTest(KeyPromptTestCase):
    def test_messages_scroll_the_whole_display(self):
        # Eight lines: the report ends on the bottom line, the prompt's line feed and the answer's
        # move everything up, the bottom line included. The console's cursor is kept inside the
        # text window, on the prompt's line, but the run ends below it, where a shell's prompt
        # overwrites nothing.
        terminal = self.terminal(80, 8)
        terminal.start(around(vornik("/o")))
        terminal.wait_raw_mode()
        banner = banner_rows(80)
        terminal.assert_screen(banner[1:] + ["", REPORT_NOT_FOUND, "", PROMPT])
        terminal.send("x")
        self.assertEqual(terminal.wait(), STATUS_FILE_NOT_FOUND)
        terminal.assert_screen(banner[2:] + ["", REPORT_NOT_FOUND, "", PROMPT, ""], (8, 1))
        self.assert_settings_as_found()
        self.assert_display_modes_as_found(terminal)


class ScrollbackTest(KeyPromptTestCase):
    # Every failure that waits for a key, at 20x5, where the report and the prompt push the
    # banner and the report's start off the screen: the terminal's scrollback keeps them.
    CASES = [
        ("/o", None),
        ("/o", b""),
        ("/o", b" 495\r\n"),
        ("/o", b"1E39\r\n08:15:00\r\n"),
        ("/o", b"1.5%\r\n08:15:00\r\n"),
        ("/o", b"1" * 40000 + b"\r\n08:15:00\r\n"),
        ("/o", "a folder"),
        ("/i", "a folder"),
    ]

    def test_what_scrolls_off_stays_in_the_scrollback(self):
        for switch, record in self.CASES:
            with self.subTest(switch=switch, record=str(record)[:20]):
                if os.path.isdir(self.path(RECORD)):
                    os.rmdir(self.path(RECORD))
                elif self.exists(RECORD):
                    os.remove(self.path(RECORD))
                if record == "a folder":
                    os.mkdir(self.path(RECORD))
                elif record is not None:
                    self.put(RECORD, record)
                redirected = self.run_vornik(switch)
                report = redirected.stdout.split(b"\r\n")[-2].decode()
                self.assertIn(" in module VORNIK11 at address ", report)
                terminal = self.terminal(20, 5)
                terminal.start(vornik(switch))
                terminal.wait_raw_mode()
                terminal.send("x")
                self.assertNotEqual(terminal.wait(), 0)
                # The run's end comes before tmux need have shown all it wrote: the texts are
                # waited for. Rows of 20 cells, blanks kept: a text split at the edge reads whole
                # across them.
                texts = (TITLE, HOST_BOARD, report, PROMPT)
                wait_until(lambda: all(text in "".join(terminal.history()) for text in texts))
                history = "".join(terminal.history())
                for text in texts:
                    self.assertIn(text, history)
                terminal.close()


class SignalWhileWaitingTest(KeyPromptTestCase):
    def start_with_pid(self, terminal):
        # No core file after SIGABRT or SIGSEGV.
        terminal.start(around("sh -c 'ulimit -c 0; echo $$ > .pid; exec \"$0\" /o' " + vornik()))
        terminal.wait_raw_mode()
        with open(self.path(".pid")) as f:
            return int(f.read())

    def test_ending_signals_leave_the_terminal_as_found(self):
        # SIGABRT is where a failed assertion or std::terminate ends, SIGSEGV a defect.
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGABRT, signal.SIGSEGV):
            with self.subTest(signal=sig.name):
                terminal = self.terminal()
                pid = self.start_with_pid(terminal)
                os.kill(pid, sig)
                self.assertEqual(terminal.wait(), 128 + sig)
                self.assert_settings_as_found()
                self.assert_display_modes_as_found(terminal)
                self.assertEqual(self.text(".leftover"), b"")
                terminal.close()

    def test_break_signals_do_not_end_the_wait(self):
        terminal = self.terminal()
        pid = self.start_with_pid(terminal)
        os.kill(pid, signal.SIGINT)
        os.kill(pid, signal.SIGQUIT)
        self.assert_still_waiting(terminal)
        terminal.send("x")
        self.assertEqual(terminal.wait(), STATUS_FILE_NOT_FOUND)
        self.assert_settings_as_found()

    def test_a_stop_in_an_orphaned_process_group_keeps_the_wait(self):
        # The pane's shell leads the session without job control, and the program is in its
        # process group, whose parents are all in it or outside the session: the kernel discards
        # the stop, and no SIGCONT comes. Echo and the signal keys stay off.
        terminal = self.terminal()
        pid = self.start_with_pid(terminal)
        os.kill(pid, signal.SIGTSTP)
        self.assert_still_waiting(terminal)
        self.assertTrue({"-icanon", "-echo", "-isig"} <= set(terminal.stty_all().split()),
                        "the settings were not set up again")
        terminal.send("x")
        self.assertEqual(terminal.wait(), STATUS_FILE_NOT_FOUND)
        self.assert_settings_as_found()
        terminal.assert_screen(padded(failure_rows(80), 25))


class NoPromptTest(KeyPromptTestCase):
    def test_normal_end_shows_no_prompt(self):
        for args in ([], ["/i"]):
            with self.subTest(args=args):
                terminal = self.terminal()
                terminal.start(around(vornik(*args)))
                self.assertEqual(terminal.wait(), 0)
                rows = banner_rows(80)
                terminal.assert_screen(padded(rows, 25), (len(rows) + 1, 1))
                self.assert_settings_as_found()
                terminal.close()

    def test_input_redirected_shows_the_report_and_does_not_wait(self):
        terminal = self.terminal()
        terminal.start(around(vornik("/o") + " < /dev/null"))
        self.assertEqual(terminal.wait(), STATUS_FILE_NOT_FOUND)
        rows = banner_rows(80) + ["", REPORT_NOT_FOUND]
        terminal.assert_screen(padded(rows, 25), (len(rows) + 1, 1))
        self.assert_settings_as_found()


if __name__ == "__main__":
    unittest.main()
