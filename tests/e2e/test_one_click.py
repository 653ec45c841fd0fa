"""One click in a page brings about one hand-off, one download and one window at most;
what the page asks for beyond that, in the same click, goes the page's own way: the
link question, the multiple-downloads question, or nothing for a window."""

import os
import unittest
import urllib.parse

from accessibility import AccessibleCase, box_texts
from harness import wait_until

LINK_QUESTION = "Otevřít odkaz „"  # how the link question begins
DOWNLOAD_QUESTION = "Stáhnout více souborů?"


class OneClickTest(AccessibleCase):

    def test_a_click_that_asks_fifteen_times_for_each_gets_one_of_each(self):
        recorder = self.session.install_recorder(self.home, ("mailto",))
        self.standin.set(login_redirect="/zaplava")
        p = self.start_readable()
        win = p.window()
        self.standin.wait_for_report("page", 30)
        after = self.standin.last_seq()
        x, y, w, h = self.client_rect(win)
        self.session.click(x + w // 2, y + h // 2)

        self.assertEqual(self.standin.wait_for_report("flood_opened", 15, after), "1")
        # The page did ask for more than one download (held ones keep their connections, so
        # the engine sends the rest only as those go).
        wait_until(lambda: len(self.standin.requests("/stahovani/export.csv", after)) > 3, 30, 0.2,
                   "the page's frames did not ask for several downloads")
        # The rest waits for the user: one question for the mail, one for the downloads.
        def both_asked():
            names = [self.session.window_name(d) for d in self.session.dialogs_of(win)]
            return any(n.startswith(LINK_QUESTION) for n in names) and DOWNLOAD_QUESTION in names

        wait_until(both_asked, 30, 0.2, "the page's extra requests asked nothing")
        folder = os.path.join(self.home["HOME"], "Downloads")
        wait_until(lambda: os.path.isdir(folder) and os.listdir(folder) == ["export.csv"], 15, 0.2,
                   "the click's own download was not saved")
        mails = wait_until(recorder.urls, 15, 0.1, "the click's own mail link was not handed off")
        self.assertEqual(len(mails), 1, mails)
        popups = [wid for wid in p.other_windows(win) if self.session.window_name(wid).startswith("Okno")]
        self.assertEqual(len(popups), 1)
        self.assertEqual(len(self.standin.requests("/okno", after)), 1)
        # Nothing more went while the questions wait.
        self.assertEqual(os.listdir(folder), ["export.csv"])
        self.assertEqual(len(recorder.urls()), 1)
        boxes = [box_texts(b)[1] for b in self.boxes(p)]
        self.assertIn(["Povolit", "Zakázat"], boxes)

    def test_a_key_after_a_click_is_an_action_of_its_own(self):
        mail = "mailto:objednavky@example.cz"
        recorder = self.session.install_recorder(self.home, ("mailto",))
        # The whole page is the one link, so the click leaves it focused.
        self.standin.set(login_redirect="/ven?na=" + urllib.parse.quote(mail))
        p = self.start_readable()
        win = p.window()
        self.standin.wait_for_report("page", 30)
        x, y, w, h = self.client_rect(win)
        self.session.click(x + w // 2, y + h // 2)
        wait_until(lambda: recorder.urls() == [mail], 15, 0.1, f"the click handed off {recorder.urls()}")
        # The click's one hand-off is used; Enter on the link is a new action with one of its own.
        self.session.key(win, "Return")
        wait_until(lambda: len(recorder.urls()) == 2 or self.boxes(p), 15, 0.1, "Enter on the link did nothing")
        self.assertEqual(self.boxes(p), [], "Enter on the link was asked about")
        self.assertEqual(recorder.urls(), [mail, mail])


if __name__ == "__main__":
    unittest.main()
