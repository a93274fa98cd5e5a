"""Data files that are not what they should be: planted, huge, of another case or kind."""

import itertools
import os
import re
import subprocess
import sys
import unittest

from vornik_cli import (BANNER, LOG, RECORD, VornikTestCase, faketime_env, log_line, report_line,
                        report_pattern)

RECORD_BYTES = b" 495\r\n08:15:00\r\n"
LINE = report_line("08:15:00", "17:45:30", " 570.5").encode()


def run_in(directory, switch, clock):
    """The program in directory, its clock pinned, without a controlling terminal."""
    return subprocess.run(["faketime", "-f", f"2026-01-05 {clock}", os.environ["VORNIK"], switch],
                          cwd=directory, env=dict(os.environ, TZ="UTC"),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30, start_new_session=True)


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
            ("FIFO log in small letters", "/o", "vornik.log", "fifo",
             BANNER + b"\r\n" + LINE + b"\r\n"),
            ("log linked to /dev/zero", "/o", LOG, "zero", BANNER + b"\r\n" + LINE + b"\r\n"),
            ("log that is a directory", "/o", LOG, "dir", BANNER + b"\r\n" + LINE + b"\r\n"),
            # A link to itself leads to no file, as a dangling link leads to none.
            ("record that is a loop of links, sign-out", "/o", RECORD, "loop", BANNER),
            ("record that is a loop of links, sign-in", "/i", RECORD, "loop", BANNER),
            ("log that is a loop of links", "/o", LOG, "loop", BANNER + b"\r\n" + LINE + b"\r\n"),
            # A name that is there but leads nowhere: refused alike by both switches.
            ("record that is a link leading nowhere, sign-out", "/o", RECORD, "dangling", BANNER),
            ("record that is a link leading nowhere, sign-in", "/i", RECORD, "dangling", BANNER),
            ("log that is a link leading nowhere", "/o", LOG, "dangling",
             BANNER + b"\r\n" + LINE + b"\r\n"),
        ]
        for what, switch, name, kind, before_report in cases:
            with self.subTest(what):
                for entry in os.listdir(self.dir):
                    path = self.path(entry)
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    else:
                        os.remove(path)
                if name.upper() == LOG:
                    self.put(RECORD, RECORD_BYTES)
                if kind == "fifo":
                    os.mkfifo(self.path(name))
                elif kind == "zero":
                    os.symlink("/dev/zero", self.path(name))
                elif kind == "loop":
                    os.symlink(name, self.path(name))
                elif kind == "dangling":
                    os.symlink("nowhere", self.path(name))
                else:
                    os.mkdir(self.path(name))
                result = self.run_vornik(switch, clock="17:45:30.00", timeout=30)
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
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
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
                                timeout=30)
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

    def test_a_name_in_another_case_counts_only_when_it_leads_to_a_file(self):
        # The name in capitals is the program's own: there a link that leads nowhere is refused.
        # One in another case that leads nowhere is no file of that name.
        os.symlink("nowhere", self.path("vornikin.dat"))
        signed_out = self.run_vornik("/o", clock="17:45:30.00")
        self.assert_failed(signed_out, BANNER, b"File not found", 53)
        signed_in = self.run_vornik("/i", clock="08:15:00.00")
        self.assertEqual(signed_in.returncode, 0, signed_in.stdout)
        self.assertEqual(self.get(RECORD), RECORD_BYTES)
        self.assertEqual(os.readlink(self.path("vornikin.dat")), "nowhere")

    def test_of_names_in_other_cases_the_first_in_byte_order_is_used(self):
        # As the manual says: the name in capitals when there is one; else of the names that
        # match it ignoring case, the first in byte order (capitals before small letters),
        # whatever order the directory keeps them in.
        cases = [
            ("capitals first", ["vornikin.dat", "VORNIKIN.DAT", "Vornikin.dat"], "VORNIKIN.DAT"),
            ("no capitals", ["vornikin.dat", "Vornikin.dat", "vORNIKIN.DAT"], "Vornikin.dat"),
            ("no capitals, made in the other order", ["vORNIKIN.DAT", "Vornikin.dat",
                                                     "vornikin.dat"], "Vornikin.dat"),
        ]
        for what, names, used in cases:
            with self.subTest(what):
                for entry in os.listdir(self.dir):
                    os.remove(self.path(entry))
                for number, name in enumerate(names):
                    self.put(name, f" 0\r\nrecord {number}\r\n".encode())
                self.put("vornik.log", b"")
                self.put("Vornik.Log", b"")
                result = self.run_vornik("/o", clock="17:45:30.00")
                self.assertEqual(result.returncode, 0, result.stdout)
                recorded = f"record {names.index(used)}".encode()
                self.assertIn(b"In > " + recorded + b"  Out > ", result.stdout)
                self.assertEqual(self.get("vornik.log"), b"")
                self.assertTrue(self.get("Vornik.Log").startswith(b"In > " + recorded))
                self.assertFalse(self.exists(LOG))

    def test_read_only_record_and_log_are_left_as_they_were(self):
        # No write bit at all: refused as the system refuses it, also to root, whose own opens
        # would pass the mode by (the tests run as root in CI).
        old_record = b" 1\r\n00:01:00\r\n"
        old_log = b"old\r\n"
        cases = [("sign-in over a read-only record", "/i", RECORD, 0o444, BANNER),
                 ("sign-in over a record with no mode bits", "/i", RECORD, 0o000, BANNER),
                 ("sign-out onto a read-only log", "/o", LOG, 0o444,
                  BANNER + b"\r\n" + log_line("00:01:00", "17:45:30", " 1064.5"))]
        for (what, switch, name, mode, before_report), unprivileged in itertools.product(
                cases, (False, True)):
            with self.subTest(what, unprivileged=unprivileged):
                for entry in os.listdir(self.dir):
                    os.chmod(self.path(entry), 0o644)
                    os.remove(self.path(entry))
                self.put(RECORD, old_record)
                self.put(LOG, old_log)
                os.chmod(self.path(name), mode)
                result = self.run_vornik(switch, clock="17:45:30.00", unprivileged=unprivileged)
                self.assert_failed(result, before_report, b"Path/File access error", 75)
                os.chmod(self.path(name), 0o644)
                self.assertEqual(self.get(RECORD), old_record)
                self.assertEqual(self.get(LOG), old_log)

    def test_a_record_created_without_write_bits_is_still_written(self):
        # A umask that takes every write bit away makes the new record read-only; the run that
        # created it writes it all the same.
        result = subprocess.run(["sh", "-c", 'umask 0222 && exec "$0" /i', os.environ["VORNIK"]],
                                cwd=self.dir, env=faketime_env("08:15:00.00"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30, start_new_session=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(os.stat(self.path(RECORD)).st_mode & 0o777, 0o444)
        self.assertEqual(self.get(RECORD), RECORD_BYTES)

    def test_sign_in_and_out_in_folders_named_outside_ascii(self):
        # The folders are the system's: the program never spells them, whatever their bytes.
        for folder in ["Łukasz Żółć".encode(), "Ελληνικά".encode(), "デスクトップ".encode(),
                       "📁 notes".encode(), b"\xff not UTF-8 \xc3"]:
            with self.subTest(folder=folder):
                work = os.path.join(os.fsencode(self.dir), folder)
                os.mkdir(work)
                signed_in = run_in(work, "/i", "08:15:00.00")
                signed_out = run_in(work, "/o", "17:45:30.00")
                self.assertEqual((signed_in.returncode, signed_out.returncode), (0, 0))
                self.assertEqual(signed_out.stdout, BANNER + b"\r\n" + LINE + b"\r\n")
                self.assertEqual(sorted(os.listdir(work)), [os.fsencode(LOG), os.fsencode(RECORD)])
                with open(os.path.join(work, os.fsencode(LOG)), "rb") as f:
                    self.assertEqual(f.read(), LINE + b"\r\n")

    def test_sign_in_creates_the_record_in_capitals(self):
        result = self.run_vornik("/i", clock="17:45:30.00")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(os.listdir(self.dir), [RECORD])


if __name__ == "__main__":
    unittest.main()
