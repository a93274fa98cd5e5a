#!/usr/bin/env python3
"""Holds every source and header to a list in CMake.

Files are listed, never globbed, so a file that no list names is never compiled, and a test in
it never runs. In every folder that holds a file some target names, each C and C++ file, and
each tests/cli/test_*.py, must be named by a target or a test too, or be one of the files that
the build leaves to a script of its own. The build writes the lines it checks:

  check_listed.py LISTED

LISTED holds "file<TAB>path" for each file a target or a test names, "script<TAB>path" for
each file a script builds itself.
"""

import os
import sys

EXTENSIONS = (".cpp", ".hpp", ".c", ".h")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    listed, scripts = set(), set()
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            kind, _, path = line.rstrip("\n").partition("\t")
            (listed if kind == "file" else scripts).add(os.path.normpath(path))
    folders = sorted({os.path.dirname(path) for path in listed})
    unlisted = []
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            wanted = name.endswith(EXTENSIONS) or (
                os.path.basename(folder) == "cli" and name.startswith("test_")
                and name.endswith(".py"))
            if wanted and os.path.isfile(path) and path not in listed | scripts:
                unlisted.append(path)
    for path in unlisted:
        print(f"FAIL: {path} is in a folder of the build, but no CMakeLists.txt lists it")
    print(f"{len(listed)} files listed in {len(folders)} folders, {len(unlisted)} not listed")
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
