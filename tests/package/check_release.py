#!/usr/bin/env python3
"""The release's zip archive, and the release's three programs as their users run them.

  check_release.py ARTIFACTS VERSION WINE_DIR

ARTIFACTS is the folder that packaging/release.sh fills; wine's prefix is WINE_DIR/wine.

- The zip archive holds one folder, vornik-VERSION-win64, with vornik.exe, README.md,
  LICENSE.txt and vornik.1.txt. The texts have CR LF line ends; the manual page's text is
  printable ASCII without a backspace (an overstrike) or an escape sequence, and names the
  version. vornik.exe is a stripped x86-64 console program with ASLR and DEP, and imports
  only the system's own DLLs.
- The same bytes: each case of tests/cross/same_bytes.py runs the program of the amd64
  package, the one of the arm64 package under qemu (the cross C library as the loader's
  prefix) and the Windows one under wine from the unpacked folder, with standard output
  redirected and the clock pinned by libfaketime (Debian's arm64 libfaketime for the arm64
  program); the output, the exit status and every file left must be identical, byte for byte.
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile

# The cross-platform check's cases and runners, without leaving compiled files in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cross"))
from cross_common import DATE, QEMU, WINE64, Builds, Stage  # noqa: E402
from same_bytes import CASES, compare_case, show_differences  # noqa: E402

CROSS_LIBC = "/usr/aarch64-linux-gnu"
OBJDUMP = "x86_64-w64-mingw32-objdump"
# What a program built with mingw-w64 may import: the system's DLLs, nothing of the compiler's.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}
WINDOWS_TEXTS = ("README.md", "LICENSE.txt", "vornik.1.txt")

failures = 0
passes = 0


def check(name, ok, detail=""):
    global failures, passes
    if ok:
        passes += 1
        print(f"ok: {name}", flush=True)
    else:
        failures += 1
        print(f"FAIL: {name}" + (f": {detail}" if detail else ""), flush=True)


class Artifacts(Builds):
    """The unpacked programs of the release, run as same_bytes.py runs the builds' programs.

    Builds' own set-up is not used: it wants the builds of the test presets. Its wine prefix,
    and how it starts and stops wine, are.
    """

    def __init__(self, programs, wine_dir):
        self.programs = programs
        self.windows = os.path.abspath(wine_dir)  # wine_env() takes the prefix from here

    def command(self, variant, args, clock):
        faked = ["faketime", "-f", f"{DATE} {clock}"] if clock else []
        program = self.programs[variant]
        if variant == "amd64":
            return faked + [program, *args], {}
        if variant == "arm64":
            # faketime preloads /usr/$LIB/faketime/libfaketime.so.1, which qemu's aarch64
            # loader reads as Debian's arm64 libfaketime; the static qemu preloads nothing.
            return faked + [QEMU, program, *args], {"QEMU_LD_PREFIX": CROSS_LIBC}
        if variant == "windows":
            return faked + [WINE64, program, *args], self.wine_env()
        raise ValueError(variant)


def line_ends_are_crlf(data):
    return data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") \
        and data.count(b"\r") == data.count(b"\r\n")


def check_zip(archive, version, unpacked):
    folder = f"vornik-{version}-win64"
    with zipfile.ZipFile(archive) as z:
        names = sorted(i.filename for i in z.infolist() if not i.is_dir())
        expected = sorted(f"{folder}/{n}" for n in ("vornik.exe",) + WINDOWS_TEXTS)
        check("the archive holds the program and its documents in one folder",
              names == expected, f"{names}")
        z.extractall(unpacked)
    base = os.path.join(unpacked, folder)

    for name in WINDOWS_TEXTS:
        with open(os.path.join(base, name), "rb") as f:
            data = f.read()
        check(f"{name} has CR LF line ends", line_ends_are_crlf(data))
    with open(os.path.join(base, "vornik.1.txt"), "rb") as f:
        page = f.read()
    check("the manual's text has no backspace", b"\b" not in page)
    check("the manual's text has no escape sequence", b"\x1b" not in page)
    check("the manual's text is printable ASCII",
          re.fullmatch(rb"[\x20-\x7e\r\n]*", page) is not None)
    text = page.decode("ascii", "replace").replace("\r\n", "\n")
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "DIAGNOSTICS", "EXIT STATUS"):
        check(f"the manual's text has {heading}", re.search(rf"^{heading}$", text, re.M))
    check("the manual's text names the version",
          re.search(rf"^vornik {re.escape(version)} ", text.strip().split("\n")[-1]))

    exe = os.path.join(base, "vornik.exe")
    headers = subprocess.run([OBJDUMP, "-p", exe], stdout=subprocess.PIPE, text=True,
                             check=True).stdout
    sections = subprocess.run([OBJDUMP, "-h", exe], stdout=subprocess.PIPE, text=True,
                              check=True).stdout
    check("vornik.exe is an x86-64 console program",
          "file format pei-x86-64" in headers and "(Windows CUI)" in headers)
    names = re.findall(r"^\s*\d+\s+(\S+)", sections, re.M)
    check("vornik.exe is stripped",
          "symbols stripped" in headers and "debugging information removed" in headers
          and not [n for n in names if n.startswith((".debug", "/"))], f"sections {names}")
    for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
        check(f"vornik.exe has {flag}", re.search(rf"^\s+{flag}$", headers, re.M))
    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)}
    check("vornik.exe imports only the system's DLLs", dlls and dlls <= SYSTEM_DLLS,
          f"{sorted(dlls)}")
    print(f"    {os.path.getsize(exe)} bytes, {len(names)} sections: {' '.join(names)}")
    return exe


def unpack_deb(package, directory):
    subprocess.run(["dpkg-deb", "-x", package, directory], check=True)
    return os.path.join(directory, "usr", "bin", "vornik")


def same_bytes(artifacts):
    variants = ["amd64", "arm64", "windows"]
    with Stage("same bytes from the amd64 and arm64 packages and the Windows archive"):
        artifacts.start_wine()
        try:
            for case in CASES:
                name = case[0]
                reference, differing, results, errors = compare_case(artifacts, variants, case)
                if reference is None:
                    continue
                check(f"{name}: the same on {', '.join(variants)} (status {reference['status']}, "
                      f"{len(reference['stdout'])} bytes out)", not differing)
                show_differences(variants, differing, results, errors)
                quiet = [v for v in variants if errors[v]]
                check(f"{name}: nothing on standard error", not quiet,
                      "; ".join(f"{v}: {errors[v][:300]!r}" for v in quiet))
        finally:
            artifacts.stop_wine()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folder, version, wine_dir = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="vornik-release-") as unpacked:
        with Stage("the Windows archive"):
            exe = check_zip(os.path.join(folder, f"vornik-{version}-win64.zip"), version,
                            os.path.join(unpacked, "windows"))
        programs = {
            "amd64": unpack_deb(os.path.join(folder, f"vornik_{version}_amd64.deb"),
                                os.path.join(unpacked, "amd64")),
            "arm64": unpack_deb(os.path.join(folder, f"vornik_{version}_arm64.deb"),
                                os.path.join(unpacked, "arm64")),
            "windows": exe,
        }
        same_bytes(Artifacts(programs, wine_dir))
    print(f"{passes} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
