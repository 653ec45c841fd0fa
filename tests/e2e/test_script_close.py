"""A page's script closing a window: a script closes only the windows a page opened, so
the main window, which the program opened, is closed by the user alone: neither its own
page (window.close()) nor another site's pop-up (opener.close()) or frame (top.close())
closes it. While the windows are asked whether they may close, none opens."""

import time
import unittest
import urllib.parse

from accessibility import box_texts
from test_popups import LEAVE_TITLE, PopupCase


class ScriptCloseTest(PopupCase):

    def test_no_script_closes_the_main_window(self):
        frame = "/ramec?src=" + urllib.parse.quote(self.foreign + "/okno?kdo=ramec&zavrit=top", safe="")
        cases = (
            # name, the main window's page (its history one page long, so WebKit lets the
            # script close it), the pop-up to open from it (none: none)
            ("another site's pop-up calls opener.close()", "/okna?cizi=" + self.foreign + "&okno=zavrit%3Dopener",
             "cizi-skript"),
            ("another site's frame calls top.close()", frame, None),
            ("the page calls window.close()", "/okno?kdo=hlavni&zavrit=self", None),
        )
        for name, page, popup_target in cases:
            with self.subTest(name):
                self.standin.set(login_redirect=page)
                after = self.standin.last_seq()
                p = self.start_readable()
                win = p.window()
                if popup_target:
                    self.standin.wait_for_report("page", 30, after)
                    self.click_target(win, popup_target)
                self.standin.wait_for_report("close_called", 30, after)
                time.sleep(1.5)
                self.assertTrue(p.running())
                self.assertTrue(self.session.is_mapped(win))
                if popup_target:
                    self.assertTrue(self.session.windows_named("Okno " + popup_target, p.pid))
                self.assertEqual(p.close(), 0)

    def test_a_pop_up_asked_on_closing_opens_no_window(self):
        p, win = self.open_opener("&okno=odchod%3Dotevri")
        self.click_target(win, "skript")
        popup = self.wait_for_popup(p, win, "Okno skript")
        x, y, _, _ = self.client_rect(popup)
        self.type_until_seen(popup, (x + 150, y + 230), "rozepsano",
                             lambda: any(r["value"] == "rozepsano" for r in self.standin.reports("popup_text")))
        after = self.standin.last_seq()
        self.session.key(win, "alt+F4")
        box = self.wait_for_box(p)
        self.session.find_dialog(LEAVE_TITLE, popup)
        self.assertEqual(self.standin.wait_for_report("leaving_opened", 15, after), "ne")
        self.assertEqual(self.session.windows_named("Okno navic", p.pid), [])
        self.assertEqual(box_texts(box)[1], ["Odejít", "Zůstat"])
        self.session.click(*box.find("push button", "Odejít").centre())
        self.assertEqual(p.wait(timeout=15), 0)
        self.assertEqual([r for r in self.standin.requests("/okno", after)], [])


if __name__ == "__main__":
    unittest.main()
