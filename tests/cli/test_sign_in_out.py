"""Sign-in and sign-out on the built program, clock pinned, files compared byte for byte."""

import os
import unittest

from vornik_cli import BANNER, LOG, RECORD, VornikTestCase, log_line, report, report_line



class SignInTest(VornikTestCase):
    # (clock, the record's exact bytes)
    CASES = [
        ("08:15:00.00", b"\x20\x34\x39\x35\x0d\x0a\x30\x38\x3a\x31\x35\x3a\x30\x30\x0d\x0a"),
        ("00:00:00.00", b" 0\r\n00:00:00\r\n"),
        ("12:00:30.00", b" 720.5\r\n12:00:30\r\n"),
        ("08:30:20.00", b" 510.3333\r\n08:30:20\r\n"),
        ("00:00:00.50", b" 1.666667E-02\r\n00:00:01\r\n"),
        ("23:59:59.50", b" 1440\r\n24:00:00\r\n"),
    ]

    def test_record_bytes(self):
        for clock, record in self.CASES:
            with self.subTest(clock=clock):
                result = self.run_vornik("/i", clock=clock)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, BANNER)
                self.assertEqual(self.get(RECORD), record)
                self.assertEqual(sorted(os.listdir(self.dir)), [RECORD])

    def test_sign_in_replaces_a_longer_record(self):
        self.put(RECORD, b"x" * 1000)
        self.run_vornik("/i", clock="08:15:00.00")
        self.assertEqual(self.get(RECORD), b" 495\r\n08:15:00\r\n")

    def test_existing_record_in_small_letters_is_found_and_replaced(self):
        self.put("vornikin.dat", b" 1\r\n00:01:00\r\n")
        self.run_vornik("/i", clock="08:15:00.00")
        self.assertEqual(os.listdir(self.dir), ["vornikin.dat"])
        self.assertEqual(self.get("vornikin.dat"), b" 495\r\n08:15:00\r\n")


class SignOutTest(VornikTestCase):
    # (sign-in clock, sign-out clock, expected report line)
    CASES = [
        ("08:15:00.00", "17:45:30.00", report_line("08:15:00", "17:45:30", " 570.5")),
        ("08:30:20.00", "09:00:00.00", report_line("08:30:20", "09:00:00", " 29.66669")),
        ("23:50:00.00", "00:10:00.00", report_line("23:50:00", "00:10:00", "-1420")),
        ("08:15:00.00", "08:15:00.00", report_line("08:15:00", "08:15:00", " 0")),
        ("08:30:20.00", "08:30:20.00", report_line("08:30:20", "08:30:20", " 3.051758E-05")),
        ("23:59:59.00", "23:59:59.00", report_line("23:59:59", "23:59:59", " 2.441406E-04")),
        ("08:15:00.00", "23:59:59.50", report_line("08:15:00", "24:00:00", " 945")),
    ]

    def test_report_lines_and_log_growth(self):
        for sign_in, sign_out, expected in self.CASES:
            with self.subTest(sign_in=sign_in, sign_out=sign_out):
                for name in (RECORD, LOG):
                    if self.exists(name):
                        os.remove(self.path(name))
                self.run_vornik("/i", clock=sign_in)
                record = self.get(RECORD)
                result = self.run_vornik("/o", clock=sign_out)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, BANNER + b"\r\n" + expected.encode() + b"\r\n")
                self.assertEqual(self.get(LOG), expected.encode() + b"\r\n")
                self.assertEqual(self.get(RECORD), record)

    def test_log_grows_by_one_line_per_sign_out(self):
        self.run_vornik("/i", clock="08:15:00.00")
        self.run_vornik("/o", clock="17:45:30.00")
        self.assertEqual(len(self.get(LOG)), 56)
        self.run_vornik("/o", clock="18:00:00.00")
        self.assertEqual(self.get(LOG), log_line("08:15:00", "17:45:30", " 570.5") +
                         log_line("08:15:00", "18:00:00", " 585"))

    def test_append_over_end_of_file_mark(self):
        new = log_line("08:15:00", "17:45:30", " 570.5")
        old_line = log_line("07:00:00", "08:00:00", " 60")
        far = b"123456789\x1a" + b"y" * 290
        # (log before, log after)
        cases = [
            (old_line + b"\x1a", old_line + new),
            (old_line + b"\x1a" + b"tail", old_line + new),
            (far, far + new),
            (b"", new),
            # The line covers the mark and what follows it up to the first of the zeros that a
            # crash left; the zeros after it go.
            (b"old line\r\n\x1a" + b"x" * 55 + bytes(3), b"old line\r\n" + new),
            # A killed run's line of 248 bytes leaves as many zeros, and its torn line the part
            # before a sector's end: both go, as long as the longest line.
            (old_line + bytes(248), old_line + new),
            (old_line + bytes(4096), old_line + new),
            (old_line + bytes(32769), old_line + new),
            (old_line + bytes(32770), old_line + bytes(32770) + new),
            (old_line + b"In > 08:15:00  Out > 17:45:30  Elapsed (min." + bytes(12),
             old_line + new),
            # A mark further than 128 bytes before where the output starts is not seen.
            (old_line + b"\x1a" + b"y" * 199, old_line + b"\x1a" + b"y" * 199 + new),
        ]
        for before, after in cases:
            with self.subTest(before=before[:20], length=len(before)):
                self.put(RECORD, b" 495\r\n08:15:00\r\n")
                self.put(LOG, before)
                result = self.run_vornik("/o", clock="17:45:30.00")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.get(LOG), after)


class EditedRecordTest(VornikTestCase):
    # (record bytes, the report line at 17:45:30, or (error message, mark, status))
    CASES = [
        (b" 495,abc\r\n08:15:00\r\n", report_line("abc", "17:45:30", " 570.5").encode()),
        (b'"495"\r\n08:15:00\r\n', report_line("08:15:00", "17:45:30", " 570.5").encode()),
        (b"nothing\r\nnoon\r\n", report_line("noon", "17:45:30", " 1065.5").encode()),
        (b" 495\r08:15:00\r", report_line("08:15:00", "17:45:30", " 570.5").encode()),
        (b" 495\r\n08:15:00\r\n\x1a", report_line("08:15:00", "17:45:30", " 570.5").encode()),
        (b" 495\r\n   08:15:00   \r\n", report_line("08:15:00", "17:45:30", " 570.5").encode()),
        (b" 495\r\nnoon", report_line("noon", "17:45:30", " 570.5").encode()),
        (b" 4\x0095\r\n08:15:00\r\n", report_line("08:15:00", "17:45:30", " 570.5").encode()),
        (b" 495\n08:15:00\n", ("Input past end of file", "00C7", 62)),
        (b" 495\r\n\x1a08:15:00\r\n", ("Input past end of file", "00C7", 62)),
        (b" 495\r\n", ("Input past end of file", "00C7", 62)),
        (b"", ("Input past end of file", "00BE", 62)),
        # What a first sign-in killed before its bytes reached the disk may leave.
        (bytes(16), ("Input past end of file", "00BE", 62)),
        (b"     ", ("Input past end of file", "00BE", 62)),
        (b"1E39\r\n08:15:00\r\n", ("Overflow", "00DF", 6)),
        (b"3.4028236E38\r\n08:15:00\r\n", ("Overflow", "00DF", 6)),
        (b"1E400\r\n08:15:00\r\n", ("Overflow", "00D6", 6)),
        (b"1.5%\r\n08:15:00\r\n", ("Type mismatch", "00D6", 13)),
        (b"1" * 40000 + b"\r\n08:15:00\r\n", ("Illegal function call", "00BE", 5)),
        (b" 495\r\n" + b"x" * 32760 + b"\r\n", ("Illegal function call", "0103", 5)),
        (b" 495\r\n" + b"x" * 32763 + b"\r\n", ("Illegal function call", "00FA", 5)),
    ]

    def test_edited_records(self):
        for record, expected in self.CASES:
            with self.subTest(record=record[:24]):
                self.put(RECORD, record)
                if self.exists(LOG):
                    os.remove(self.path(LOG))
                result = self.run_vornik("/o", clock="17:45:30.00")
                if isinstance(expected, bytes):
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(result.stdout, BANNER + b"\r\n" + expected + b"\r\n")
                    self.assertEqual(self.get(LOG), expected + b"\r\n")
                else:
                    message, mark, status = expected
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(result.stdout, BANNER + report(message, mark))
                    self.assertFalse(self.exists(LOG))
                self.assertEqual(self.get(RECORD), record)

    def test_control_bytes_in_the_time_text_pass_to_the_log_unchanged(self):
        self.put(RECORD, b" 495\r\n\x1b[2J\x07x\r\n")
        result = self.run_vornik("/o", clock="17:45:30.00")
        expected = report_line("\x1b[2J\x07x", "17:45:30", " 570.5").encode()
        self.assertEqual(result.stdout, BANNER + b"\r\n" + expected + b"\r\n")
        self.assertEqual(self.get(LOG), expected + b"\r\n")


class FailureTest(VornikTestCase):
    def test_sign_out_without_record(self):
        result = self.run_vornik("/o", clock="17:45:30.00")
        self.assertEqual(result.returncode, 53)
        self.assertEqual(result.stdout, BANNER + report("File not found", "00B2"))
        self.assertEqual(os.listdir(self.dir), [])

    def test_read_only_record_at_sign_in(self):
        self.put(RECORD, b" 1\r\n00:01:00\r\n")
        os.chmod(self.path(RECORD), 0o444)
        result = self.run_vornik("/i", clock="08:15:00.00", unprivileged=True)
        self.assertEqual(result.returncode, 75)
        self.assertEqual(result.stdout, BANNER + report("Path/File access error", "0079"))
        self.assertEqual(self.get(RECORD), b" 1\r\n00:01:00\r\n")

    def test_log_that_is_a_directory(self):
        self.put(RECORD, b" 495\r\n08:15:00\r\n")
        os.mkdir(self.path(LOG))
        result = self.run_vornik("/o", clock="17:45:30.00")
        shown = report_line("08:15:00", "17:45:30", " 570.5").encode()
        self.assertEqual(result.returncode, 75)
        self.assertEqual(result.stdout, BANNER + b"\r\n" + shown + b"\r\n" +
                         report("Path/File access error", "013C"))
        self.assertEqual(os.listdir(self.path(LOG)), [])

    def test_read_only_log(self):
        self.put(RECORD, b" 495\r\n08:15:00\r\n")
        self.put(LOG, b"old\r\n")
        os.chmod(self.path(LOG), 0o444)
        result = self.run_vornik("/o", clock="17:45:30.00", unprivileged=True)
        self.assertEqual(result.returncode, 75)
        self.assertEqual(self.get(LOG), b"old\r\n")

    def test_planted_fifo_and_device_do_not_hang(self):
        os.mkfifo(self.path(RECORD))
        result = self.run_vornik("/o", clock="17:45:30.00", timeout=30)
        self.assertEqual(result.returncode, 75)
        os.remove(self.path(RECORD))
        os.symlink("/dev/zero", self.path(RECORD))
        result = self.run_vornik("/o", clock="17:45:30.00", timeout=30)
        self.assertEqual(result.returncode, 75)
        self.assertFalse(self.exists(LOG))


if __name__ == "__main__":
    unittest.main()
