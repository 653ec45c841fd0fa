"""The loader page: probing the server, handing the window over, the offline notice."""

import time
import unittest

import pytest

from accessibility import AccessibleCase
from harness import BrikoltCase, ClosedPort, header, page_state, wait_until
from network_namespace import NetworkNamespace

# The loader aborts a silent probe after 8 s; checked with slack both ways
# from the moment the probe reached the stand-in.
PROBE_LIMIT_EARLIEST = 7.0
PROBE_LIMIT_LATEST = 12.0
# The first automatic probe comes 5 s after the notice; slack for a busy machine.
FIRST_RETRY_LATEST = 15
CONNECTION_ADVICE = "Zkontrolujte připojení k"
SERVICE_ADVICE = "teď neodpovídá. Zkuste to prosím za chvíli."
# A made-up name, resolved only where no name server can be reached.
UNRESOLVABLE = "https://brikolt-zkouska.invalid"


class HandOverTest(BrikoltCase):

    def test_probe_answered_hands_window_to_login_page(self):
        p = self.start()
        probe, login = self.assert_handed_over()
        self.assertEqual(probe["method"], "GET")
        self.assertEqual(login["method"], "GET")
        self.assertEqual(len(self.standin.requests("/healthz")), 1, "one probe per start")
        # The connection opened early for the probe carries nothing of its own.
        self.assertEqual([e["route"] for e in self.standin.requests() if e["seq"] < login["seq"]], ["/healthz"])
        # The service's page is what the window now shows, as its top document.
        self.assertEqual(self.standin.wait_for_report("page"), "prihlaseni")
        self.assertEqual(self.standin.report("top"), "yes")
        self.assertEqual(header(probe, "Sec-Fetch-Mode"), "no-cors")
        win = p.window()
        self.wait_for_state(win, {"login"})

    def test_error_status_and_redirect_count_as_reachable(self):
        # One stand-in and one start per answer, side by side.
        runs = []
        for mode in ("404", "500", "redirect"):
            standin = self.make_standin(healthz=mode)
            self.addCleanup(standin.stop)
            runs.append((mode, standin, self.start(server=standin.url, home=self.session.new_home())))
        for mode, standin, p in runs:
            with self.subTest(healthz=mode):
                probe, login = self.assert_handed_over(standin=standin)
                if mode == "redirect":
                    final = standin.requests("/healthz/final")
                    self.assertTrue(final and final[0]["seq"] < login["seq"],
                                    "the redirect was not followed before the hand-over")

    def test_probe_bypasses_caches(self):
        # The stand-in's probe answer is cacheable; two starts in one profile
        # must each ask the server afresh, unconditionally.
        for _ in range(2):
            after = self.standin.last_seq()
            p = self.start()
            probe, _ = self.assert_handed_over(after)
            self.assertIsNone(header(probe, "If-None-Match"))
            self.assertIsNone(header(probe, "If-Modified-Since"))
            # What a fetch with cache mode "no-store" puts on the wire.
            self.assertIn("no-cache", header(probe, "Cache-Control") or "", probe["headers"])
            p.close()


class OfflineTest(BrikoltCase):

    def test_refused_connection_shows_notice_and_retry_hands_over(self):
        with ClosedPort() as closed:
            p = self.start(server=closed.url)
            win = p.window()
            shown = time.monotonic()
            self.wait_for_state(win, {"offline"}, timeout=15)
            # A refused connection fails the probe at once; the window is shown
            # just after the probe started, so a notice that waited for the 8 s
            # limit would come about 8 s after it.
            self.assertLess(time.monotonic() - shown, PROBE_LIMIT_EARLIEST - 1,
                            "the notice waited for the probe's time limit instead of the refusal")
            closed.release()
            standin = self.make_standin(port=closed.port)
            self.addCleanup(standin.stop)
        self.assertEqual(standin.requests("/healthz") + standin.requests("/prihlaseni"), [])
        self.press_retry(win)
        login = standin.wait_for_request("/prihlaseni", 20)
        probes = [e for e in standin.requests("/healthz") if e["seq"] < login["seq"]]
        self.assertTrue(probes, "retry handed over without probing")
        self.assertEqual(self.standin.requests(), [], "the program talked to the wrong server")

    def assert_notice_after_time_limit(self, win, probe):
        """Probing, without notice or hand-over, until ~7 s after the probe reached the
        server; then the notice by ~12 s (times from the stand-in's log)."""
        rect = self.client_rect(win)
        # A screenshot may still hold the frame from before a retry's repaint.
        self.wait_for_state(win, {"probing"}, timeout=PROBE_LIMIT_EARLIEST - 2)
        seen = []
        while time.time() - probe["time"] < PROBE_LIMIT_EARLIEST:
            seen.append(page_state(self.session.screenshot(), rect))
            time.sleep(0.5)
        self.assertNotIn("offline", seen, f"notice shown before the probe's time limit: {seen}")
        self.assertIn("probing", seen, f"no spinner while probing: {seen}")
        self.assertEqual(self.standin.requests("/prihlaseni"), [])
        left = PROBE_LIMIT_LATEST - (time.time() - probe["time"])
        self.wait_for_state(win, {"offline"}, timeout=max(left, 0.5))
        self.assertEqual(self.standin.requests("/prihlaseni"), [], "gave up on the probe but handed over")

    def test_silent_server_shows_notice_after_time_limit_and_on_each_retry(self):
        self.standin.set(healthz="silent")
        p = self.start()
        probe = self.standin.wait_for_request("/healthz", 20)
        win = p.window()
        self.assert_notice_after_time_limit(win, probe)

        # Retry against the still silent server: a new run with a fresh limit.
        after = self.standin.last_seq()
        self.press_retry(win)
        again = self.standin.wait_for_request("/healthz", 10, after)
        self.assert_notice_after_time_limit(win, again)

        # The server answers again: retry probes afresh and hands over.
        self.standin.set(healthz="ok")
        after = self.standin.last_seq()
        self.press_retry(win)
        self.assert_handed_over(after)


def probe_times(standin, after=0):
    return [e["time"] for e in standin.requests("/healthz", after)]


class NamespaceCase(AccessibleCase):
    def start_in_namespace(self, ns, server=None, home=None):
        return self.start_readable(server=server, home=home, binary="nsenter",
                                   args=(f"--net={ns.path}", "--", self.binary), name="brikolt")


class OfflineRetryTest(NamespaceCase):
    """The start page's notice says whose fault it is and tries again by itself."""

    def test_the_notice_names_the_connection_or_the_service(self):
        cases = ("refused", "silent", "unresolvable", "network down")
        for case in cases:
            with self.subTest(case=case):
                home = self.session.new_home()
                if case == "refused":
                    closed = ClosedPort()
                    self.addCleanup(closed.release)
                    p = self.start_readable(server=closed.url, home=home)
                elif case == "silent":
                    standin = self.make_standin(healthz="silent")
                    self.addCleanup(standin.stop)
                    p = self.start_readable(server=standin.url, home=home)
                else:
                    ns = NetworkNamespace(self.session.logs)
                    self.addCleanup(ns.close)
                    if case == "unresolvable":
                        ns.no_name_service()
                        server = UNRESOLVABLE
                    else:
                        ns.network_gone()
                        server = "http://127.0.0.1:9"  # nothing listens inside the namespace
                    p = self.start_in_namespace(ns, server, home)
                expected, other = ((SERVICE_ADVICE, CONNECTION_ADVICE) if case in ("refused", "silent")
                                   else (CONNECTION_ADVICE, SERVICE_ADVICE))
                text = self.wait_for_paragraph(p, expected, timeout=30)
                self.assertNotIn(other, text)
                paragraphs, _ = self.page_content(p)
                self.assertEqual([t for t in paragraphs if other in t], [], paragraphs)
                # The notice takes the focus for its button once it shows, a moment after its text.
                wait_until(lambda: self.page_content(p)[1] == ["Zkusit znovu"], 10, 0.2,
                           "the retry button does not have the focus")
                p.stop()

    def test_offline_at_start_hands_over_once_the_server_is_back(self):
        with ClosedPort() as closed:
            p = self.start_readable(server=closed.url)
            self.wait_for_paragraph(p, SERVICE_ADVICE, timeout=15)
            closed.release()
            standin = self.make_standin(port=closed.port)
            self.addCleanup(standin.stop)
        # No click: the next timed probe finds the server and hands the window over.
        login = standin.wait_for_request("/prihlaseni", FIRST_RETRY_LATEST)
        probes = [e for e in standin.requests("/healthz") if e["seq"] < login["seq"]]
        self.assertEqual(len(probes), 1, "more than one probe reached the server")
        self.assertEqual(standin.wait_for_report("page"), "prihlaseni")

    def test_retries_follow_the_schedule_one_probe_at_a_time_and_a_click_still_works(self):
        # The silent server keeps each probe in flight for its whole 8 s limit.
        self.standin.set(healthz="silent")
        p = self.start_readable()
        win = p.window()
        wait_until(lambda: len(probe_times(self.standin)) >= 3, 8 + 5 + 8 + 10 + 8 + 15, 0.3,
                   "the timed probes did not come")
        first, second, third = probe_times(self.standin)[:3]
        # Each waits out the one before (8 s) and then the schedule's 5 and 10 s.
        self.assertGreater(second - first, 8 + 5 - 1.5, "a probe started while one was in flight or too early")
        self.assertGreater(third - second, 8 + 10 - 1.5, "the second timed probe did not wait 10 s")
        # While the notice waits for the 30 s probe, "Zkusit znovu" probes at once.
        self.wait_for_paragraph(p, SERVICE_ADVICE, timeout=15)
        self.standin.set(healthz="ok")
        after = self.standin.last_seq()
        self.press_retry(win)
        self.assert_handed_over(after)
        self.assertEqual(len(probe_times(self.standin, after)), 1)


@pytest.mark.long
class NetworkBackLoaderTest(NamespaceCase):

    def test_the_start_page_probes_as_soon_as_the_network_is_back(self):
        ns = NetworkNamespace(self.session.logs)
        self.addCleanup(ns.close)
        ns.relay(self.standin.port)
        ns.network_gone()
        self.standin.set(down="on")
        p = self.start_in_namespace(ns)
        self.wait_for_paragraph(p, CONNECTION_ADVICE, timeout=30)
        # The first probe and the timed ones after 5 and 10 s; the next would wait 30 s.
        wait_until(lambda: len(probe_times(self.standin)) >= 3, 45, 0.3, "the timed probes did not come")
        time.sleep(1)  # the third probe is answered and the notice waits again
        back = time.monotonic()
        self.standin.set(down="off")
        ns.network_back()
        self.standin.wait_for_request("/prihlaseni", 25)
        self.assertLess(time.monotonic() - back, 15, "the start page waited for its timer, not the network")


class HistoryTest(BrikoltCase):

    def go_back_and_check(self, p, back):
        self.assert_handed_over()
        win = p.window()
        back(win)
        time.sleep(2.0)
        self.assertEqual(self.standin.report("history_length"), "1",
                         "the loader page was left in the window's history")
        self.assertEqual(self.standin.reports("pagehide"), [], "the login page was left")
        self.assertEqual(len(self.standin.requests("/healthz")), 1, "the loader page probed again")
        self.assertEqual(len(self.standin.requests("/prihlaseni")), 1)
        self.assertEqual(page_state(self.session.screenshot(), self.client_rect(win)), "login")
        self.assertTrue(p.running())

    def test_page_going_back_stays_on_login_page(self):
        # The login page calls history.back() itself once it has loaded.
        self.standin.set(login_back="on")
        p = self.start()
        self.go_back_and_check(p, lambda win: self.assertEqual(self.standin.wait_for_report("back"), "called"))

    def test_back_key_and_mouse_button_stay_on_login_page(self):
        p = self.start()

        def press(win):
            self.wait_for_state(win, {"login"})
            self.session.key(win, "alt+Left")
            x, y, w, h = self.client_rect(win)
            self.session.click(x + w // 2, y + h - 60, button=8)

        self.go_back_and_check(p, press)


if __name__ == "__main__":
    unittest.main()
