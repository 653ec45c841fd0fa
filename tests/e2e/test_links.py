"""Links out of the service's pages: mail and phone go to the desktop's handler when the
user clicked them (in a frame of another origin too), other applications and anything a
page starts by itself only after a question, local files and inline documents never; the
page keeps its state throughout. Back and forward move through the page's history.
"""

import time
import unittest
import urllib.parse

from accessibility import AccessibleCase, box_texts
from harness import QUESTION_INPUT_DELAY, latest_text, wait_until

# The stand-in's work page (/stranka) lays its links out in rows of seven.
LINKS = ("mail", "tel", "other", "unknown", "file", "data", "next", "mail-new-window", "script", "pdf")
TYPED = "rozepsana poznamka 42"


def ask_title(address):
    """The link question, the same whether the user clicked or the page asked."""
    return f"Otevřít odkaz „{address}“ v\u00a0aplikaci Recorder?"



class LinkCase(AccessibleCase):

    def open_work_page(self, schemes=()):
        self.handler = self.session.install_recorder(self.home, schemes) if schemes else None
        self.standin.set(login_redirect="/stranka")
        # The stand-in may have served an earlier page of this test: only this start's count.
        after = self.standin.last_seq()
        p = self.start_readable()
        win = p.window()
        self.page = self.standin.wait_for_report("page", 30, after)
        self.load = self.standin.reports("page", after)[-1]["load"]
        return p, win

    def click_link(self, win, name):
        n = LINKS.index(name)
        x, y, _, _ = self.client_rect(win)
        # Below the menu bar (under 40 px) the page starts; the targets are 80 px high.
        self.session.click(x + 100 + 180 * (n % 7), y + 110 + 100 * (n // 7))

    def type_text(self, win):
        """Types into the page's text box and waits until the page has it."""
        x, y, _, _ = self.client_rect(win)
        self.type_until_seen(win, (x + 300, y + 400), TYPED, lambda: self.latest_text() == TYPED, settle=0.5)

    def latest_text(self):
        return latest_text(self.standin, self.load)

    def assert_page_kept(self, p, after):
        """The same page instance is still there, with the typed text, and asked nothing."""
        seen = self.standin.last_seq()
        wait_until(lambda: self.standin.reports("text", seen), 5, 0.2, "the page stopped reporting")
        self.assertEqual(self.latest_text(), TYPED)
        self.assertEqual(self.standin.reports("pagehide", after), [], "the page was left")
        self.assertEqual(self.standin.reports("page", after), [], "a page was loaded")
        self.assertEqual(self.boxes(p), [])


class HandOffTest(LinkCase):

    def test_mail_and_phone_links_reach_their_handler_and_the_page_keeps_its_text(self):
        p, win = self.open_work_page(schemes=("mailto", "tel", "sms"))
        self.type_text(win)
        after = self.standin.last_seq()
        # In the page, asking for a new window, and set by an in-page script.
        for name in ("mail", "tel", "mail-new-window", "script"):
            self.click_link(win, name)
            time.sleep(0.5)
        want = ["mailto:jana.novakova@example.cz?subject=Objedn%C3%A1vka%2042", "tel:+420123456789",
                "mailto:objednavky@example.cz", "sms:+420123456789"]
        wait_until(lambda: len(self.handler.urls()) >= len(want), 15, 0.1,
                   f"the handler got {self.handler.urls()}")
        self.assertEqual(self.handler.urls(), want)
        self.assertEqual(self.standin.report("script_link", after), "ran")
        time.sleep(1.0)
        self.assert_page_kept(p, after)
        self.assertEqual(p.other_windows(win), [])


class OtherApplicationTest(LinkCase):

    def test_other_schemes_ask_first_files_and_inline_documents_are_refused(self):
        p, win = self.open_work_page(schemes=("brikolt-test",))
        self.type_text(win)
        after = self.standin.last_seq()

        for answer, opened in (("Zrušit", []), ("Otevřít", ["brikolt-test:zakaznik?id=7"])):
            with self.subTest(answer=answer):
                self.click_link(win, "other")
                box = self.wait_for_box(p)
                question = self.session.find_dialog(ask_title("brikolt-test:zakaznik?id=7"), win, 10)
                message, buttons, _ = box_texts(box)
                self.assertEqual(message.split("\n")[0], ask_title("brikolt-test:zakaznik?id=7"))
                self.assertEqual(buttons, ["Otevřít", "Zrušit"])
                # A question of the window: modal to it, its safe answer the default.
                self.assertIn("modal", box.states)
                self.assertIn("default", box.find("push button", "Zrušit").states)
                self.assertNotIn("default", box.find("push button", "Otevřít").states)
                self.assertNotIn("_NET_WM_STATE_ABOVE", self.session.wm_state(question))
                self.session.click(*box.find("push button", answer).centre())
                wait_until(lambda: not self.session.window_exists(question) or not self.session.is_mapped(question),
                           10, 0.2, "the question stayed")
                time.sleep(1.0)
                self.assertEqual(self.handler.urls(), opened)

        for name in ("file", "data"):
            with self.subTest(refused=name):
                self.click_link(win, name)
                time.sleep(1.5)
                self.assert_page_kept(p, after)

        # A scheme nothing handles: a short notice, and the page stays.
        self.click_link(win, "unknown")
        frame = lambda: self.accessibility().application(p.pid).find("frame", "Brikolt")  # noqa: E731
        notice = wait_until(lambda: [a.name for a in frame().find_all("label") if "nezname-schema:" in a.name], 10,
                            0.2, "no notice about the unknown scheme")
        self.assertEqual(notice, ["Odkaz „nezname-schema:zakaznik/7“ nelze otevřít: "
                                  "v\u00a0počítači není aplikace, která by ho otevřela."])
        self.assert_page_kept(p, after)


class ClickThroughTest(LinkCase):

    def test_a_click_as_the_question_shows_answers_nothing_and_one_after_its_delay_does(self):
        address = "brikolt-test:zakaznik?id=7"
        p, win = self.open_work_page(schemes=("brikolt-test",))
        # Where "Otevřít" shows, learnt from a first question, declined.
        self.click_link(win, "other")
        box = self.wait_for_box(p)
        spot = box.find("push button", "Otevřít").centre()
        self.session.click(*box.find("push button", "Zrušit").centre())
        wait_until(lambda: not self.boxes(p), 10, 0.2, "the question stayed")

        # The second click of a double-click on the link, on the spot where the question then shows.
        self.click_link(win, "other")
        question = wait_until(lambda: (self.session.windows_named(ask_title(address), p.pid) or [None])[0], 10, 0.02,
                              "no question")
        seen = time.monotonic()
        self.session.x("xdotool", "mousemove", str(spot[0]), str(spot[1]), "click", "1")
        if time.monotonic() - seen >= QUESTION_INPUT_DELAY:
            self.skipTest("the click did not come within the question's delay")
        box = self.wait_for_box(p)
        self.assertTrue(self.session.is_mapped(question), "the early click answered the question")
        self.assertEqual(box.find("push button", "Otevřít").centre(), spot)
        self.assertEqual(self.handler.urls(), [])

        # Once the question takes answers, the same click answers it.
        self.session.click(*spot)
        wait_until(lambda: not self.session.window_exists(question) or not self.session.is_mapped(question),
                   10, 0.2, "the question stayed")
        self.assertEqual(self.handler.wait_for_url(15), address)


class UnaskedLinkTest(LinkCase):
    """Navigations the user did not start (a timer, no click), and links inside a frame
    of another origin in the service's page."""

    def start_on(self, page, framed=False):
        """The program, in a home of its own whose handler has seen nothing yet, on a work page
        of the stand-in: the page itself, or the page in a frame of another origin."""
        self.home = self.session.new_home()
        self.handler = self.session.install_recorder(self.home, ("mailto", "brikolt-test"))
        if framed:
            page = "/ramec?src=" + urllib.parse.quote(f"http://localhost:{self.standin.port}{page}", safe="")
        self.standin.set(login_redirect=page)
        p = self.start_readable(home=self.home)
        return p, p.window()

    def start_with_timer(self, address, times=1, framed=False):
        return self.start_on(f"/stranka?casovac={urllib.parse.quote(address)}&kolikrat={times}", framed)

    def answer(self, p, win, button, address):
        box = self.wait_for_box(p)
        question = self.session.find_dialog(ask_title(address), win, 10)
        message, buttons, _ = box_texts(box)
        self.session.click(*box.find("push button", button).centre())
        wait_until(lambda: not self.session.window_exists(question) or not self.session.is_mapped(question),
                   10, 0.2, "the question stayed")
        return message

    def test_a_timer_or_a_foreign_frame_asks_first_and_a_flood_leaves_one_question_and_a_working_window(self):
        # (what starts it, the frame it happens in, the link, whether it is asked first)
        # A click in the page itself: HandOffTest and OtherApplicationTest.
        mail, other = "mailto:jana.novakova@example.cz?subject=Objedn%C3%A1vka%2042", "brikolt-test:zakaznik?id=7"
        cases = (
            ("timer", "page", mail, True),
            ("timer", "page", other, True),
            ("timer", "foreign frame", mail, True),
            ("timer", "foreign frame", other, True),
            ("click", "foreign frame", mail, False),
            ("click", "foreign frame", other, True),
        )
        link = {mail: "mail", other: "other"}  # the work page's links to them
        for how, where, address, asked in cases:
            with self.subTest(how=how, where=where, address=address):
                framed = where == "foreign frame"
                if how == "timer":
                    p, win = self.start_with_timer(address, framed=framed)
                else:
                    after = self.standin.last_seq()
                    p, win = self.start_on("/stranka", framed)
                    self.standin.wait_for_report("page", 30, after)
                    self.click_link(win, link[address])
                if asked:
                    self.wait_for_box(p)
                    time.sleep(1.0)
                    self.assertEqual(self.handler.urls(), [], "handed over without asking")
                    self.assertIn(address, self.answer(p, win, "Otevřít", address))
                wait_until(lambda: self.handler.urls(), 10, 0.2, "not handed over")
                self.assertEqual(self.handler.urls(), [address])
                self.assertEqual(self.boxes(p), [])
                self.assertEqual(p.close(), 0)

        # 60 navigations, every 50 ms: one question, the rest dropped.
        p, win = self.start_with_timer("brikolt-test:zaplava", 60)
        self.wait_for_box(p)
        time.sleep(60 * 0.05 + 1.5)
        self.assertEqual(len(self.boxes(p)), 1)
        self.answer(p, win, "Zrušit", "brikolt-test:zaplava")
        time.sleep(1.0)
        self.assertEqual(self.boxes(p), [], "more questions came")
        self.assertEqual(self.handler.urls(), [])
        # The window still works: Ctrl+R loads the page again.
        after = self.standin.last_seq()
        self.session.activate(win)
        self.session.x("xdotool", "key", "ctrl+r")
        self.standin.wait_for_report("page", 20, after)


class HistoryTest(LinkCase):

    def test_alt_arrows_and_mouse_buttons_move_through_the_history(self):
        p, win = self.open_work_page()
        after = self.standin.last_seq()
        self.click_link(win, "next")
        self.assertEqual(self.standin.wait_for_report("page", 15, after), "dalsi")
        x, y, w, h = self.client_rect(win)
        steps = (
            ("Alt+Left", lambda: self.session.key(win, "alt+Left"), "dalsi"),
            ("Alt+Right", lambda: self.session.key(win, "alt+Right"), "stranka"),
            ("mouse back button", lambda: self.session.click(x + w // 2, y + h - 60, button=8), "dalsi"),
            ("mouse forward button", lambda: self.session.click(x + w // 2, y + h - 60, button=9), "stranka"),
        )
        for name, act, left in steps:
            with self.subTest(name):
                after = self.standin.last_seq()
                act()
                self.assertEqual(self.standin.wait_for_report("pagehide", 10, after), left)

        # A PDF, which the web view shows itself, is no trap either.
        self.session.key(win, "alt+Left")
        wait_until(lambda: self.standin.reports("pageshow", after) or self.standin.reports("page", after), 10, 0.1,
                   "the work page did not come back")
        after = self.standin.last_seq()
        self.click_link(win, "pdf")
        self.standin.wait_for_request("/doklad.pdf", 10, after)
        time.sleep(1.0)
        after = self.standin.last_seq()
        self.session.key(win, "alt+Left")
        wait_until(lambda: self.standin.reports("pageshow", after) or self.standin.reports("page", after), 10, 0.1,
                   "Alt+Left did not leave the PDF")
        self.assertEqual(self.boxes(p), [])
        self.assertTrue(p.running())


if __name__ == "__main__":
    unittest.main()
