#!/usr/bin/env python3
"""The console on Windows, for real: the Windows program under wine inside tmux, drawing through
the console API, against the Linux program in the same terminal. Each case checks the screen
and the cursor where the program's behaviour fixes them, and then that wine shows exactly what
Linux shows. Then the Windows console's own unit test, which needs a real console, runs the
teletype table (tests/support/teletype_table.hpp) in a tmux pane of the table's size.

  wine_console.py NATIVE_BUILD WINDOWS_BUILD
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import termios
import time
import xml.etree.ElementTree as ElementTree

from cross_common import DATE, WINE, Builds, Stage

BANNER = [
    "",
    "VORNIK v1.1 - Period-of-use logger. (C) 1991 A. Marek",
    "",
    "Carried by Lantern BBS 555-0143 Ashbourne",
    "",
]
REPORT_53 = "File not found in module VORNIK11 at address 0C6F:00B2"
PROMPT = "Hit any key to return to system"
SIGN_IN = b" 495\r\n08:15:00\r\n"
# The pane's title once the run has ended.
ENDED_TITLE = "vornik-run-ended"


class Pane:
    def __init__(self, directory, columns, lines, env):
        self.dir = directory
        self.socket = os.path.join(directory, ".sock")
        self.columns = columns
        self.lines = lines
        self.env = env
        self.tty = None

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              check=False).stdout

    def start(self, command):
        status = os.path.join(self.dir, ".status")
        # The title that the shell sets after the run comes through the terminal behind all of
        # the run's output: once tmux shows it, the screen holds the run's last output.
        wrapper = (f"cd {shlex.quote(self.dir)} && {command}; echo $? > {shlex.quote(status)}; "
                   f"printf '\\033]2;{ENDED_TITLE}\\033\\\\'; "
                   f"tmux -S {shlex.quote(self.socket)} wait-for -S done; sleep 120")
        env_args = []
        for key, value in {"LANG": "C.UTF-8", "TZ": "UTC", **self.env}.items():
            env_args += ["-e", f"{key}={value}"]
        self.tmux("new-session", "-d", "-x", str(self.columns), "-y", str(self.lines),
                  *env_args, wrapper)
        self.status_file = status

    def screen(self):
        rows = self.tmux("capture-pane", "-p", "-N").split("\n")[: self.lines]
        return [row.rstrip(" ") for row in rows]

    def cursor(self):
        x, y = self.tmux("display", "-p", "#{cursor_x},#{cursor_y}").strip().split(",")
        return int(y) + 1, int(x) + 1

    def reading_keys(self):
        """Whether the pane's terminal is set to hand over each key as it is typed, as a run
        sets it (the Windows console through wine) while it waits on its input: on Linux only
        for the key itself, under wine also while the keys typed so far are dropped."""
        if self.tty is None:
            self.tty = self.tmux("display", "-p", "#{pane_tty}").strip()
        fd = os.open(self.tty, os.O_RDWR | os.O_NOCTTY)
        try:
            return not termios.tcgetattr(fd)[3] & termios.ICANON
        finally:
            os.close(fd)

    def wait_for_key_wait(self, text, timeout=60):
        """Until the run waits for a key, the cursor right after text at the end of its row."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line, column = self.cursor()
            row = self.screen()[line - 1]
            if row.endswith(text) and column == len(row) + 1 and self.reading_keys():
                return True
            time.sleep(0.05)
        return False

    def ended(self):
        return os.path.exists(self.status_file)

    def answer(self, key, timeout=60):
        """Sends key, and again while the run still waits for one: under wine a key may come
        while the keys typed so far are still being dropped. A run has taken a key once its
        cursor leaves the prompt or its terminal is back in canonical mode; no key goes after
        that, where wine's console would echo it."""
        deadline = time.monotonic() + timeout
        waiting = self.cursor()
        while time.monotonic() < deadline:
            self.tmux("send-keys", key)
            again = time.monotonic() + 10
            while time.monotonic() < again:
                if self.ended() or self.cursor() != waiting or not self.reading_keys():
                    return
                time.sleep(0.05)

    def wait_done(self, timeout=60):
        done = subprocess.run(["timeout", str(timeout), "tmux", "-S", self.socket, "wait-for",
                               "done"], check=False)
        if done.returncode != 0:
            return None
        with open(self.status_file) as f:
            return int(f.read().strip())

    def settled(self, timeout=60):
        """The screen and the cursor once tmux has shown all of the run's output, which may still
        be on its way through tmux when the run's end is told; None if that never comes."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.tmux("display", "-p", "#{pane_title}").strip() == ENDED_TITLE:
                return self.screen(), self.cursor()
            time.sleep(0.05)
        return None

    def close(self):
        self.tmux("kill-server")


# name, columns, lines, files, arguments (shell words: redirections work), the key that answers
# the prompt (None: no prompt), environment
CASES = [
    ("no switch", 80, 25, {}, ["/x"], None),
    ("sign-out", 80, 25, {"VORNIKIN.DAT": SIGN_IN}, ["/o"], None),
    ("missing record, answered by a letter", 80, 25, {}, ["/o"], "x"),
    ("missing record, answered by Ctrl-C", 80, 25, {}, ["/o"], "C-c"),
    ("missing record, a key typed before the start does not answer", 80, 25, {}, ["/o"], "x"),
    ("sign-out on a small display: wrapping and scrolling", 40, 7,
     {"VORNIKIN.DAT": SIGN_IN}, ["/o"], None),
    ("missing record on a small display: the whole display scrolls", 40, 7, {}, ["/o"], "x"),
    # The report fills its line, so the teletype output moves on to the next line by itself, and
    # the CR LF after it leaves that line empty.
    ("missing record on a display as wide as the report: an empty line after it",
     len(REPORT_53), 25, {}, ["/o"], "x"),
    ("missing record, standard output redirected: the display is only cleared", 80, 25, {},
     ["/o", ">out"], None),
    ("missing record, standard input redirected: no prompt", 80, 25, {}, ["/o", "</dev/null"],
     None),
    # Passed on as control codes, these would switch the terminal to line-drawing characters
    # and garble the banner that follows.
    ("NO87 line with control bytes leaves the terminal as it was", 80, 25, {}, ["/x"], None,
     {"NO87": "a\tb\x1b(0c\x0e\x1b[?25l"}),
]


def run(builds, platform, case):
    name, columns, lines, files, args, key = case[:6]
    extra_env = case[6] if len(case) > 6 else {}
    with tempfile.TemporaryDirectory(prefix="vornik-console-") as directory:
        for file_name, data in files.items():
            with open(os.path.join(directory, file_name), "wb") as f:
                f.write(data)
        # The clock is pinned only where it shows: a frozen clock also stops the timed waits of
        # the key prompt under wine.
        faked = f"faketime -f '{DATE} 17:45:40.20' " if files else ""
        if key == "C-c":
            # wine's console on a Unix terminal leaves the terminal's signal keys on, so a Ctrl-C
            # typed there is a SIGINT to the whole foreground group (the shell, wine's conhost
            # and the program) before any Windows program can see it. A Windows console has no
            # such layer; with the terminal's signal keys off, as the Linux program sets them
            # itself, the Ctrl-C reaches the console as the key it is on Windows.
            faked = "stty -isig && " + faked
        if platform == "windows":
            env = builds.wine_env()
            program = [*WINE, shlex.quote(builds.program("windows"))]
        else:
            env = {}
            program = [shlex.quote(builds.program("linux"))]
        pane = Pane(directory, columns, lines, {**env, **extra_env})
        early = "before the start" in name
        if early:
            # The run starts once the key has been typed.
            faked = f"tmux -S {shlex.quote(pane.socket)} wait-for typed && " + faked
        pane.start(faked + " ".join([*program, *args]))
        try:
            result = {}
            if early:
                pane.tmux("send-keys", "y")
                pane.tmux("wait-for", "-S", "typed")
            if key is not None:
                if not pane.wait_for_key_wait(PROMPT):
                    return {"error": "no key prompt", "screen": pane.screen()}
                result["waiting screen"] = pane.screen()
                result["waiting cursor"] = pane.cursor()
                if early:
                    # A key typed before the start would answer as soon as the wait begins: a
                    # run that goes on well after that waits for another key. A slow machine
                    # can only hide that fault here, never fail a sound run.
                    time.sleep(1)
                if pane.ended():
                    return {"error": "ended without waiting for a key"}
                pane.answer(key)
            status = pane.wait_done()
            if status is None:
                return {"error": "did not end", "screen": pane.screen()}
            result["status"] = status
            settled = pane.settled()
            if settled is None:
                return {"error": "the end of its output never showed", "screen": pane.screen()}
            result["screen"], result["cursor"] = settled
            out = os.path.join(directory, "out")
            if os.path.exists(out):
                with open(out, "rb") as f:
                    result["standard output"] = f.read()
            return result
        finally:
            pane.close()


def expectations(case, result):
    """What the behaviour itself fixes on an 80 by 25 display; None when all hold."""
    name, columns, lines, files, args, key = case[:6]
    if "error" in result:
        return result["error"]
    screen = result["screen"]
    if "redirected" in name:
        if "output" in name and (any(screen) or result["standard output"][:2] != b"\r\n"):
            return "redirected output shows on the display, or is missing from the file"
        if "input" in name and (screen[6] != REPORT_53 or any(screen[7:])):
            return "the report is not alone below the banner"
    elif "as wide as the report" in name:
        if screen[:9] != BANNER + ["", REPORT_53, "", ""] or screen[9] != PROMPT:
            return "the report does not fill its line with an empty line after it"
        if result["cursor"] != (11, 1) or result["status"] != 53:
            return "after the key the cursor is not at the start of the next line"
    elif columns == 80 and lines == 25:
        if screen[:5] != BANNER:
            return "the banner is not on lines 1 to 5"
        if name == "no switch":
            if any(screen[5:]) or result["cursor"] != (6, 1):
                return "a run without a switch shows more than the banner, or the cursor is not at line 6"
        if key is not None:
            if screen[5] != "" or screen[6] != REPORT_53 or screen[7] != "" or screen[8] != PROMPT:
                return "the failure report and the key prompt are not where they belong"
            if result["waiting cursor"] != (9, len(PROMPT) + 1):
                return "the cursor does not wait after the prompt"
            if result["cursor"] != (10, 1) or result["status"] != 53:
                return "after the key the cursor is not at the start of the next line"
    return None


def ends_a_line_lower(linux, windows):
    """Whether the two differ only as the end of a run does: on a POSIX terminal the cursor ends
    at the start of an empty line below everything the run showed, so that a Unix shell's prompt
    cannot write over its last line, where the Windows console leaves it as the console's rule
    does after a key on the last line (its command interpreter starts a new line itself)."""
    if {**linux, "cursor": windows["cursor"]} != windows:
        return False
    (line, column), (windows_line, windows_column) = linux["cursor"], windows["cursor"]
    return (column, windows_column, line) == (1, 1, windows_line + 1) and \
        linux["screen"][line - 1] == ""


TABLE_TEST = "WindowsConsole.PlainOutputFollowsTheTeletypeTable"


def teletype_display():
    """(columns, lines) of the table's display, as its header gives them."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                          "teletype_table.hpp")
    with open(header) as f:
        match = re.search(r"teletype_display\{(\d+), (\d+)\}", f.read())
    return int(match.group(1)), int(match.group(2))


def run_teletype_table(builds):
    """None when the Windows console follows the teletype table in a real console."""
    columns, lines = teletype_display()
    program = os.path.join(builds.windows, "tests", "unit_platform.exe")
    if not os.path.exists(program):
        return f"missing {program}"
    with tempfile.TemporaryDirectory(prefix="vornik-teletype-") as directory:
        command = " ".join([*WINE, shlex.quote(program), f"--gtest_filter={TABLE_TEST}",
                            "--gtest_output=xml:table.xml"])
        pane = Pane(directory, columns, lines, builds.wine_env())
        pane.start(command)
        try:
            status = pane.wait_done()
        finally:
            pane.close()
        if status is None:
            return "did not end"
        try:
            tree = ElementTree.parse(os.path.join(directory, "table.xml"))
        except (OSError, ElementTree.ParseError):
            return f"status {status} and no test report"
        cases = tree.getroot().findall(".//testcase")
        if len(cases) != 1 or cases[0].get("result") != "completed":
            return "the test did not run: " + ", ".join(c.get("result", "?") for c in cases)
        failures = [f.text or f.get("message", "") for f in cases[0].findall("failure")]
        if failures or status != 0:
            return f"status {status}\n" + "\n".join(failures)
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    builds = Builds(sys.argv[1], sys.argv[2])
    failures = 0
    table_failed = False
    with Stage("the console under wine in tmux, against Linux"):
        builds.start_wine()
        try:
            for case in CASES:
                linux = run(builds, "linux", case)
                windows = run(builds, "windows", case)
                problem = expectations(case, linux)
                if problem is not None:
                    problem = f"linux: {problem}"
                else:
                    problem = expectations(case, windows)
                    if problem is not None:
                        problem = f"windows: {problem}"
                    elif windows != linux and not ends_a_line_lower(linux, windows):
                        problem = "windows shows something other than linux"
                print(f"{'FAIL' if problem else 'ok  '} {case[0]}" +
                      (f": {problem}" if problem else ""), flush=True)
                if problem:
                    failures += 1
                    for label, result in (("linux", linux), ("windows", windows)):
                        print(f"  {label}:")
                        for key_name, value in result.items():
                            if isinstance(value, list):
                                print(f"    {key_name}:")
                                for row in value:
                                    print(f"      |{row}|")
                            else:
                                print(f"    {key_name}: {value}")
            problem = run_teletype_table(builds)
            print(f"{'FAIL' if problem else 'ok  '} the teletype table in a real console" +
                  (f": {problem}" if problem else ""), flush=True)
            table_failed = problem is not None
        finally:
            builds.stop_wine()
    if failures or table_failed:
        print(f"console under wine: {failures} of {len(CASES)} cases failed" +
              (", and the teletype table" if table_failed else ""))
        return 1
    print(f"console under wine: all {len(CASES)} cases as on Linux, and the teletype table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
