"""What the program's screens look like on a real terminal, and running it in one."""

import os
import shlex
import subprocess
import time

from vornik_cli import BANNER, Tmux

VORNIK = os.environ.get("VORNIK", "")
BANNER_LINES = [line.decode("ascii") for line in BANNER.split(b"\r\n")[:5]]
REPORT_NOT_FOUND = "File not found in module VORNIK11 at address 0C6F:00B2"
PROMPT = "Hit any key to return to system"


def vornik(*args):
    return " ".join(shlex.quote(a) for a in [VORNIK, *args])


def around(command):
    """The command between two snapshots of the terminal's settings, then whatever the terminal
    still holds for its next reader, read without waiting for a line: all into files."""
    return ("stty -g > .stty-before; " + command + "; s=$?; stty -g > .stty-after; "
            "stty -icanon -echo min 0 time 5; cat > .leftover; stty \"$(cat .stty-before)\"; "
            "(exit $s)")


def rows_of(lines, columns):
    """The display rows that lines take at a width: a line of exactly the width takes one row."""
    rows = []
    for line in lines:
        if not line:
            rows.append("")
        for start in range(0, len(line), columns):
            rows.append(line[start:start + columns])
    return rows


def banner_rows(columns):
    return rows_of(BANNER_LINES, columns)


def padded(rows, lines):
    return [row.rstrip(" ") for row in rows] + [""] * (lines - len(rows))


class Terminal(Tmux):
    """A tmux pane with the helpers these tests share. Each one has a server on a socket of its
    own, and the files a run of an earlier one left in the directory are gone."""

    count = 0

    def __init__(self, directory, columns=80, lines=25):
        super().__init__(directory, columns, lines)
        Terminal.count += 1
        self.socket = os.path.join(directory, f".tmux-sock-{Terminal.count}")
        for name in os.listdir(directory):
            if name.startswith(".") and not name.startswith(".tmux-sock"):
                os.remove(os.path.join(directory, name))

    def rows(self):
        """The screen, each row without its trailing blanks."""
        return [row.rstrip(" ") for row in self.screen()]

    def styled(self):
        """The screen with the escape sequences of every cell's attributes."""
        return self.tmux("capture-pane", "-p", "-e").stdout

    def flag(self, name):
        return self.tmux("display", "-p", "#{%s}" % name).stdout.strip()

    def wait_for_text(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in row for row in self.rows()):
                return
            time.sleep(0.05)
        raise AssertionError(f"{text!r} never showed:\n" + "\n".join(self.rows()))

    def wait_canonical(self, timeout=10):
        """Waits until the terminal is back in canonical input."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if "icanon" in self.stty_all().split():
                return
            time.sleep(0.05)
        raise AssertionError("the terminal never went back to canonical input")

    def stty_all(self):
        return subprocess.run(["stty", "-F", self.pane_tty(), "-a"], stdout=subprocess.PIPE,
                              text=True).stdout

    def stty_g(self):
        return subprocess.run(["stty", "-F", self.pane_tty(), "-g"], stdout=subprocess.PIPE,
                              text=True).stdout.strip()
