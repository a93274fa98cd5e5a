"""A power cut right after a run that reported success, for real: the run works on an ext4 image
mounted through a loop device, the image is copied as soon as the run has ended, before the
kernel writes its cache back, and the copy is mounted (which replays its journal) and read.

Without a sync at the close the copy lacks the new record or the new line: the kernel keeps
written bytes in its cache for up to 30 s. Needs root and loop devices; skipped with a message
otherwise, except in CI, which has both.
"""

import os
import shutil
import subprocess
import unittest

from vornik_cli import LOG, RECORD, VornikTestCase, faketime_env, log_line

RECORD_BYTES = b" 495\r\n08:15:00\r\n"
# A record of a sign-in at 17:45:30: longer than the one a sign-in at 08:15:00 puts over it.
LONGER_RECORD = b" 1065.5\r\n17:45:30\r\n"
LINE = log_line("08:15:00", "17:45:30", " 570.5")
OLD_LINE = log_line("08:00:00", "09:00:00", " 60")

# (what, switch, clock, files before, files the copy must hold)
ROWS = [
    ("a sign-in with no record", "/i", "08:15:00.00", {}, {RECORD: RECORD_BYTES}),
    ("a sign-in over a longer record", "/i", "08:15:00.00", {RECORD: LONGER_RECORD},
     {RECORD: RECORD_BYTES}),
    ("the first sign-out, with no log", "/o", "17:45:30.00", {RECORD: RECORD_BYTES},
     {RECORD: RECORD_BYTES, LOG: LINE}),
    ("a sign-out onto a log of a few thousand lines", "/o", "17:45:30.00",
     {RECORD: RECORD_BYTES, LOG: OLD_LINE * 3000},
     {RECORD: RECORD_BYTES, LOG: OLD_LINE * 3000 + LINE}),
]


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)


class PowerCutTest(VornikTestCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("a power cut needs root, to mount a file system image")
        if not os.path.exists("/dev/loop-control"):
            self.skipTest("a power cut needs loop devices (/dev/loop-control is missing)")
        if not shutil.which("mkfs.ext4"):
            self.fail("mkfs.ext4 (e2fsprogs) is needed to make the file system image")

    def mount(self, image, directory):
        os.makedirs(directory, exist_ok=True)
        # A long journal commit interval: only the program's own sync may put its bytes on the
        # image before the copy, also on a slow machine.
        mounted = run(["mount", "-t", "ext4", "-o", "loop,commit=60", image, directory])
        if mounted.returncode != 0:
            message = ("cannot mount an image through a loop device: "
                       + mounted.stdout.decode(errors="replace"))
            # CI has root and loop devices: there the table must run.
            if os.environ.get("CI") == "true":
                self.fail(message)
            self.skipTest(message)
        return directory

    def unmount(self, directory):
        self.assertEqual(run(["umount", directory]).returncode, 0)

    def test_what_a_run_reports_as_done_survives_a_power_cut(self):
        for what, switch, clock, before, after in ROWS:
            with self.subTest(what):
                self.check_row(what.replace(" ", "-"), switch, clock, before, after)

    def check_row(self, name, switch, clock, before, after):
        image = self.path(name + ".img")
        cut = self.path(name + "-cut.img")
        with open(image, "wb") as f:
            f.truncate(32 << 20)
        made = run(["mkfs.ext4", "-q", "-F", image])
        self.assertEqual(made.returncode, 0, made.stdout)
        work = self.mount(image, self.path(name))
        mounted = True
        try:
            for file_name, data in before.items():
                with open(os.path.join(work, file_name), "wb") as f:
                    f.write(data)
            self.assertEqual(run(["sync", "-f", work]).returncode, 0)

            result = subprocess.run([os.environ["VORNIK"], switch], cwd=work,
                                    env=faketime_env(clock), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
            # The power goes now: the copy holds only what has reached the device.
            shutil.copyfile(image, cut)
            self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
            self.unmount(work)
            mounted = False
        finally:
            if mounted:
                run(["umount", work])
        os.remove(image)
        replayed = self.mount(cut, self.path(name + "-cut"))
        try:
            held = {}
            for file_name in os.listdir(replayed):
                if file_name != "lost+found":
                    with open(os.path.join(replayed, file_name), "rb") as f:
                        held[file_name] = f.read()
        finally:
            self.unmount(replayed)
        os.remove(cut)
        self.assertEqual(held, after)


if __name__ == "__main__":
    unittest.main()
