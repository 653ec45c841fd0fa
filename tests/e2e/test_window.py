"""The program's window: how it opens, its size limits, several copies, no display."""

import subprocess
import time
import unittest

import harness
from harness import BrikoltCase, SharedRunCase, loader_drawn, near, page_state, wait_until

INITIAL_SIZE = (1320, 860)
MINIMUM_SIZE = (960, 620)


class OpeningTest(SharedRunCase):
    """One start, looked at from several sides. The probe's server stays silent,
    so the loader page stays on screen while the window is inspected."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_shared(healthz="silent")
        # Catch the window as soon as it is mapped: what it shows then is its first frame.
        cls.window = cls.program.window(timeout=30)
        cls.first_shot = cls.session.screenshot()
        cls.rect = cls.session.geometry(cls.window)

    def test_title(self):
        self.assertEqual(self.session.window_name(self.window), "Brikolt")
        self.assertEqual(bytes(self.session.prop(self.window, "WM_NAME")), b"Brikolt")

    def test_initial_client_size(self):
        # GTK sizes the client area (menu bar included); the WM's frame comes on top.
        _, _, w, h = self.rect
        self.assertEqual((w, h), INITIAL_SIZE)

    def test_minimum_size_hint_and_no_maximum(self):
        hints = self.session.normal_hints(self.window)
        self.assertEqual(hints.get("min"), MINIMUM_SIZE, hints["raw"])
        self.assertNotIn("max", hints, hints["raw"])

    def test_starts_in_normal_state(self):
        state = self.session.wm_state(self.window)
        for atom in ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                     "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE"):
            self.assertNotIn(atom, state)

    def test_centred_on_work_area(self):
        wx, wy, ww, wh = self.session.workarea()
        x, y, w, h = self.rect
        left, right, top, bottom = self.session.frame_extents(self.window)
        frame_cx = x - left + (w + left + right) / 2
        frame_cy = y - top + (h + top + bottom) / 2
        # Client or frame centred: both are within the frame's size of the middle.
        slack = max(left + right, top + bottom) + 2
        self.assertAlmostEqual(frame_cx, wx + ww / 2, delta=slack)
        self.assertAlmostEqual(frame_cy, wy + wh / 2, delta=slack)

    def test_first_frame_is_the_loader_background_then_the_loader(self):
        # Shown once the loader has loaded; until the page paints, the window's
        # own background, the page's colour, fills it (not the theme's grey).
        x, y, w, h = self.rect
        for px, py in ((x + 30, y + h - 30), (x + w - 30, y + h - 30), (x + w // 2, y + h - 30),
                       (x + 30, y + h // 2), (x + w - 30, y + h // 2)):
            rgb = self.first_shot.pixel(px, py)
            self.assertTrue(near(rgb, harness.LOADER_BACKGROUND, 2),
                            f"{harness.hex_colour(rgb)} at ({px},{py}) in the first frame")
        self.assertIn(page_state(self.first_shot, self.rect), ("loader", "probing"))
        # Then the loader page itself: logo, heading and spinner.
        marks = wait_until(lambda: (lambda m: m if m["ink"] > 40 and m["ring"] > 20 else None)(
            loader_drawn(self.session.screenshot(), self.rect)), 20, 0.3, "the loader page was never drawn")
        self.assertGreater(marks["orange"], 100, f"no logo: {marks}")

    def test_one_window(self):
        self.assertEqual(self.session.search_windows("^Brikolt$", self.program.pid), [self.window])


class SizeLimitsTest(BrikoltCase):

    def test_cannot_shrink_below_minimum_and_can_grow(self):
        p = self.start()
        win = p.window()
        self.session.x("xdotool", "windowsize", "--sync", str(win), "400", "300", check=False)
        time.sleep(1)
        _, _, w, h = self.session.geometry(win)
        self.assertGreaterEqual(w, MINIMUM_SIZE[0])
        self.assertGreaterEqual(h, MINIMUM_SIZE[1])
        # No upper limit short of the screen.
        self.session.x("xdotool", "windowsize", "--sync", str(win), "1700", "950", check=False)
        wait_until(lambda: self.session.geometry(win)[2:] == (1700, 950), 10, 0.2,
                   f"window did not grow to 1700x950: {self.session.geometry(win)}")


class SmallScreenTest(BrikoltCase):
    """Screens smaller than the window's size (1280 x 720) and even than its
    minimum (1024 x 600): the window fits the work area, frame included,
    still centred, and the minimum never asks for more than the work area."""

    def test_window_fits_the_work_area(self):
        for width, height in ((1280, 720), (1024, 600)):
            with self.subTest(screen=f"{width}x{height}"):
                class SmallSession(harness.HeadlessSession):
                    WIDTH, HEIGHT = width, height

                with SmallSession() as session:
                    self.check_fits(session, width, height)

    def check_fits(self, session, width, height):
        env = dict(self.home)
        env["ZUVOVAD_IZAVIZ"] = self.standin.url
        p = session.start_program(self.binary, env=env)
        win = p.window()
        wx, wy, ww, wh = session.workarea()
        self.assertLessEqual(ww, width)
        self.assertLessEqual(wh, height)

        def frame():
            x, y, w, h = session.geometry(win)
            left, right, top, bottom = session.frame_extents(win)
            return x - left, y - top, w + left + right, h + top + bottom

        def fits():
            fx, fy, fw, fh = frame()
            return fx >= wx and fy >= wy and fx + fw <= wx + ww and fy + fh <= wy + wh

        wait_until(fits, 10, 0.2, f"frame {frame()} outside the work area {(wx, wy, ww, wh)}")
        fx, _, fw, _ = frame()
        self.assertAlmostEqual(fx + fw / 2, wx + ww / 2, delta=2)
        hints = session.normal_hints(win)
        self.assertLessEqual(hints["min"][0], ww, hints["raw"])
        self.assertLessEqual(hints["min"][1], wh, hints["raw"])
        p.close()


class CopiesTest(BrikoltCase):

    def test_two_copies_started_one_after_the_other_open_two_windows(self):
        first = self.start()
        win1 = first.window()
        second = self.start()
        # On one profile the later window opens in the first copy's process, which holds the
        # profile; the later process runs as long as its window (test_shared_profile.py).
        wins = wait_until(lambda: set(self.session.windows_named("Brikolt", first.pid, dialogs=False)) - {win1},
                          30, 0.2, "the second start opened no window")
        self.assertEqual(len(wins), 1)
        self.assertTrue(first.running() and second.running())

    def test_closing_the_window_ends_the_program_with_status_0(self):
        p = self.start()
        p.window()
        self.assert_handed_over()
        self.assertEqual(p.close(), 0)


class NoDisplayTest(BrikoltCase):

    def test_without_display_one_error_line_and_status_0(self):
        p = self.start(unset=("DISPLAY", "WAYLAND_DISPLAY"))
        try:
            status = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the program kept running without a display")
        lines = p.stderr_text().splitlines()
        self.assertEqual(status, 0)
        self.assertEqual(len(lines), 1, f"stderr: {lines}")
        self.assertTrue(lines[0].startswith("Chyba: "), f"stderr: {lines}")
        self.assertGreater(len(lines[0]), len("Chyba: "), "no error text after the prefix")
        self.assertEqual(self.standin.requests(), [])


if __name__ == "__main__":
    unittest.main()
