"""The real program under Wine on a small headless X session (1280 x 720),
with a stand-in of the runtime's loader library beside a copy of it: its
fake page loads every address at once, logs what the program asked of it
and takes commands from a file. Keys come from outside, as a user types them.
"""

import os
import shutil
import time
import unittest

from wine_session import WineSession, harness

PROGRAM = os.environ.get("BRIKOLT_WINDOWS_BIN", "")
LOADER = os.environ.get("BRIKOLT_FAKE_WEBVIEW_LOADER", "")
STATE = os.environ.get("BRIKOLT_WINE_STATE", "")
VERSION = os.environ.get("BRIKOLT_EXPECTED_VERSION", "1.0.0")
VK_R = 0x52


class SmallScreen(WineSession):
    WIDTH, HEIGHT = 1280, 720


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


@unittest.skipUnless(PROGRAM and LOADER and STATE,
                     "BRIKOLT_WINDOWS_BIN, BRIKOLT_FAKE_WEBVIEW_LOADER and BRIKOLT_WINE_STATE name the program, "
                     "the stand-in loader and the prefix")
class ProgramWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = SmallScreen(STATE)
        cls.session.__enter__()
        cls.folder = os.path.join(cls.session.tmp, "program")
        os.makedirs(cls.folder)
        cls.exe = shutil.copy(PROGRAM, os.path.join(cls.folder, "brikolt.exe"))
        shutil.copy(LOADER, os.path.join(cls.folder, "WebView2Loader.dll"))
        cls.browser = os.path.join(cls.session.tmp, "browser.log")
        cls.session.record_browser(cls.browser)
        cls.standin = cls.session.standin(version_body='{"version":"%s"}' % VERSION)
        cls.runs = 0

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def setUp(self):
        type(self).runs += 1
        base = os.path.join(self.session.tmp, f"page-{self.runs}")
        self.log, self.commands = base + ".log", base + ".commands"
        open(self.commands, "w").close()
        self.program = self.session.run_program(self.exe, env={
            "ZUVOVAD_IZAVIZ": self.standin.url,
            "BRIKOLT_FAKE_WEBVIEW_LOG": windows_path(self.log),
            "BRIKOLT_FAKE_WEBVIEW_COMMANDS": windows_path(self.commands),
            "BRIKOLT_FAKE_WEBVIEW_HOLD": "1",
        })
        # The first page is asked for and held; the window waits for it.
        harness.wait_until(lambda: any(line.startswith("navigate ") for line in self.page()), 60, 0.1,
                           "no page was asked for")
        self.hidden_while_loading = not self.session.windows_named("Brikolt", dialogs=False)
        self.command("complete")
        self.window = self.session.find_window("Brikolt", timeout=30, dialogs=False)

    def tearDown(self):
        if self.program.process.poll() is None:
            self.session.key(self.window, "alt+F4")
        self.assertEqual(self.program.wait(), 0)
        self.assertNotIn("Chyba: ", self.program.err())

    def page(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def command(self, line):
        with open(self.commands, "a") as f:
            f.write(line + "\n")

    def reloads(self):
        return self.page().count("reload")

    def opened(self):
        try:
            with open(self.browser) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_window_shows_after_the_first_page_inside_the_screen(self):
        self.assertTrue(self.hidden_while_loading, "the window showed before its first page had loaded")
        x, y, width, height = self.session.geometry(self.window)
        left, right, top, bottom = self.session.frame_extents(self.window)
        self.assertGreaterEqual(x - left, 0)
        self.assertGreaterEqual(y - top, 0)
        self.assertLessEqual(x + width + right, SmallScreen.WIDTH)
        self.assertLessEqual(y + height + bottom, SmallScreen.HEIGHT)

    def test_menu_opens_from_the_keyboard_while_the_page_has_focus(self):
        # "Nápověda" is the bar's second entry, the download page its first item.
        for opener in ("F10", "alt"):
            with self.subTest(opener=opener):
                before = len(self.opened())
                self.session.key(self.window, opener, "Right", "Down", "Return")
                harness.wait_until(lambda: len(self.opened()) > before, 20, 0.2, "the menu did not open")
                self.assertEqual(self.opened()[before:], [self.standin.url + "/aplikace"])

    def test_held_ctrl_r_reloads_once_per_press(self):
        repeat = f"repeat {VK_R}"
        self.session.x("xdotool", "windowactivate", "--sync", str(self.window), check=False)
        self.session.x("xdotool", "keydown", "ctrl+r")
        try:
            harness.wait_until(lambda: self.page().count(repeat) >= 3, 20, 0.1, "Ctrl+R held did not repeat")
        finally:
            self.session.x("xdotool", "keyup", "r", "ctrl")
        # The press's reload is posted ahead of its repeats.
        self.assertEqual(self.reloads(), 1)
        self.session.key(self.window, "ctrl+r")
        harness.wait_until(lambda: self.reloads() == 2, 20, 0.1, "the next press did not reload")

    def test_page_reloads_after_its_process_ends_then_offers_a_reload(self):
        self.command("fail-process")
        harness.wait_until(lambda: self.reloads() == 1, 20, 0.1, "the page was not reloaded")
        # Down again at once: a notice rather than a loop of reloads.
        self.command("fail-process")
        notice = self.session.wait_dialog("Brikolt", "Načíst znovu", timeout=30)
        self.assertIn("Stránka znovu přestala fungovat.", [text for _, text, _ in notice])
        self.assertEqual(self.reloads(), 1)
        self.session.click(notice, "Načíst znovu")
        harness.wait_until(lambda: self.reloads() == 2, 20, 0.1, "the notice's button did not reload")

    def test_closing_a_page_with_unsaved_work_asks_first(self):
        self.command("dirty")
        time.sleep(0.5)  # the command file is read every 100 ms

        def question_gone():
            return all(title != "Odejít ze stránky?" for title, _ in self.session.top_windows())

        self.session.key(self.window, "alt+F4")
        self.session.click(self.session.wait_dialog("Odejít ze stránky?", "Zůstat", timeout=30), "Zůstat")
        harness.wait_until(question_gone, 20, 0.5, "the question stayed open")
        self.assertIsNone(self.program.process.poll(), "the window closed although the user stayed")
        self.assertFalse([line for line in self.page() if line.startswith("navigate about:")])

        self.session.key(self.window, "alt+F4")
        # Its buttons take clicks together; the title holds "Odejít" too.
        self.session.click(self.session.wait_dialog("Odejít ze stránky?", "Zůstat", timeout=30), "Odejít")
        self.assertEqual(self.program.wait(), 0)

if __name__ == "__main__":
    unittest.main()
