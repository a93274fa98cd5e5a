"""A full or write-protected disk, for real: a small tmpfs mounted over the test directory.
Needs root (mount); skipped with a message otherwise. And a file-size limit, which the program
meets as a full disk.
"""

import os
import re
import resource
import subprocess
import unittest

from vornik_cli import (BANNER, LOG, RECORD, VornikTestCase, faketime_env, log_line, report_line,
                        report_pattern)

PAGE = 4096
RECORD_BYTES = b" 495\r\n08:15:00\r\n"
OLD_LINE = log_line("08:00:00", "09:00:00", " 60")
NEW_LINE = report_line("08:15:00", "17:45:30", " 570.5").encode()


class SmallDiskTestCase(VornikTestCase):
    """The program's directory is a file system of three pages."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small file system")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=12k,mode=0755", "tmpfs",
                                  self.dir], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + mounted.stdout.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["umount", "-l", self.dir])

    def fill(self, name, size):
        self.put(name, b"f" * size)

    def assert_full(self):
        self.assertEqual(os.statvfs(self.dir).f_bavail, 0, "the disk should be full")

    def assert_output(self, result, before_report, error):
        self.assertTrue(result.stdout.startswith(before_report), result.stdout)
        self.assertTrue(re.fullmatch(report_pattern(error), result.stdout[len(before_report):]),
                        result.stdout)


class FullDiskTest(SmallDiskTestCase):
    # (what, the log before). Record, log and filler take one page each; the log's page has 15
    # or 14 bytes left, so the 56 bytes of the new line are taken in part and then the disk is
    # full.
    SIGN_OUT_CASES = [
        ("the new line crosses the limit", OLD_LINE * 77),
        ("the end mark that the new line overwrites is put back", OLD_LINE * 77 + b"\x1a"),
    ]

    def test_a_sign_out_whose_line_crosses_the_limit_leaves_the_log_as_it_was(self):
        for what, log in self.SIGN_OUT_CASES:
            with self.subTest(what):
                for name in os.listdir(self.dir):
                    os.remove(self.path(name))
                self.assertLess(PAGE - len(log), len(NEW_LINE) + 2)
                self.put(RECORD, RECORD_BYTES)
                self.put(LOG, log)
                self.fill("FILLER", PAGE)
                self.assert_full()

                result = self.run_vornik("/o", clock="17:45:30.00")

                self.assertEqual(result.returncode, 61)
                self.assert_output(result, BANNER + b"\r\n" + NEW_LINE + b"\r\n", "Disk full")
                self.assertEqual(self.get(LOG), log)
                self.assertEqual(self.get(RECORD), RECORD_BYTES)

    def test_the_next_sign_out_after_room_is_made_appends_a_whole_line(self):
        log = OLD_LINE * 77
        self.put(RECORD, RECORD_BYTES)
        self.put(LOG, log)
        self.fill("FILLER", PAGE)
        self.assertEqual(self.run_vornik("/o", clock="17:45:30.00").returncode, 61)
        os.remove(self.path("FILLER"))

        result = self.run_vornik("/o", clock="17:45:30.00")

        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.get(LOG), log + NEW_LINE + b"\r\n")

    # (what, the record before, expected status, the record after)
    SIGN_IN_CASES = [
        ("no record yet: nothing fits", None, 61, b""),
        # Cutting the old record frees its page, so the new one fits whole.
        ("old record: replaced whole", RECORD_BYTES, 0, b" 1065.5\r\n17:45:30\r\n"),
    ]

    def test_sign_in_on_a_full_disk_leaves_the_record_whole_or_empty(self):
        for what, before, status, after in self.SIGN_IN_CASES:
            with self.subTest(what):
                for name in os.listdir(self.dir):
                    os.remove(self.path(name))
                if before is not None:
                    self.put(RECORD, before)
                self.fill("FILLER", 3 * PAGE if before is None else 2 * PAGE)
                self.assert_full()

                result = self.run_vornik("/i", clock="17:45:30.00")

                self.assertEqual(result.returncode, status)
                if status == 0:
                    self.assertEqual(result.stdout, BANNER)
                else:
                    self.assert_output(result, BANNER, "Disk full")
                self.assertEqual(self.get(RECORD), after)


class FileSizeLimitTest(VornikTestCase):
    """RLIMIT_FSIZE set between a file's old length and its length with the new output: the
    write past it fails (SIGXFSZ is ignored for the run), as a full disk's would."""

    # (what, switch, record before, log before, the limit in bytes, output before the report,
    # record after, log after; None: no file)
    CASES = [
        ("sign-out onto a log", "/o", RECORD_BYTES, OLD_LINE * 40, len(OLD_LINE) * 40 + 20,
         BANNER + b"\r\n" + NEW_LINE + b"\r\n", RECORD_BYTES, OLD_LINE * 40),
        ("the first sign-out", "/o", RECORD_BYTES, None, 20,
         BANNER + b"\r\n" + NEW_LINE + b"\r\n", RECORD_BYTES, b""),
        ("sign-in with no record", "/i", None, None, 10, BANNER, b"", None),
        ("sign-in over a shorter record", "/i", b" 0\r\n00:00:00\r\n", OLD_LINE, 16, BANNER, b"",
         OLD_LINE),
    ]

    def test_a_write_past_the_file_size_limit_is_disk_full_and_leaves_whole_lines(self):
        for what, switch, record, log, limit, shown, record_after, log_after in self.CASES:
            with self.subTest(what):
                for name in os.listdir(self.dir):
                    os.remove(self.path(name))
                for name, data in ((RECORD, record), (LOG, log)):
                    if data is not None:
                        self.put(name, data)

                def limited(limit=limit):
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                # The program itself under the limit, its clock pinned by the preload rather
                # than through the faketime wrapper.
                result = subprocess.run([os.environ["VORNIK"], switch], cwd=self.dir,
                                        env=faketime_env("17:45:30.00"),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=30, preexec_fn=limited)

                self.assertEqual((result.returncode, result.stderr), (61, b""), result.stdout)
                self.assertTrue(result.stdout.startswith(shown), result.stdout)
                self.assertTrue(
                    re.fullmatch(report_pattern("Disk full"), result.stdout[len(shown):]),
                    result.stdout)
                self.assertEqual(self.get(RECORD) if self.exists(RECORD) else None, record_after)
                self.assertEqual(self.get(LOG) if self.exists(LOG) else None, log_after)


class WriteProtectedTest(SmallDiskTestCase):
    def setUp(self):
        super().setUp()
        self.put(RECORD, RECORD_BYTES)
        self.put(LOG, OLD_LINE)
        subprocess.run(["mount", "-o", "remount,ro", self.dir], check=True)

    def test_write_protected_medium_is_permission_denied(self):
        # (switch, exit status, output before the report)
        cases = [
            ("/i", 70, BANNER),
            ("/o", 70, BANNER + b"\r\n" + NEW_LINE + b"\r\n"),
        ]
        for switch, status, before_report in cases:
            with self.subTest(switch):
                result = self.run_vornik(switch, clock="17:45:30.00")
                self.assertEqual(result.returncode, status)
                self.assert_output(result, before_report, "Permission denied")
                self.assertEqual(self.get(RECORD), RECORD_BYTES)
                self.assertEqual(self.get(LOG), OLD_LINE)


if __name__ == "__main__":
    unittest.main()
