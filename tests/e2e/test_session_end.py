"""The desktop session's end (logout, shutdown, restart) against a stand-in session manager
on the test's own bus: a page with unsaved work holds it with a reason naming the program,
and the window asks as on the user's close; with nothing unsaved the session ends at once
and the program with it."""

from accessibility import box_texts
from harness import wait_until
from session_manager import SessionManager
from test_closing import LEAVE_TITLE
from test_links import LinkCase

APP_ID = "cz.divuz.Brikolt"
HELD = "Brikolt: v\xa0okně je rozepsaná práce."


class SessionEndTest(LinkCase):

    def setUp(self):
        super().setUp()
        self.manager = SessionManager(self.session.bus_address)
        self.addCleanup(self.manager.stop)

    def start_registered(self):
        before = len(self.manager.clients)
        p, win = self.open_work_page()
        return p, win, self.manager.wait_for_client(APP_ID, before)

    def query_end(self, client):
        after = self.manager.response_count()
        self.manager.send(client, "QueryEndSession", 0)
        return self.manager.wait_for_response(client, after)

    def end_session(self, client):
        after = self.manager.response_count()
        self.manager.send(client, "EndSession", 0)
        self.assertEqual(self.manager.wait_for_response(client, after), (True, ""))

    def test_unsaved_work_holds_the_session_end_until_the_user_lets_it_go(self):
        cases = [
            # typed, answer to the leave question: how the session's end goes on
            (True, "Zůstat"),
            (True, "Odejít"),
            (False, None),
        ]
        for typed, answer in cases:
            with self.subTest(typed=typed, answer=answer):
                p, win, client = self.start_registered()
                if typed:
                    self.type_text(win)
                reply = self.query_end(client)
                if not typed:
                    # Nothing to lose: the session may end at once, and ends the program.
                    self.assertEqual(reply, (True, ""))
                    self.assertEqual(self.manager.held_by(APP_ID), [])
                    self.assertEqual(self.boxes(p), [])
                    self.end_session(client)
                    self.assertEqual(p.wait(timeout=15), 0)
                    continue

                self.assertEqual(reply, (False, HELD))
                self.assertEqual(self.manager.held_by(APP_ID), [HELD])
                # The window asks as on the user's close.
                box = self.wait_for_box(p)
                self.assertEqual(box_texts(box)[0].split("\n")[0], LEAVE_TITLE)
                self.session.click(*box.find("push button", answer).centre())
                if answer == "Odejít":
                    self.assertEqual(p.wait(timeout=15), 0)
                    continue
                wait_until(lambda: not self.boxes(p), 10, 0.2, "the question stayed")
                self.assertTrue(p.running())
                # Still held: the user cancels the logout on the desktop, which lets it go.
                self.assertEqual(self.manager.held_by(APP_ID), [HELD])
                self.manager.send(client, "CancelEndSession")
                self.manager.wait_until_released(APP_ID)
                self.assertTrue(p.running())
                # Asked again, still held; the session then ends regardless (the user's
                # "log out anyway" on the desktop): the program ends, without a question.
                self.assertEqual(self.query_end(client), (False, HELD))
                self.wait_for_box(p)
                self.end_session(client)
                self.assertEqual(p.wait(timeout=15), 0)
