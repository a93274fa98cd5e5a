"""The files that the crash tests give a run before it is cut short, and the runs after the crash
that read what the disk kept: the power cuts on file system images (test_crash.py) and the disk
model's explorer (tests/crash/explore.py) use the same ones."""

from vornik_cli import log_line

# Records of a sign-in at 08:15:00 and at 17:45:30, the second the longer.
SIGN_IN_AT_0815 = b" 495\r\n08:15:00\r\n"
SIGN_IN_AT_1745 = b" 1065.5\r\n17:45:30\r\n"


def lines(count, elapsed=" 5"):
    return b"".join(log_line("08:00:00", "09:00:00", elapsed) for _ in range(count))


# A log of a few thousand lines of varied lengths, ending anywhere in its last block: pinned
# clocks would give lines of one length, and those hide zeros longer than the next line.
ELAPSED = [" 5", " 60.25", "-1420", " 3.051758E-05", " 570.5", " 0"]
LONG_LOG = b"".join(log_line("08:00:00", "09:00:00", ELAPSED[i % len(ELAPSED)])
                    for i in range(3001))
# Logs of lines of 52 bytes: 9 end at byte 468, so the next line of 56 bytes crosses byte 512;
# 78 end at 4056, so it crosses byte 4096. A disk may keep the part before the boundary alone.
SECTOR_LOG, PAGE_LOG = lines(9), lines(78)
assert len(SECTOR_LOG) % 512 > 512 - 56 and len(PAGE_LOG) % 4096 > 4096 - 56
# A second field of 200 bytes, as a user may edit it: the line is 248 bytes, and a crash may
# leave as many zeros, far more than the 128 bytes where the end mark is looked for.
FIELD_200 = b" 495\r\n" + b"A" * 200 + b"\r\n"

# The runs after the crash, at clocks of their own: their lines are shorter than the killed run's.
NEXT_RUNS = [("/o", "08:20:00.00"), ("/i", "09:00:00.00"), ("/o", "09:00:05.00")]
