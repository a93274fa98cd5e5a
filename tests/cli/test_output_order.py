"""What a run shows is out before its file work, as the main routine's order has it."""

import os
import select
import signal
import subprocess
import unittest

from vornik_cli import BANNER, LOG, RECORD, VornikTestCase, faketime_env, log_line, read_exactly

RECORD_BYTES = b" 495\r\n08:15:00\r\n"
LINE = log_line("08:15:00", "17:45:30", " 570.5")


class OutputOrderTest(VornikTestCase):
    def shell(self, command):
        return subprocess.run(
            ["faketime", "-f", "2026-01-05 17:45:30.00", "sh", "-c", command, "sh",
             os.environ["VORNIK"]], cwd=self.dir, env=dict(os.environ, TZ="UTC"),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            timeout=30, start_new_session=True)

    def test_sign_in_redirected_into_its_own_record_leaves_the_record(self):
        # The banner reaches the file first; the record then replaces it.
        result = self.shell('"$1" /i > VORNIKIN.DAT')
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.get(RECORD), b" 1065.5\r\n17:45:30\r\n")

    def test_sign_out_appended_to_its_own_log_shows_before_it_logs(self):
        self.put(RECORD, RECORD_BYTES)
        self.put(LOG, LINE)
        result = self.shell('"$1" /o >> VORNIK.LOG')
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.get(LOG), LINE + BANNER + b"\r\n" + LINE + LINE)


class BreakKeyTest(VornikTestCase):
    def test_break_keys_do_not_end_a_run_whose_input_is_redirected(self):
        # A record whose first line holds a gigabyte of NUL bytes, which reading drops: the
        # sign-out is slow, and logs as usual. The break keys' signals go to the run's process
        # group, as a terminal sends them.
        with open(self.path(RECORD), "wb") as f:
            f.truncate(1 << 30)
            f.seek(0, os.SEEK_END)
            f.write(b"495\r\n08:15:00\r\n")
        process = subprocess.Popen(
            [os.environ["VORNIK"], "/o"], cwd=self.dir, env=faketime_env("17:45:30.00"),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        sent = 0
        try:
            # The banner is out before the record is opened, when the run has long been set up
            # for break keys; from then on they come again and again while the record is read.
            banner = read_exactly(process.stdout, len(BANNER))
            # Until the report is out, which is before the log is opened: after the run has
            # put the break keys back, just before it ends, one would end it.
            output = b""
            while process.poll() is None and not output.endswith(LINE):
                for sig in (signal.SIGINT, signal.SIGQUIT):
                    os.killpg(process.pid, sig)
                sent += 1
                if select.select([process.stdout], [], [], 0.05)[0]:
                    output += os.read(process.stdout.fileno(), 4096)
            output += process.stdout.read()
            status = process.wait()
        finally:
            process.stdout.close()
            process.stderr.close()
            if process.poll() is None:
                process.kill()
        self.assertGreater(sent, 1, "the record was read too fast to interrupt")
        self.assertEqual(banner + output, BANNER + b"\r\n" + LINE)
        self.assertEqual(status, 0)
        self.assertEqual(self.get(LOG), LINE)


if __name__ == "__main__":
    unittest.main()
