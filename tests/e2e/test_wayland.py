"""Brikolt on Wayland (a headless sway), and on a screen of twice the pixel density:
a few scenarios, not the whole suite again."""

import json
import time
import unittest

from harness import (BUTTON_ORANGE, HEADING_INK, LOGIN_BACKGROUND, BrikoltCase, colour_mask, count_colour, near,
                     wait_out_input_delay, wait_until)
from wayland_session import WaylandSession

APP_ID = "cz.divuz.Brikolt"  # the desktop entry's name
LOGICAL_SIZE = (1320, 860)
MINIMUM_SIZE = (960, 620)
# The logo's #ff6b0b, and the blend of it with the page's background at its edge.
CORE_ORANGE = ((250, 255), (100, 112), (0, 20))
EDGE_ORANGE = ((250, 255), (113, 248), (21, 250))


def rect_of(view):
    r = view["window_rect"]
    c = view["rect"]
    return c["x"] + r["x"], c["y"] + r["y"], r["width"], r["height"]


class WaylandCase(BrikoltCase):
    scale = 1

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        size = (1920 * cls.scale, 1080 * cls.scale)
        cls.wayland = WaylandSession(cls.session, *size, scale=cls.scale)
        cls.wayland.__enter__()
        cls.addClassCleanup(cls.wayland.__exit__, None, None, None)

    def start_on_wayland(self, **env):
        full = dict(self.home, ZUVOVAD_IZAVIZ=self.standin.url, **env)
        p = self.wayland.start_program(self.binary, full)
        self.programs.append(p)
        return p

    def _report_failure(self):
        if self._failed():
            print(f"sway log:\n{self.wayland.log()}")
        super()._report_failure()


class WaylandTest(WaylandCase):

    def test_window_hand_over_dialog_and_keys(self):
        # A newer published version brings the update question a few seconds after start.
        self.standin.set(version_body=json.dumps({"version": "99.0.0"}))
        # The client's own protocol log: sway keeps a floating window as it is when asked to
        # maximise, so what Ctrl+F does shows as the request.
        p = self.start_on_wayland(WAYLAND_DEBUG="client")
        view = self.wayland.window(p.pid)
        # The desktop finds the window's entry, name and icon by this id.
        self.assertEqual(view["app_id"], APP_ID)
        self.assertEqual(view["name"], "Brikolt")
        self.assertEqual(rect_of(view)[2:], LOGICAL_SIZE)

        self.assert_handed_over()
        x, y, w, h = rect_of(view)
        wait_until(lambda: near(self.wayland.screenshot().pixel(x + w // 2, y + h - 40), LOGIN_BACKGROUND), 20, 0.3,
                   "the login page was never drawn")

        # The update question: a dialog of the window's own, with the focus; Escape answers
        # "Později" and gives the focus back to the window.
        box = wait_until(lambda: next((v for v in self.wayland.views_of(p.pid) if v["name"] == "Nová verze"), None),
                         20, 0.2, "no update question on Wayland")
        wait_until(lambda: next((v["focused"] for v in self.wayland.views_of(p.pid) if v["id"] == box["id"]), False),
                   5, 0.2, "the question does not have the focus")
        self.assertLess(rect_of(box)[2], w)
        wait_out_input_delay()
        self.wayland.keys("Escape")
        wait_until(lambda: not any(v["name"] == "Nová verze" for v in self.wayland.views_of(p.pid)), 10, 0.2,
                   "Escape did not answer the question")
        wait_until(lambda: self.wayland.window(p.pid).get("focused"), 5, 0.2, "the window did not get the focus back")

        maximise_requests = lambda: p.stderr_text().count(".set_maximized()")  # noqa: E731
        before = maximise_requests()
        after = self.standin.last_seq()
        self.wayland.keys("r", "f")  # no shortcuts
        self.wayland.keys("ctrl+r")
        self.standin.wait_for_request("/prihlaseni", 15, after)
        self.wayland.keys("ctrl+f")
        wait_until(lambda: maximise_requests() == before + 1, 10, 0.1, "Ctrl+F did not ask to maximise")
        time.sleep(1)
        self.assertEqual([e["route"] for e in self.standin.requests(after=after) if e["route"] == "/prihlaseni"],
                         ["/prihlaseni"], "not one reload")
        self.assertEqual(maximise_requests(), before + 1)
        self.assertTrue(p.running())


class HighDensityTest(WaylandCase):
    """Every logical pixel is two device pixels across (as GDK_SCALE=2 on X11)."""

    scale = 2

    def test_logical_size_and_sharp_loader_and_menu(self):
        self.standin.set(healthz="silent")  # the loader stays on screen
        p = self.start_on_wayland(GDK_SCALE="2")
        view = self.wayland.window(p.pid)
        self.assertEqual(rect_of(view)[2:], LOGICAL_SIZE)
        self.wayland.msg(f"[pid={p.pid}]", "resize", "set", "400", "300")
        # The compositor first lays the window out at the size asked for; the window then
        # answers with the smallest size it allows, and the compositor takes that answer.
        seen = []

        def within_limits():
            seen.append(tuple(rect_of(self.wayland.window(p.pid))[2:]))
            w, h = seen[-1]
            return seen[-1] != tuple(LOGICAL_SIZE) and w >= MINIMUM_SIZE[0] and h >= MINIMUM_SIZE[1]

        try:
            wait_until(within_limits, 20, 0.2)
        except TimeoutError:
            self.fail(f"the window stayed at {seen[-1]}, not another size within its minimum")

        x, y, w, h = (v * 2 for v in rect_of(self.wayland.window(p.pid)))
        middle = (x + w // 4, y + h // 4, w // 2, h // 2)

        def drawn():
            img = self.wayland.screenshot()
            return img if count_colour(img, middle, BUTTON_ORANGE) > 1000 else None
        img = wait_until(drawn, 20, 0.3, "the loader page was never drawn")
        # The logo drawn at the screen's density: a stroke of about 19 device pixels with a
        # thin edge. Blown up from half the density, its edge would be twice as wide.
        x0, masks = colour_mask(img, middle, CORE_ORANGE)
        logo_rows = [yy for yy, m in masks.items() if m.count(1)]
        top = min(logo_rows)
        logo = (x0, top, middle[2], 34 * 2 * 72 // 54 + 8)  # the logo's height, and the heading well below it
        core = count_colour(img, logo, CORE_ORANGE)
        edge = count_colour(img, logo, EDGE_ORANGE)
        self.assertGreater(core, 4000)
        self.assertLess(edge / core, 0.3, (edge, core))
        # The menu bar's labels: text of device-pixel height, legible.
        band = (x, y, w // 3, 2 * 28)
        rows = [yy for yy in range(band[1], band[1] + band[3])
                if count_colour(img, (band[0], yy, band[2], 1), HEADING_INK) > 0]
        self.assertTrue(rows, "no menu text")
        self.assertGreaterEqual(max(rows) - min(rows), 16, "menu text is not drawn at twice the size")


if __name__ == "__main__":
    unittest.main()
