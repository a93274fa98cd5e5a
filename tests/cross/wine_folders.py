#!/usr/bin/env python3
"""A sign-in and then a sign-out under wine in folders named outside ASCII, as a Windows user's
profile folder may be: each gives the same status, screen and files as in a plain folder and as
the Linux program, and the files land in that folder. wine reads a folder's name through the
locale, so every row has a UTF-8 one; the Japanese row runs again in a Japanese locale, where
the ANSI code page is 932 and a character's trail byte can lie in the range of a to z.

A wine that cannot enter the folder starts the program in C:\\windows, where it exits 0 too:
only the files in the folder tell.

  wine_folders.py NATIVE_BUILD WINDOWS_BUILD
"""

import os
import subprocess
import sys
import tempfile

from cross_common import LOG, RECORD, Builds, Stage, base_env, log_line

SIGN_IN = b" 495\r\n08:15:00\r\n"
LINE = log_line("08:15:00", "17:45:40", " 570.6666")
JAPANESE_LOCALE = "ja_JP.UTF-8"

# what, the folder's name, the locale
FOLDERS = [
    ("plain", "plain", "C.UTF-8"),
    ("Polish", "Łukasz Żółć", "C.UTF-8"),
    ("Greek", "Ελληνικά", "C.UTF-8"),
    ("Japanese", "デスクトップ", "C.UTF-8"),
    ("an emoji", "📁 notes", "C.UTF-8"),
    ("Japanese, code page 932", "デスクトップ", JAPANESE_LOCALE),
]


def locale_present(name):
    listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True, check=True)
    wanted = name.lower().replace("-", "")
    return any(line.lower().replace("-", "") == wanted for line in listed.stdout.split())


def sign_in_and_out(builds, variant, folder, locale):
    """(status and standard output of each run, the files left in the folder)."""
    runs = []
    for switch, clock in (("/i", "08:15:00.00"), ("/o", "17:45:40.20")):
        argv, extra = builds.command(variant, [switch], clock)
        env = dict(base_env(), **extra)
        env.pop("LANGUAGE", None)
        env["LANG"] = locale
        env["LC_ALL"] = locale
        done = subprocess.run(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              start_new_session=True)
        runs.append((done.returncode, done.stdout, done.stderr[-500:]))
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return runs, files


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    builds = Builds(*sys.argv[1:])
    if not locale_present(JAPANESE_LOCALE):
        sys.exit(f"missing the locale {JAPANESE_LOCALE}: localedef -i ja_JP -f UTF-8 "
                 f"{JAPANESE_LOCALE}")
    failures = 0
    with Stage("a sign-in and a sign-out under wine in folders named outside ASCII"):
        builds.start_wine()
        try:
            with tempfile.TemporaryDirectory(prefix="vornik-wine-folders-") as base:
                reference = None
                for number, (what, name, locale) in enumerate(FOLDERS):
                    results = {}
                    for variant in ("linux", "windows"):
                        folder = os.path.join(base, str(number), variant, name)
                        os.makedirs(folder)
                        results[variant] = sign_in_and_out(builds, variant, folder, locale)
                    runs, files = results["windows"]
                    if reference is None:
                        reference = results["linux"]
                    shown = [(status, out) for status, out, _ in runs]
                    wanted = [(status, out) for status, out, _ in reference[0]]
                    bad = []
                    if files != {RECORD: SIGN_IN, LOG: LINE}:
                        bad.append(f"the folder holds {files!r}")
                    if shown != wanted:
                        # The status and the last line are enough to tell what went wrong.
                        got = [(status, out.split(b"\r\n")[-2:]) for status, out in shown]
                        bad.append(f"the runs gave {got!r}; said {[s for *_, s in runs]!r}")
                    if results["linux"] != reference:
                        bad.append(f"the Linux program gave {results['linux']!r}")
                    print(f"{'FAIL' if bad else 'ok  '} {what} ({name}, {locale})", flush=True)
                    for message in bad:
                        print("  " + message)
                    failures += bool(bad)
        finally:
            builds.stop_wine()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
