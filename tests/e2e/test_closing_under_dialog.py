"""Closing a window while a dialog of its page is open: the print dialog, the leave
question of a link the user clicked in a page with typed work, or the page's own alert. The page does not answer
while its dialog waits, so the user is asked whether to close without it; "Zavřít" ends
the dialog and the window, and the program exits cleanly."""

import unittest

from test_closing import HUNG_TITLE, LEAVE_TITLE
from test_links import LinkCase

MENU_PX = 40  # the page starts below the menu bar
PRINT_BUTTON_PX = 200  # the stand-in's print page: the button fills its top 200 px


class CloseUnderDialogTest(LinkCase):

    def close_box(self, win):
        """The window manager's close button at the right end of win's title bar."""
        x, y, w, _ = self.session.geometry(win)
        _, right, top, _ = self.session.frame_extents(win)
        self.session.click(x + w + right - 12, y - top // 2)

    def open_print_dialog(self):
        self.standin.set(login_redirect="/tisk")
        after = self.standin.last_seq()
        p = self.start_readable()
        win = p.window()
        self.standin.wait_for_report("page", 30, after)
        x, y, w, _ = self.client_rect(win)
        self.session.activate(win)
        self.session.click(x + w // 2, y + MENU_PX + PRINT_BUTTON_PX // 2)
        self.session.find_dialog("Print", owner=win)
        return p, win

    def open_leave_question(self):
        p, win = self.open_work_page()
        self.type_text(win)
        self.click_link(win, "next")
        self.session.find_dialog(LEAVE_TITLE, win)
        return p, win

    def page_dialog_title(self):
        return f"Stránka 127.0.0.1:{self.standin.port} říká"

    def open_page_dialog(self):
        self.standin.set(login_redirect="/dialogy?sam")
        p = self.start_readable()
        win = p.window()
        self.session.find_dialog(self.page_dialog_title(), owner=win)
        return p, win

    def test_closing_with_a_dialog_of_the_page_open_ends_both(self):
        for name, open_dialog, dialog_title in (
            ("print dialog", self.open_print_dialog, "Print"),
            ("leave question of a link", self.open_leave_question, LEAVE_TITLE),
            ("the page's alert", self.open_page_dialog, self.page_dialog_title()),
        ):
            with self.subTest(name):
                p, win = open_dialog()
                self.close_box(win)
                # "Počkat", the default, has the focus; "Zavřít" stands before it.
                hung = self.session.find_dialog(HUNG_TITLE, win, timeout=30)
                self.session.key(hung, "shift+Tab", "space")
                self.assertEqual(p.wait(timeout=15), 0)
                self.assertEqual(self.session.windows_named(dialog_title, p.pid), [])


if __name__ == "__main__":
    unittest.main()
