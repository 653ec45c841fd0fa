"""A page's alert, confirm and prompt: our own Czech dialogs, modal to the window, named
after the site of the frame that asks, read by a screen reader as a message box. A frame
of another site than the top page's asks only right after a click in it; otherwise the
page hears at once what a dismissed dialog answers. The service runs on 127.0.0.1; the
same stand-in under the name localhost is the third party."""

import unittest
import urllib.parse

from accessibility import AccessibleCase
from accessibility import Atspi
from harness import wait_until

MENU_PX = 40  # the page starts below the menu bar
KINDS = ("alert", "confirm", "prompt")
MESSAGES = {"alert": "Objednávka byla uložena.", "confirm": "Smazat objednávku?", "prompt": "Vaše jméno:"}


class ScriptDialogsTest(AccessibleCase):

    def setUp(self):
        super().setUp()
        self.service_host = f"127.0.0.1:{self.standin.port}"
        self.foreign_host = f"localhost:{self.standin.port}"

    def open(self, path):
        self.standin.set(login_redirect=path)
        p = self.start_readable()
        win = p.window()
        return p, win

    def result(self, kind, after, timeout=30):
        """(kde, vysledek) of the page's report on its `kind` dialog."""
        def reported():
            asked = [r for r in self.standin.reports("dialog", after) if r["value"] == kind]
            if not asked:
                return None
            seq = asked[-1]["seq"]
            pairs = {r["key"]: r["value"] for r in self.standin.reports(None, after) if r["seq"] == seq}
            return pairs["kde"], pairs["vysledek"]

        return wait_until(reported, timeout, 0.1, f"the page did not report its {kind}")

    def dialog_box(self, p, kind):
        """The dialog of `kind` once it takes answers (its buttons take no clicks for a moment)."""
        def answerable():
            for box in self.boxes(p):
                if box.live.get_description() == MESSAGES[kind] and all(
                        "sensitive" in b.states for b in box.find_all("push button")):
                    return box
            return None

        return wait_until(answerable, 20, 0.2, f"no {kind} dialog that takes answers")

    def answer(self, p, win, kind, host, keys):
        """Checks the open dialog as a screen reader and the window manager see it, then
        answers it with keys."""
        title = f"Stránka {host} říká"
        box = self.dialog_box(p, kind)
        self.assertEqual(box.role, "alert")
        self.assertEqual(box.name, title)
        self.assertEqual([b.name for b in box.find_all("push button")],
                         ["OK"] if kind == "alert" else ["Zrušit", "OK"])
        if kind == "prompt":
            field = box.find("text")
            self.assertIsNotNone(field, "the prompt has no field to type in")
            self.assertEqual(Atspi.Text.get_text(field.live, 0, -1), "Jana")
        dialog = self.session.find_dialog(title, owner=win)
        self.session.key(dialog, *keys)

    def test_dialogs_name_the_asking_site_and_a_third_party_needs_a_click(self):
        foreign = f"http://localhost:{self.standin.port}"
        own_frame = "/dialogy?ramec=" + urllib.parse.quote("/dialogy?sam")
        foreign_frame = "/dialogy?ramec=" + urllib.parse.quote(foreign + "/dialogy")
        foreign_frame_alone = "/dialogy?ramec=" + urllib.parse.quote(foreign + "/dialogy?sam")
        enter, escape, typed = ("Return",), ("Escape",), ("ctrl+a", "P", "e", "t", "r", "Return")
        cases = (
            # what, page, whether a click asks, where it asks, site named, {kind: (keys, what the page gets)}
            ("the top page", "/dialogy?sam", False, "top", self.service_host,
             {"alert": (enter, "undefined"), "confirm": (enter, "true"), "prompt": (typed, '"Petr"')}),
            ("a blank frame the page made", "/dialogy?sam&prazdny", False, "top", self.service_host,
             {"alert": (enter, "undefined"), "confirm": (escape, "false"), "prompt": (enter, '"Jana"')}),
            ("a frame of the service", own_frame, False, "ramec", self.service_host,
             {"alert": (escape, "undefined"), "confirm": (escape, "false"), "prompt": (escape, "null")}),
            ("a third party's frame, by itself", foreign_frame_alone, False, "ramec", None,
             {"alert": (None, "undefined"), "confirm": (None, "false"), "prompt": (None, "null")}),
            ("a third party's frame, on a click", foreign_frame, True, "ramec", self.foreign_host,
             {"alert": (enter, "undefined"), "confirm": (enter, "true"), "prompt": (enter, '"Jana"')}),
        )
        for what, path, click, where, host, answers in cases:
            with self.subTest(what):
                after = self.standin.last_seq()
                p, win = self.open(path)
                try:
                    wait_until(lambda: any(r["value"] == "ramec" for r in self.standin.reports("kde", after))
                               if where == "ramec" else self.standin.reports("page", after), 30, 0.2,
                               "the page that asks did not load")
                    x, y, w, h = self.client_rect(win)
                    for n, kind in enumerate(KINDS):
                        keys, expected = answers[kind]
                        if click:
                            self.session.click(x + w * (2 * n + 1) // 6, y + MENU_PX + (h - MENU_PX) // 2)
                        if host is not None:
                            self.answer(p, win, kind, host, keys)
                        # Refused, the dialog never shows: the page would wait for it.
                        self.assertEqual(self.result(kind, after), (where, expected))
                        if host is None:
                            self.assertEqual(self.boxes(p), [])
                finally:
                    p.stop()
                self.standin.clear()


if __name__ == "__main__":
    unittest.main()
