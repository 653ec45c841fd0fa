"""The Windows program under Wine, where no web-view runtime exists: it asks
whether to install one and, when the user declines, ends with the one
"Chyba: " line on standard error and exit status 0.

The question is declined only in ways that cannot start the download (its
"Ukončit" button, the close box): the installer's address is the
publisher's, and tests stay on loopback. (Wine's task dialogs ignore Escape,
which Windows treats as the close box.)
"""

import os
import unittest

from wine_session import WineSession

PROGRAM = os.environ.get("BRIKOLT_WINDOWS_BIN", "")
STATE = os.environ.get("BRIKOLT_WINE_STATE", "")
EXPECTED = "Chyba: chybí Microsoft Edge WebView2 Runtime ve verzi 122.0.2365.46 nebo novější\n"


@unittest.skipUnless(PROGRAM and STATE, "BRIKOLT_WINDOWS_BIN and BRIKOLT_WINE_STATE name the program and prefix")
class RuntimeQuestion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(STATE)
        cls.session.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def test_declining_ends_the_run_with_the_error_line(self):
        for way in ("button", "close box"):
            with self.subTest(way=way):
                program = self.session.run_program(PROGRAM)
                controls = self.session.wait_dialog("Brikolt", "Nainstalovat")
                texts = [text for _, text, _ in controls]
                self.assertIn("Ukončit", texts)
                self.assertTrue(any("122.0.2365.46 nebo novější" in t and "Stáhnout ho od společnosti Microsoft" in t
                                    for t in texts), texts)
                if way == "button":
                    self.session.click(controls, "Ukončit")
                else:
                    window = self.session.find_window("Brikolt", timeout=30)
                    self.session.key(window, "alt+F4")
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.out(), "")
                self.assertEqual(program.err(), EXPECTED)


if __name__ == "__main__":
    unittest.main()
