"""The bars in the light, dark and high-contrast themes: their text readable on their
background, as a screenshot shows them; in high contrast the theme's own colours.

Each bar's label is measured on screen: its background is the colour most of its
pixels have, its text the pixel that differs most from that (the glyphs' cores).
"""

import collections
import os
import signal
import unittest

from accessibility import AccessibleCase
from harness import near, wait_until, web_processes
from test_crash import RELOADED
from test_downloads import ROW_PX, ROWS

FAILED = "Stažení souboru „prerusene.csv“ se nezdařilo: spojení se serverem se přerušilo."
# WCAG's least contrast for normal text.
LEAST_CONTRAST = 4.5

# theme: the bars' backgrounds it must show, by kind (None: any, as long as text reads)
THEMES = {
    "Adwaita": {"warning": "#fcebc0", "error": "#f8d7d7"},
    "Adwaita:dark": {"warning": None, "error": None},
    "HighContrast": {"warning": "#fdfdfc", "error": "#fdfdfc"},
    "HighContrastInverse": {"warning": "#303030", "error": "#303030"},
}


def luminance(rgb):
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def measure(img, extents):
    """(background, text, contrast) of a label's rectangle on screen."""
    x, y, w, h = extents
    counts = collections.Counter(rgb for _, _, rgb in img.region(x, y, w, h))
    background = counts.most_common(1)[0][0]
    text = max(counts, key=lambda rgb: contrast(rgb, background))
    return background, text, contrast(background, text)


class ThemedBarsTest(AccessibleCase):

    def bar_label(self, p, bar_name, text):
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        bar = frame.find(name=bar_name) if frame else None
        label = bar.find("label", text) if bar else None
        return label if label is not None and "showing" in label.states else None

    def check(self, p, bar_name, text, kind, expected):
        label = wait_until(lambda: self.bar_label(p, bar_name, text), 20, 0.2, f"no bar saying {text!r}")
        # The bar slides in: measured once two looks agree.
        looks = []

        def settled():
            looks.append(measure(self.session.screenshot(), label.extents))
            return len(looks) > 1 and looks[-1] == looks[-2]

        wait_until(settled, 10, 0.2, "the bar never settled")
        background, ink, ratio = looks[-1]
        self.assertGreaterEqual(ratio, LEAST_CONTRAST, f"{kind} bar: text {ink} on {background}")
        if expected.get(kind):
            self.assertTrue(near(background, expected[kind], 3), f"{kind} bar: background {background}")
        return background

    def test_every_bar_reads_in_every_theme(self):
        for theme, expected in THEMES.items():
            with self.subTest(theme=theme):
                env = {"GTK_THEME": theme}
                # A failed download (the failure's look), then a crash's word (the warning's).
                service = self.make_standin(login_redirect="/stahovani")
                self.addCleanup(service.stop)
                p = self.start_readable(server=service.url, env=env, home=self.session.new_home())
                p.window()
                service.wait_for_report("page", 30)
                frame = wait_until(lambda: (lambda f: f if f and f.find("menu bar") else None)(
                    self.accessibility().application(p.pid).find("frame", "Brikolt")), 20, 0.2, "no menu bar")
                menu = frame.find("menu bar").extents
                top = menu[1] + menu[3]
                # The menu bar's entries read too, whatever shows behind them.
                entry = frame.find("menu bar").find("menu").extents
                _, ink, ratio = measure(self.session.screenshot(), entry)
                self.assertGreaterEqual(ratio, LEAST_CONTRAST, f"menu bar: text {ink}")
                self.session.click(menu[0] + 150, top + ROW_PX * ROWS["broken"] + ROW_PX // 2)
                error = self.check(p, "Stahování", FAILED, "error", expected)
                after = service.last_seq()
                for pid in web_processes(p.pid):
                    os.kill(pid, signal.SIGKILL)
                service.wait_for_request("/stahovani", 15, after)
                warning = self.check(p, "Oznámení", RELOADED, "warning", expected)
                p.stop()

                # Another site over plain http: the foreign site's warning.
                service.set(login_redirect=f"http://localhost:{service.port}/dalsi")
                p = self.start_readable(server=service.url, env=env, home=self.session.new_home())
                self.check(p, "Jiný web", f"Jiný web: localhost:{service.port} – připojení není zabezpečené",
                           "warning", expected)
                p.stop()
                if not theme.startswith("HighContrast"):
                    self.assertNotEqual(error, warning, "a failure and a warning look alike")


if __name__ == "__main__":
    unittest.main()
