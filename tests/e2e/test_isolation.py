"""What the service's pages can reach in the window, and what the window's own pages can."""

import time
import unittest

from harness import BrikoltCase, SharedRunCase, expected_version, shell_probe_binary


class ForeignPageTest(SharedRunCase):
    """The stand-in's login page reports what it could reach from inside the window."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_shared()
        cls.standin_.wait_for_report("probes", timeout=40)
        cls.found = {r["key"]: r["value"] for r in cls.standin_.reports()}

    def test_no_bindings_on_service_pages(self):
        self.assertEqual(self.found["bridge"], "absent")
        self.assertFalse(self.found["bridge_call"].startswith("resolved"), self.found["bridge_call"])

    def test_no_native_message_handler_reachable(self):
        handlers = {k: v for k, v in self.found.items() if k.startswith("handler_")}
        self.assertTrue(handlers)
        for name, outcome in handlers.items():
            self.assertTrue(outcome == "absent" or outcome.startswith("rejected"), f"{name}: {outcome}")
        if self.found["webkit"] == "present":
            self.assertEqual(self.found["handlers"], "none")
        # The page's own imitation of a binding call gets no answer at all: the relay
        # is not on this page (a refusal would mean it is, held back only by the
        # native handler's own check).
        self.assertEqual(self.found["dom_bridge"], "no-reply")

    def test_own_scheme_cannot_be_fetched(self):
        self.assertTrue(self.found["fetch_scheme"].startswith("rejected"), self.found["fetch_scheme"])

    def test_own_scheme_cannot_be_included_as_script(self):
        self.assertEqual(self.found["script_scheme"], "error")
        self.assertEqual(self.found["vazazo"], "absent", "the server script ran in the service's page")

    def test_own_scheme_cannot_be_framed(self):
        # A blocked frame has no document or an empty one; a loaded loader page
        # would be cross-origin, or would have probed and moved on to the login page.
        self.assertIn(self.found["iframe_window"], ("null", "same-origin:about:blank"))
        self.assertEqual(self.found["iframe_vazazo"], "absent")
        self.assertEqual(len(self.standin.requests("/healthz")), 1, "the loader ran a second time")
        self.assertEqual(len(self.standin.requests("/prihlaseni")), 1)
        self.assertEqual({r["value"] for r in self.standin.reports("top")}, {"yes"})


class ForeignNavigationTest(BrikoltCase):
    """A service page that tries to send the window to the program's own origin."""

    def test_own_scheme_cannot_be_navigated_to(self):
        self.standin.set(login_leave="on")
        p = self.start()
        win = p.window()
        self.assertEqual(self.standin.wait_for_report("leave", 30), "called")
        time.sleep(3.0)
        # The loader would have probed and come back to the login page.
        self.assertEqual(len(self.standin.requests("/healthz")), 1, "the loader ran for a service page")
        self.assertEqual(len(self.standin.requests("/prihlaseni")), 1)
        self.wait_for_state(win, {"login"})
        self.assertTrue(p.running())


class OwnPageBindingsTest(BrikoltCase):
    """The shell test program runs the real shell with a test page of its own
    that calls the bound methods and reports the outcome to the stand-in."""

    def test_bound_methods_answer_and_refuse_arguments(self):
        probe = shell_probe_binary()
        if probe is None:
            self.skipTest("shell_probe is not built (set BRIKOLT_SHELL_PROBE_BIN)")
        p = self.start(binary=probe, env={"PROBE_REPORT_URL": self.standin.url + "/__report"})
        serverurl = self.standin.wait_for_report("serverurl", timeout=40)
        appversion = self.standin.wait_for_report("appversion", timeout=10)
        witharg = self.standin.wait_for_report("witharg", timeout=10)
        self.assertEqual(serverurl, self.standin.url)
        self.assertEqual(appversion, expected_version())
        self.assertEqual(witharg, "rejected")
        # Only the two public methods are offered, and the native handler stays
        # out of the page's own script world.
        self.assertEqual(self.standin.report("names"), "AppVersion,ServerURL")
        self.assertEqual(self.standin.report("handler"), "absent")
        self.assertIsNone(self.standin.report("error"))
        p.stop()

    def test_no_answers_while_another_page_loads(self):
        probe = shell_probe_binary()
        if probe is None:
            self.skipTest("shell_probe is not built (set BRIKOLT_SHELL_PROBE_BIN)")
        # The service's address answers slowly: the load is still on its way when the page calls.
        self.standin.set(healthz_delay=20)
        p = self.start(binary=probe, env={"PROBE_REPORT_URL": self.standin.url + "/__report",
                                          "PROBE_LEAVE_URL": self.standin.url + "/healthz"})
        self.assertEqual(self.standin.wait_for_report("serverurl", timeout=40), self.standin.url)
        self.assertEqual(self.standin.wait_for_report("leaving", timeout=20), "rejected")
        self.assertTrue(self.standin.requests("/healthz"), "the load did not start")
        p.stop()


if __name__ == "__main__":
    unittest.main()
