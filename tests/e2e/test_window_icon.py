"""The program's icon on its window and on its message boxes, from the program
itself: no icon theme in the test's session knows it."""

import json
import unittest

from harness import BrikoltCase, wait_until

# The sizes compiled into the program.
SIZES = {16, 24, 32, 48, 64, 128, 256}


def window_icons(session, win):
    """_NET_WM_ICON as {size: [ARGB, ...]} (the property holds width, height, pixels, ...)."""
    out = session.x("xprop", "-len", "4000000", "-id", str(win), "-notype", "32c", "_NET_WM_ICON",
                    check=False)
    _, _, values = out.partition("=")
    numbers = [int(v) for v in values.replace("\n", " ").split(",") if v.strip()]
    icons = {}
    while len(numbers) >= 2:
        w, h = numbers[0], numbers[1]
        pixels, numbers = numbers[2:2 + w * h], numbers[2 + w * h:]
        if w != h or len(pixels) != w * h:
            raise AssertionError(f"malformed _NET_WM_ICON image {w}x{h}")
        icons[w] = pixels
    return icons


def channels(argb):
    return (argb >> 24) & 0xFF, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF


class WindowIconTest(BrikoltCase):

    def assert_is_the_drawing(self, pixels, size):
        """The drawing: a light rounded tile (clear corners) crossed by an orange wave."""
        at = lambda x, y: channels(pixels[y * size + x])  # noqa: E731
        self.assertEqual(at(0, 0)[0], 0, "the tile's corner is not transparent")
        alpha, r, g, b = at(size // 2, size // 8)
        self.assertEqual(alpha, 255)
        self.assertTrue(min(r, g, b) >= 0xF0, f"the tile is not light: {(r, g, b)}")
        orange = sum(1 for p in pixels
                     if channels(p)[0] == 255 and channels(p)[1] >= 0xF0 and 0x50 <= channels(p)[2] <= 0xA0
                     and channels(p)[3] <= 0x50)
        self.assertGreater(orange, size * size // 20, "the orange wave is missing")

    def test_window_and_message_box_carry_the_program_icon(self):
        # A newer published version brings the question box a few seconds after start.
        self.standin.set(version_body=json.dumps({"version": "99.0.0"}))
        p = self.start()
        win = p.window()
        icons = wait_until(lambda: window_icons(self.session, win) or None, 10, 0.2, "the window has no icon")
        self.assertEqual(set(icons), SIZES)
        for size in (32, 256):
            self.assert_is_the_drawing(icons[size], size)

        box = wait_until(lambda: (p.other_windows(win) or [None])[0], 20, 0.2, "no question box")
        self.assertEqual(window_icons(self.session, box), icons)


if __name__ == "__main__":
    unittest.main()
