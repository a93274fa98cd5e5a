#!/usr/bin/env python3
"""What the manual tells Windows users, checked under wine against the Linux program.

Names that differ only in case: the name in capitals when there is one, on both systems. Without
one, the Linux program takes the first match in byte order, and the Windows program the file
that the system itself opens under the name in capitals, the one that cmd's type shows.

cmd hands the program the blank before a redirection: "vornik /o > file" ends in a blank, which
is no switch, and signs nothing; "vornik /o> file" signs out.

  wine_names.py NATIVE_BUILD WINDOWS_BUILD
"""

import os
import subprocess
import sys
import tempfile

from cross_common import BANNER, DATE, LOG, RECORD, WINE, Builds, Stage, base_env, log_line

CLOCK = "17:45:40.20"
LINE = log_line("08:15:00", "17:45:40", " 570.6666")

# what, the record's names in the order they are made; the name that Linux reads
CASES = [
    ("the name in capitals among others", ["vornikin.dat", "VORNIKIN.DAT", "Vornikin.dat"],
     "VORNIKIN.DAT"),
    ("no name in capitals", ["vornikin.dat", "Vornikin.dat", "vORNIKIN.DAT"], "Vornikin.dat"),
    ("no name in capitals, made in the other order",
     ["vORNIKIN.DAT", "Vornikin.dat", "vornikin.dat"], "Vornikin.dat"),
]


def record_of(name):
    """A record that says by its time field which name it was read from."""
    return b" 495\r\n" + name.encode() + b"\r\n"


def run(builds, variant, folder, args):
    argv, extra = builds.command(variant, args, CLOCK)
    return subprocess.run(argv, cwd=folder, env=dict(base_env(), **extra),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, start_new_session=True)


def windows_type(builds, folder, name):
    """What cmd's type shows of the name: the file that the system opens under it."""
    done = subprocess.run([*WINE, "cmd", "/c", "type", name], cwd=folder,
                          env=dict(base_env(), **builds.wine_env()), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.stdout


def names_in_other_cases(builds, base):
    bad = []
    for number, (what, names, linux_reads) in enumerate(CASES):
        before = len(bad)
        for variant in ("linux", "windows"):
            folder = os.path.join(base, "case", str(number), variant)
            os.makedirs(folder)
            for name in names:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(record_of(name))
            open(os.path.join(folder, LOG), "wb").close()
            expected = linux_reads
            if variant == "windows":
                shown = windows_type(builds, folder, RECORD)
                expected = next((n for n in names if record_of(n) == shown), None)
                if expected is None:
                    bad.append(f"{what}: type {RECORD} showed {shown!r}")
                    continue
            done = run(builds, variant, folder, ["/o"])
            with open(os.path.join(folder, LOG), "rb") as f:
                logged = f.read()
            wanted = f"In > {expected}  Out > 17:45:40".encode()
            if done.returncode != 0 or wanted not in done.stdout or not logged.startswith(wanted):
                bad.append(f"{what}, {variant}: status {done.returncode}, shown "
                           f"{done.stdout[-60:]!r}, logged {logged!r}; expected {expected}")
        print(f"{'FAIL' if len(bad) > before else 'ok  '} {what}", flush=True)
    return bad


def blank_before_redirection(builds, base):
    """(what, command line given to cmd, what the file gets, what the log gets)"""
    program = "Z:" + builds.program("windows").replace("/", "\\")
    rows = [
        ("a blank before the redirection signs nothing", f"{program} /o > out", BANNER, b""),
        ("the switch right before it signs out", f"{program} /o> out", BANNER + b"\r\n" + LINE,
         LINE),
    ]
    bad = []
    for number, (what, line, out, log) in enumerate(rows):
        before = len(bad)
        folder = os.path.join(base, "cmd", str(number))
        os.makedirs(folder)
        with open(os.path.join(folder, RECORD), "wb") as f:
            f.write(b" 495\r\n08:15:00\r\n")
        open(os.path.join(folder, LOG), "wb").close()
        done = subprocess.run(["faketime", "-f", f"{DATE} {CLOCK}", *WINE, "cmd", "/c", line],
                              cwd=folder, env=dict(base_env(), **builds.wine_env()),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, start_new_session=True)
        files = {}
        for name in ("out", LOG):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
        if done.returncode != 0 or files != {"out": out, LOG: log}:
            bad.append(f"{what}: status {done.returncode}, files {files!r}")
        print(f"{'FAIL' if len(bad) > before else 'ok  '} {what}", flush=True)
    return bad


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    builds = Builds(*sys.argv[1:])
    bad = []
    with Stage("names in other cases and cmd's redirections, under wine"):
        builds.start_wine()
        try:
            with tempfile.TemporaryDirectory(prefix="vornik-wine-names-") as base:
                bad += names_in_other_cases(builds, base)
                bad += blank_before_redirection(builds, base)
        finally:
            builds.stop_wine()
    for message in bad:
        print("  " + message)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
