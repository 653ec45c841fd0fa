"""The web view's profile and cache folders are the user's alone, whatever rights they had before."""

import os
import stat
import subprocess
import unittest

from accessibility import AccessibleCase
from harness import BrikoltCase, wait_until

NOBODY = 65534


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def readable_by_nobody(path):
    """Whether another user can read path (through every folder above it)."""
    r = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--",
                        "cat", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=10)
    return r.returncode == 0


class PrivateProfileTest(BrikoltCase):

    def setUp(self):
        super().setUp()
        name = os.path.basename(self.binary)
        self.data = os.path.join(self.home["XDG_DATA_HOME"], name)
        self.cache = os.path.join(self.home["XDG_CACHE_HOME"], name)
        # A home that others may enter, as many are.
        folder = self.home["HOME"]
        while folder != os.path.dirname(folder):
            os.chmod(folder, os.stat(folder).st_mode | 0o055)
            if folder == self.session.tmp:
                break
            folder = os.path.dirname(folder)

    def run_to_login(self):
        after = self.standin.last_seq()
        p = self.start()
        self.standin.wait_for_request("/prihlaseni", 30, after)
        self.standin.wait_for_report("cookie", 20, after)
        self.assertEqual(p.close(), 0)

    def assert_private(self):
        self.assertEqual(oct(mode(self.data)), oct(0o700), self.data)
        self.assertEqual(oct(mode(self.cache)), oct(0o700), self.cache)

    def test_new_folders_are_private(self):
        self.run_to_login()
        self.assert_private()
        cookies = os.path.join(self.data, "cookies.sqlite")
        self.assertTrue(os.path.isfile(cookies))
        if os.geteuid() != 0:
            self.skipTest("reading as another user needs root")
        # The check itself: a file beside the profile is readable by others,
        # the cookie jar inside it is not, whatever its own mode.
        beside = os.path.join(self.home["XDG_DATA_HOME"], "beside.txt")
        with open(beside, "w") as f:
            f.write("x")
        os.chmod(beside, 0o644)
        os.chmod(cookies, 0o644)
        self.assertTrue(readable_by_nobody(beside))
        self.assertFalse(readable_by_nobody(cookies))

    def test_wider_folders_are_tightened(self):
        for folder in (self.data, self.cache):
            os.makedirs(folder)
            os.chmod(folder, 0o755)
            with open(os.path.join(folder, "kept.txt"), "w") as f:
                f.write("x")
        self.run_to_login()
        self.assert_private()
        for folder in (self.data, self.cache):
            self.assertTrue(os.path.isfile(os.path.join(folder, "kept.txt")))


class ForeignProfileTest(AccessibleCase):
    """A profile folder that belongs to another user is not used: the run keeps nothing and says so."""

    OTHER_UID = 4242

    def test_a_profile_folder_owned_by_another_user_is_not_used(self):
        if os.geteuid() != 0:
            self.skipTest("giving a folder to another user needs root")
        data = os.path.join(self.home["XDG_DATA_HOME"], os.path.basename(self.binary))
        os.makedirs(data)
        with open(os.path.join(data, "cizi.txt"), "w") as f:
            f.write("theirs")
        os.chown(data, self.OTHER_UID, self.OTHER_UID)
        os.chmod(data, 0o777)

        # Its downloads go through a temporary folder of the run's own, gone with the run.
        tmp = os.path.join(self.home["HOME"], "tmp")
        os.makedirs(tmp)
        temporaries = lambda: [n for n in os.listdir(tmp) if n.startswith("brikolt-")]
        after = self.standin.last_seq()
        p = self.start_readable(env={"TMPDIR": tmp})
        self.standin.wait_for_request("/prihlaseni", 30, after)
        self.standin.wait_for_report("cookie", 20, after)
        self.assertEqual(len(temporaries()), 1)
        notice = wait_until(lambda: self.accessibility().application(p.pid).find(name="Profil"), 15, 0.2,
                            "no notice in the window")
        self.assertEqual([a.name for a in notice.find_all("label") if a.name],
                         ["Složky profilu nepatří jen vám: přihlášení se po zavření okna neuloží."])
        self.assertEqual(p.close(), 0)
        self.assertEqual(temporaries(), [])
        self.assertEqual(os.listdir(data), ["cizi.txt"])
        self.assertEqual(oct(mode(data)), oct(0o777), "another user's folder is left as it was")
        self.assertEqual(p.stderr_text().count("this run keeps nothing"), 1, p.stderr_text())


if __name__ == "__main__":
    unittest.main()
