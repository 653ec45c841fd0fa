"""Printing a service page: window.print() brings GTK's print dialog as the window's modal
dialog; "Print to File" writes a PDF of the page's print styles with its Czech text, named after
the page's title, into the download folder; Escape
leaves the page as it was.

The dialog is driven as a user does: its parts found over the accessibility bus, clicked
and typed into. The program runs in the harness's C.UTF-8 locale, so GTK speaks English.
The PDF's text is read with pdftotext (poppler-utils).
"""

import os
import subprocess
import time
import unittest


from accessibility import AccessibleCase
from harness import near, wait_until

CZECH = "Příliš žluťoučký kůň úpěl ďábelské ódy"
PRINT_ONLY = "Pouze v tisku: razítko a podpis"
SCREEN_ONLY = ("Pouze na obrazovce", "Tisknout doklad")  # a line and the print button
BUTTON_PX = 200  # the stand-in's print page: the button fills its top 200 px
BUTTON_COLOUR = "#c9d8a0"
PRINTED = "Tisk – stand-in.pdf"  # the page's title


class PrintCase(AccessibleCase):

    def setUp(self):
        super().setUp()
        self.standin.set(login_redirect="/tisk")
        # GTK's file printer would write to the documents folder; ours writes to the downloads.
        self.documents = os.path.join(self.home["HOME"], "Dokumenty")
        self.downloads = os.path.join(self.home["HOME"], "Stažené")
        os.makedirs(self.documents)
        os.makedirs(self.downloads)
        with open(os.path.join(self.home["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Dokumenty"\nXDG_DOWNLOAD_DIR="$HOME/Stažené"\n')

    def open_page(self):
        p = self.start_readable()
        win = p.window()
        self.standin.wait_for_report("page", 30)
        self.load = self.standin.reports("page")[-1]["load"]
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        bar = frame.find("menu bar")
        x, _, w, _ = self.client_rect(win)
        self.page = (x, bar.extents[1] + bar.extents[3], w)
        return p, win

    def press_print(self, win):
        """Clicks the page's print button; returns the print dialog's X window and accessible tree."""
        x, top, w = self.page
        self.session.activate(win)
        self.session.click(x + w // 2, top + BUTTON_PX // 2)
        dialog = self.session.find_dialog("Print", owner=win)
        self.assertIn("_NET_WM_STATE_MODAL", self.session.wm_state(dialog))
        return dialog

    def dialog_tree(self, p, title):
        def look():
            return next((w for w in self.accessibility().application(p.pid).children if w.name == title), None)
        return wait_until(look, 15, 0.2, f"no accessible {title!r}")

    def shown(self, tree, role, name):
        found = [a for a in tree.find_all(role) if "showing" in a.states and name in a.name]
        self.assertTrue(found, f"no {role} {name!r} on show")
        return found[0]

    def settled(self, rect):
        """A screenshot once rect looks the same in two in a row: the page has been drawn."""
        last = [self.session.screenshot()]

        def same():
            now = self.session.screenshot()
            alike = all(now.pixel(px, py) == rgb for px, py, rgb in last[0].region(*rect))
            last[0] = now
            return now if alike else None
        return wait_until(same, 15, 0.3, "the page never settled")

    def page_reports(self, key):
        return [r["value"] for r in self.standin.reports(key) if r["load"] == self.load]

    def assert_same_page(self, after):
        self.assertEqual(self.standin.reports("pagehide", after), [], "the page was left")
        self.assertEqual(self.standin.reports("page", after), [], "a page was loaded")


class PrintTest(PrintCase):

    def test_escape_leaves_the_page_then_print_to_file_holds_the_print_text(self):
        p, win = self.open_page()
        x, top, w = self.page
        # The page's text below the button: print styles would hide a line and show another.
        text_area = (x, top + BUTTON_PX + 10, w, 200)
        wait_until(lambda: near(self.session.pixel(x + 20, top + 20), BUTTON_COLOUR), 20, 0.3,
                   "the page was never drawn")
        before = self.settled(text_area)
        after = self.standin.last_seq()

        with self.subTest("Escape"):
            dialog = self.press_print(win)
            self.assertEqual(self.page_reports("print"), ["called", "returned"])
            self.assertIn("modal", self.dialog_tree(p, "Print").states)
            self.session.activate(dialog)
            self.session.x("xdotool", "key", "Escape")
            wait_until(lambda: not self.session.is_mapped(dialog), 10, 0.2, "Escape did not close the print dialog")
            wait_until(lambda: self.session.active_window() == win, 10, 0.2, "the window did not get the focus back")
            now = self.session.screenshot()
            changed = [(px, py) for (px, py, rgb) in before.region(*text_area) if now.pixel(px, py) != rgb]
            self.assertEqual(changed[:5], [], f"the page changed: {before.path} / {now.path}")
            self.assertEqual(os.listdir(self.documents) + os.listdir(self.downloads), [], "something was printed")
            self.assertEqual(p.other_windows(win), [])
            # The page is told printing is over after a cancelled dialog too, as browsers do.
            self.standin.wait_for_report("afterprint", 15, after)
            self.assert_same_page(after)

        with self.subTest("Print to File"):
            cancelled = self.standin.last_seq()
            # A file of the page's name is already in the download folder.
            with open(os.path.join(self.downloads, PRINTED), "w") as f:
                f.write("older")
            dialog = self.press_print(win)
            tree = self.dialog_tree(p, "Print")
            # GTK's own printer; its output file, a button, is named after the page, in the
            # download folder, with a number.
            self.session.click(*self.shown(tree, "table cell", "Print to File").centre())
            numbered = PRINTED.replace(".pdf", " (1).pdf")
            wait_until(lambda: [a for a in self.dialog_tree(p, "Print").find_all("push button")
                                if a.name.endswith(numbered) and "showing" in a.states], 10, 0.2,
                       "choosing Print to File showed no output file named after the page")
            target = os.path.join(self.downloads, numbered)
            self.session.click(*self.shown(self.dialog_tree(p, "Print"), "push button", "Print").centre())

            # cairo writes the trailer last: a whole file ends with it.
            def written():
                try:
                    with open(target, "rb") as f:
                        return f.read().rstrip().endswith(b"%%EOF")
                except FileNotFoundError:
                    return False
            wait_until(written, 30, 0.2, f"no whole PDF at {target}: {os.listdir(self.documents)}")
            text = subprocess.run(["pdftotext", "-enc", "UTF-8", target, "-"], capture_output=True, check=True,
                                  timeout=30).stdout.decode("utf-8")
            self.assertIn(CZECH, text)
            self.assertIn(PRINT_ONLY, text)
            for line in SCREEN_ONLY:
                self.assertNotIn(line, text)
            self.assertEqual(set(os.listdir(self.downloads)), {PRINTED, numbered})
            self.assertEqual(os.listdir(self.documents), [])
            wait_until(lambda: not self.session.is_mapped(dialog), 10, 0.2, "the print dialog stayed")
            self.standin.wait_for_report("afterprint", 15, cancelled)
            self.assert_same_page(after)


class PrintWithoutClickTest(PrintCase):
    """A page that prints by itself, on load and again whenever printing ends."""

    def setUp(self):
        super().setUp()
        self.standin.set(login_redirect="/tisk-stale")

    def escape(self, dialog):
        self.session.activate(dialog)
        self.session.x("xdotool", "key", "Escape")
        wait_until(lambda: not self.session.is_mapped(dialog), 10, 0.2, "Escape did not close the print dialog")

    def no_dialog_comes(self, p, seconds=3.0):
        """The absence of an event: no print dialog of p's shows within a few seconds of the page's print()."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(self.session.windows_named("Print", p.pid), [], "the print dialog came back")
            time.sleep(0.2)

    def calls(self, key):
        return self.page_reports(key).count("called")

    def test_the_dialog_comes_once_per_load_and_again_only_for_a_click(self):
        p, win = self.open_page()
        # The page's first print brings the dialog.
        self.escape(self.session.find_dialog("Print", owner=win))
        # Told that printing is over, the page prints again: no dialog this time.
        wait_until(lambda: self.calls("samo") == 2, 15, 0.2, f"the page's prints: {self.page_reports('samo')}")
        self.no_dialog_comes(p)

        # The user's click prints as ever, and is not lent to the page's next print.
        dialog = self.press_print(win)
        self.assertEqual(self.calls("print"), 1)
        self.escape(dialog)
        wait_until(lambda: self.calls("samo") == 3, 15, 0.2, f"the page's prints: {self.page_reports('samo')}")
        self.no_dialog_comes(p)
        self.assertEqual(self.calls("samo"), 3, "a print refused made the page print again")
        self.assertEqual(p.other_windows(win), [])

if __name__ == "__main__":
    unittest.main()
