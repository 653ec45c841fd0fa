"""The window in the users' own locale: Czech numbers take a decimal comma, and nothing
the program writes for a machine (its window's style here) may follow it."""

import subprocess
import unittest

import harness
from harness import SharedRunCase, near

CZECH = "cs_CZ.UTF-8"


def czech_locale_installed():
    names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return any(n.lower().replace("-", "") == "cs_cz.utf8" for n in names)


class CzechLocaleTest(SharedRunCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not czech_locale_installed():
            raise AssertionError(f"{CZECH} is not installed: tools/install-deps.sh generates it")
        cls.standin_ = cls.make_standin(healthz="silent")
        env = dict(cls.session.new_home(), ZUVOVAD_IZAVIZ=cls.standin_.url, LANG=CZECH, LC_ALL=None,
                   LC_NUMERIC=None, LANGUAGE=None)
        cls.program = cls.session.start_program(cls.binary, env=env)
        cls.window = cls.program.window(timeout=30)
        cls.first_shot = cls.session.screenshot()
        cls.rect = cls.session.geometry(cls.window)

    def test_the_first_frame_is_the_loader_background(self):
        x, y, w, h = self.rect
        for px, py in ((x + 30, y + h - 30), (x + w - 30, y + h - 30), (x + 30, y + h // 2)):
            rgb = self.first_shot.pixel(px, py)
            self.assertTrue(near(rgb, harness.LOADER_BACKGROUND, 2),
                            f"{harness.hex_colour(rgb)} at ({px},{py}) in the first frame")

    def test_the_toolkit_reads_every_style(self):
        # The window is up, so its style was read by now.
        self.assertNotIn("Theme parsing error", self.program.stderr_text())


if __name__ == "__main__":
    unittest.main()
