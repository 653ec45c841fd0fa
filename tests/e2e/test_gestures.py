"""What a page gets of the user's one action, and only of it. A blank window a page opens
and writes into is the page of whoever wrote it: a foreign page's, or a third party's frame's,
shows the bar naming that site. Nothing the program itself runs in a page counts as the user
acting: a page the user never touched is not asked about on closing and opens nothing then,
and what a page does after printing opens no window and hands nothing off unasked. One
action's hand-off and download are counted across the window and the pop-ups it opens, and
window.open() of another application's address is a hand-off like a link."""

import os
import unittest

from accessibility import AccessibleCase, box_texts
from harness import wait_until

LINK_QUESTION = "Otevřít odkaz „"
LEAVE_TITLE = "Odejít ze stránky?"
DOWNLOAD_QUESTION = "Stáhnout více souborů?"
BAR = "Jiný web"


class GestureCase(AccessibleCase):

    def setUp(self):
        super().setUp()
        self.foreign = f"http://localhost:{self.standin.port}"
        self.recorder = self.session.install_recorder(self.home, ("mailto",))

    def open_page(self, akce, origin="", frame_origin=""):
        """The main window on /gesta?akce= of `origin` (the service's when empty), in a
        frame of `frame_origin` when given; waits until the page (or its frame) is there."""
        query = "/gesta?akce=" + akce + ("&ramec=" + frame_origin if frame_origin else "")
        self.standin.set(login_redirect=(origin or "") + query)
        p = self.start_readable()
        win = p.window()
        wait_until(lambda: [r for r in self.standin.reports("akce") if r["value"] == akce] and
                   (not frame_origin or [r for r in self.standin.reports("framed") if r["value"] == "ano"]),
                   30, 0.1, "the page did not load")
        return p, win

    def click_page(self, win):
        x, y, w, h = self.client_rect(win)
        self.session.click(x + w // 2, y + h // 2)

    def popup_bar(self, p):
        """The bars shown in the blank pop-up (the frame titled as the program, without the
        main window's menu bar), or None while there is no such window."""
        frames = [f for f in self.accessibility().application(p.pid).find_all("frame", "Brikolt")
                  if f.find("menu bar") is None]
        if not frames:
            return None
        return [a.name for a in frames[0].find_all("label") if a.name.startswith(BAR) and "showing" in a.states]


class BlankWindowTest(GestureCase):

    def test_a_blank_window_is_whoever_wrote_it(self):
        foreign_host = self.foreign.split("//", 1)[1]
        cases = (
            # who writes the window: the main window's page origin, its frame's origin; whether the bar names the foreign host
            ("a foreign page", self.foreign, "", True),
            ("a foreign frame in the service's page", "", self.foreign, True),
            ("the service's page", "", "", False),
            ("the service's frame in a foreign page", self.foreign, self.standin.url, False),
        )
        for who, origin, frame_origin, named in cases:
            with self.subTest(who=who):
                self.standin.clear()
                p, win = self.open_page("prazdne", origin, frame_origin)
                self.addCleanup(p.stop)
                self.click_page(win)
                self.assertEqual(self.standin.wait_for_report("blank_opened", 15), "ano")
                wait_until(lambda: self.popup_bar(p) is not None, 15, 0.1, "no blank window")
                if named:
                    bars = wait_until(lambda: self.popup_bar(p), 15, 0.1, "the blank window has no bar")
                    self.assertEqual(bars, [f"{BAR}: {foreign_host} – připojení není zabezpečené"])
                else:
                    # The page's origin is told within moments of the window's first page; the
                    # page itself reports after the window was written, and later again.
                    self.standin.wait_for_report("afterwrite", 15)
                    self.assertEqual(self.popup_bar(p), [])
                p.stop()

class OwnScriptsTest(GestureCase):
    """The page objects to being left and, when asked, opens a window and sends itself to
    the mail program; at afterprint it does the same."""

    def dialog_names(self, p, win):
        return [self.session.window_name(d) for d in self.session.dialogs_of(win)]

    def test_closing_a_page_the_user_never_touched_asks_nothing_and_starts_nothing(self):
        p, win = self.open_page("nic")
        self.assertEqual(p.close(), 0)
        self.assertEqual(self.standin.requests("/okno"), [])
        self.assertEqual(self.recorder.urls(), [])

    def test_closing_a_page_the_user_acted_in_asks_and_its_leave_listener_gets_nothing(self):
        p, win = self.open_page("nic")
        self.click_page(win)
        after = self.standin.last_seq()
        self.session.key(win, "alt+F4")
        box = self.wait_for_box(p)
        self.assertEqual(box_texts(box)[0].split("\n")[0], LEAVE_TITLE)
        self.assertEqual(self.standin.wait_for_report("leaving_opened", 15, after), "ne")
        # Its mail address neither went out nor was asked about while the user closes the page.
        self.assertEqual(self.dialog_names(p, win), [LEAVE_TITLE])
        self.session.click(*box.find("push button", "Odejít").centre())
        self.assertEqual(p.wait(timeout=15), 0)
        self.assertEqual(self.standin.requests("/okno"), [])
        self.assertEqual(self.recorder.urls(), [])

    def test_what_a_page_does_after_printing_opens_no_window_and_hands_nothing_off(self):
        p, win = self.open_page("tisk")
        self.click_page(win)
        dialog = self.session.find_dialog("Print", owner=win)
        after = self.standin.last_seq()
        self.session.activate(dialog)
        self.session.x("xdotool", "key", "Escape")
        self.assertEqual(self.standin.wait_for_report("afterprint_opened", 15, after), "ne")
        # The mail address waits for the user's word.
        wait_until(lambda: any(n.startswith(LINK_QUESTION) for n in self.dialog_names(p, win)), 15, 0.2,
                   "the page's mail address was not asked about")
        self.assertEqual(self.standin.requests("/okno"), [])
        self.assertEqual(self.recorder.urls(), [])


class OneActionTest(GestureCase):

    def test_fifteen_mail_windows_in_one_click_hand_off_once(self):
        p, win = self.open_page("posta")
        self.click_page(win)
        self.assertEqual(self.standin.wait_for_report("mail_opens", 15), "15")
        # The first goes out; the next asks, and the rest are dropped while it does.
        wait_until(lambda: any(n.startswith(LINK_QUESTION) for n in
                               [self.session.window_name(d) for d in self.session.dialogs_of(win)]), 15, 0.2,
                   "the page's second mail window was not asked about")
        mails = wait_until(self.recorder.urls, 15, 0.1, "the click's mail window was not handed off")
        self.assertEqual(mails, ["mailto:objednavky0@example.cz"])
        self.assertEqual(len([d for d in self.session.dialogs_of(win)
                              if self.session.window_name(d).startswith(LINK_QUESTION)]), 1)

    def test_a_frames_download_and_a_pop_ups_in_one_click_save_one_file(self):
        p, win = self.open_page("stahovani")
        self.click_page(win)
        folder = os.path.join(self.home["HOME"], "Downloads")
        # The second download is the page's extra one, whichever window it arrives in.
        wait_until(lambda: any(DOWNLOAD_QUESTION in [self.session.window_name(d) for d in self.session.dialogs_of(w)]
                               for w in [win, *p.other_windows(win)]), 30, 0.2,
                   "the second download was not asked about")
        files = wait_until(lambda: os.path.isdir(folder) and os.listdir(folder), 15, 0.2, "no file was saved")
        self.assertEqual(files, ["export.csv"])
        self.assertEqual(len(self.standin.requests("/stahovani/export.csv")), 2)


if __name__ == "__main__":
    unittest.main()
