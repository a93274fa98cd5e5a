"""Data files that are not what they should be: planted, huge, of another case or kind."""

import os
import re
import subprocess
import sys
import unittest

from vornik_cli import BANNER, LOG, RECORD, VornikTestCase, report_pattern

RECORD_BYTES = b" 495\r\n08:15:00\r\n"
LINE = b"In > 08:15:00  Out > 17:45:30  Elapsed (min.) >  570.5"


class DataFilesTest(VornikTestCase):
    def assert_failed(self, result, before_report, error, status):
        self.assertEqual(result.returncode, status)
        self.assertTrue(result.stdout.startswith(before_report), result.stdout)
        self.assertTrue(re.fullmatch(report_pattern(error), result.stdout[len(before_report):]),
                        result.stdout)

    def test_planted_files_that_are_not_regular_are_refused_at_once(self):
        # (what, switch, name, how it is planted, output before the report)
        cases = [
            ("FIFO record, sign-out", "/o", RECORD, "fifo", BANNER),
            ("FIFO record, sign-in", "/i", RECORD, "fifo", BANNER),
            ("record linked to /dev/zero, sign-out", "/o", RECORD, "zero", BANNER),
            ("record linked to /dev/zero, sign-in", "/i", RECORD, "zero", BANNER),
            ("record that is a directory", "/o", RECORD, "dir", BANNER),
            ("FIFO log", "/o", LOG, "fifo", BANNER + b"\r\n" + LINE + b"\r\n"),
            ("log linked to /dev/zero", "/o", LOG, "zero", BANNER + b"\r\n" + LINE + b"\r\n"),
            ("log that is a directory", "/o", LOG, "dir", BANNER + b"\r\n" + LINE + b"\r\n"),
        ]
        for what, switch, name, kind, before_report in cases:
            with self.subTest(what):
                for entry in os.listdir(self.dir):
                    path = self.path(entry)
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    else:
                        os.remove(path)
                if name == LOG:
                    self.put(RECORD, RECORD_BYTES)
                if kind == "fifo":
                    os.mkfifo(self.path(name))
                elif kind == "zero":
                    os.symlink("/dev/zero", self.path(name))
                else:
                    os.mkdir(self.path(name))
                result = self.run_vornik(switch, clock="17:45:30.00", timeout=10)
                self.assert_failed(result, before_report, b"Path/File access error", 75)

    def test_a_removed_current_directory_is_path_not_found(self):
        # The shell stays in a directory that has been removed since; the record was there.
        work = self.path("d")
        os.mkdir(work)
        for switch, mark in (("/i", "0079"), ("/o", "00B2")):
            with self.subTest(switch=switch):
                result = subprocess.run(
                    ["sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2" "$3"', "sh", work,
                     os.environ["VORNIK"], switch], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10,
                    start_new_session=True)
                self.assertEqual(result.returncode, 76)
                self.assertEqual(result.stdout, BANNER + b"\r\nPath not found in module VORNIK11 "
                                 b"at address 0C6F:" + mark.encode() + b"\r\n")
                os.mkdir(work)

    def test_huge_first_line_fails_fast_with_little_memory(self):
        with open(self.path(RECORD), "wb") as f:
            chunk = b"7" * (1 << 20)
            for _ in range(100):
                f.write(chunk)
        # Measured in a child of its own, so that only this run counts.
        probe = ("import resource, subprocess, sys;"
                 "r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL);"
                 "sys.stdout.buffer.write(r.stdout);"
                 "sys.stderr.write('%d %d' % (r.returncode,"
                 " resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))")
        result = subprocess.run([sys.executable, "-c", probe, os.environ["VORNIK"], "/o"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=10)
        status, max_kib = map(int, result.stderr.split())
        self.assertEqual(status, 5)
        self.assertTrue(
            re.fullmatch(report_pattern("Illegal function call"), result.stdout[len(BANNER):]),
            result.stdout)
        self.assertLess(max_kib, 16 * 1024)

    def test_record_and_log_in_small_letters_are_found_and_kept(self):
        self.put("vornikin.dat", RECORD_BYTES)
        self.put("vornik.log", b"old\r\n")
        result = self.run_vornik("/o", clock="17:45:30.00")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["vornik.log", "vornikin.dat"])
        self.assertEqual(self.get("vornik.log"), b"old\r\n" + LINE + b"\r\n")

    def test_sign_in_creates_the_record_in_capitals(self):
        result = self.run_vornik("/i", clock="17:45:30.00")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(os.listdir(self.dir), [RECORD])


if __name__ == "__main__":
    unittest.main()
