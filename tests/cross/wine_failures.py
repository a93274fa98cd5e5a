#!/usr/bin/env python3
"""What a Windows user meets when a file call fails, for each Win32 error that the program sorts:
the report on standard output, the exit status and what the files hold, under wine.

wine cannot bring about most of these errors (a full disk, a write fault, a drive that is gone),
so each row runs vornik_failing_calls.exe, the real main routine on the real Windows platform
with one of its Win32 calls failing from its Nth call on data files with the given error codes.
A row that expects a normal run also fails when fewer calls came than were to fail.

  wine_failures.py NATIVE_BUILD WINDOWS_BUILD
"""

import concurrent.futures
import os
import subprocess
import sys
import tempfile

from cross_common import BANNER, LOG, RECORD, WINE, Builds, Stage, base_env, log_line, report

SIGN_IN_CLOCK = "08:15:00.00"
SIGN_OUT_CLOCK = "17:45:40.20"
NEW_RECORD = b" 495\r\n08:15:00\r\n"
# Longer than the new one, so that writing over it cuts its rest.
OLD_RECORD = b" 1000.5\r\n16:40:30\r\n"
OLD_LINE = log_line("07:00:00", "07:30:00", " 30")
LINE = log_line("08:15:00", "17:45:40", " 570.6666")

# Win32 error codes, by their names in winerror.h.
E = {"INVALID_FUNCTION": 1, "FILE_NOT_FOUND": 2, "PATH_NOT_FOUND": 3, "TOO_MANY_OPEN_FILES": 4,
     "ACCESS_DENIED": 5, "NOT_ENOUGH_MEMORY": 8, "INVALID_ACCESS": 12, "INVALID_DRIVE": 15,
     "WRITE_PROTECT": 19, "BAD_UNIT": 20, "NOT_READY": 21, "CRC": 23, "BAD_LENGTH": 24,
     "SEEK": 25, "NOT_DOS_DISK": 26, "SECTOR_NOT_FOUND": 27, "WRITE_FAULT": 29,
     "READ_FAULT": 30, "GEN_FAILURE": 31, "SHARING_VIOLATION": 32, "LOCK_VIOLATION": 33,
     "WRONG_DISK": 34, "SHARING_BUFFER_EXCEEDED": 36, "HANDLE_DISK_FULL": 39,
     "NOT_SUPPORTED": 50, "BAD_NETPATH": 53, "DEV_NOT_EXIST": 55, "BAD_NET_NAME": 67,
     "FILE_EXISTS": 80, "CANNOT_MAKE": 82, "DISK_FULL": 112, "INVALID_NAME": 123,
     "BAD_PATHNAME": 161, "ALREADY_EXISTS": 183, "FILENAME_EXCED_RANGE": 206, "DIRECTORY": 267,
     "IO_DEVICE": 1117, "FILE_CORRUPT": 1392, "DISK_CORRUPT": 1393, "UNRECOGNIZED_MEDIA": 1785,
     "CANT_ACCESS_FILE": 1920, "CANT_RESOLVE_FILENAME": 1921}

MESSAGES = {25: "Device fault", 53: "File not found", 57: "Device I/O error", 61: "Disk full",
            67: "Too many files", 68: "Device unavailable", 70: "Permission denied",
            71: "Disk not ready", 72: "Disk-media error", 75: "Path/File access error",
            76: "Path not found"}

# name: the switch, the files before the run, and after a normal one
SCENARIOS = {
    "sign-in, no record": ("/i", {}, {RECORD: NEW_RECORD}),
    "sign-in over a record": ("/i", {RECORD: OLD_RECORD}, {RECORD: NEW_RECORD}),
    "sign-out, no log": ("/o", {RECORD: NEW_RECORD}, {RECORD: NEW_RECORD, LOG: LINE}),
    "sign-out appending to a log": ("/o", {RECORD: NEW_RECORD, LOG: OLD_LINE},
                                    {RECORD: NEW_RECORD, LOG: OLD_LINE + LINE}),
}

# The main routine's call that shows the sign-out's report line: a failure at a later call, at
# the log, comes below that line.
REPORT_LINE_MARK = 0x0130

NORMAL = None
# What a failing step leaves: the files as they were, or the record empty (the new one's torn
# output taken back to where it began).
AS_BEFORE = "as before"
RECORD_EMPTY = "record empty"

# Each step: the scenario, the call and its first failing call among those on data files, the
# main routine's call that a failure there is reported at, what the files are left as; then the
# rows: the errors of the failing calls ("32+" fails every later call too) and the status that
# the user meets, with the message of its code, or NORMAL for a run that ends as without the
# failures. Each row is put where its error reads differently from an error that the program
# does not know.
STEPS = [
    ("opening the record to read", "sign-out, no log", "CreateFileW", 1, "00B2", AS_BEFORE, [
        ("PATH_NOT_FOUND", 76), ("INVALID_NAME", 76), ("BAD_PATHNAME", 76), ("DIRECTORY", 76),
        ("BAD_NETPATH", 76), ("BAD_NET_NAME", 76),
        ("ACCESS_DENIED", 75), ("INVALID_ACCESS", 75), ("FILENAME_EXCED_RANGE", 75),
        ("CANT_ACCESS_FILE", 75), ("CANT_RESOLVE_FILENAME", 75),
        ("LOCK_VIOLATION", 70), ("NOT_READY", 71), ("NOT_ENOUGH_MEMORY", 53),
        # A handle that shares nothing is waited for: a holder that lets go lets the run go
        # on; one that holds on past the wait is a sharing violation.
        ("SHARING_VIOLATION,SHARING_VIOLATION,SHARING_VIOLATION", NORMAL),
        ("SHARING_VIOLATION+", 70),
    ]),
    ("creating the record", "sign-in, no record", "CreateFileW", 2, "0079", AS_BEFORE, [
        ("TOO_MANY_OPEN_FILES", 67), ("SHARING_BUFFER_EXCEEDED", 67),
        # A full directory, and a full disk where a file is being made, which is one too.
        ("CANNOT_MAKE", 67), ("DISK_FULL", 67), ("HANDLE_DISK_FULL", 67),
        ("BAD_UNIT", 68),
    ]),
    # A name that was missing is found taken when the file is made: another run made it first,
    # and its file is opened (wine's own answer to making a file that is there, then the other
    # name of that answer).
    ("opening the record to write over it", "sign-in over a record", "CreateFileW", 1, "0079",
     AS_BEFORE, [
         ("FILE_NOT_FOUND", NORMAL), ("FILE_NOT_FOUND,FILE_EXISTS", NORMAL),
         ("FILE_NOT_FOUND,ALREADY_EXISTS", NORMAL), ("NOT_ENOUGH_MEMORY", 67),
     ]),
    # Where the name is looked for in another case: a folder gone is reported, a listing that
    # fails otherwise finds no other name.
    ("listing the folder", "sign-in, no record", "FindFirstFileW", 1, "0079", AS_BEFORE,
     [("PATH_NOT_FOUND", 76), ("ACCESS_DENIED", NORMAL)]),
    # A file system that keeps no locks is used as it is; a lock held past the wait is a lock
    # violation.
    ("locking the record", "sign-out, no log", "LockFileEx", 1, "00B2", AS_BEFORE,
     [("INVALID_FUNCTION", NORMAL), ("LOCK_VIOLATION+", 70)]),
    ("writing the new record", "sign-in, no record", "WriteFile", 1, "00A0", RECORD_EMPTY, [
        ("SHARING_VIOLATION", 70), ("LOCK_VIOLATION", 70), ("WRITE_PROTECT", 70),
        ("NOT_READY", 71), ("NOT_DOS_DISK", 72), ("UNRECOGNIZED_MEDIA", 72), ("WRONG_DISK", 72),
        ("BAD_UNIT", 68), ("INVALID_DRIVE", 68), ("DEV_NOT_EXIST", 68), ("WRITE_FAULT", 25),
        ("READ_FAULT", 57), ("CRC", 57), ("SEEK", 57), ("SECTOR_NOT_FOUND", 57),
        ("GEN_FAILURE", 57), ("BAD_LENGTH", 57), ("IO_DEVICE", 57), ("FILE_CORRUPT", 57),
        ("DISK_CORRUPT", 57), ("DISK_FULL", 61), ("HANDLE_DISK_FULL", 61),
        ("ACCESS_DENIED", 75), ("NOT_ENOUGH_MEMORY", 75),
    ]),
    # A volume that cannot flush is used as it is.
    ("flushing the new record", "sign-in, no record", "FlushFileBuffers", 1, "00A0",
     RECORD_EMPTY, [
         ("INVALID_FUNCTION", NORMAL), ("NOT_SUPPORTED", NORMAL), ("DISK_FULL", 61),
         ("WRITE_FAULT", 25),
     ]),
    ("cutting the old record's rest", "sign-in over a record", "SetFileInformationByHandle", 1,
     "00A0", RECORD_EMPTY, [("ACCESS_DENIED", 75), ("GEN_FAILURE", 57)]),
    ("reading the record", "sign-out, no log", "ReadFile", 1, "00BE", AS_BEFORE,
     [("READ_FAULT", 57), ("LOCK_VIOLATION", 70)]),
    ("closing the read record", "sign-out, no log", "CloseHandle", 1, "00D0", AS_BEFORE,
     [("CRC", 57), ("ACCESS_DENIED", 75)]),
    ("reading the log's end", "sign-out appending to a log", "ReadFile", 2, "013C", AS_BEFORE,
     [("SECTOR_NOT_FOUND", 57)]),
    ("appending to the log", "sign-out appending to a log", "WriteFile", 1, "0151", AS_BEFORE,
     [("DISK_FULL", 61), ("NOT_READY", 71)]),
    ("flushing the log", "sign-out appending to a log", "FlushFileBuffers", 1, "0151", AS_BEFORE,
     [("WRITE_FAULT", 25)]),
]


def errors_of(names):
    """'A,B+' as the program takes it: the codes, the last one repeated when it ends in '+'."""
    repeat = names.endswith("+")
    codes = ",".join(str(E[name]) for name in names.rstrip("+").split(","))
    return codes + ("+" if repeat else "")


def rows():
    for step, scenario, call, nth, mark, leaves, cases in STEPS:
        for names, status in cases:
            yield f"{step}, {names}", scenario, (call, nth, errors_of(names)), mark, leaves, status


def expected(scenario, mark, leaves, status):
    """(status, standard output, files) that the user meets."""
    switch, before, after = SCENARIOS[scenario]
    shown = b"\r\n" + LINE
    if status is NORMAL:
        return 0, BANNER + (shown if switch == "/o" else b""), after
    files = dict(before)
    if leaves == RECORD_EMPTY:
        files[RECORD] = b""
    above = shown if int(mark, 16) > REPORT_LINE_MARK else b""
    return status, BANNER + above + report(MESSAGES[status], mark), files


def run(builds, folder, scenario, failure):
    """(status, standard output, standard error, files) of one run in a folder of its own."""
    switch, before, _ = SCENARIOS[scenario]
    os.makedirs(folder)
    for name, content in before.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    call, nth, errors = failure
    env = dict(base_env(), **builds.wine_env())
    env.update(VORNIK_TEST_CLOCK=SIGN_IN_CLOCK if switch == "/i" else SIGN_OUT_CLOCK,
               VORNIK_FAIL_CALL=call, VORNIK_FAIL_NTH=str(nth), VORNIK_FAIL_ERROR=errors)
    done = subprocess.run([*WINE, os.path.join(builds.windows, "vornik_failing_calls.exe"),
                           switch], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          start_new_session=True)
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return done.returncode, done.stdout, done.stderr, files


def check_row(builds, base, number, row):
    what, scenario, failure, mark, leaves, status = row
    got = run(builds, os.path.join(base, str(number)), scenario, failure)
    wanted = expected(scenario, mark, leaves, status)
    if got[:2] == wanted[:2] and got[3] == wanted[2]:
        return what, None
    return what, (f"status {got[0]}, output ends {got[1][-70:]!r}, files {got[3]!r}, said "
                  f"{got[2][-200:]!r}; expected status {wanted[0]}, output ending "
                  f"{wanted[1][-70:]!r}, files {wanted[2]!r}")


def misspelt_call_refused(builds, base):
    """A call that the program does not know ends the run before it starts: nothing is made."""
    status, out, err, files = run(builds, os.path.join(base, "misspelt"), "sign-in, no record",
                                  ("WriteFiel", 1, "112"))
    if status == 0 or out or files or b"no such call: WriteFiel" not in err:
        return f"a misspelt call gave status {status}, output {out!r}, files {files!r}"
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    builds = Builds(*sys.argv[1:])
    if not os.path.exists(os.path.join(builds.windows, "vornik_failing_calls.exe")):
        sys.exit("missing vornik_failing_calls.exe: build the windows preset first")
    failures = 0
    with Stage("failing Win32 file calls under wine"):
        builds.start_wine()
        try:
            with tempfile.TemporaryDirectory(prefix="vornik-wine-failures-") as base:
                refused = misspelt_call_refused(builds, base)
                print(f"{'FAIL' if refused else 'ok  '} a misspelt call is refused", flush=True)
                if refused:
                    print("  " + refused)
                    failures += 1
                # Each wine process mostly waits on the wineserver, and the row that holds on
                # past the wait takes its ten seconds: many at a time.
                with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
                    results = pool.map(lambda item: check_row(builds, base, *item),
                                       enumerate(rows()))
                    for what, bad in results:
                        print(f"{'FAIL' if bad else 'ok  '} {what}", flush=True)
                        if bad:
                            print("  " + bad)
                            failures += 1
        finally:
            builds.stop_wine()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
