#!/usr/bin/env python3
"""Same bytes on three platforms: each case runs on Linux, under wine and under qemu with
standard output redirected and the clock pinned; the output, the exit status and every file
left in the directory must be identical, byte for byte.

  same_bytes.py NATIVE_BUILD WINDOWS_BUILD AARCH64_BUILD
"""

import os
import stat
import subprocess
import sys
import tempfile

from cross_common import Builds, Stage, base_env

RECORD = "VORNIKIN.DAT"
LOG = "VORNIK.LOG"
SIGN_IN = b" 495\r\n08:15:00\r\n"
FIFO = "fifo"  # a named pipe under the name
ZERO = "/dev/zero"  # a link to the endless device

# name, files before the run, command-line arguments, clock, extra environment
CASES = [
    ("sign-in", {}, ["/i"], "08:15:00.00", {}),
    ("sign-in rounding up to the next second", {}, ["/I"], "23:59:59.50", {}),
    ("sign-out", {RECORD: SIGN_IN}, ["/o"], "17:45:40.20", {}),
    ("sign-out onto an existing log", {RECORD: SIGN_IN, LOG: b"x\r\n"}, ["/O"],
     "09:00:00.00", {}),
    ("unrecognised switch", {}, ["/x"], "12:00:30.00", {}),
    ("no switch", {}, [], "12:00:30.00", {}),
    # wine hands the argument on quoted ("/i "), which ends in a quote rather than a blank: no
    # switch either way.
    ("switch followed by a blank", {}, ["/i "], "12:00:30.00", {}),
    ("missing record", {}, ["/o"], "17:45:40.20", {}),
    ("edited record", {RECORD: b"  +4.95E2xyz\r\n \"08:1\x815\" 7\r\n"}, ["/o"],
     "10:00:00.00", {}),
    ("edited record: a field too large", {RECORD: b"1E39\r\n08:15:00\r\n"}, ["/o"],
     "10:00:00.00", {}),
    ("edited record: a whole-number mark on a fraction", {RECORD: b"1.5%\r\n08:15:00\r\n"},
     ["/o"], "10:00:00.00", {}),
    ("record ending after its first field", {RECORD: b" 495\r\n"}, ["/o"], "10:00:00.00",
     {}),
    ("record in small letters", {"vornikin.dat": SIGN_IN}, ["/o"], "10:00:00.00", {}),
    ("append over a byte 26", {RECORD: SIGN_IN, LOG: b"first\r\n\x1a"}, ["/o"],
     "17:45:40.20", {}),
    ("append after a byte 26 too far back",
     {RECORD: SIGN_IN, LOG: b"a\x1a" + b"b" * 200 + b"\r\n"}, ["/o"], "17:45:40.20", {}),
    ("NO87 line", {}, ["/x"], "12:00:30.00", {"NO87": "  no coprocessor"}),
    ("record that is a directory", {RECORD: None}, ["/o"], "10:00:00.00", {}),
    ("record that is a named pipe", {RECORD: FIFO}, ["/o"], "10:00:00.00", {}),
    ("record that is a link to an endless device", {RECORD: ZERO}, ["/o"], "10:00:00.00", {}),
    ("log that is a named pipe", {RECORD: SIGN_IN, LOG: FIFO}, ["/o"], "10:00:00.00", {}),
    # On a file system of three pages (below), full but for the rest of the log's page: the
    # appended line crosses into a fourth page and is torn; the log is cut back.
    ("full disk: the appended line does not fit",
     {LOG: b"x" * 4088 + b"\r\n", "FILLER": b"f" * 4096, RECORD: SIGN_IN}, ["/o"],
     "17:45:40.20", {}),
    ("full disk: no room for the sign-in record",
     {LOG: b"x" * 4096, "FILLER": b"f" * 8192}, ["/i"], "08:15:00.00", {}),
]

# Cases run on a file system of 12 KiB (a tmpfs, three pages), so that the disk fills for real.
FULL_DISK = {name for name, *_ in CASES if name.startswith("full disk")}

# Runs whose clock does not reach the output can use the shipped aarch64 program as well.
CLOCK_FREE = {"unrecognised switch", "no switch", "switch followed by a blank",
              "missing record", "NO87 line", "record that is a directory",
              "record that is a named pipe", "record that is a link to an endless device"}


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            files[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            files[name] = None
        elif stat.S_ISFIFO(os.stat(path).st_mode):
            files[name] = FIFO
        else:
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


def mount_small(directory):
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=12k", "tmpfs", directory],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return done.returncode == 0


def run_case(builds, variant, files, args, clock, extra_env, small=False):
    with tempfile.TemporaryDirectory(prefix="vornik-cross-") as directory:
        if small and not mount_small(directory):
            return None, b"cannot mount a small file system"
        try:
            return run_in(directory, builds, variant, files, args, clock, extra_env)
        finally:
            if small:
                subprocess.run(["umount", directory], check=False)


def run_in(directory, builds, variant, files, args, clock, extra_env):
    for name, data in files.items():
        path = os.path.join(directory, name)
        if data is None:
            os.mkdir(path)
        elif data == FIFO:
            os.mkfifo(path)
        elif data == ZERO:
            os.symlink(ZERO, path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    argv, env_add = builds.command(variant, args, clock)
    env = base_env()
    env.update(env_add)
    env.update(extra_env)
    # A session of its own: no controlling terminal, so that no run draws on the terminal
    # of whoever started the check.
    done = subprocess.run(argv, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          start_new_session=True)
    return {"stdout": done.stdout, "status": done.returncode,
            "files": snapshot(directory)}, done.stderr


def compare_case(runner, variants, case):
    """Runs one case on every variant and compares each with the first.

    Gives the first variant's result (None when the case needs root and was skipped), the
    variants whose result differs from it, and every variant's result and standard error.
    """
    name, files, args, clock, extra_env = case
    results = {}
    errors = {}
    for variant in variants:
        results[variant], errors[variant] = run_case(runner, variant, files, args, clock,
                                                     extra_env, name in FULL_DISK)
    reference = results[variants[0]]
    if reference is None:
        # Mounting needs root; CI runs as root, a developer may not.
        print(f"skip {name}: {errors[variants[0]].decode()} (needs root)")
        return None, [], results, errors
    return reference, [v for v in variants if results[v] != reference], results, errors


def show_differences(variants, differing, results, errors):
    first = variants[0]
    for variant in differing:
        print(f"  {variant} differs from {first}:")
        for key in ("status", "stdout", "files"):
            if results[variant][key] != results[first][key]:
                print(f"    {key}: {first} {results[first][key]!r}")
                print(f"    {key}: {variant} {results[variant][key]!r}")
        if errors[variant]:
            print(f"    stderr: {errors[variant][:500]!r}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    builds = Builds(*sys.argv[1:])
    failures = 0
    with Stage("same bytes on Linux, Windows (wine) and aarch64 (qemu)"):
        builds.start_wine()
        try:
            for case in CASES:
                name = case[0]
                variants = ["linux", "linux-pinned", "windows", "aarch64-pinned"]
                if name in CLOCK_FREE:
                    variants.append("aarch64")
                reference, differing, results, errors = compare_case(builds, variants, case)
                if reference is None:
                    continue
                print(f"{'FAIL' if differing else 'ok  '} {name}: {len(variants)} runs, "
                      f"status {reference['status']}, {len(reference['stdout'])} bytes out",
                      flush=True)
                failures += len(differing)
                show_differences(variants, differing, results, errors)
        finally:
            builds.stop_wine()
    if failures:
        print(f"same bytes: {failures} differing runs")
        return 1
    print(f"same bytes: all {len(CASES)} cases identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
