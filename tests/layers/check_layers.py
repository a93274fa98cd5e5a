#!/usr/bin/env python3
"""Holds every source file's includes to its library's link lines.

A file of a library may include its own headers, by their bare names, and the public headers
("layer/x.hpp") of the libraries it links directly; a header of any other library is a way
around a layer. The compiler refuses a library's own header to every other one; a public header
of a library that is only linked through another one it cannot refuse, and this check does. The
map of libraries (which folders and headers each one holds, what it links) is written by the
build, so the link lines stay the one statement of the layers.

  check_layers.py MAP SOURCE_ROOT
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def read_map(path):
    """{library: (owned paths, direct links)} from lines of 'name<TAB>paths<TAB>links'."""
    libraries = {}
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            name, paths, links = line.rstrip("\n").split("\t")
            libraries[name] = ([p for p in paths.split(";") if p],
                               {l for l in links.split(";") if l})
    return libraries


def owner(relative, libraries):
    """The library whose owned folder or header holds the path most closely."""
    best, best_length = None, -1
    for name, (paths, _) in libraries.items():
        for owned in paths:
            if (relative == owned or relative.startswith(owned + "/")) and len(owned) > best_length:
                best, best_length = name, len(owned)
    return best


def own_header(name, library, libraries, root):
    """Whether a header of that bare name lies in a folder that the library owns."""
    for owned in libraries[library][0]:
        folder = os.path.join(root, owned)
        if os.path.isfile(os.path.join(folder, name)) or os.path.isfile(folder) and \
                os.path.basename(folder) == name:
            return True
    return False


def main():
    libraries = read_map(sys.argv[1])
    root = sys.argv[2]
    problems = []
    checked = 0
    for folder, _, names in os.walk(root):
        for file_name in sorted(names):
            if not file_name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(folder, file_name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            library = owner(relative, libraries)
            if library is None:
                problems.append(f"{relative}: belongs to no library")
                continue
            links = libraries[library][1]
            with open(path, encoding="utf-8") as f:
                for included in INCLUDE.findall(f.read()):
                    checked += 1
                    if "/" not in included:
                        if not own_header(included, library, libraries, root):
                            problems.append(f"{relative} ({library}) includes {included}, "
                                            f"which is no header of its own")
                        continue
                    target = owner(included, libraries)
                    if target is None:
                        problems.append(f"{relative}: includes {included}, of no library")
                    elif target != library and target not in links:
                        problems.append(f"{relative} ({library}) includes {included} "
                                        f"({target}), which {library} does not link")
    for problem in problems:
        print(problem)
    print(f"{checked} includes checked, {len(problems)} around a layer")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
