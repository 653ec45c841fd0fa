"""Downloads: the user's download folder, no file lost or replaced, safe names, and a message in the window.

The download folder is a folder of the test's private home, named in its XDG
user-dirs file. The message bar is read over the accessibility bus.
"""

import contextlib
import os
import re
import stat
import unittest
import urllib.parse

from accessibility import AccessibleCase, box_texts
from harness import PYTHON, wait_until

EXPORT_CSV = "cislo;zakaznik;castka\n1;Nováková;1200\n2;Dvořák;560\n".encode()
ROW_PX = 40  # the stand-in's export page: one link per row, in this order
ROWS = {"export": 0, "same_name": 1, "large": 2, "broken": 3}
TWO_RUNNING = "Stahují se 2 soubory: soubeh.csv a\xa01 další"
UNSAFE_FIRST_ROW = 4
CLOSE_AND_CANCEL = "Zavřít a\u00A0zrušit stahování"
LARGE = bytes(range(256)) * (2 * 1024 * 1024 // 256)  # the stand-in's velky.bin
# What the server calls the file, and the name it must get in the download folder;
# the n-th file holds the text of n + 1.
UNSAFE_NAMES = (
    ("../../etc/x", "x"),
    (".bashrc", "bashrc"),
    ("a\\x01b\\x1fc\\x7f.txt", "a_b_c_.txt"),  # the web view itself turns these into "_"
    ("..\\..\\win.ini", "win.ini"),
    ("faktura\\u202efdp.exe", "faktura_fdp.exe"),
    ("...", "stazeny-soubor"),
    ("../../tabulka.csv", "tabulka.csv"),  # made by the page's script, named by its download attribute
)


class FileOpener:
    """The desktop's default application for CSV files and folders: records what it is asked to open."""

    def __init__(self, home):
        data, config = home["XDG_DATA_HOME"], home["XDG_CONFIG_HOME"]
        apps = os.path.join(data, "applications")
        os.makedirs(apps, exist_ok=True)
        self.path = os.path.join(data, "opened.txt")
        script = os.path.join(data, "opener.py")
        with open(script, "w") as f:
            f.write("import sys\nwith open(sys.argv[1], 'a') as f:\n    f.write(sys.argv[2] + '\\n')\n")
        with open(os.path.join(apps, "opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\n"
                    f"Exec={PYTHON} {script} {self.path} %u\nMimeType=text/csv;inode/directory;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/csv=opener.desktop\ninode/directory=opener.desktop\n")

    def opened(self):
        try:
            with open(self.path) as f:
                return [urllib.parse.unquote(urllib.parse.urlsplit(line.strip()).path) for line in f]
        except FileNotFoundError:
            return []


class DownloadCase(AccessibleCase):
    configured_folder = True  # whether the home's user-dirs file names a download folder

    def setUp(self):
        super().setUp()
        self.standin.set(login_redirect="/stahovani")
        if self.configured_folder:
            self.folder = os.path.join(self.home["HOME"], "Stažené")
            with open(os.path.join(self.home["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
                f.write('XDG_DOWNLOAD_DIR="$HOME/Stažené"\n')
        else:
            self.folder = os.path.join(self.home["HOME"], "Downloads")

    def open_export_page(self):
        p = self.start_readable()
        self.window = p.window()
        self.standin.wait_for_report("page", 30)
        bar = self.menu_bar(p)
        self.page_top = bar.extents[1] + bar.extents[3]
        self.page_left = bar.extents[0]
        return p

    def click_row(self, row):
        self.session.click(self.page_left + 150, self.page_top + ROW_PX * row + ROW_PX // 2)

    def files(self):
        """The download folder's entries with their contents (None for a folder)."""
        if not os.path.isdir(self.folder):
            return {}
        out = {}
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            try:
                if os.path.isdir(path):
                    out[name] = None
                else:
                    with open(path, "rb") as f:
                        out[name] = f.read()
            except (FileNotFoundError, IsADirectoryError):
                continue  # gone while we looked: a download's own folder being removed
        return out

    def work_root(self):
        """Where the web view writes while a download runs: a folder of the user's cache."""
        return os.path.join(self.home["XDG_CACHE_HOME"], "brikolt", "downloads")

    def work_folders(self):
        with contextlib.suppress(FileNotFoundError):
            return os.listdir(self.work_root())
        return []

    def message(self, p):
        """(text, buttons on show) of the download message bar, or None while it is hidden."""
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        bar = frame.find(name="Stahování") if frame else None
        if bar is None or "showing" not in bar.states:
            return None
        texts = [a.name for a in bar.find_all("label") if a.name and "showing" in a.states]
        shown = sorted((a for a in bar.find_all("push button") if "showing" in a.states), key=lambda a: a.extents[0])
        buttons = [a.name for a in shown]
        return "\n".join(texts), buttons

    def wait_for_message(self, p, text, timeout=20):
        def look():
            m = self.message(p)
            return m if m and m[0] == text else None
        return wait_until(look, timeout, 0.2, f"the window never said {text!r} (last: {self.message(p)})")

    def press(self, p, button):
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        found = [a for a in frame.find(name="Stahování").find_all("push button", button) if "showing" in a.states]
        self.assertTrue(found, f"no button {button!r} on show")
        self.session.click(*found[0].centre())


class SameNameTest(DownloadCase):

    def test_a_file_of_the_same_name_survives_and_downloads_are_numbered_and_open(self):
        opener = FileOpener(self.home)
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "export.csv"), "wb") as f:
            f.write(b"the user's own file")
        p = self.open_export_page()

        self.click_row(ROWS["export"])
        self.assertEqual(self.wait_for_message(p, "Staženo: export (1).csv"),
                         ("Staženo: export (1).csv", ["Otevřít", "Otevřít složku", "Zavřít"]))
        self.press(p, "Otevřít složku")
        wait_until(opener.opened, 15, 0.1, "the folder was not handed to the desktop")
        self.assertEqual(opener.opened(), [self.folder])
        wait_until(lambda: self.message(p) is None, 10, 0.2, "the message stayed after opening the folder")

        self.click_row(ROWS["export"])
        self.wait_for_message(p, "Staženo: export (2).csv")
        self.assertEqual(self.files(), {"export.csv": b"the user's own file",
                                        "export (1).csv": EXPORT_CSV, "export (2).csv": EXPORT_CSV})
        self.press(p, "Otevřít")
        wait_until(lambda: len(opener.opened()) == 2, 15, 0.1, "the file was not handed to the desktop")
        self.assertEqual(opener.opened()[1], os.path.join(self.folder, "export (2).csv"))


class HeldDownloadsTest(DownloadCase):
    """Downloads that the stand-in holds at half until the test lets them go on."""

    def test_progress_cancel_and_two_downloads_of_one_name_at_once(self):
        self.standin.set(download_hold="on")
        p = self.open_export_page()

        # A large download shows how far it got; cancelled, it leaves nothing.
        self.click_row(ROWS["large"])
        self.wait_for_message(p, "Stahuje se: velky.bin")
        # The stand-in holds it at half; the bar gets there as the first half arrives.
        wait_until(lambda: abs((self.progress(p) or 0) - 0.5) < 0.01, 15, 0.2,
                   f"the progress shown is {self.progress(p)}, not a half")
        self.assertEqual(self.accessibility().application(p.pid).find(role="progress bar").name, "Průběh stahování")
        # While it runs the bar is only hidden, not closed: "Skrýt".
        self.assertEqual(self.message(p), ("Stahuje se: velky.bin", ["Zrušit", "Skrýt"]))
        self.assertEqual(len(self.work_folders()), 1)
        self.press(p, "Zrušit")
        wait_until(lambda: self.message(p) is None, 10, 0.2, "the message stayed after cancelling")
        wait_until(lambda: self.files() == {}, 10, 0.2, f"left behind: {self.files()}")

        # Two at once: both under way before either ends.
        self.click_row(ROWS["same_name"])
        self.wait_for_message(p, "Stahuje se: soubeh.csv")
        self.click_row(ROWS["same_name"])
        wait_until(lambda: len(self.work_folders()) == 2, 15, 0.2, "the second download did not start")
        # Both in sight, both within reach of one button.
        self.assertEqual(self.wait_for_message(p, TWO_RUNNING), (TWO_RUNNING, ["Zrušit vše", "Skrýt"]))
        self.standin.set(download_hold="off")
        wait_until(lambda: len(self.files()) == 2 and not self.work_folders(), 15, 0.2,
                   f"not two files: {self.files()}")
        self.assertEqual(self.files(), {"soubeh.csv": EXPORT_CSV * 1000, "soubeh (1).csv": EXPORT_CSV * 1000})
        # Finished together, both are named.
        wait_until(lambda: re.match(r"^Staženo: soubeh( \(1\))?\.csv a\xa01 další soubor$", self.message(p)[0]), 15,
                   0.2, f"not both named: {self.message(p)}")

        # "Zrušit vše" stops every download that runs.
        self.standin.set(download_hold="on")
        self.click_row(ROWS["large"])
        self.wait_for_message(p, "Stahuje se: velky.bin")
        self.click_row(ROWS["same_name"])
        self.wait_for_message(p, TWO_RUNNING)
        self.press(p, "Zrušit vše")
        wait_until(lambda: self.message(p) is None, 10, 0.2, f"still shown: {self.message(p)}")
        wait_until(lambda: not self.work_folders(), 10, 0.2, f"left behind: {self.work_folders()}")
        self.assertEqual(self.files(), {"soubeh.csv": EXPORT_CSV * 1000, "soubeh (1).csv": EXPORT_CSV * 1000})

        # The window closes in the middle of a download: its half is gone too.
        self.standin.set(download_hold="on")
        self.click_row(ROWS["large"])
        self.wait_for_message(p, "Stahuje se: velky.bin")
        self.assertEqual(len(self.work_folders()), 1)
        self.session.key(self.window, "alt+F4")
        self.session.click(*self.wait_for_box(p).find("push button", CLOSE_AND_CANCEL).centre())
        self.assertEqual(p.wait(timeout=15), 0)
        self.assertEqual(self.files(), {"soubeh.csv": EXPORT_CSV * 1000, "soubeh (1).csv": EXPORT_CSV * 1000})

    def test_closing_with_downloads_running_asks_and_waiting_closes_once_they_end(self):
        cases = [
            # downloads, the answer: what is left in the download folder
            (1, "Počkat", {"velky.bin": LARGE}),
            (2, "Escape", {"velky.bin": LARGE, "soubeh.csv": EXPORT_CSV * 1000}),
            (1, CLOSE_AND_CANCEL, {}),
        ]
        for count, answer, left in cases:
            with self.subTest(count=count, answer=answer):
                for name in os.listdir(self.folder) if os.path.isdir(self.folder) else []:
                    os.remove(os.path.join(self.folder, name))
                self.standin.set(download_hold="on")
                p = self.open_export_page()
                self.click_row(ROWS["large"])
                self.wait_for_message(p, "Stahuje se: velky.bin")
                if count == 2:
                    self.click_row(ROWS["same_name"])
                    wait_until(lambda: len(self.work_folders()) == 2, 15, 0.2, "the second download did not start")
                self.session.key(self.window, "alt+F4")
                box = self.wait_for_box(p)
                title = "Probíhá stahování 1 souboru" if count == 1 else "Probíhá stahování 2 souborů"
                self.assertEqual(box_texts(box)[0].split("\n")[0], title)
                self.assertEqual(box_texts(box)[1], [CLOSE_AND_CANCEL, "Počkat"])
                self.assertEqual([b.name for b in box.find_all("push button") if "default" in b.states], ["Počkat"])
                if answer == "Escape":
                    self.session.key(self.session.find_dialog(title, self.window), "Escape")
                else:
                    self.session.click(*box.find("push button", answer).centre())
                if answer == CLOSE_AND_CANCEL:
                    self.assertEqual(p.wait(timeout=15), 0)
                else:
                    # Waiting keeps the window and its downloads until they have all ended.
                    wait_until(lambda: not self.boxes(p), 10, 0.2, "the question stayed")
                    self.assertTrue(p.running())
                    self.assertTrue(self.session.is_mapped(self.window))
                    self.standin.set(download_hold="off")
                    self.assertEqual(p.wait(timeout=30), 0)
                self.assertEqual(self.files(), left)
                self.assertEqual(self.work_folders(), [])

    def test_skryt_and_escape_hide_the_bar_and_leave_the_download_running(self):
        self.standin.set(download_hold="on")
        p = self.open_export_page()
        win = p.window()
        for way in ("Skrýt", "Escape"):
            with self.subTest(way=way):
                self.standin.set(download_hold="on")
                self.click_row(ROWS["large"])
                self.wait_for_message(p, "Stahuje se: velky.bin")
                wait_until(lambda: abs((self.progress(p) or 0) - 0.5) < 0.01, 15, 0.2, "the first half did not come")
                if way == "Escape":
                    # Escape where the bar has the keyboard, as after Tab or a screen reader.
                    bar = self.accessibility().application(p.pid).find("frame", "Brikolt").find(name="Stahování")
                    self.assertTrue(bar.find("push button", "Skrýt").grab_focus())
                    wait_until(lambda: "focused" in self.accessibility().application(p.pid).find(
                        "frame", "Brikolt").find(name="Stahování").find("push button", "Skrýt").states,
                        10, 0.1, "the bar did not take the keyboard")
                    self.session.key(win, "Escape")
                else:
                    self.press(p, "Skrýt")
                wait_until(lambda: self.message(p) is None, 10, 0.2, f"{way} left the bar: {self.message(p)}")
                # Still running, out of sight; it shows again once it is done.
                self.assertEqual(len(self.work_folders()), 1)
                self.standin.set(download_hold="off")
                self.assertEqual(self.wait_for_message(p, f"Staženo: {'velky.bin' if way == 'Skrýt' else 'velky (1).bin'}")[1],
                                 ["Otevřít", "Otevřít složku", "Zavřít"])
                self.press(p, "Zavřít")
                wait_until(lambda: self.message(p) is None, 10, 0.2, "Zavřít did not close the finished bar")

    def test_each_of_several_finished_files_can_be_opened(self):
        opener = FileOpener(self.home)
        self.standin.set(download_hold="on")
        p = self.open_export_page()
        self.click_row(ROWS["same_name"])
        self.wait_for_message(p, "Stahuje se: soubeh.csv")
        self.click_row(ROWS["same_name"])
        self.wait_for_message(p, TWO_RUNNING)
        self.standin.set(download_hold="off")
        latest = wait_until(lambda: re.match(r"^Staženo: (soubeh(?: \(1\))?\.csv) a\xa01 další soubor$",
                                             self.message(p)[0]), 15, 0.2, f"not both named: {self.message(p)}")[1]
        other = ({"soubeh.csv", "soubeh (1).csv"} - {latest}).pop()
        # "Otevřít" opens the latest; the menu beside it each of the others.
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        others = [a for a in frame.find(name="Stahování").find_all("toggle button", "Další soubory")
                  if "showing" in a.states]
        self.assertEqual(len(others), 1, "no menu of the other finished files")
        self.session.click(*others[0].centre())

        def item():
            entry = self.accessibility().application(p.pid).find("menu item", other)
            return entry if entry is not None and "showing" in entry.states else None
        self.session.click(*wait_until(item, 10, 0.2, f"the menu does not offer {other}").centre())
        opened = wait_until(opener.opened, 15, 0.2, "nothing was opened")
        self.assertEqual([os.path.basename(path) for path in opened], [other])

    def progress(self, p):
        """The progress bar's value while the message bar shows one, else None."""
        bar = self.accessibility().application(p.pid).find(role="progress bar")
        return bar.value if bar is not None else None


class PageStartedDownloadsTest(DownloadCase):
    """Downloads a page starts by itself, from a timer: the first goes, the next asks."""

    QUESTION = "Stáhnout více souborů?"

    def downloads_requested(self, after):
        return len(self.standin.requests("/stahovani/export.csv", after))

    def test_a_second_download_without_a_click_asks_and_the_answer_holds_for_the_page(self):
        # (answer, what the folder holds once a third comes after the answer)
        cases = (
            ("Zakázat", {"export.csv": EXPORT_CSV}),
            ("Povolit", {"export.csv": EXPORT_CSV, "export (1).csv": EXPORT_CSV, "export (2).csv": EXPORT_CSV}),
        )
        for answer, files in cases:
            with self.subTest(answer=answer):
                self.standin.set(login_redirect="/stahovani?auto=2", download_more="0")
                after = self.standin.last_seq()
                p = self.open_export_page()
                box = self.wait_for_box(p)
                question = self.session.find_dialog(self.QUESTION, self.window)
                message, buttons, _ = box_texts(box)
                self.assertIn(f"127.0.0.1:{self.standin.port}", message)
                self.assertEqual(buttons, ["Povolit", "Zakázat"])
                # The first went ahead; the second waits for the answer, with nothing written.
                wait_until(lambda: self.files() == {"export.csv": EXPORT_CSV}, 15, 0.2, f"files: {self.files()}")
                self.assertEqual(self.downloads_requested(after), 2)
                self.assertEqual(self.message(p), ("Staženo: export.csv", ["Otevřít", "Otevřít složku", "Zavřít"]))

                self.session.click(*box.find("push button", answer).centre())
                wait_until(lambda: not self.session.window_exists(question) or not self.session.is_mapped(question),
                           10, 0.2, "the question stayed")
                # One more from the page after the answer: no question, the answer decides.
                self.standin.set(download_more="1")
                wait_until(lambda: self.downloads_requested(after) == 3, 15, 0.2, "the page started no third download")
                wait_until(lambda: self.files() == files and not self.work_folders(), 15, 0.2,
                           f"files: {self.files()}, work folders: {self.work_folders()}")
                self.assertEqual(self.boxes(p), [])

                if answer == "Zakázat":
                    # What the user starts is never asked, refused page or not; the click
                    # lifts no refusal: the page's next one is cancelled without a word.
                    self.click_row(ROWS["export"])
                    self.wait_for_message(p, "Staženo: export (1).csv")
                    self.standin.set(download_more="2")
                    wait_until(lambda: self.downloads_requested(after) == 5, 15, 0.2, "the page started no more")
                    wait_until(lambda: set(self.files()) == {"export.csv", "export (1).csv"} and not self.work_folders(),
                               15, 0.2, f"files: {self.files()}, work folders: {self.work_folders()}")
                    self.assertEqual(self.boxes(p), [])
                self.assertEqual(p.close(), 0)
                for name in self.files():
                    os.remove(os.path.join(self.folder, name))


class SharedFolderTest(DownloadCase):
    """Another user who can write to the download folder (no sticky bit) plants links in it."""

    def test_the_web_view_works_outside_the_download_folder_and_links_there_are_never_followed(self):
        victim = os.path.join(self.home["HOME"], "Dokumenty")
        os.makedirs(victim)
        mine = {"smlouva.odt": b"contract", "velky.bin": b"the user's own file"}
        for name, content in mine.items():
            with open(os.path.join(victim, name), "wb") as f:
                f.write(content)
        # Left by a run that was killed: goes at the next start.
        killed = os.path.join(self.work_root(), "download-zabity")
        os.makedirs(killed, 0o700)
        with open(os.path.join(killed, "velky.bin.wkdownload"), "wb") as f:
            f.write(b"half")
        os.makedirs(self.folder)
        planted = {"velky.bin": os.path.join(victim, "velky.bin"), "velky (1).bin": victim}
        for name, target in planted.items():
            os.symlink(target, os.path.join(self.folder, name))

        p = self.open_export_page()
        wait_until(lambda: not os.path.exists(killed), 15, 0.2, "the killed run's work folder stayed")
        for outcome, message, published in (
                ("off", "Staženo: velky (2).bin", {"velky (2).bin": bytes(range(256)) * (8 * 1024)}),
                ("break", "Stažení souboru „velky.bin“ se nezdařilo: spojení se serverem se přerušilo.", {})):
            with self.subTest(outcome=outcome):
                self.standin.set(download_hold="on")
                self.click_row(ROWS["large"])
                self.wait_for_message(p, "Stahuje se: velky.bin")
                wait_until(lambda: self.work_folders(), 15, 0.2, "no work folder")
                self.assertEqual(sorted(self.files()), sorted(planted), "nothing of ours in the download folder")
                self.standin.set(download_hold=outcome)
                self.wait_for_message(p, message)
                self.assertEqual({n: c for n, c in self.files().items() if n not in planted}, published)
                self.assertEqual({n: open(os.path.join(victim, n), "rb").read() for n in os.listdir(victim)}, mine)
                wait_until(lambda: not self.work_folders(), 10, 0.2, f"left behind: {self.work_folders()}")
                if published:
                    os.remove(os.path.join(self.folder, *published))


class SharedFolderOpenTest(DownloadCase):
    """"Otevřít" where another user may write to the download folder: the application reads what was checked."""

    def test_the_application_gets_a_name_no_one_else_can_swap(self):
        opener = FileOpener(self.home)
        os.makedirs(self.folder)
        os.chmod(self.folder, 0o777)
        p = self.open_export_page()
        self.click_row(ROWS["export"])
        self.wait_for_message(p, "Staženo: export.csv")
        published = os.stat(os.path.join(self.folder, "export.csv"))
        self.press(p, "Otevřít")
        wait_until(opener.opened, 15, 0.1, "the file was not handed to the desktop")
        [handed] = opener.opened()
        self.assertEqual(os.path.basename(handed), "export.csv")
        self.assertTrue(handed.startswith(self.work_root() + "/"), handed)
        self.assertEqual((os.stat(handed).st_dev, os.stat(handed).st_ino), (published.st_dev, published.st_ino))
        # What the shared folder holds from now on does not reach the application.
        os.remove(os.path.join(self.folder, "export.csv"))
        with open(os.path.join(self.folder, "export.csv"), "wb") as f:
            f.write(b"planted")
        with open(handed, "rb") as f:
            self.assertEqual(f.read(), EXPORT_CSV)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(handed)).st_mode), 0o700)


class FailedDownloadTest(DownloadCase):

    def test_a_download_broken_off_by_the_server_leaves_nothing_and_tells_the_user(self):
        # The user's file of the same name must outlive the failure's clean-up.
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "prerusene.csv"), "wb") as f:
            f.write(b"the user's own file")
        p = self.open_export_page()
        self.click_row(ROWS["broken"])
        broken = "Stažení souboru „prerusene.csv“ se nezdařilo: spojení se serverem se přerušilo."
        self.assertEqual(self.wait_for_message(p, broken), (broken, ["Zkusit znovu", "Zavřít"]))
        self.assertEqual(self.files(), {"prerusene.csv": b"the user's own file"})
        self.press(p, "Zavřít")
        wait_until(lambda: self.message(p) is None, 10, 0.2, "Zavřít did not close the message")

    def test_zkusit_znovu_downloads_the_failed_file_again(self):
        self.standin.set(download_hold="break")
        p = self.open_export_page()
        self.click_row(ROWS["same_name"])
        broken = "Stažení souboru „soubeh.csv“ se nezdařilo: spojení se serverem se přerušilo."
        self.assertEqual(self.wait_for_message(p, broken), (broken, ["Zkusit znovu", "Zavřít"]))
        self.standin.set(download_hold="off")
        after = self.standin.last_seq()
        self.press(p, "Zkusit znovu")
        # Started again by the user, the page's allowance for downloads does not ask.
        self.assertEqual(self.wait_for_message(p, "Staženo: soubeh.csv")[1], ["Otevřít", "Otevřít složku", "Zavřít"])
        self.assertEqual(len(self.standin.requests("/stahovani/soubeh", after)), 1)
        self.assertEqual(self.files(), {"soubeh.csv": EXPORT_CSV * 1000})
        self.assertEqual(self.boxes(p), [], "the download started again asked first")

    def test_a_download_folder_that_cannot_be_made_tells_the_user(self):
        with open(self.folder, "wb") as f:  # a file where the folder should be
            f.write(b"the user's own file")
        p = self.open_export_page()
        self.click_row(ROWS["export"])
        self.wait_for_message(p, "Stažení souboru „export.csv“ se nezdařilo: "
                                 "soubor nelze uložit do složky se staženými soubory.")
        with open(self.folder, "rb") as f:
            self.assertEqual(f.read(), b"the user's own file")


class UnsafeNameTest(DownloadCase):

    def test_server_names_become_safe_names_inside_the_download_folder(self):
        def everything():
            found = set()
            for root, dirs, names in os.walk(self.home["HOME"]):
                dirs[:] = [d for d in dirs if os.path.join(root, d) not in profile]
                found.update(os.path.join(root, n) for n in names)
            return found

        profile = {self.home[k] for k in ("XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR")}
        p = self.open_export_page()
        before = everything()
        for n, (server_name, safe) in enumerate(UNSAFE_NAMES):
            with self.subTest(server_name=server_name):
                self.click_row(UNSAFE_FIRST_ROW + n)
                self.wait_for_message(p, f"Staženo: {safe}")
                self.assertEqual(self.files()[safe], str(n + 1).encode())
        self.assertEqual(sorted(self.files()), sorted(safe for _, safe in UNSAFE_NAMES))
        self.assertEqual(everything() - before, {os.path.join(self.folder, safe) for _, safe in UNSAFE_NAMES})


class UnconfiguredFolderTest(DownloadCase):
    configured_folder = False

    def test_without_a_configured_download_folder_downloads_go_to_a_new_downloads_folder(self):
        p = self.open_export_page()
        self.assertFalse(os.path.exists(self.folder))
        self.click_row(ROWS["export"])
        self.wait_for_message(p, "Staženo: export.csv")
        self.assertEqual(self.files(), {"export.csv": EXPORT_CSV})


if __name__ == "__main__":
    unittest.main()
