"""A web process that crashes or is killed: the page comes back once by itself, with a
word that unsaved changes may be lost; when it goes down again at once, a page of its own in
the loader's look with "Načíst znovu" focused, instead of a loop; the keyboard shortcuts keep
working throughout."""

import os
import signal
import time
import unittest

from accessibility import AccessibleCase
from harness import wait_until, web_processes

NOTICE = "Stránka znovu přestala fungovat."
RELOADED = "Stránka přestala fungovat, a\u00a0proto byla znovu načtena. Neuložené změny se mohly ztratit."
RELOAD = "Načíst znovu"


class CrashTest(AccessibleCase):

    def kill_page(self, p):
        pids = wait_until(lambda: web_processes(p.pid), 10, 0.1, "no web process")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def notice(self, p, text=NOTICE):
        """(label, button) of the notice when it shows, else None."""
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        label = frame.find("label", text) if frame else None
        if label is None or "showing" not in label.states:
            return None
        return label, frame.find("push button", RELOAD)

    def test_page_comes_back_once_then_a_notice_and_shortcuts_keep_working(self):
        p = self.start_readable()
        win = p.window()
        self.assert_handed_over()
        self.wait_for_state(win, {"login"})

        # Once: the page is back without any input, and says what may be lost.
        after = self.standin.last_seq()
        self.kill_page(p)
        self.standin.wait_for_request("/prihlaseni", 15, after)
        self.wait_for_state(win, {"login"})
        wait_until(lambda: self.notice(p, RELOADED), 10, 0.2, "no word that the page was reloaded")
        # The bar and its "×" have names a screen reader can say.
        bar = self.accessibility().application(p.pid).find("frame", "Brikolt").find(name="Oznámení")
        self.assertIsNotNone(bar, "the notice bar has no name")
        self.assertIsNotNone(bar.find("label", RELOADED))
        self.assertIsNotNone(bar.find("push button", "Zavřít lištu"), "the bar's × has no name")
        self.assertIsNone(self.notice(p))

        # Again within moments: a page of its own in the loader's look, with "Načíst znovu"
        # (the orange button), not the dead page under a bar; and no loop of reloads.
        after = self.standin.last_seq()
        self.kill_page(p)
        self.wait_for_state(win, {"offline"})
        self.assertIsNone(self.notice(p), "the dead page is left under a bar")
        time.sleep(2.0)
        self.assertEqual(self.standin.requests("/prihlaseni", after), [], "the page was reloaded in a loop")

        # Ctrl+R from the keyboard brings the page back.
        self.session.key(win, "ctrl+r")
        self.standin.wait_for_request("/prihlaseni", 10, after)
        self.wait_for_state(win, {"login"})

        # And the page's own button does the same: it has the focus, so Enter is enough.
        after = self.standin.last_seq()
        self.kill_page(p)
        self.wait_for_state(win, {"offline"})
        self.session.key(win, "Return")
        self.standin.wait_for_request("/prihlaseni", 10, after)
        self.wait_for_state(win, {"login"})

        # Once more, clicked.
        after = self.standin.last_seq()
        self.kill_page(p)
        self.wait_for_state(win, {"offline"})
        self.press_retry(win)
        self.standin.wait_for_request("/prihlaseni", 10, after)
        self.wait_for_state(win, {"login"})
        self.assertTrue(p.running())


if __name__ == "__main__":
    unittest.main()
