"""A page's new windows: the service's own pages (a link with a target on its login page
too, logged in as the main window is, never in the browser, which has no session), and
another site's pop-up opened by a click's script, open in a window of the program's own, on
the same session and with the opener kept; a link to another site goes to the browser;
nothing opens without a click, and one click opens one window. A pop-up closes itself with
window.close(), asks for its own page only, and goes away when its first page turns into a
download. Closing the main window asks a pop-up with unsaved work first."""

import os
import time
import unittest

from accessibility import AccessibleCase, box_texts
from harness import wait_until

TARGETS = ("odkaz", "skript", "cizi-skript", "cizi-odkaz", "tri", "faktura", "noopener")
LEAVE_TITLE = "Odejít ze stránky?"


class PopupCase(AccessibleCase):

    def setUp(self):
        super().setUp()
        self.foreign = f"http://localhost:{self.standin.port}"
        self.recorder = self.session.install_recorder(self.home)

    def open_opener(self, query=""):
        self.standin.set(login_redirect="/okna?cizi=" + self.foreign + query)
        p = self.start_readable()
        win = p.window()
        self.standin.wait_for_report("page", 30)
        return p, win

    def click_target(self, win, name):
        n = TARGETS.index(name)
        x, y, _, _ = self.client_rect(win)
        # Below the menu bar the page starts; the targets are 80 px high, 40 px down.
        self.session.click(x + 100 + 180 * n, y + 110)

    def shown_windows(self, p, main):
        """The program's windows besides main that a user could see (GTK keeps a 1 px one off
        the screen for the selections it owns)."""
        return [w for w in p.other_windows(main) if self.session.geometry(w)[2] > 1]

    def wait_for_popup(self, p, main, title):
        return wait_until(lambda: (self.session.windows_named(title, p.pid) or [None])[0], 20, 0.1,
                          f"no window {title!r}")

    def popup_report(self, who, key, after=0):
        """What the pop-up `who` reported under `key` (its load's first report)."""
        def look():
            loads = {r["load"] for r in self.standin.reports("popup", after) if r["value"] == who}
            found = [r["value"] for r in self.standin.reports(key, after) if r["load"] in loads]
            return found[0] if found else None
        return wait_until(look, 20, 0.1, f"the pop-up {who!r} reported no {key!r}")


class PopupTest(PopupCase):

    def test_the_services_pages_and_a_sites_scripted_pop_up_open_in_a_window_of_ours(self):
        p, win = self.open_opener()
        cases = (
            # target, the window's title, its page's origin, the size asked for (none: the main window's)
            ("skript", "Okno skript", self.standin.url, (600, 400)),
            ("odkaz", "Okno odkaz", self.standin.url, None),
            ("cizi-skript", "Okno cizi-skript", self.foreign, (500, 450)),
            ("noopener", "Okno noopener", self.standin.url, (500, 300)),
        )
        main_rect = self.client_rect(win)
        for target, title, origin, size in cases:
            with self.subTest(target=target):
                after = self.standin.last_seq()
                self.click_target(win, target)
                popup = self.wait_for_popup(p, win, title)
                self.assertEqual(self.popup_report(target, "origin", after), origin)
                # The same session as the main window, whatever the origin (the stand-in serves both).
                if origin == self.standin.url:
                    self.assertEqual(self.popup_report(target, "session", after), "ano")
                # A link with a target has no opener, as in browsers (it implies noopener).
                has_opener = target in ("skript", "cizi-skript")
                self.assertEqual(self.popup_report(target, "opener", after), "ano" if has_opener else "ne")
                if has_opener:
                    # It reports back to the page that opened it.
                    message = wait_until(lambda: [r for r in self.standin.reports("message", after)
                                                  if r["value"] == "hotovo " + target], 15, 0.1,
                                         "the opener heard nothing from its pop-up")
                    self.assertEqual(message[0]["value"], "hotovo " + target)
                # Its own window, not a dialog of the main one, without a menu bar, over its opener.
                self.assertIsNone(self.session.transient_for(popup))
                px, py, pw, ph = self.client_rect(popup)
                if size is not None:
                    self.assertLessEqual(abs(pw - size[0]), 40, (pw, ph))
                    self.assertLessEqual(abs(ph - size[1]), 80, (pw, ph))
                else:
                    self.assertEqual((pw, ph), main_rect[2:])
                mx, my, mw, mh = main_rect
                self.assertLess(abs((px + pw // 2) - (mx + mw // 2)), 60)
                self.assertLess(abs((py + ph // 2) - (my + mh // 2)), 80)
                frame = self.accessibility().application(p.pid).find("frame", title)
                self.assertIsNotNone(frame)
                self.assertIsNone(frame.find("menu bar"))
                bars = [a.name for a in frame.find_all("label")
                        if a.name.startswith("Jiný web") and "showing" in a.states]
                self.assertEqual(bool(bars), origin == self.foreign, bars)
                # The page's window.close() closes it; the main window stays.
                x, y, _, _ = self.client_rect(popup)
                self.session.click(x + 100, y + 120)
                wait_until(lambda: not self.session.window_exists(popup) or not self.session.is_mapped(popup),
                           15, 0.1, "window.close() left the pop-up open")
                self.assertTrue(self.session.is_mapped(win))
        self.assertEqual(self.recorder.urls(), [])
        self.assertTrue(p.running())

    def test_a_link_to_another_site_goes_to_the_browser_and_one_click_opens_one_window(self):
        p, win = self.open_opener()
        self.click_target(win, "cizi-odkaz")
        self.assertEqual(self.recorder.wait_for_url(), self.foreign + "/okno?kdo=cizi-odkaz")
        after = self.standin.last_seq()
        self.click_target(win, "tri")
        self.assertEqual(self.standin.wait_for_report("opened_of_three", 15, after), "1")
        self.wait_for_popup(p, win, "Okno tri0")
        self.assertEqual(self.session.windows_named("Okno tri1", p.pid) + self.session.windows_named("Okno tri2", p.pid),
                         [])
        self.assertEqual(len(self.standin.requests("/okno", after)), 1)
        self.assertEqual(self.recorder.urls(), [self.foreign + "/okno?kdo=cizi-odkaz"])

    def test_without_a_click_nothing_opens(self):
        p, win = self.open_opener("&casovac")
        self.assertEqual(self.standin.wait_for_report("timer_opened", 15), "ne")
        self.assertEqual(self.standin.requests("/okno"), [])
        self.assertEqual(self.shown_windows(p, win), [])
        self.assertEqual(self.recorder.urls(), [])

    def test_a_pop_up_whose_page_is_a_download_goes_and_the_file_is_saved(self):
        p, win = self.open_opener()
        # A window opened and closed before must not take the next one's downloads with it.
        self.click_target(win, "skript")
        popup = self.wait_for_popup(p, win, "Okno skript")
        self.popup_report("skript", "origin")
        # Its page's own "Zavřít" (window.close()).
        x, y, _, _ = self.client_rect(popup)
        self.session.click(x + 100, y + 120)
        wait_until(lambda: not self.session.window_exists(popup) or not self.session.is_mapped(popup), 15, 0.1,
                   "the first pop-up stayed")
        downloads = os.path.join(self.home["HOME"], "Downloads")
        after = self.standin.last_seq()
        self.click_target(win, "faktura")
        self.standin.wait_for_request("/stahovani/export.csv", 15, after)
        saved = os.path.join(downloads, "export.csv")
        wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 20, 0.2, "export.csv was not saved")
        # Nothing of the pop-up stays; the main window tells about the file.
        wait_until(lambda: self.shown_windows(p, win) == [], 15, 0.1, "the pop-up stayed")
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        wait_until(lambda: any(a.name.startswith("Staženo") for a in frame.find_all("label")), 15, 0.2,
                   "the main window does not tell about the download")
        self.assertTrue(p.running())

    def test_ctrl_r_reloads_the_pop_up_it_is_pressed_in(self):
        p, win = self.open_opener()
        self.click_target(win, "skript")
        popup = self.wait_for_popup(p, win, "Okno skript")
        self.popup_report("skript", "origin")
        after = self.standin.last_seq()
        self.session.key(popup, "ctrl+r")
        self.standin.wait_for_request("/okno", 15, after)
        self.assertEqual(self.standin.requests("/okna", after), [])


def test_link_with_target_to_the_service_opens_in_a_window_of_ours(session, standin, recorder, start):
    p = start()
    win = p.window()
    standin.wait_for_report("cookie", 30)
    after = standin.last_seq()

    # The link fills the page's top-right corner, below the menu bar.
    x, y, w, h = session.geometry(win)
    session.click(x + w - 60, y + 80)

    popup = wait_until(lambda: (session.windows_named("Stáhnout Brikolt – stand-in", p.pid) or [None])[0], 15,
                       message="no window of ours for the link")
    request = standin.wait_for_request("/aplikace", 15, after)
    assert any(k.lower() == "cookie" and "relace=" in v for k, v in request["headers"])
    assert session.transient_for(popup) is None
    assert recorder.urls() == []
    # The main window neither left nor reloaded its page.
    assert standin.requests("/prihlaseni", after) == []


class PopupClosingTest(PopupCase):

    def type_into_popup(self, popup, text):
        x, y, _, _ = self.client_rect(popup)
        self.type_until_seen(popup, (x + 150, y + 230), text,
                             lambda: any(r["value"] == text for r in self.standin.reports("popup_text")))

    def test_closing_the_main_window_asks_a_pop_up_with_unsaved_work_first(self):
        p, win = self.open_opener()
        self.click_target(win, "skript")
        popup = self.wait_for_popup(p, win, "Okno skript")
        self.type_into_popup(popup, "rozepsano")

        for answer in ("Zůstat", "Odejít"):
            with self.subTest(answer=answer):
                after = self.standin.last_seq()
                self.session.key(win, "alt+F4")
                box = self.wait_for_box(p)
                # The question belongs to the pop-up, whose page objected.
                self.session.find_dialog(LEAVE_TITLE, popup)
                self.assertEqual(box_texts(box)[1], ["Odejít", "Zůstat"])
                # It names the page and that it is not the main window's.
                self.assertIn("na stránce „Okno skript“ ve\u00a0vedlejším okně", box_texts(box)[0])
                self.session.click(*box.find("push button", answer).centre())
                if answer == "Odejít":
                    self.assertEqual(p.wait(timeout=15), 0)
                    break
                wait_until(lambda: not self.boxes(p), 10, 0.2, "the question stayed")
                self.assertTrue(self.standin.reports("popup_beforeunload", after))
                time.sleep(1)
                # Both windows stay, with their pages.
                self.assertTrue(self.session.is_mapped(win) and self.session.is_mapped(popup))
                self.assertEqual(self.standin.requests("/okno", after) + self.standin.requests("/okna", after), [])

    def test_closing_a_pop_up_asks_only_for_its_own_page(self):
        p, win = self.open_opener()
        self.click_target(win, "skript")
        popup = self.wait_for_popup(p, win, "Okno skript")
        self.type_into_popup(popup, "rozepsano")
        self.session.key(popup, "alt+F4")
        box = self.wait_for_box(p)
        self.session.find_dialog(LEAVE_TITLE, popup)
        self.session.click(*box.find("push button", "Odejít").centre())
        wait_until(lambda: not self.session.window_exists(popup) or not self.session.is_mapped(popup), 15, 0.1,
                   "the pop-up stayed")
        self.assertTrue(p.running())
        self.assertTrue(self.session.is_mapped(win))


if __name__ == "__main__":
    unittest.main()
