"""A page of the service that cannot be loaded while the user works: the window's own
notice in the loader's look instead of the web view's error text, retries by itself,
and a separate notice, with no way on, for a server whose certificate is refused."""

import os
import subprocess
import time
import unittest

import pytest

from harness import (BUTTON_ORANGE, HEADING_INK, LOADER_BACKGROUND, BrikoltCase, count_colour, find_retry_button,
                     near, page_state, wait_until)
from network_namespace import NetworkNamespace

# Centres of the work page's links to /dalsi and to a local file (its 7th and 5th targets).
NEXT_LINK = (20 + 180 * 6 + 80, 40 + 40)
FILE_LINK = (20 + 180 * 4 + 80, 40 + 40)
WORK_BACKGROUND = "#e3ecf7"
WORK_BACKGROUND_SPOT = (700, 560)  # clear of the page's links and text area
# The first automatic retry comes 5 s after the notice; slack for a busy machine.
FIRST_RETRY_LATEST = 15


@pytest.mark.long
class LostConnectionTest(BrikoltCase):

    def open_work_page(self):
        self.standin.set(login_redirect="/stranka")
        p = self.start()
        self.assertEqual(self.standin.wait_for_report("page"), "stranka")
        win = p.window()
        return p, win

    def lose_server_and_follow_link(self, win):
        """Stops the stand-in, follows the work page's link: the notice comes up; returns the port."""
        port = self.standin.port
        self.standin.stop()
        x, y, _, _ = self.client_rect(win)
        self.session.click(x + NEXT_LINK[0], y + NEXT_LINK[1])
        self.wait_for_state(win, {"offline"}, timeout=30)
        return port

    def restart_standin(self, port):
        self.standin = self.make_standin(port=port, login_redirect="/stranka")
        self.addCleanup(self.standin.stop)

    def test_notice_then_the_page_comes_back_by_itself(self):
        p, win = self.open_work_page()
        port = self.lose_server_and_follow_link(win)
        # The notice stays while the server is away (the first retry fails too).
        time.sleep(6)
        self.assertEqual(page_state(self.session.screenshot(), self.client_rect(win)), "offline")
        self.restart_standin(port)
        # The address that failed is the one loaded again, without a click.
        self.assertEqual(self.standin.wait_for_report("page", FIRST_RETRY_LATEST + 10), "dalsi")
        self.assertEqual([e["route"] for e in self.standin.requests() if not e["route"].startswith("/__")],
                         ["/dalsi"])
        # The notice took no place of its own in the history: Back goes to the page before.
        self.assertEqual(self.standin.report("history_length"), "2")
        after = self.standin.last_seq()
        self.session.key(win, "alt+Left")
        wait_until(lambda: any(r["value"] == "stranka" for r in self.standin.reports("page", after))
                   or self.standin.reports("pageshow", after), 15, 0.2, "Back did not return to the work page")
        self.assertTrue(p.running())

    def test_retry_button_and_back_leave_the_notice(self):
        p, win = self.open_work_page()
        port = self.lose_server_and_follow_link(win)
        self.restart_standin(port)
        # "Zkusit znovu" loads the failed address at once.
        self.press_retry(win)
        self.assertEqual(self.standin.wait_for_report("page", 10), "dalsi")

        # Back on the work page and lost again; this time Back leaves the notice.
        after = self.standin.last_seq()
        self.session.key(win, "alt+Left")
        self.standin.wait_for_report("pageshow", 15, after)
        port = self.lose_server_and_follow_link(win)
        self.session.key(win, "alt+Left")
        time.sleep(1)
        self.restart_standin(port)
        # The work page is back (from the cache, or loaded again after a notice of its own) ...
        wait_until(lambda: self.standin.requests("/stranka") or self.standin.reports(), FIRST_RETRY_LATEST, 0.2,
                   "Back did not go to the work page")
        # ... and the address left behind is not loaded again.
        time.sleep(FIRST_RETRY_LATEST - 5)
        self.assertEqual(self.standin.requests("/dalsi"), [], "a notice that was left retried")
        self.assertTrue(p.running())


def self_signed_certificate(folder):
    """A throwaway certificate for 127.0.0.1 that nothing trusts: (cert, key) paths."""
    cert, key = os.path.join(folder, "standin-cert.pem"), os.path.join(folder, "standin-key.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    return cert, key


class FailedPageTest(BrikoltCase):

    def test_reset_connection_and_refused_certificate(self):
        cert, key = self_signed_certificate(self.session.tmp)
        secure = self.session.standin(tls_cert=cert, tls_key=key)
        self.addCleanup(secure.stop)
        cases = (
            # (where the service's login page sends the window, what the window shows)
            (self.standin.url + "/spojeni-preruseno", "offline"),
            (secure.url + "/prihlaseni", "insecure"),
        )
        # One window at a time: windows side by side would cover each other.
        for target, shown in cases:
            with self.subTest(shown=shown):
                standin = self.make_standin(login_redirect=target)
                self.addCleanup(standin.stop)
                p = self.start(server=standin.url, home=self.session.new_home())
                win = p.window()
                if shown == "offline":
                    self.wait_for_state(win, {"offline"}, timeout=30)
                else:
                    self.assert_insecure_notice(win)
                p.stop()

    def assert_insecure_notice(self, win):
        """The logo, heading and text on the loader's background, and no button to go on."""
        rect = self.client_rect(win)
        x0, y0, w, h = rect

        def shown():
            img = self.session.screenshot()
            middle = (x0 + w // 4, y0 + h // 4, w // 2, h // 2)
            background = all(near(img.pixel(x0 + w * i // 10, y0 + h - 30), LOADER_BACKGROUND) for i in range(1, 10))
            return (background and find_retry_button(img, rect) is None
                    and count_colour(img, middle, BUTTON_ORANGE) > 100
                    and count_colour(img, middle, HEADING_INK) > 40)
        wait_until(shown, 30, 0.3, "no notice of an insecure connection")

    def test_navigation_refused_on_purpose_shows_no_notice(self):
        self.standin.set(login_redirect="/stranka")
        p = self.start()
        self.assertEqual(self.standin.wait_for_report("page"), "stranka")
        win = p.window()
        x, y, _, _ = self.client_rect(win)
        spot = (x + WORK_BACKGROUND_SPOT[0], y + WORK_BACKGROUND_SPOT[1])
        wait_until(lambda: near(self.session.screenshot().pixel(*spot), WORK_BACKGROUND), 20, 0.3,
                   "the work page was never drawn")
        self.session.click(x + FILE_LINK[0], y + FILE_LINK[1])
        time.sleep(2)
        img = self.session.screenshot()
        self.assertIsNone(find_retry_button(img, self.client_rect(win)))
        self.assertTrue(near(img.pixel(*spot), WORK_BACKGROUND), f"the work page is gone: {img.pixel(*spot)}")
        self.assertEqual(self.standin.reports("pagehide"), [])


@pytest.mark.long
class NetworkBackTest(BrikoltCase):
    """The machine's network goes and comes back, in a network namespace of the test's own."""

    def attempts(self, route, after):
        """Times of the loads of route: requests less than 2 s apart are one (the engine
        sends a request again once when its connection is reset)."""
        times = [e["time"] for e in self.standin.requests(route, after)]
        return [t for i, t in enumerate(times) if i == 0 or t - times[i - 1] > 2]

    def test_page_returns_as_soon_as_the_system_reports_the_network_back(self):
        ns = NetworkNamespace(self.session.logs)
        self.addCleanup(ns.close)
        ns.relay(self.standin.port)
        self.standin.set(login_redirect="/stranka")
        p = self.start(binary="nsenter", args=(f"--net={ns.path}", "--", self.binary), name="brikolt")
        self.assertEqual(self.standin.wait_for_report("page"), "stranka")
        win = p.window()

        after = self.standin.last_seq()
        ns.network_gone()
        self.standin.set(down="on")
        x, y, _, _ = self.client_rect(win)
        self.session.click(x + NEXT_LINK[0], y + NEXT_LINK[1])
        self.wait_for_state(win, {"offline"}, timeout=30)
        # The link, then the timed retries after 5 and 10 s more; the next would wait 30 s.
        wait_until(lambda: len(self.attempts("/dalsi", after)) >= 3, 60, 0.2, "the timed retries did not come")
        first, second, third = self.attempts("/dalsi", after)[:3]
        # Each timed retry waits longer than the one before.
        self.assertGreater(second - first, 4.5, "the first retry came before 5 s")
        self.assertGreater(third - second, 9.5, "the second retry did not wait 10 s")
        time.sleep(3)  # past the engine's second request of that retry

        back = time.monotonic()
        self.standin.set(down="off")
        ns.network_back()
        self.assertEqual(self.standin.wait_for_report("page", 25, after), "dalsi")
        self.assertLess(time.monotonic() - back, 15, "the page came back with the timer, not with the network")
        self.assertEqual(len(self.attempts("/dalsi", after)), 4)
        self.assertTrue(p.running())


if __name__ == "__main__":
    unittest.main()
