"""Desktop notifications: the service's own origin shows them without a question; any
other origin is refused. A recorder of the desktop's notification service on the
session's private bus sees what reaches the desktop."""

import json
import os
import subprocess
import time
import unittest
import urllib.parse

from harness import PYTHON, BrikoltCase, _LineReader, stop_pids, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


class NotificationCase(BrikoltCase):

    def start_recorder(self):
        path = os.path.join(self.session.tmp, f"notifications-{time.monotonic_ns()}.jsonl")
        # WebKit asks the notification server for its capabilities once, with a 20 ms limit,
        # and shows no notification for the rest of the run when the answer is late. A
        # desktop's server is resident and quick; on a busy test machine the recorder gets
        # the CPU first, or it would miss that limit now and then.
        proc = subprocess.Popen([PYTHON, os.path.join(HERE, "notification_recorder.py"), path],
                                stdout=subprocess.PIPE, stdin=subprocess.PIPE, env=self.session.env,
                                preexec_fn=lambda: os.nice(-15))
        self.addCleanup(lambda: (stop_pids([proc.pid], proc), proc.stdout.close(), proc.stdin.close()))
        self.assertEqual(_LineReader(proc.stdout).line(15).strip(), "ready")

        def click(notification, action="default"):
            proc.stdin.write(f"invoke {notification['id']} {action}\n".encode())
            proc.stdin.flush()
        self.click_notification = click

        def calls():
            try:
                with open(path, encoding="utf-8") as f:
                    return [json.loads(line) for line in f]
            except FileNotFoundError:
                return []
        return calls


class NotificationTest(NotificationCase):

    def test_only_the_service_origin_notifies(self):
        calls = self.start_recorder()
        service = self.standin
        service.set(login_redirect="/upozorneni")
        localhost = f"http://localhost:{service.port}"
        # Another server whose login page sends the window to the service's page
        # under another name: the same page, but not the service's origin.
        other = self.make_standin(login_redirect=localhost + "/upozorneni")
        self.addCleanup(other.stop)
        # A server whose own page frames that foreign page.
        framing = self.make_standin(login_redirect="/ramec?src=" + urllib.parse.quote(localhost + "/upozorneni"))
        self.addCleanup(framing.stop)

        # (server configured, origin of the page, what the page sees before and after asking)
        cases = (
            (service.url, service.url, "granted", "granted"),  # the service itself
            (localhost, localhost, "granted", "granted"),  # the service configured under that name
            (other.url, localhost, "default", "denied"),  # a foreign origin in the window
            (framing.url, localhost, "default", "denied"),  # a foreign frame in the service's page
        )
        # One window at a time: they open at the same place, so a click meant for
        # one must not land on another still there.
        for server, origin, before, answer in cases:
            with self.subTest(server=server, origin=origin):
                after = service.last_seq()
                shown_before = len(calls())
                p = self.start(server=server, home=self.session.new_home())
                win = p.window()
                self.assertEqual(service.wait_for_report("origin", 30, after), origin)
                self.assertEqual(service.report("permission", after), before)
                # The page asks on a click, as browsers expect.
                self.session.activate(win)
                x, y, w, h = self.client_rect(win)
                self.session.click(x + w // 2, y + h // 2)
                self.assertEqual(service.wait_for_report("requested", 15, after), answer)
                if answer == "granted":
                    self.assertEqual(service.wait_for_report("shown", 15, after), "yes")
                    wait_until(lambda: len(calls()) > shown_before, 15, 0.2,
                               f"notifications that reached the desktop: {calls()}")
                else:
                    time.sleep(1.0)
                p.stop()

        # The two granted pages reached the desktop; the refused ones did not.
        self.assertEqual([(c["summary"], c["body"]) for c in calls()],
                         [("Nová objednávka", "Objednávka č. 42 čeká na vyřízení.")] * 2)
        self.assertEqual([r["value"] for r in service.reports("shown")], ["yes", "yes"])

    def test_a_foreign_page_asking_while_it_loads_the_service_is_refused(self):
        service = self.standin
        localhost = f"http://localhost:{service.port}"
        # The service's address answers slowly: its load is still on its way when the page asks.
        service.set(healthz_delay=20)
        away = urllib.parse.quote(service.url + "/healthz", safe="")
        other = self.make_standin(login_redirect=f"{localhost}/upozorneni?odejit={away}")
        self.addCleanup(other.stop)
        after = service.last_seq()
        p = self.start(server=other.url, home=self.session.new_home())
        win = p.window()
        self.assertEqual(service.wait_for_report("origin", 30, after), localhost)
        self.session.activate(win)
        x, y, w, h = self.client_rect(win)
        self.session.click(x + w // 2, y + h // 2)
        self.assertEqual(service.wait_for_report("requested", 15, after), "denied")
        self.assertTrue(service.requests("/healthz", after), "the load of the service's address did not start")

    def test_asked_without_a_click_while_loading(self):
        service = self.standin
        service.set(login_redirect="/upozorneni?sama")
        localhost = f"http://localhost:{service.port}"
        other = self.make_standin(login_redirect=localhost + "/upozorneni?sama")
        self.addCleanup(other.stop)
        # (server configured, origin of the page, the answer it gets 300 ms after loading, with no click)
        cases = ((service.url, service.url, "granted"), (other.url, localhost, "denied"))
        for server, origin, answer in cases:
            with self.subTest(origin=origin):
                after = service.last_seq()
                self.start(server=server, home=self.session.new_home())
                self.assertEqual(service.wait_for_report("origin", 30, after), origin)
                self.assertEqual(service.wait_for_report("requested", 15, after), answer)


class NotificationClickTest(NotificationCase):
    """A click on a notification while the window is minimised: the page hears of it and
    the window comes back to the front."""

    def test_a_click_runs_the_page_handler_and_brings_the_window_back(self):
        calls = self.start_recorder()
        self.standin.set(login_redirect="/objednavky")
        p = self.start()
        win = p.window()
        self.assertEqual(self.standin.wait_for_report("shown", 30), "yes")
        note = wait_until(calls, 15, 0.2, "no notification reached the desktop")[-1]
        self.assertEqual(note["summary"], "Nová objednávka")
        # The program's name and icon; the click on it and no button besides.
        self.assertEqual(note["app"], "Brikolt")
        self.assertEqual(note["desktop_entry"], "cz.divuz.Brikolt")
        self.assertIsNotNone(note["image_size"], "the notification carries no icon")
        self.assertGreaterEqual(min(note["image_size"]), 32)
        self.assertEqual(note["actions"][::2], ["default"], f"actions besides the click: {note['actions']}")

        # The user works elsewhere: the window is minimised.
        self.session.activate(win)
        self.session.x("xdotool", "windowminimize", "--sync", str(win))
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.session.wm_state(win), 10, 0.1, "the window stayed")
        self.assertFalse(self.session.is_mapped(win))
        self.assertNotEqual(self.session.active_window(), win)

        after = self.standin.last_seq()
        self.click_notification(note)
        self.standin.wait_for_report("clicked", 15, after)
        wait_until(lambda: self.session.is_mapped(win) and "_NET_WM_STATE_HIDDEN" not in self.session.wm_state(win),
                   10, 0.1, f"the window did not come back (state {self.session.wm_state(win)})")
        wait_until(lambda: self.session.active_window() == win, 10, 0.1,
                   f"the window came back without the focus (active: {self.session.active_window()})")
        self.assertEqual(self.standin.reports("page", after), [], "the page was loaded again")


if __name__ == "__main__":
    unittest.main()
