"""What the cross-platform checks share: the three builds and how a program is run on each.

Linux: the native build's program, clock pinned with libfaketime.
Windows: the mingw build's program under wine, in the build tree's own prefix. wine reads the
  clock through the host's libc, so libfaketime pins it there too, and the shipped program
  itself is checked.
aarch64: the static build under qemu-aarch64-static. Neither LD_PRELOAD nor libfaketime can
  reach a static program run by a static emulator, so the clock is pinned by the test-only
  program vornik_pinned_clock (the same main routine and native platform, its clock read from
  VORNIK_TEST_CLOCK); its Linux build is checked against the real program under libfaketime.
"""

import os
import shutil
import subprocess
import sys
import time

# The command-line tests' words for what the program shows, and their helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
# pylint: disable-next=wrong-import-position
from vornik_cli import (BANNER, LOG, RECORD, SharedClock, log_line,  # noqa: E402,F401
                        remove_stale_faketime_pairs, report)

WINE64 = "/usr/lib/wine/wine64"
# wine with the address space laid out the same every time: with it randomized, about one wine
# process in a few thousand fails before the program starts, with status 1 and "failed to map
# the shared user data" (another mapping took the address wine keeps for it).
WINE = ["setarch", "-R", WINE64]
WINESERVER = "/usr/lib/wine/wineserver"
QEMU = "qemu-aarch64-static"
DATE = "2026-01-05"


class Builds:
    def __init__(self, native, windows, aarch64=None):
        self.native = os.path.abspath(native)
        self.windows = os.path.abspath(windows)
        self.aarch64 = os.path.abspath(aarch64) if aarch64 else None
        needed = [self.program("linux"), self.program("windows"), self.pinned("linux")]
        if self.aarch64:
            needed += [self.program("aarch64"), self.pinned("aarch64")]
        for path in needed:
            if not os.path.exists(path):
                sys.exit(f"missing {path}: build the test, windows and aarch64 presets first")
        for tool in ("faketime", "tmux") + ((QEMU,) if self.aarch64 else ()):
            if shutil.which(tool) is None:
                sys.exit(f"missing {tool}")
        for path in (WINE64, WINESERVER):
            if not os.path.exists(path):
                sys.exit(f"missing {path}")
        # Pairs left by runs killed in the earlier tests would stop a run of the same id here.
        remove_stale_faketime_pairs()

    def program(self, platform):
        return {"linux": os.path.join(self.native, "vornik"),
                "windows": os.path.join(self.windows, "vornik.exe"),
                "aarch64": os.path.join(self.aarch64 or "", "vornik")}[platform]

    def pinned(self, platform):
        return {"linux": os.path.join(self.native, "vornik_pinned_clock"),
                "aarch64": os.path.join(self.aarch64 or "", "vornik_pinned_clock")}[platform]

    def wine_env(self):
        return {"WINEPREFIX": os.path.join(self.windows, "wine"), "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml="}

    def start_wine(self):
        """A persistent wineserver and a ready prefix, so that no run waits on wine's helpers.

        The prefix is then left alone (as the build does, cmake/wine.cmake): an update of it
        under libfaketime's frozen clock would never end.
        """
        env = dict(os.environ, **self.wine_env())
        # A server already running may be one that does not stay: it is replaced.
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        for command in ([WINESERVER, "-k"], [WINESERVER, "-w"], [WINESERVER, "-p"],
                        [*WINE, "cmd", "/c", "exit"]):
            subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        with open(os.path.join(env["WINEPREFIX"], ".update-timestamp"), "w") as f:
            f.write("disable\n")

    def stop_wine(self):
        env = dict(os.environ, **self.wine_env())
        subprocess.run([WINESERVER, "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def command(self, variant, args, clock):
        """(argv, extra environment) of one run; clock is 'hh:mm:ss.cc' or None."""
        faked = ["faketime", "-f", f"{DATE} {clock}"] if clock else []
        if variant == "linux":
            return faked + [self.program("linux"), *args], {}
        if variant == "windows":
            return faked + [*WINE, self.program("windows"), *args], self.wine_env()
        if variant == "aarch64":
            return [QEMU, self.program("aarch64"), *args], {}
        pinned = {"VORNIK_TEST_CLOCK": clock} if clock else {}
        if variant == "linux-pinned":
            return [self.pinned("linux"), *args], pinned
        if variant == "aarch64-pinned":
            return [QEMU, self.pinned("aarch64"), *args], pinned
        raise ValueError(variant)


def base_env():
    env = dict(os.environ)
    env.pop("NO87", None)
    env.pop("VORNIK_TEST_CLOCK", None)
    env["TZ"] = "UTC"
    return env


class Stage:
    """Prints how long the check took, whatever its outcome."""

    def __init__(self, name):
        self.name = name

    def __enter__(self):
        self.start = time.monotonic()
        print(f"== {self.name}", flush=True)
        return self

    def __exit__(self, *exc):
        print(f"== {self.name}: {time.monotonic() - self.start:.1f} s", flush=True)
        return False
