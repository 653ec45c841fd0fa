"""The Windows shell's window with the program's own menu and update check,
under Wine on a headless X session. The web view is played by fakes that
load every page at once (no runtime exists here); the probe program reports
what reached it on standard output. Keys and clicks come from outside.
"""

import os
import time
import unittest

from wine_session import WineSession, harness

PROBE = os.environ.get("BRIKOLT_WINDOWS_PROBE", "")
STATE = os.environ.get("BRIKOLT_WINE_STATE", "")
VERSION = os.environ.get("BRIKOLT_EXPECTED_VERSION", "1.0.0")
MAXIMISED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


@unittest.skipUnless(PROBE and STATE, "BRIKOLT_WINDOWS_PROBE and BRIKOLT_WINE_STATE name the probe and prefix")
class ShellWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(STATE)
        cls.session.__enter__()
        cls.browser = os.path.join(cls.session.tmp, "browser.log")
        cls.session.record_browser(cls.browser)

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def opened(self):
        try:
            with open(self.browser) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start(self, version):
        standin = self.session.standin(version_body='{"version":"%s"}' % version)
        program = self.session.run_program(PROBE, env={"ZUVOVAD_IZAVIZ": standin.url})
        program.wait_line("loaded")
        window = self.session.find_window("Brikolt", timeout=30, dialogs=False)
        return standin, program, window

    def close(self, program, window):
        self.session.key(window, "alt+F4")
        self.assertEqual(program.wait(), 0)
        self.assertIn("closed", program.out().splitlines())
        self.assertEqual(program.err(), "")

    def test_menu_and_shortcuts_reach_the_actions(self):
        standin, program, window = self.start(VERSION)
        session = self.session

        session.key(window, "ctrl+r")
        program.wait_line("reload")
        session.key(window, "ctrl+f")
        harness.wait_until(lambda: MAXIMISED <= session.wm_state(window), 10, 0.2, "Ctrl+F did not maximise")
        session.key(window, "ctrl+f")
        harness.wait_until(lambda: not MAXIMISED & session.wm_state(window), 10, 0.2, "Ctrl+F did not restore")
        # Keys that name no entry do nothing; the next Ctrl+R is the second reload.
        session.key(window, "ctrl+shift+f", "ctrl+alt+r", "r", "ctrl+r")
        program.wait_line("reload")
        self.assertEqual(program.out().splitlines().count("reload"), 2)
        self.assertFalse(MAXIMISED & session.wm_state(window))

        # The menu by keyboard: F10 opens the bar, "Nápověda" is the second entry.
        session.key(window, "F10", "Right", "Down", "Return")
        harness.wait_until(lambda: self.opened(), 20, 0.2, "the download page was not opened")
        self.assertEqual(self.opened(), [standin.url + "/aplikace"])

        session.key(window, "F10", "Right", "Down", "Down", "Return")
        about = session.wait_dialog("Brikolt", "Server: ")
        texts = [text for _, text, _ in about]
        self.assertIn(f"Brikolt {VERSION}\nServer: {standin.url}", texts)
        self.assertIn("OK", texts)
        session.click(about, "OK")
        def about_closed():
            return not any(name == "Brikolt" and any("Server: " in t for _, t, _ in controls)
                           for name, controls in session.top_windows())
        harness.wait_until(about_closed, 20, 0.5, "the About box did not close")

        # Access keys: Alt+N opens "Nápověda", O picks "O aplikaci".
        session.key(window, "alt+n", "o")
        about = session.wait_dialog("Brikolt", "Server: ")
        session.click(about, "OK")
        harness.wait_until(about_closed, 20, 0.5, "the About box did not close")
        self.close(program, window)

    def test_update_question_shows_its_labels_and_answers_with_them(self):
        for answer, opens in (("Později", False), ("Stáhnout", True)):
            with self.subTest(answer=answer):
                before = len(self.opened())
                standin, program, window = self.start("9.9.9")
                # The task dialog's controls come and take their places one by one: read it once
                # every part is there and two reads in a row agree.
                seen = []

                def settled():
                    found = next((c for name, c in self.session.top_windows() if name == "Nová verze"), None)
                    texts = [t for _, t, _ in found or []]
                    whole = found and all(any(n in t for t in texts) for n in ("Později", "Stáhnout", "Otevře se"))
                    stable = whole and seen and seen[-1] == found
                    seen.append(found)
                    return found if stable else None

                question = harness.wait_until(settled, 60, 0.5, "the update question did not settle")
                texts = [text for _, text, _ in question]
                self.assertIn("Později", texts)
                self.assertIn(f"Je k\u00a0dispozici nová verze aplikace Brikolt 9.9.9 (máte {VERSION}).\n\n"
                              "Otevřít stránku ke stažení?", texts)
                self.session.click(question, answer)
                if opens:
                    harness.wait_until(lambda: len(self.opened()) > before, 20, 0.2, "nothing was opened")
                    self.assertEqual(self.opened()[before:], [standin.url + "/aplikace"])
                else:
                    time.sleep(2)
                    self.assertEqual(len(self.opened()), before)
                self.close(program, window)


if __name__ == "__main__":
    unittest.main()
