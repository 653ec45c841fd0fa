"""The web view's profile: a login that outlives a restart, one profile per executable name."""

import os
import shutil
import unittest

from harness import BrikoltCase, header


class ProfileTest(BrikoltCase):

    def run_to_login(self, binary=None):
        """One start up to the login page and a normal close; returns (request, cookie shown by the page)."""
        after = self.standin.last_seq()
        p = self.start(binary=binary)
        login = self.standin.wait_for_request("/prihlaseni", 30, after)
        shown = self.standin.wait_for_report("cookie", 20, after)
        self.assertEqual(p.close(), 0)
        return login, shown

    def sent_cookie(self, request):
        return header(request, "Cookie")

    def test_login_cookie_survives_restart(self):
        first, shown = self.run_to_login()
        self.assertIsNone(self.sent_cookie(first), "a fresh profile sent a cookie")
        self.assertEqual(shown, "ne")
        issued = first["set_cookie"]
        self.assertTrue(issued)

        second, shown = self.run_to_login()
        self.assertEqual(self.sent_cookie(second), f"relace={issued}")
        self.assertEqual(shown, "ano")

    def test_renamed_copy_starts_with_fresh_profile(self):
        first, _ = self.run_to_login()
        issued = first["set_cookie"]

        copy_dir = os.path.join(self.session.tmp, "kopie")
        os.makedirs(copy_dir, exist_ok=True)
        renamed = os.path.join(copy_dir, "brikolt-kopie")
        shutil.copy2(self.binary, renamed)
        copied, shown = self.run_to_login(renamed)
        self.assertIsNone(self.sent_cookie(copied), "the renamed copy used the original's profile")
        self.assertEqual(shown, "ne")

        # The original's login is untouched by the copy.
        again, shown = self.run_to_login()
        self.assertEqual(self.sent_cookie(again), f"relace={issued}")
        self.assertEqual(shown, "ano")


if __name__ == "__main__":
    unittest.main()
