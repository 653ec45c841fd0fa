"""A page of the service that cannot be loaded while the user works: the window's own
notice in the loader's look instead of the web view's error text, retries by itself,
and a separate notice, with no way on, for a server whose certificate is refused."""

import os
import subprocess
import time
import unittest

import pytest

from accessibility import AccessibleCase, box_texts
from harness import (BUTTON_ORANGE, HEADING_INK, LOADER_BACKGROUND, BrikoltCase, ClosedPort, count_colour,
                     find_retry_button, near, page_state, wait_until)
from network_namespace import NetworkNamespace

# Centres of the work page's links to /dalsi and to a local file (its 7th and 5th targets).
NEXT_LINK = (20 + 180 * 6 + 80, 40 + 40)
FILE_LINK = (20 + 180 * 4 + 80, 40 + 40)
WORK_BACKGROUND = "#e3ecf7"
WORK_BACKGROUND_SPOT = (700, 560)  # clear of the page's links and text area
# The first automatic retry comes 5 s after the notice; slack for a busy machine.
FIRST_RETRY_LATEST = 15
CONNECTION_ADVICE = "Zkontrolujte připojení k"
SERVICE_ADVICE = "teď neodpovídá. Zkuste to prosím za chvíli."
FORM_BUTTON = (20 + 150, 20 + 40)  # the stand-in form's "Odeslat"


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


class NoticeCauseTest(AccessibleCase):
    """The notice says whether the computer's connection or the server is at fault."""

    def test_refused_reset_and_unresolvable(self):
        closed = ClosedPort()
        self.addCleanup(closed.release)
        cases = (
            # (where the login page sends the window, whose fault the notice names)
            ("refused", closed.url + "/x", SERVICE_ADVICE, CONNECTION_ADVICE),
            ("reset", "/spojeni-preruseno", SERVICE_ADVICE, CONNECTION_ADVICE),
            ("unresolvable", "https://brikolt-zkouska.invalid/prihlaseni", CONNECTION_ADVICE, SERVICE_ADVICE),
        )
        for case, target, expected, other in cases:
            with self.subTest(case=case):
                standin = self.make_standin(login_redirect=target)
                self.addCleanup(standin.stop)
                home = self.session.new_home()
                if case == "unresolvable":
                    ns = NetworkNamespace(self.session.logs)
                    self.addCleanup(ns.close)
                    ns.relay(standin.port)
                    ns.no_name_service()
                    p = self.start_readable(server=standin.url, home=home, binary="nsenter",
                                            args=(f"--net={ns.path}", "--", self.binary), name="brikolt")
                else:
                    p = self.start_readable(server=standin.url, home=home)
                text = self.wait_for_paragraph(p, expected, timeout=30)
                self.assertNotIn(other, text)
                p.stop()


class LeaveOnceTest(AccessibleCase):

    def test_a_link_followed_while_the_server_is_away_asks_to_leave_once(self):
        self.standin.set(login_redirect="/stranka")
        p = self.start_readable()
        self.assertEqual(self.standin.wait_for_report("page"), "stranka")
        win = p.window()
        x, y, _, _ = self.client_rect(win)
        # Unsaved text: the page objects to being left.
        self.session.click(x + 300, y + 360)
        self.session.x("xdotool", "type", "--delay", "50", "rozepsano")
        wait_until(lambda: self.standin.report("text") == "rozepsano", 15, 0.2, "the text did not arrive")
        self.standin.set(down="on")
        self.session.click(x + NEXT_LINK[0], y + NEXT_LINK[1])
        box = self.wait_for_box(p)
        self.assertEqual(box_texts(box)[0].split("\n")[0], "Odejít ze stránky?")
        self.session.click(*box.find("push button", "Odejít").centre())
        # The notice takes the page's place without asking again.
        self.wait_for_paragraph(p, SERVICE_ADVICE, timeout=30)
        self.assertEqual(self.boxes(p), [], "the page was asked about again")


@pytest.mark.long
class FailedSubmissionTest(AccessibleCase):

    def test_a_failed_form_is_not_retried_by_itself_and_sent_again_only_when_agreed(self):
        self.standin.set(login_redirect="/formular")
        p = self.start_readable()
        self.assertEqual(self.standin.wait_for_report("page"), "formular")
        win = p.window()
        x, y, _, _ = self.client_rect(win)
        self.standin.set(down="on")
        after = self.standin.last_seq()
        self.session.click(x + FORM_BUTTON[0], y + FORM_BUTTON[1])
        self.wait_for_paragraph(p, SERVICE_ADVICE, timeout=30)
        failed = self.standin.requests("/odeslat", after)
        self.assertTrue(failed and all(e["method"] == "POST" for e in failed), failed)
        # The server is back, but nothing is sent again by itself, nor loaded in its place.
        self.standin.set(down="off")
        time.sleep(FIRST_RETRY_LATEST)
        self.assertEqual(len(self.standin.requests("/odeslat", after)), len(failed), "retried by itself")

        # "Zkusit znovu" asks first; the default sends nothing.
        for answer in ("Zrušit", "Odeslat"):
            with self.subTest(answer=answer):
                before = self.standin.last_seq()
                self.press_retry(win)
                box = self.wait_for_box(p)
                message, buttons, _ = box_texts(box)
                self.assertTrue(message.startswith("Odeslat formulář znovu?"), message)
                self.assertEqual([b.name for b in box.find_all("push button") if "default" in b.states], ["Zrušit"])
                self.session.click(*box.find("push button", answer).centre())
                if answer == "Odeslat":
                    self.assertEqual(self.standin.wait_for_report("page", 20, before), "odeslano")
                    sent = self.standin.requests("/odeslat", before)
                    self.assertEqual([e["method"] for e in sent], ["POST"])
                    self.assertEqual(self.standin.report("odeslano", before),
                                     "objednavka=42&poznamka=doru%C4%8Dit+r%C3%A1no&akce=odeslat")
                else:
                    wait_until(lambda: self.boxes(p) == [], 10, 0.2, "the question stayed")
                    self.assertEqual(self.standin.requests("/odeslat", before), [])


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
        back_wall = time.time()
        self.standin.set(down="off")
        ns.network_back()
        self.assertEqual(self.standin.wait_for_report("page", 25, after), "dalsi")
        self.assertLess(time.monotonic() - back, 15, "the page came back with the timer, not with the network")
        self.assertEqual(len(self.attempts("/dalsi", after)), 4)
        # One load when the network returns, however often the system reports the change.
        self.assertEqual(len([e for e in self.standin.requests("/dalsi", after) if e["time"] >= back_wall]), 1)
        self.assertTrue(p.running())


if __name__ == "__main__":
    unittest.main()
