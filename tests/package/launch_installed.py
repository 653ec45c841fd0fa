"""The installed program, started from its launcher entry as a desktop would.

Runs `gtk-launch <desktop id>` in a private headless session next to the
stand-in of the service and watches the program reach the login page.
Arguments: the desktop id, the installed launcher file, the version the
package carries.
"""

import configparser
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

DESKTOP_ID, DESKTOP_FILE, VERSION = sys.argv[1:4]


def launcher_entry():
    entry = configparser.ConfigParser(interpolation=None, strict=False)
    entry.optionxform = str
    entry.read(DESKTOP_FILE, encoding="utf-8")
    return entry["Desktop Entry"]


class LaunchFromMenuTest(unittest.TestCase):
    def test_launcher_starts_the_installed_program_which_reaches_the_login_page(self):
        with harness.HeadlessSession() as session:
            standin = session.standin(version_body=json.dumps({"version": VERSION}))
            # gtk-launch hands its own environment to the program, so the
            # server override reaches it that way.
            env = dict(session.env, **session.new_home("launch"), ZUVOVAD_IZAVIZ=standin.url)
            # The program inherits gtk-launch's output, so that goes to a file
            # rather than a pipe that would stay open while the program runs.
            log = os.path.join(session.logs, "gtk-launch.log")
            with open(log, "wb") as out:
                launched = subprocess.run(["gtk-launch", DESKTOP_ID], env=env, stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=out, timeout=30)
            with open(log, "rb") as f:
                self.assertEqual(launched.returncode, 0, f.read().decode("utf-8", "replace"))

            login = standin.wait_for_request("/prihlaseni", timeout=60)
            self.assertTrue([e for e in standin.requests("/healthz") if e["seq"] < login["seq"]],
                            "the login page was requested without a probe first")

            window = session.find_window("Brikolt", timeout=30, dialogs=False)
            pid = session.window_pid(window)
            self.assertEqual(os.readlink(f"/proc/{pid}/exe"), "/usr/bin/brikolt")
            # The desktop matches the window to its launcher through the WM class.
            wm_class = session.x("xprop", "-id", str(window), "WM_CLASS")
            self.assertIn(f'"{launcher_entry()["StartupWMClass"]}"', wm_class.split("=", 1)[1])
            # Whatever the launch left running goes with the session, found by
            # its marker in the environment.


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
