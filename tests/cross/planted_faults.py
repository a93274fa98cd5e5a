#!/usr/bin/env python3
"""Whether wine_failures.py catches a fault in the sorting of Win32 errors: for each case of the
four switches of src/platform/windows/windows_files.cpp (each error code that kind_of names, its
default, the split of a full disk by creating, the handle held unshared at an open, the name
taken at a create, the volume that cannot flush), the code is mapped to another kind, the
failing-calls program is rebuilt and the wine rows are run; some row must fail. The source is
put back at the end, whatever happens. Slow (a build and a run of the rows for each fault), so
it is run by hand after a change to the sorting, not by CI.

  planted_faults.py NATIVE_BUILD WINDOWS_BUILD
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "src", "platform", "windows", "windows_files.cpp")
KIND_OF = "FailureKind kind_of(DWORD error, bool creating = false) {\n"


def faults(text):
    """(what, the source with the fault) for each case."""
    start = text.index(KIND_OF)
    body = text[start:text.index("\n}\n", start)]
    for code in re.findall(r"case (ERROR_\w+):", body):
        # The code read as one that the sorting does not know.
        yield (f"kind_of: {code} read as an unknown error",
               text.replace(KIND_OF, KIND_OF + f"  if (error == {code}) return FailureKind::other;\n"))
    replacements = [
        ("kind_of: an unknown error read as a refused access",
         "    default:\n      return FailureKind::other;",
         "    default:\n      return FailureKind::access_denied;"),
        ("kind_of: a full disk read as a full directory when not creating",
         "return creating ? FailureKind::directory_full : FailureKind::disk_full;",
         "static_cast<void>(creating);\n      return FailureKind::directory_full;"),
        ("kind_of: a full disk read as a full disk when creating",
         "return creating ? FailureKind::directory_full : FailureKind::disk_full;",
         "static_cast<void>(creating);\n      return FailureKind::disk_full;"),
        ("open_failure: a handle held unshared read as a sharing violation",
         "error == ERROR_SHARING_VIOLATION ? FailureKind::held_unshared : kind_of(error)",
         "kind_of(error)"),
        ("create_failure: ERROR_FILE_EXISTS not read as a name taken",
         "error == ERROR_FILE_EXISTS || ", ""),
        ("create_failure: ERROR_ALREADY_EXISTS not read as a name taken",
         " || error == ERROR_ALREADY_EXISTS", ""),
        ("sync_failure_of: ERROR_INVALID_FUNCTION not read as a volume that cannot flush",
         "error == ERROR_INVALID_FUNCTION || ", ""),
        ("sync_failure_of: ERROR_NOT_SUPPORTED not read as a volume that cannot flush",
         " || error == ERROR_NOT_SUPPORTED", ""),
    ]
    for what, old, new in replacements:
        if text.count(old) != 1:
            sys.exit(f"cannot plant \"{what}\": the source has changed")
        yield what, text.replace(old, new)


def build(windows):
    subprocess.run(["cmake", "--build", windows, "--target", "vornik_failing_calls"], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    native, windows = sys.argv[1:]
    with open(SOURCE, encoding="utf-8") as f:
        original = f.read()
    missed = []
    planted = list(faults(original))
    try:
        for number, (what, text) in enumerate(planted, 1):
            with open(SOURCE, "w", encoding="utf-8") as f:
                f.write(text)
            build(windows)
            done = subprocess.run([sys.executable, os.path.join(HERE, "wine_failures.py"), native,
                                   windows], stdout=subprocess.PIPE, text=True, check=False)
            failed = [line for line in done.stdout.splitlines() if line.startswith("FAIL")]
            caught = done.returncode != 0 and failed
            print(f"{number:2}/{len(planted)} {'caught' if caught else 'MISSED'} {what}"
                  + (f" by {len(failed)} rows, first: {failed[0][5:]}" if caught else ""),
                  flush=True)
            if not caught:
                missed.append(what)
    finally:
        with open(SOURCE, "w", encoding="utf-8") as f:
            f.write(original)
        build(windows)
    print(f"{len(planted) - len(missed)} of {len(planted)} planted faults caught")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
