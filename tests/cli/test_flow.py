"""The program flow: the banner, the switch and which branch runs."""

import os
import unittest

from vornik_cli import BANNER, LOG, RECORD, VornikTestCase, report_line


class BannerTest(VornikTestCase):
    def test_redirected_run_without_switch_writes_exactly_the_banner(self):
        result = self.run_vornik()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, BANNER)
        self.assertEqual(os.listdir(self.dir), [])

    def test_banner_line_lengths(self):
        lines = BANNER.split(b"\r\n")
        self.assertEqual([len(line) for line in lines[:5]], [0, 53, 0, 41, 0])
        self.assertIn(b"v1.1", lines[1])


class SwitchTest(VornikTestCase):
    # (command line, what runs): only the tail's last two characters count, in either case.
    CASES = [
        ([], None),
        (["/i"], "in"),
        (["/I"], "in"),
        (["/o"], "out"),
        (["/O"], "out"),
        (["/x"], None),
        (["i"], None),
        (["now/i"], "in"),
        (["/o", "/i"], "in"),
        (["/i", "/o"], "out"),
        (["/i "], None),
        (["\t/o"], "out"),
        (["report", "/o"], "out"),
        # The tail ends at its first CR; of one longer than a text holds, the end is kept.
        (["/o\r/i"], "out"),
        (["x" * 40000 + "/i"], "in"),
        (["/o\r" + "x" * 40000 + "/i"], "out"),
    ]

    def test_command_line_table(self):
        for args, branch in self.CASES:
            with self.subTest(args=[arg[:20] for arg in args]):
                for name in (RECORD, LOG):
                    if self.exists(name):
                        os.remove(self.path(name))
                if branch == "out":
                    self.put(RECORD, b" 495\r\n08:15:00\r\n")
                result = self.run_vornik(*args, clock="17:45:30.00")
                self.assertEqual(result.returncode, 0)
                if branch is None:
                    self.assertEqual(result.stdout, BANNER)
                    self.assertEqual(os.listdir(self.dir), [])
                elif branch == "in":
                    self.assertEqual(result.stdout, BANNER)
                    self.assertEqual(self.get(RECORD), b" 1065.5\r\n17:45:30\r\n")
                    self.assertFalse(self.exists(LOG))
                else:
                    line = report_line("08:15:00", "17:45:30", " 570.5").encode()
                    self.assertEqual(result.stdout, BANNER + b"\r\n" + line + b"\r\n")
                    self.assertEqual(self.get(LOG), line + b"\r\n")
                    self.assertEqual(self.get(RECORD), b" 495\r\n08:15:00\r\n")


if __name__ == "__main__":
    unittest.main()
