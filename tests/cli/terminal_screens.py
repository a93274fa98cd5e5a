"""What the program's screens look like on a real terminal, and running it in one."""

import os
import shlex
import subprocess

from vornik_cli import BANNER, EVENT_TIMEOUT, Tmux, wait_until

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

    def styled(self):
        """The screen with the escape sequences of every cell's attributes."""
        return self.tmux("capture-pane", "-p", "-e").stdout

    def flag(self, name):
        return self.tmux("display", "-p", "#{%s}" % name).stdout.strip()

    def joined_lines(self):
        """The pane's lines, each line that wrapped over several rows joined back."""
        return self.tmux("capture-pane", "-p", "-J").stdout.split("\n")

    def history(self, back=100):
        """The screen and up to `back` lines of its scrollback, each line that the terminal
        wrapped joined again, blanks that the run wrote kept: a text that the run cut at the edge
        of a narrow window reads whole where the rows are joined."""
        return self.tmux("capture-pane", "-p", "-N", "-J", "-S", f"-{back}").stdout.split("\n")

    def wait_for_text(self, text, timeout=EVENT_TIMEOUT):
        """Waits until text shows within a line, also one that wraps (a shell's notice of a job
        whose command line holds long paths)."""
        if not wait_until(lambda: any(text in line for line in self.joined_lines()), timeout,
                          0.05):
            raise AssertionError(f"{text!r} never showed:\n" + "\n".join(self.rows()))

    def wait_canonical(self, timeout=EVENT_TIMEOUT):
        """Waits until the terminal is back in canonical input."""
        if not wait_until(lambda: "icanon" in self.stty_all().split(), timeout, 0.05):
            raise AssertionError("the terminal never went back to canonical input")

    def wait_output_stopped(self, timeout=EVENT_TIMEOUT):
        """Waits until the terminal takes no output (after Ctrl-S): the terminal acts on typed
        keys some time after tmux hands them over. A write that does not wait is refused then;
        until then the probe writes a NUL byte, which the screen does not show."""
        fd = os.open(self.pane_tty(), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
        try:
            def stopped():
                try:
                    os.write(fd, b"\0")
                    return False
                except BlockingIOError:
                    return True
            if not wait_until(stopped, timeout):
                raise AssertionError("the terminal never stopped its output")
        finally:
            os.close(fd)

    def stty_all(self):
        return subprocess.run(["stty", "-F", self.pane_tty(), "-a"], stdout=subprocess.PIPE,
                              text=True).stdout

    def stty_size(self):
        """'lines columns', as the terminal holds them."""
        return subprocess.run(["stty", "-F", self.pane_tty(), "size"], stdout=subprocess.PIPE,
                              text=True).stdout.strip()

    def stty_g(self):
        return subprocess.run(["stty", "-F", self.pane_tty(), "-g"], stdout=subprocess.PIPE,
                              text=True).stdout.strip()
