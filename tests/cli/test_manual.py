"""The manual page: it formats without a warning, and it tells every message the program shows.

The messages are taken from the program's sources, so a message added or reworded there and not
in the manual fails here. Standard library only; needs groff (man-db's man is used when present).
"""

import os
import re
import shutil
import subprocess
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# The page as the build makes it, with the version in its header.
MANUAL = Path(os.environ.get("VORNIK_MANUAL", ROOT / "build" / "test" / "doc" / "vornik.1"))


def source(relative):
    return (ROOT / relative).read_text(encoding="utf-8")


def rendered(width="2000n"):
    """The page as plain text: no bold, no underline, lines as long as the paragraphs.

    With lines that never wrap, no word is hyphenated and a message stands on one line.
    """
    out = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", f"-rLL={width}", str(MANUAL)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, text=True)
    return out.stdout


def section(text, name):
    """The body of the section headed name, up to the next heading, with blanks collapsed."""
    match = re.search(rf"^{re.escape(name)}\n(.*?)(?=^[A-Z][A-Z ]+\n|\Z)", text, re.M | re.S)
    if match is None:
        raise AssertionError(f"the manual has no section {name}")
    return " ".join(match.group(1).split())


def error_codes():
    """{'file_not_found': 53, ...} from the table of codes."""
    header = "src/error/include/error/run_time_error.hpp"
    codes = dict(
        (name, int(value)) for name, value in re.findall(
            r"inline constexpr int (\w+) = (\d+);", source(header)))
    if not codes:
        raise AssertionError(f"no error codes found in {header}")
    return codes


def error_messages():
    """[(text, code)] from the message table of the report."""
    text = source("src/io/error_report.cpp")
    size = re.search(r"std::array<std::pair<int, std::string_view>, (\d+)>", text)
    entries = re.findall(r'\{ec::(\w+), "([^"]+)"\}', text)
    if size is None or len(entries) != int(size.group(1)):
        raise AssertionError("cannot read the message table of src/io/error_report.cpp")
    codes = error_codes()
    return [(message, codes[name]) for name, message in entries]


def other_messages():
    """The messages that are not in the table: every other text that is a sentence."""
    found = []
    for relative in ("src/io/error_report.cpp", "src/io/run_program.cpp"):
        found += [m for m in re.findall(r'"([A-Z][^"]*)"', source(relative))
                  if not m.isupper() or " " in m]
    table = {message for message, _ in error_messages()}
    return [m for m in found if m not in table]


class ManualFormatsCleanly(unittest.TestCase):
    def test_groff_reports_no_warning(self):
        result = subprocess.run(["groff", "-man", "-ww", "-z", str(MANUAL)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)

    @unittest.skipUnless(shutil.which("man"), "man-db is not installed")
    def test_man_renders_it_without_warning(self):
        # The same check that lintian makes on a packaged manual page.
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                                 str(MANUAL)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=env)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        self.assertIn("VORNIK", result.stdout)

    def test_sections(self):
        text = rendered()
        headings = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
        for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "DIAGNOSTICS", "EXIT STATUS",
                     "ENVIRONMENT", "NOTES"):
            with self.subTest(section=name):
                self.assertIn(name, headings)

    def test_version_comes_from_the_build(self):
        version = re.search(r"project\(vornik VERSION ([\d.]+)", source("CMakeLists.txt"))
        self.assertRegex(source("doc/vornik.1"), r'(?m)^\.TH VORNIK 1 \S+ "vornik @PROJECT_VERSION@"')
        header = re.search(r'^\.TH VORNIK 1 \S+ "vornik ([\d.]+)"', MANUAL.read_text(), re.M)
        changelog = re.match(r"vornik \(([\d.]+)\)", source("packaging/changelog"))
        self.assertIsNotNone(version)
        self.assertIsNotNone(header)
        self.assertIsNotNone(changelog)
        self.assertEqual(header.group(1), version.group(1))
        self.assertEqual(changelog.group(1), version.group(1))


class ManualTellsEveryMessage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.diagnostics = section(rendered(), "DIAGNOSTICS")

    def test_every_error_message_with_its_code(self):
        messages = error_messages()
        self.assertGreaterEqual(len(messages), 20)
        for message, code in messages:
            with self.subTest(message=message):
                self.assertTrue(f"{message} ({code})" in self.diagnostics,
                                f"DIAGNOSTICS does not tell {message!r} with its code {code}")

    def test_the_other_messages(self):
        messages = other_messages()
        for expected in ("Unprintable error", "Hit any key to return to system",
                         "Requires DOS 2.10 or later"):
            self.assertIn(expected, messages)
        for message in messages:
            with self.subTest(message=message):
                self.assertTrue(message in self.diagnostics,
                                f"DIAGNOSTICS does not tell {message!r}")

    def test_the_report_form(self):
        header = source("src/io/include/io/error_report.hpp")
        module = re.search(r'module_name = "(\w+)"', header).group(1)
        base = int(re.search(r"location_base = 0x([0-9A-Fa-f]{4})", header).group(1), 16)
        self.assertIn(f"message in module {module} at address {base:04X}:XXXX", self.diagnostics)

    def test_exit_codes_named_in_exit_status_cover_the_table(self):
        exit_status = section(rendered(), "EXIT STATUS")
        codes = sorted(code for _, code in error_messages())
        self.assertIn(f"{codes[0]} to {codes[-1]}", exit_status)
        self.assertNotIn(1, codes)  # 1 is left to the start-up failure


if __name__ == "__main__":
    unittest.main()
