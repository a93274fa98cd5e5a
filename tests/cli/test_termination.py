"""The start and the end of a run: NO87, reports, exit statuses, redirected output."""

import os
import unittest

from vornik_cli import BANNER, LOG, RECORD, VornikTestCase, log_line, report


class StartTest(VornikTestCase):
    # (NO87 value or None, what comes before the banner)
    CASES = [
        (None, b""),
        ("", b""),
        ("   ", b""),
        ("x87 off", b"x87 off\r\n"),
        ("  lead", b"lead\r\n"),
    ]

    def test_no87_line(self):
        for value, before in self.CASES:
            with self.subTest(value=value):
                env = {} if value is None else {"NO87": value}
                result = self.run_vornik(env=env)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, before + BANNER)


class ReportTest(VornikTestCase):
    def test_failures_at_different_calls_carry_different_marks(self):
        missing = self.run_vornik("/o", clock="17:45:30.00")
        self.put(RECORD, b" 495\r\n")
        short = self.run_vornik("/o", clock="17:45:30.00")
        self.assertEqual(missing.stdout, BANNER + report("File not found", "00B2"))
        self.assertEqual(short.stdout, BANNER + report("Input past end of file", "00C7"))
        self.assertEqual((missing.returncode, short.returncode), (53, 62))

    def test_report_goes_to_standard_output_only(self):
        result = self.run_vornik("/o", clock="17:45:30.00")
        self.assertEqual(result.stderr, b"")
        self.assertFalse(self.exists(LOG))

    def test_closed_pipe_on_standard_output_still_logs(self):
        self.put(RECORD, b" 495\r\n08:15:00\r\n")
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_vornik("/o", clock="17:45:30.00", stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.get(LOG),
                         log_line("08:15:00", "17:45:30", " 570.5"))


if __name__ == "__main__":
    unittest.main()
