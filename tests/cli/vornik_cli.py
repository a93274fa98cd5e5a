"""Running the built vornik binary in a fresh temporary directory.

The clock is pinned with libfaketime, the screen is read from a real terminal (tmux), and the
files are compared byte for byte. Standard library only.
"""

import ctypes
import difflib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

VORNIK = os.environ.get("VORNIK", "")

BANNER = (
    b"\r\n"
    b"VORNIK v1.1 - Period-of-use logger. (C) 1991 A. Marek\r\n"
    b"\r\n"
    b"Carried by Lantern BBS 555-0143 Ashbourne\r\n"
    b"\r\n"
)
TITLE = BANNER.split(b"\r\n")[1].decode()
HOST_BOARD = BANNER.split(b"\r\n")[3].decode()
RECORD = "VORNIKIN.DAT"
LOG = "VORNIK.LOG"


# How long a test waits for an event that another process brings about (a shell acting on a
# typed line, tmux showing what was written): long enough for a machine with every core busy.
EVENT_TIMEOUT = 30


def wait_until(condition, timeout=EVENT_TIMEOUT, interval=0.02):
    """Whether condition() came true within the timeout, asked again and again: an event is
    waited for, never judged on a first look."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)


def process_state(pid):
    """'stopped', 'ended' or 'running', from /proc. A process that goes while its file is read
    (ProcessLookupError) has ended, as one whose file is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return "ended"
    if state in ("T", "t"):
        return "stopped"
    return "ended" if state in ("Z", "X") else "running"


def open_files(pid):
    """The paths that a process has open, as /proc shows them; none once it has gone."""
    folder = f"/proc/{pid}/fd"
    try:
        descriptors = os.listdir(folder)
    except OSError:
        return set()
    paths = set()
    for fd in descriptors:
        try:
            paths.add(os.readlink(os.path.join(folder, fd)))
        except OSError:
            pass  # closed meanwhile
    return paths


def have(program):
    return shutil.which(program) is not None


def remove_stale_faketime_pairs():
    """libfaketime names the semaphore and shared memory it makes for a process (the faketime
    wrapper's, or the preload's own) by the process id, and a later process that gets the id of
    one killed under it (a signal test, a timeout) finds the pair there and exits with 1 before
    the program starts. A pair whose process is gone is removed; the ids wrap at pid_max."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        for prefix in ("faketime_shm_", "sem.faketime_sem_"):
            number = name[len(prefix):]
            if not name.startswith(prefix) or not number.isdigit():
                continue
            try:
                os.kill(int(number), 0)
                continue  # still there (or a zombie, not yet reaped)
            except PermissionError:
                continue
            except ProcessLookupError:
                pass
            try:
                os.remove(os.path.join("/dev/shm", name))
            except OSError:
                pass


class VornikTestCase(unittest.TestCase):
    """Each test gets its own empty directory as the current directory of the program."""

    def setUp(self):
        if not VORNIK or not os.path.exists(VORNIK):
            self.fail("VORNIK must name the built program")
        self.dir = tempfile.mkdtemp(prefix="vornik-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        remove_stale_faketime_pairs()
        self.addCleanup(remove_stale_faketime_pairs)

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def run_vornik(self, *args, clock=None, env=None, stdin=subprocess.DEVNULL, timeout=30,
                   unprivileged=False, stdout=subprocess.PIPE):
        """Runs the program with standard output captured (not a terminal).

        clock: 'hh:mm:ss.cc' pins the local time of day (TZ=UTC) with libfaketime.
        unprivileged: when the tests run as root, runs the program as nobody, so that file
        permissions apply to it.
        """
        command = [VORNIK, *args]
        if unprivileged and os.geteuid() == 0:
            os.chmod(self.dir, 0o777)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
        full_env = dict(os.environ)
        full_env.pop("NO87", None)
        full_env["TZ"] = "UTC"
        if clock is not None:
            command = ["faketime", "-f", f"2026-01-05 {clock}", *command]
        if env:
            full_env.update(env)
        return subprocess.run(command, cwd=self.dir, env=full_env, stdin=stdin,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=timeout,
                              start_new_session=True)


def faketime_env(clock, env=None):
    """An environment that pins the clock at 'hh:mm:ss.cc' for the program itself, with no
    faketime wrapper process in between (which a signal to the process group would reach)."""
    machine = subprocess.run(["gcc", "-print-multiarch"], stdout=subprocess.PIPE, text=True)
    library = f"/usr/lib/{machine.stdout.strip()}/faketime/libfaketime.so.1"
    if not os.path.exists(library):
        raise unittest.SkipTest("libfaketime is not installed")
    full = dict(os.environ if env is None else env)
    full.pop("NO87", None)
    full.update(TZ="UTC", LD_PRELOAD=library, FAKETIME=f"2026-01-05 {clock}")
    return full


class SharedClock:
    """The semaphore and shared-memory segment that libfaketime attaches to (FAKETIME_SHARED),
    made before the runs, open to every user so that runs as nobody use them too.

    Without it, libfaketime's preload makes a pair under /dev/shm for each process, named by the
    process id, and exits with 1 before the program starts when they exist already: a process
    killed under the preload leaves its pair behind, and a later process that gets the same id
    fails so."""

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.sem_open.restype = ctypes.c_void_p
        libc.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
        libc.sem_close.argtypes = [ctypes.c_void_p]
        libc.sem_unlink.argtypes = [ctypes.c_char_p]
        self.libc = libc
        self.name = f"/vornik-tests-clock-{os.getpid()}"
        semaphore = libc.sem_open(self.name.encode(), os.O_CREAT | os.O_EXCL, 0o666, 1)
        if semaphore is None or semaphore == ctypes.c_void_p(-1).value:
            raise OSError(ctypes.get_errno(), "sem_open " + self.name)
        libc.sem_close(semaphore)
        os.chmod("/dev/shm/sem." + self.name[1:], 0o666)
        # Room for libfaketime's counters and start times, which it maps and reads.
        fd = os.open("/dev/shm/" + self.name[1:], os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o666)
        os.fchmod(fd, 0o666)
        os.ftruncate(fd, 4096)
        os.close(fd)

    def env(self, clock, env=None):
        """faketime_env's environment, attached to this pair."""
        full = faketime_env(clock, env)
        full["FAKETIME_SHARED"] = f"{self.name} {self.name}"
        return full

    def remove(self):
        self.libc.sem_unlink(self.name.encode())
        os.remove("/dev/shm/" + self.name[1:])


def read_exactly(stream, count):
    """The next count bytes of a pipe, or fewer if it ends first; as soon as they are there."""
    got = b""
    while len(got) < count:
        piece = os.read(stream.fileno(), count - len(got))
        if not piece:
            break
        got += piece
    return got


def report_line(sign_in, sign_out, elapsed):
    """The sign-out's report line as the screen shows it: the recorded and the present time
    texts, and the elapsed minutes' number text (its sign or blank first, " 570.5")."""
    return f"In > {sign_in}  Out > {sign_out}  Elapsed (min.) > {elapsed}"


def log_line(sign_in, sign_out, elapsed):
    """report_line() as the log holds it: bytes, with the line end."""
    return report_line(sign_in, sign_out, elapsed).encode() + b"\r\n"


def report(message, mark):
    """What a failure adds to redirected standard output after the program's own lines: the
    message (text or bytes) at the main routine's call that mark names (four hex digits)."""
    if isinstance(message, str):
        message = message.encode()
    return b"\r\n" + message + b" in module VORNIK11 at address 0C6F:" + mark.encode() + b"\r\n"


def report_pattern(message):
    """report() as a regular expression (bytes) that takes any address, for a failure that a
    test does not pin to one call."""
    return re.escape(report(message, "0000")).replace(b"0C6F:0000", rb"[0-9A-F]{4}:[0-9A-F]{4}")


class Tmux:
    """A real terminal: a tmux server on its own socket, running one command in a pane."""

    def __init__(self, directory, columns=80, lines=25):
        if not have("tmux"):
            raise unittest.SkipTest("tmux is not installed")
        self.dir = directory
        self.socket = os.path.join(directory, ".tmux-sock")
        self.columns = columns
        self.lines = lines

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check,
                              text=True)

    def start(self, shell_command):
        """Runs shell_command in the pane; its exit status lands in the file '.status'."""
        status = os.path.join(self.dir, ".status")
        wrapper = (f"cd {self.dir!r} && {shell_command}; echo $? > {status!r}; "
                   f"tmux -S {self.socket!r} wait-for -S done; sleep 60")
        self.tmux("new-session", "-d", "-x", str(self.columns), "-y", str(self.lines),
                  "-e", "LANG=C.UTF-8", "-e", "TZ=UTC", wrapper)
        self.status_file = status

    def wait(self, timeout=2 * EVENT_TIMEOUT):
        subprocess.run(["timeout", str(timeout), "tmux", "-S", self.socket, "wait-for", "done"],
                       check=True)
        with open(self.status_file) as f:
            return int(f.read().strip())

    def screen(self):
        """The pane's lines, trailing blanks kept."""
        out = self.tmux("capture-pane", "-p", "-N").stdout
        rows = out.split("\n")
        return rows[: self.lines]

    def cursor(self):
        """(line, column), counted from 1."""
        x, y = self.tmux("display", "-p", "#{cursor_x},#{cursor_y}").stdout.strip().split(",")
        return int(y) + 1, int(x) + 1

    def pane_tty(self):
        return self.tmux("display", "-p", "#{pane_tty}").stdout.strip()

    def wait_raw_mode(self, timeout=EVENT_TIMEOUT):
        """Waits until the program has switched the terminal to non-canonical input."""
        def raw():
            out = subprocess.run(["stty", "-F", self.pane_tty(), "-a"], stdout=subprocess.PIPE,
                                 text=True).stdout
            return "-icanon" in out.split()
        if not wait_until(raw, timeout, 0.05):
            raise AssertionError("the program never waited for a key")

    def assert_screen(self, rows, cursor=None, timeout=EVENT_TIMEOUT):
        """Passes once the screen shows rows (each without its trailing blanks) and, when given,
        the cursor stands at cursor (line, column); fails with the difference after the timeout.
        tmux shows what a program wrote some time after the write, later on a busy machine."""
        def shown():
            return self.rows() == rows and (cursor is None or self.cursor() == cursor)
        if wait_until(shown, timeout, 0.05):
            return
        diff = "\n".join(difflib.unified_diff(rows, self.rows(), "expected", "shown",
                                               lineterm=""))
        raise AssertionError(f"the screen (cursor at {self.cursor()}, expected {cursor}) is not "
                             f"as expected:\n{diff}")

    def rows(self):
        """The screen, each row without its trailing blanks."""
        return [row.rstrip(" ") for row in self.screen()]

    def send(self, *keys):
        self.tmux("send-keys", *keys)

    def close(self):
        self.tmux("kill-server", check=False)
