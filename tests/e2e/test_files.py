"""Files into a service page: through GTK's file chooser, opened as the window's modal dialog
for a file input, and dropped from another program onto the page's drop zone. Files arrive
whole (the page hashes each one and reports name, size and SHA-256); Czech names with spaces
keep their letters. A file dropped anywhere else changes nothing: the page, its unsaved text
and the window stay, nothing opens. A file manager's drag gives its files; a web page's drag
of a file address is a link, not a file; a drag that does not say where it comes from is
asked about. Files go only to a frame of the service's origin in a page of that origin.

Drags come from xdnd_source, a drag source that speaks the XDND protocol itself.
"""

import hashlib
import json
import os
import unittest
import urllib.parse

from gi.repository import GLib

from accessibility import AccessibleCase, box_texts
from harness import PYTHON, latest_text, wait_until
from xdnd_source import FILE_MANAGER, URI_LIST, XdndSource

INVOICE = "Faktura č. 12 – září.pdf"
LARGE = "velký soubor.bin"
LARGE_BYTES = 20 * 1024 * 1024
SALES = "Tržby – září 2024.csv"
TYPED = "rozepsana poznamka 42"


def make_file(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def expected(path, where):
    with open(path, "rb") as f:
        data = f.read()
    return {"pole": where, "name": os.path.basename(path), "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest()}


class FilePageCase(AccessibleCase):
    route = None

    def setUp(self):
        super().setUp()
        self.standin.set(login_redirect=self.route)

    def open_page(self, page=None):
        """Starts the program on the route; returns once `page` (the route's own page by default)
        has reported itself."""
        after = self.standin.last_seq()
        p = self.start_readable()
        win = p.window()
        shown = wait_until(lambda: [r for r in self.standin.reports("page", after) if page in (None, r["value"])],
                           30, 0.2, f"no page {page or ''} reported")
        self.load = shown[-1]["load"]
        bar = self.accessibility().application(p.pid).find("frame", "Brikolt").find("menu bar")
        # The page's top left on the screen, below the menu bar.
        self.origin = (bar.extents[0], bar.extents[1] + bar.extents[3])
        return p, win

    def at(self, x, y):
        return self.origin[0] + x, self.origin[1] + y

    def folder(self, name):
        path = os.path.join(self.home["HOME"], name)
        os.makedirs(path)
        return path

    def received(self, count, after=0, timeout=60):
        """The first count files the page reported, sorted by name."""
        found = wait_until(lambda: len(self.standin.reports("soubor", after)) >= count and self.standin.reports(
            "soubor", after), timeout, 0.3, f"the page reported {self.standin.reports('soubor', after)}")
        return sorted((json.loads(r["value"]) for r in found), key=lambda f: f["name"])


class ChooserTest(FilePageCase):
    route = "/soubory"

    def tree(self, p, title):
        try:
            return next((w for w in self.accessibility().application(p.pid).children if w.name == title), None)
        except GLib.Error:  # a part went away while it was read: the chooser is changing
            return None

    def choose(self, p, win, label_y, title):
        """Clicks a file input's label; returns the chooser's window once it takes keys."""
        self.session.activate(win)
        self.session.click(*self.at(220, label_y))
        chooser = self.session.find_dialog(title, owner=win)
        self.assertIn("_NET_WM_STATE_MODAL", self.session.wm_state(chooser))

        def ready():
            tree = self.tree(p, title)
            button = tree.find("push button", "Open") if tree else None
            return tree if button is not None and "showing" in button.states else None
        self.assertIn("modal", wait_until(ready, 15, 0.2, f"{title!r} was never drawn").states)
        wait_until(lambda: self.session.active_window() == chooser, 10, 0.2, "the chooser does not have the focus")
        return chooser

    def go_to(self, p, title, folder, names):
        """Ctrl+L, the folder, Enter: returns every name the chooser lists, once it lists names.

        The chooser may start on recent files, where a typed folder is not gone to: Alt+Home
        goes to the home folder first. The location entry completes what is typed, and the
        first Enter may only close the list of completions: Enter again then."""
        def listed():
            tree = self.tree(p, title)
            table = tree.find("table", "Files") if tree else None
            shown = {a.name for a in table.find_all("table cell")} if table else set()
            return shown if set(names) <= shown else None

        self.session.x("xdotool", "key", "alt+Home")
        self.session.x("xdotool", "key", "ctrl+l")
        self.session.x("xdotool", "type", "--delay", "20", folder)
        for attempt in (1, 2, 3):
            self.session.x("xdotool", "key", "Return")
            try:
                return wait_until(listed, 6, 0.3)
            except TimeoutError:
                if attempt == 3:
                    raise AssertionError(f"the chooser never listed {names}")

    def click_file(self, p, title, name):
        """Clicks a file in the chooser's list. (xdotool types letters outside the keymap
        unreliably, so Czech names are picked, not typed.)"""
        table = self.tree(p, title).find("table", "Files")
        self.session.click(*table.find("table cell", name).centre())
        wait_until(lambda: "selected" in self.tree(p, title).find("table", "Files").find("table cell", name).states,
                   10, 0.2, f"{name} was not selected")

    def press(self, p, title, button):
        self.session.click(*self.tree(p, title).find("push button", button).centre())

    def test_several_files_arrive_whole(self):
        folder = self.folder("prilohy")
        files = [make_file(folder, INVOICE, b"%PDF-1.4 faktura 12\n" * 500),
                 make_file(folder, LARGE, os.urandom(LARGE_BYTES)),
                 make_file(folder, "poznámka.txt", "Zavolat panu Dvořákovi.\n".encode())]
        p, win = self.open_page()
        chooser = self.choose(p, win, 80, "Vyberte soubory")
        self.go_to(p, "Vyberte soubory", folder, [os.path.basename(f) for f in files])
        self.click_file(p, "Vyberte soubory", INVOICE)
        self.session.x("xdotool", "key", "ctrl+a")
        self.press(p, "Vyberte soubory", "Open")
        wait_until(lambda: not self.session.is_mapped(chooser), 10, 0.2, "the chooser stayed")
        self.assertEqual(json.loads(self.standin.wait_for_report("vyber", 15)), {"pole": "vice", "pocet": 3})
        self.assertEqual(self.received(3), sorted((expected(f, "vice") for f in files), key=lambda f: f["name"]))

    def test_only_accepted_types_are_offered_and_a_czech_name_arrives(self):
        folder = self.folder("tabulky")
        sales = make_file(folder, SALES, "mesic;castka\nzáří;125000\n".encode())
        make_file(folder, "Odběratelé.csv", "jmeno;ico\nNováková;12345678\n".encode())
        make_file(folder, "poznamky.txt", b"jen text\n")
        p, win = self.open_page()
        chooser = self.choose(p, win, 240, "Vyberte soubor")
        shown = self.go_to(p, "Vyberte soubor", folder, [SALES, "Odběratelé.csv"])
        self.assertNotIn("poznamky.txt", shown, "the chooser offers files the input does not accept")
        self.click_file(p, "Vyberte soubor", SALES)
        self.press(p, "Vyberte soubor", "Open")
        wait_until(lambda: not self.session.is_mapped(chooser), 10, 0.2, "the chooser stayed")
        self.assertEqual(self.received(1), [expected(sales, "tabulka")])
        self.assertEqual(p.other_windows(win), [])


class Opener:
    """The desktop's default application for the dropped file's type: records what it is asked to open."""

    def __init__(self, home, types):
        apps = os.path.join(home["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        self.path = os.path.join(home["XDG_DATA_HOME"], "opened.txt")
        script = os.path.join(home["XDG_DATA_HOME"], "opener.py")
        with open(script, "w") as f:
            f.write("import sys\nwith open(sys.argv[1], 'a') as f:\n    f.write(sys.argv[2] + '\\n')\n")
        with open(os.path.join(apps, "opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\n"
                    f"Exec={PYTHON} {script} {self.path} %u\nMimeType={';'.join(types)};\n")
        with open(os.path.join(home["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=opener.desktop\n" for t in types))

    def opened(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


class DropTest(FilePageCase):
    route = "/pretahovani"

    def setUp(self):
        super().setUp()
        self.opener = Opener(self.home, ("application/pdf", "x-scheme-handler/file"))
        self.invoice = make_file(self.folder("stazene"), INVOICE, b"%PDF-1.4 faktura 12\n" * 2000)

    def type_text(self, win):
        """Types unsaved text into the page's text box; waits until the page has it."""
        self.type_until_seen(win, self.at(720, 170), TYPED, lambda: self.latest_text() == TYPED)

    def latest_text(self):
        return latest_text(self.standin, self.load)

    def new_windows(self, p, win):
        """The program's windows besides win that a user could see (GTK keeps a 1 px one off
        the screen for the selections it owns)."""
        found = []
        for w in p.other_windows(win):
            info = self.session.xwininfo(w)
            if info["Width"] > 1 and info["Absolute upper-left X"] + info["Width"] > 0:
                found.append((self.session.window_name(w), info))
        return found

    def test_files_dropped_on_the_zone_or_a_file_input_arrive_whole(self):
        note = make_file(self.folder("poznamky"), "poznámka k objednávce.txt", "Zavolat panu Dvořákovi.\n".encode())
        p, win = self.open_page()
        self.type_text(win)
        # (where, the page's points the drag goes through): moving over the target, the first
        # moves go by while the web view fetches the data.
        cases = (("zona", (60, 60), (100, 100), (150, 120), (200, 150)),
                 ("priloha", (60, 380), (100, 385), (150, 390), (200, 390)))
        for where, *points in cases:
            with self.subTest(where=where):
                after = self.standin.last_seq()
                with XdndSource(self.session.display) as source:
                    result = source.drag([self.invoice, note], [self.at(*pt) for pt in points])
                self.assertEqual((result["accepted"], result["finished"]), (True, True), result["log"])
                want = sorted((expected(f, where) for f in (self.invoice, note)), key=lambda f: f["name"])
                self.assertEqual(self.received(2, after), want)
                if where == "zona":
                    self.assertEqual(self.standin.report("shozeno", after), "2")
                    self.assertIn("Files", self.standin.report("typy", after).split(","))
                else:
                    self.assertEqual(json.loads(self.standin.report("vyber", after)), {"pole": where, "pocet": 2})
                # One drop, one delivery; the page and its text stay.
                self.assertEqual(len(self.standin.reports("soubor", after)), 2)
                self.assertEqual(self.latest_text(), TYPED)
                self.assertEqual(self.standin.reports("pagehide", after), [], "the page was left")
                self.assertEqual(self.new_windows(p, win), [])
                self.assertEqual(self.opener.opened(), [])

    def test_a_folder_dropped_with_a_file_is_left_out(self):
        p, win = self.open_page()
        folder = self.folder("slozka")
        after = self.standin.last_seq()
        with XdndSource(self.session.display) as source:
            result = source.drag([folder, self.invoice], [self.at(*pt) for pt in ((60, 60), (100, 100), (150, 120),
                                                                                   (200, 150))])
        self.assertEqual((result["accepted"], result["finished"]), (True, True), result["log"])
        # The drop's count comes before its files: a folder handed in would be counted there.
        self.assertEqual(self.standin.wait_for_report("shozeno", 30, after), "1")
        self.assertEqual(self.received(1, after), [expected(self.invoice, "zona")])

        # A folder alone is no file to hand in: the engine's own drop, which has none.
        after = self.standin.last_seq()
        with XdndSource(self.session.display) as source:
            result = source.drag([folder], [self.at(*pt) for pt in ((60, 60), (100, 100), (150, 120), (200, 150))])
        self.assertEqual((result["accepted"], result["finished"]), (True, True), result["log"])
        self.assertEqual(self.standin.wait_for_report("shozeno", 30, after), "0")
        self.assertEqual(self.standin.reports("soubor", after), [])

    def test_a_file_dropped_elsewhere_changes_nothing(self):
        p, win = self.open_page()
        self.type_text(win)
        x, y = self.origin
        folder = self.folder("slozka")
        # (where, what is dragged, the screen points of the drag): the page's empty part past the
        # text box, where the drop is taken; a folder, no file, which the web view takes itself;
        # the menu bar, where the window refuses it.
        cases = (("page", self.invoice, self.at(500, 600), self.at(900, 640)),
                 ("page, a folder", folder, self.at(500, 600), self.at(900, 640)),
                 ("menu bar", self.invoice, self.at(600, -40), (x + 600, y - 12)))
        for where, dragged, *points in cases:
            with self.subTest(where=where):
                after = self.standin.last_seq()
                with XdndSource(self.session.display) as source:
                    result = source.drag([dragged], list(points))
                taken = where != "menu bar"
                self.assertEqual((result["accepted"], bool(result["finished"])), (taken, taken), result["log"])
                if where == "page":
                    self.assertEqual(self.standin.wait_for_report("tazeno_jinde", 10, after), "BODY")
                # The page goes on reporting its text: it is still there, and still the same.
                wait_until(lambda: len(self.standin.reports("text", after)) >= 3, 10, 0.2, "the page stopped reporting")
                self.assertEqual(self.latest_text(), TYPED)
                self.assertEqual(self.standin.reports("pagehide", after), [], "the page was left")
                self.assertEqual(self.standin.reports("page", after), [], "a page was loaded")
                self.assertEqual(self.standin.reports("beforeunload", after), [], "leaving the page was asked")
                self.assertEqual(self.standin.requests(self.route, after), [], "the page was loaded again")
                self.assertEqual(self.standin.reports("shozeno", after), [])
                self.assertEqual(self.new_windows(p, win), [])
                self.assertEqual(self.boxes(p), [])
                self.assertEqual(self.opener.opened(), [])
                self.assertTrue(p.running())

    def drop_on_zone(self, offered=FILE_MANAGER):
        """Drags the invoice onto the drop page's zone, offering those types; returns (the
        stand-in's sequence before it, what the drag heard)."""
        after = self.standin.last_seq()
        with XdndSource(self.session.display) as source:
            result = source.drag([self.invoice], [self.at(*pt) for pt in ((60, 60), (100, 100), (150, 120), (200, 150))],
                                 offered=offered)
        return after, result

    def test_a_file_managers_drag_gives_its_files_and_a_web_pages_drag_is_a_link(self):
        p, win = self.open_page()
        self.type_text(win)
        question = f"Vložit do stránky soubor „{INVOICE}“?"
        # (who drags, the types the drag offers, what the page gets: the file, the link only
        # (the engine's drop, without files), or the file when the user agrees to the question)
        cases = (
            ("a GNOME file manager", FILE_MANAGER, "file", None),
            ("a KDE file manager", (URI_LIST, "application/x-kde4-urilist", "text/x-moz-url"), "file", None),
            ("a page of another WebKit program", (URI_LIST, "_NETSCAPE_URL", "text/plain"), "link", None),
            ("a browser's page", ("chromium/x-renderer-taint", URI_LIST, "text/html", "text/plain"), "link", None),
            ("a browser's link", ("text/x-moz-url", URI_LIST, "text/_moz_htmlcontext", "text/plain"), "link", None),
            ("a program that does not say, agreed", (URI_LIST,), "asked", "Vložit"),
            ("a program that does not say, refused", (URI_LIST, "text/plain"), "asked", "Zrušit"),
        )
        for who, offered, gets, answer in cases:
            with self.subTest(who=who):
                after, result = self.drop_on_zone(offered)
                self.assertEqual((result["accepted"], result["finished"]), (True, True), result["log"])
                if gets == "asked":
                    box = self.wait_for_box(p)
                    message, buttons, _ = box_texts(box)
                    self.assertIn(question, message)
                    self.assertEqual(sorted(buttons), ["Vložit", "Zrušit"])
                    self.assertEqual(self.standin.reports("soubor", after), [], "the file went before the answer")
                    self.session.click(*box.find("push button", answer).centre())
                    wait_until(lambda: not self.boxes(p), 10, 0.2, "the question stayed")
                taken = gets == "file" or answer == "Vložit"
                if taken:
                    self.assertEqual(self.received(1, after), [expected(self.invoice, "zona")])
                    self.assertEqual(self.standin.report("shozeno", after), "1")
                elif gets == "link":
                    # The engine's own drop: the page hears it, with no file in it.
                    self.assertEqual(self.standin.wait_for_report("shozeno", 30, after), "0")
                else:
                    wait_until(lambda: len(self.standin.reports("text", after)) >= 3, 10, 0.2,
                               "the page stopped reporting")
                    self.assertEqual(self.standin.reports("shozeno", after), [])
                self.assertEqual(len(self.standin.reports("soubor", after)), 1 if taken else 0)
                self.assertEqual(self.latest_text(), TYPED)
                self.assertEqual(self.standin.reports("pagehide", after), [], "the page was left")
                self.assertEqual(self.new_windows(p, win), [])
                self.assertEqual(self.opener.opened(), [])

    def test_a_dropped_file_goes_only_to_a_frame_of_the_services_origin(self):
        service, foreign = self.standin.url, f"http://localhost:{self.standin.port}"

        def framed(top, inner):
            return f"{top}/pretahovani-ramec?src=" + urllib.parse.quote(f"{inner}/pretahovani", safe="")
        # (where the drop zone is, the window's page; whether the zone gets the file). The
        # page around the frame gets nothing in any case.
        cases = (
            ("the service's frame in the service's page", framed(service, service), True),
            ("a foreign frame in the service's page", framed(service, foreign), False),
            ("the service's frame in a foreign page", framed(foreign, service), False),
        )
        for where, page, taken in cases:
            with self.subTest(where=where):
                self.standin.set(login_redirect=page)
                p, win = self.open_page("pretahovani")
                after, result = self.drop_on_zone()
                self.assertEqual((result["accepted"], result["finished"]), (True, taken), result["log"])
                if taken:
                    self.assertEqual(self.received(1, after), [expected(self.invoice, "zona")])
                else:
                    wait_until(lambda: len(self.standin.reports("text", after)) >= 3, 10, 0.2,
                               "the page stopped reporting")
                    self.assertEqual(self.standin.reports("soubor", after), [])
                    self.assertEqual(self.standin.reports("shozeno", after), [])
                self.assertEqual(self.standin.reports("shozeno_nahore", after), [], "the page around the frame got it")
                self.assertEqual(self.boxes(p), [])
                self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()
