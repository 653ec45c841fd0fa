"""Closing the window: a page with unsaved work is asked first and the user decides;
a page that does not answer is closed only when the user says so; the update question
open never keeps the program from ending."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

from accessibility import box_texts
from harness import wait_until
from test_crash import web_processes
from test_links import LinkCase

LEAVE_TITLE = "Odejít ze stránky?"
LEAVE_MESSAGE = "Změny, které jste provedli na stránce „Zakázka – stand-in“, nemusí být uloženy."
HUNG_TITLE = "Stránka neodpovídá. Zavřít okno i\u00a0tak?"


class ClosingTest(LinkCase):

    def ask_to_close(self, win):
        """Alt+F4 on the window, as a user closes it; does not wait for anything."""
        self.session.key(win, "alt+F4")

    def test_unsaved_work_keeps_the_window_until_the_user_agrees(self):
        p, win = self.open_work_page()
        self.type_text(win)

        for answer in ("Zůstat", "Odejít"):
            with self.subTest(answer=answer):
                after = self.standin.last_seq()
                self.ask_to_close(win)
                box = self.wait_for_box(p)
                question = self.session.find_dialog(LEAVE_TITLE, win)
                # The question in bold above its details; "Zůstat" the default, and no
                # window of other programs kept under it.
                self.assertEqual(box_texts(box)[:2], (LEAVE_TITLE + "\n" + LEAVE_MESSAGE, ["Odejít", "Zůstat"]))
                self.assertEqual(box.role, "alert")
                self.assertIn("modal", box.states)
                self.assertEqual([b.name for b in box.find_all("push button") if "default" in b.states], ["Zůstat"])
                # Each button answers to Alt and a letter of its own.
                self.assertEqual([b.access_key.lower() for b in box.find_all("push button")], ["<alt>o", "<alt>z"])
                self.assertNotIn("_NET_WM_STATE_ABOVE", self.session.wm_state(question))
                self.session.click(*box.find("push button", answer).centre())
                if answer == "Odejít":
                    self.assertEqual(p.wait(timeout=10), 0)
                    break
                wait_until(lambda: not self.boxes(p), 10, 0.2, "the question stayed")
                time.sleep(1.5)
                self.assertTrue(p.running())
                self.assertTrue(self.session.is_mapped(win))
                self.assert_page_kept(p, after)

    def test_on_a_busy_machine_every_close_asks_and_the_text_stays(self):
        p, win = self.open_work_page()
        self.type_text(win)
        # Every core kept busy, as a machine in the middle of an export or an update is:
        # a page that answers slowly must still be asked, never taken for a hung one.
        hogs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2 * os.cpu_count())]
        try:
            after = self.standin.last_seq()
            for n in range(5):
                with self.subTest(close=n + 1):
                    self.ask_to_close(win)
                    # A question that the page's answer overtakes is replaced by the leave question.
                    # Once it takes answers: a question ignores clicks for a moment after it shows.
                    box = wait_until(lambda: next((b for b in self.boxes(p) if box_texts(b)[0].startswith(
                        LEAVE_TITLE) and all("sensitive" in k.states for k in b.find_all("push button"))), None),
                        60, 0.3, "no leave question")
                    if n % 2:
                        self.session.key(self.session.find_dialog(LEAVE_TITLE, win), "Escape")
                    else:
                        self.session.click(*box.find("push button", "Zůstat").centre())
                    wait_until(lambda: not self.boxes(p), 30, 0.3, "the question stayed")
                    self.assertTrue(p.running())
        finally:
            for hog in hogs:
                hog.kill()
                hog.wait()
        self.assert_page_kept(p, after)
        self.ask_to_close(win)
        self.session.click(*self.wait_for_box(p).find("push button", "Odejít").centre())
        self.assertEqual(p.wait(timeout=15), 0)

    def test_closing_with_the_update_question_open_ends_the_run(self):
        self.standin.set(version_body=json.dumps({"version": "9.1.0"}))
        p = self.start()
        win = p.window()
        self.session.find_dialog("Nová verze", win, timeout=30)
        # The close button at the right end of the main window's title bar.
        x, y, w, _ = self.session.geometry(win)
        _, right, top, _ = self.session.frame_extents(win)
        self.session.click(x + w + right - 12, y - top // 2)
        self.assertEqual(p.wait(timeout=10), 0)

    def test_a_page_that_does_not_answer_is_closed_only_when_the_user_says_so(self):
        # The work page listens for beforeunload, so closing has to ask it. Without the
        # accessibility bridge, which would wait for the stopped page.
        self.standin.set(login_redirect="/stranka")
        p = self.start()
        win = p.window()
        self.standin.wait_for_report("page", 30)
        self.load = self.standin.reports("page")[-1]["load"]
        self.type_text(win)
        stopped = web_processes(p.pid)
        self.assertTrue(stopped, "no web process to stop")
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        try:
            self.ask_to_close(win)
            for answer in ("Počkat", "Zavřít"):
                with self.subTest(answer=answer):
                    # Asked again after "Počkat" while the page stays silent.
                    box = self.session.find_dialog(HUNG_TITLE, win, timeout=30)
                    # "Počkat", the default, has the focus; "Zavřít" stands before it.
                    self.session.key(box, "Escape" if answer == "Počkat" else "shift+Tab", *(
                        ("space",) if answer == "Zavřít" else ()))
                    if answer == "Zavřít":
                        self.assertEqual(p.wait(timeout=15), 0)
                        break
                    wait_until(lambda: not self.session.windows_named(HUNG_TITLE, p.pid), 10, 0.2,
                               "the question stayed")
                    self.assertTrue(p.running())
                    self.assertTrue(self.session.is_mapped(win))
        finally:
            for pid in stopped:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def test_a_page_slow_for_a_moment_closes_without_the_question(self):
        self.standin.set(login_redirect="/pomalu")
        p = self.start()
        win = p.window()
        self.standin.wait_for_report("page", 30)
        after = self.standin.last_seq()
        self.ask_to_close(win)
        # Watched until the program has ended: the question must not show up at any moment.
        asked = wait_until(lambda: self.session.windows_named(HUNG_TITLE, p.pid) or (not p.running() and ["none"]),
                           30, 0.05, "the program neither asked nor ended")
        self.assertEqual(asked, ["none"], "a page busy for 2 s was taken for a hung one")
        self.assertEqual(p.wait(timeout=10), 0)
        self.assertEqual(self.standin.wait_for_report("zdrzuje", 10, after), "2000")

if __name__ == "__main__":
    unittest.main()
