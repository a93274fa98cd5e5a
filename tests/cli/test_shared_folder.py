"""Root runs the program in a folder that every user may write, with the sticky bit, as /tmp is,
where another user has planted the data files: no planted link leads the run to another file.

The other user is made for these tests (with a name no parallel run shares) and removed after
them; the planted links are made by that user. A hard link to a root-owned file is made by root,
as any user could make one where fs.protected_hardlinks is 0. The kernel's switches
fs.protected_symlinks and fs.protected_hardlinks are left as the machine has them: the program
refuses before it asks the kernel to follow a link, so the rows hold whatever they say. A row
that fails names the switches' values.
"""

import os
import pwd
import re
import secrets
import shutil
import subprocess
import time
import unittest

from vornik_cli import BANNER, LOG, RECORD, SharedClock, VornikTestCase, log_line, report

RECORD_BYTES = b" 495\r\n08:15:00\r\n"
LINE = log_line("08:15:00", "17:45:30", " 570.5")
VICTIM_BYTES = b"root's own file, which only root may change\r\n"
# A root-only file whose first line ends at a comma: read as a record, its second field would be
# the sign-in time of the report line.
SECRET_BYTES = b"s3cr3t,t0k3n-of-root\r\nthe second line\r\n"
SECRET_PIECES = [b"s3cr3t", b"t0k3n", b"second line"]
USER_LOG = b"the user's own log\r\n"
ACCESS_ERROR = "Path/File access error"

USER = {}
CLOCK = []


def switches():
    values = {}
    for name in ("protected_symlinks", "protected_hardlinks"):
        try:
            with open(f"/proc/sys/fs/{name}") as f:
                values[name] = f.read().strip()
        except OSError:
            values[name] = "unknown"
    return values


def retried(command):
    """useradd and userdel wait for the password files' lock only so long: a parallel run of
    another test that holds it is waited out."""
    for _ in range(100):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)
        if done.returncode == 0 or "lock" not in done.stdout:
            return done
        time.sleep(0.1)
    return done


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("the rows run as root")
    if not shutil.which("useradd") or not shutil.which("setpriv"):
        raise unittest.SkipTest("useradd and setpriv are needed")
    name = f"vornik-{os.getpid()}-{secrets.token_hex(3)}"
    done = retried(["useradd", "--system", "--no-create-home", "--user-group",
                    "--shell", "/usr/sbin/nologin", name])
    if done.returncode != 0:
        raise AssertionError(f"useradd {name}: {done.stdout}")
    entry = pwd.getpwnam(name)
    USER.update(name=name, uid=entry.pw_uid, gid=entry.pw_gid)
    CLOCK.append(SharedClock())


def tearDownModule():
    for clock in CLOCK:
        clock.remove()
    if USER:
        done = retried(["userdel", USER["name"]])
        if done.returncode != 0:
            raise AssertionError(f"userdel {USER['name']}: {done.stdout}")


def as_user(*command, cwd=None):
    """A command run as the other user."""
    subprocess.run(["setpriv", f"--reuid={USER['uid']}", f"--regid={USER['gid']}",
                    "--clear-groups", *command], cwd=cwd, check=True, timeout=30)


def run(directory, switch, user=False):
    """The program in directory, as root or as the other user, its clock pinned. The clock is
    pinned by the preload alone, through a clock that both users may open: Debian 13's faketime
    wrapper cannot start a program as a user other than root ("Running specified command
    failed: Permission denied")."""
    command = [os.environ["VORNIK"], switch]
    if user:
        command = ["setpriv", f"--reuid={USER['uid']}", f"--regid={USER['gid']}",
                   "--clear-groups", *command]
    env = CLOCK[0].env("08:15:00.00" if switch == "/i" else "17:45:30.00")
    return subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          start_new_session=True)


class SharedFolderTest(VornikTestCase):
    def setUp(self):
        super().setUp()
        # The other user reaches the shared folder; root's own files lie beside it.
        os.chmod(self.dir, 0o755)
        self.shared = self.path("shared")
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o1777)
        self.victim = self.path("victim")
        self.put("victim", VICTIM_BYTES)
        os.chmod(self.victim, 0o644)
        private = self.path("private")
        os.mkdir(private, 0o700)
        self.secret = os.path.join(private, "secret")
        self.put("private/secret", SECRET_BYTES)
        os.chmod(self.secret, 0o600)

    def in_shared(self, name):
        return os.path.join(self.shared, name)

    def clear_shared(self):
        for name in os.listdir(self.shared):
            os.remove(self.in_shared(name))

    def files_of(self, directory):
        found = {}
        for name in os.listdir(directory):
            path = os.path.join(directory, name)
            if os.path.islink(path):
                found[name] = os.readlink(path)
            else:
                with open(path, "rb") as f:
                    found[name] = f.read()
        return found

    def assert_nothing_reached(self, result, planted):
        """The targets are as they were, and no piece of the root-only file is anywhere but in
        the names planted for it."""
        self.assertEqual(self.get("victim"), VICTIM_BYTES)
        self.assertEqual(self.get("private/secret"), SECRET_BYTES)
        everything = [result.stdout]
        for name in os.listdir(self.shared):
            path = self.in_shared(name)
            if name not in planted and not os.path.islink(path):
                with open(path, "rb") as f:
                    everything.append(f.read())
        for piece in SECRET_PIECES:
            for found in everything:
                self.assertNotIn(piece, found)

    def test_planted_links_are_refused(self):
        # (what, switch, plants: (name, how, what it is), output before the report, mark)
        symbolic, hard, own, users = "symbolic", "hard", "own", "user's file"
        cases = [
            ("/i through the user's link to a root file", "/i",
             [(RECORD, symbolic, self.victim)], BANNER, "0079"),
            ("/o, the record the user's link to a root file", "/o",
             [(RECORD, symbolic, self.victim)], BANNER, "00B2"),
            ("/o, the log the user's link to a root file", "/o",
             [(RECORD, own, None), (LOG, symbolic, self.victim)], BANNER + b"\r\n" + LINE,
             "013C"),
            ("/o, the record the user's link to a root-only file, beside the user's log", "/o",
             [(RECORD, symbolic, self.secret), (LOG, users, None)], BANNER, "00B2"),
            ("/o, the same link in small letters", "/o",
             [("vornikin.dat", symbolic, self.secret), ("vornik.log", users, None)], BANNER,
             "00B2"),
            ("/i over a hard link to a root file", "/i", [(RECORD, hard, self.victim)], BANNER,
             "0079"),
            ("/o, the log a hard link to a root file", "/o",
             [(RECORD, own, None), (LOG, hard, self.victim)], BANNER + b"\r\n" + LINE, "013C"),
            ("/o, the record a hard link to a root-only file, beside the user's log", "/o",
             [(RECORD, hard, self.secret), (LOG, users, None)], BANNER, "00B2"),
        ]
        for what, switch, plants, shown, mark in cases:
            with self.subTest(what, **switches()):
                self.clear_shared()
                for name, how, target in plants:
                    path = self.in_shared(name)
                    if how == symbolic:
                        as_user("ln", "-s", target, path)
                        self.assertEqual(os.lstat(path).st_uid, USER["uid"])
                    elif how == hard:
                        os.link(target, path)
                    elif how == own:
                        with open(path, "wb") as f:
                            f.write(RECORD_BYTES)
                    else:
                        as_user("sh", "-c", 'umask 0; printf "%s" "$1" > "$2"', "sh",
                                USER_LOG.decode(), path)
                before = self.files_of(self.shared)
                result = run(self.shared, switch)
                self.assertEqual(result.returncode, 75, result.stdout)
                self.assertEqual(result.stdout, shown + report(ACCESS_ERROR, mark))
                self.assertEqual(self.files_of(self.shared), before)
                self.assert_nothing_reached(
                    result, {name for name, how, _ in plants if how in (symbolic, hard)})

    def test_trusted_links_are_followed_as_ever(self):
        # Links that the kernel's own rule follows: root's own in the shared folder, those of the
        # folder's owner in a shared folder of theirs, a user's own in a folder of the user's.
        own_folder = self.path("users")
        os.mkdir(own_folder)
        os.chown(own_folder, USER["uid"], USER["gid"])
        users_shared = self.path("users-shared")
        os.mkdir(users_shared)
        os.chmod(users_shared, 0o1777)
        os.chown(users_shared, USER["uid"], USER["gid"])
        synced = self.path("synced")
        os.mkdir(synced)
        os.chown(synced, USER["uid"], USER["gid"])
        roots = self.path("roots")
        os.mkdir(roots)
        # (what, folder, who makes the links, who runs, where the links lead)
        cases = [
            ("root's own links in the shared folder", self.shared, "root", "root", roots),
            ("the folder owner's links, root's run", users_shared, "user", "root", synced),
            ("a user's own links in a folder of the user's", own_folder, "user", "user", synced),
        ]
        for what, folder, maker, runner, targets in cases:
            with self.subTest(what, **switches()):
                for directory in (folder, targets):
                    for name in os.listdir(directory):
                        os.remove(os.path.join(directory, name))
                for name in (RECORD, LOG):
                    target = os.path.join(targets, name)
                    if maker == "root":
                        open(target, "wb").close()
                        os.symlink(target, os.path.join(folder, name))
                    else:
                        as_user("touch", target)
                        as_user("ln", "-s", target, os.path.join(folder, name))
                signed_in = run(folder, "/i", user=runner == "user")
                signed_out = run(folder, "/o", user=runner == "user")
                self.assertEqual((signed_in.returncode, signed_out.returncode), (0, 0),
                                 signed_out.stdout)
                self.assertEqual(signed_out.stdout, BANNER + b"\r\n" + LINE)
                with open(os.path.join(targets, RECORD), "rb") as f:
                    self.assertEqual(f.read(), RECORD_BYTES)
                with open(os.path.join(targets, LOG), "rb") as f:
                    self.assertEqual(f.read(), LINE)
                self.assertTrue(all(os.path.islink(os.path.join(folder, n)) for n in (RECORD, LOG)))

    def test_a_hard_link_outside_a_shared_folder_is_used_as_ever(self):
        folder = self.path("plain")
        os.mkdir(folder)
        os.link(self.victim, os.path.join(folder, LOG))
        with open(os.path.join(folder, RECORD), "wb") as f:
            f.write(RECORD_BYTES)
        result = run(folder, "/o")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.get("victim"), VICTIM_BYTES + LINE)

    def test_the_refusal_comes_before_anything_follows_the_link(self):
        # The kernel's switch cannot take part: the run never asks it to follow the planted link.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.clear_shared()
        as_user("ln", "-s", self.victim, self.in_shared(LOG))
        with open(self.in_shared(RECORD), "wb") as f:
            f.write(RECORD_BYTES)
        trace = self.path("trace")
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file", "-o", trace,
                               os.environ["VORNIK"], "/o"], cwd=self.shared,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60, start_new_session=True)
        self.assertEqual(done.returncode, 75, done.stdout)
        with open(trace) as f:
            calls = [line for line in f if f'"{LOG}"' in line]
        self.assertTrue(calls)
        for call in calls:
            if re.search(r"\bopenat\(", call):
                self.assertIn("O_NOFOLLOW", call)
            else:
                self.assertRegex(call, r"\b(lstat|newfstatat\(.*AT_SYMLINK_NOFOLLOW)")
        self.assertEqual(self.get("victim"), VICTIM_BYTES)


if __name__ == "__main__":
    unittest.main()
