"""A site outside the service in the window: a bar above the page names its host (and
says the connection is not secure), "Otevřít v prohlížeči" hands the page to the browser,
"Zpět do služby" goes back to the service's page, or to its login page when the window
has shown none. The bar never stops the site from loading, as a sign-in page of an
identity provider must load. The service runs on 127.0.0.1; the same stand-in under the
name localhost is another origin."""

import unittest
import urllib.parse

from accessibility import AccessibleCase
from harness import wait_until

OPEN = "Otevřít v\u00a0prohlížeči"
BACK = "Zpět do služby"


class ForeignSiteTest(AccessibleCase):

    def setUp(self):
        super().setUp()
        self.foreign = f"http://localhost:{self.standin.port}"
        self.recorder = self.session.install_recorder(self.home)

    def bar(self, p):
        """(text, frame) of the bar when it shows, else None."""
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        if frame is None:
            return None
        shown = [a for a in frame.find_all("label")
                 if a.name.startswith("Jiný web") and "showing" in a.states]
        return (shown[0].name, frame) if shown else None

    def wait_for_bar(self, p):
        text, frame = wait_until(lambda: self.bar(p), 15, 0.2, "no bar for the foreign site")
        self.assertEqual(text, f"Jiný web: localhost:{self.standin.port} – připojení není zabezpečené")
        # A screen reader names the bar itself, not after its kind.
        bar = frame.find(name="Jiný web")
        self.assertIsNotNone(bar, "the bar has no name of its own")
        self.assertIsNotNone(bar.find("label", text), "the bar named is not the one showing")
        return frame

    def wait_for_no_bar(self, p):
        wait_until(lambda: self.bar(p) is None, 15, 0.2, "the bar stayed on the service's page")

    def test_the_bar_names_the_site_and_goes_back_to_the_services_page(self):
        service = self.standin
        service.set(login_redirect="/ven?na=" + urllib.parse.quote(self.foreign + "/dalsi"))
        p = self.start_readable()
        win = p.window()
        self.assertEqual(service.wait_for_report("origin", 30), service.url)
        self.assertIsNone(self.bar(p))

        # A link to another site: it loads in the window, and the bar tells.
        after = service.last_seq()
        x, y, w, h = self.client_rect(win)
        self.session.click(x + w // 2, y + h // 2)
        self.assertEqual(service.wait_for_report("page", 15, after), "dalsi")
        frame = self.wait_for_bar(p)

        self.session.click(*frame.find("push button", OPEN).centre())
        self.assertEqual(self.recorder.wait_for_url(), self.foreign + "/dalsi")
        self.assertIsNotNone(self.bar(p), "the window left the site it handed to the browser")

        # Back through the history: the service's page comes back without the login page.
        after = service.last_seq()
        self.session.click(*frame.find("push button", BACK).centre())
        wait_until(lambda: any(r["value"] == service.url for r in service.reports("origin", after)), 15, 0.2,
                   "the service's page did not come back")
        self.wait_for_no_bar(p)
        self.assertEqual(service.requests("/prihlaseni", after), [])

    def test_f6_goes_round_the_bar_and_the_page(self):
        self.standin.set(login_redirect=self.foreign + "/dalsi")
        p = self.start_readable()
        win = p.window()
        self.wait_for_bar(p)

        def focused():
            frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
            return [a.name for a in frame.find_all("push button") if "focused" in a.states]

        # (keys, the bar's button that has the focus then; none: the page has it)
        steps = (("F6", [OPEN]), ("F6", []), ("shift+F6", [OPEN]), ("shift+F6", []), ("F6", [OPEN]))
        for keys, expected in steps:
            self.session.key(win, keys)
            wait_until(lambda: focused() == expected, 10, 0.2, f"after {keys}: {focused()} focused, not {expected}")
        # The focus is on the bar's first button, so Enter is that button's.
        self.session.key(win, "Return")
        self.assertEqual(self.recorder.wait_for_url(), self.foreign + "/dalsi")

    def test_with_no_service_page_shown_the_way_back_is_the_login_page(self):
        service = self.standin
        # The login page sends the window straight to the other site.
        service.set(login_redirect=self.foreign + "/dalsi")
        p = self.start_readable()
        win = p.window()
        self.assertEqual(service.wait_for_report("page", 30), "dalsi")
        frame = self.wait_for_bar(p)

        service.set(login_redirect="")
        after = service.last_seq()
        self.session.click(*frame.find("push button", BACK).centre())
        service.wait_for_request("/prihlaseni", 15, after)
        self.wait_for_state(win, {"login"})
        self.wait_for_no_bar(p)


class UnknownOriginTest(AccessibleCase):
    """A foreign page's sandboxed frame sends the top of the window elsewhere: to a blob
    of its own (an opaque origin), about:blank or an inline document. The window never
    shows such a page without the bar: it refuses the navigation or names the origin
    unknown."""

    def setUp(self):
        super().setUp()
        self.foreign = f"http://localhost:{self.standin.port}"

    def bar_text(self, p):
        frame = self.accessibility().application(p.pid).find("frame", "Brikolt")
        if frame is None:
            return None
        shown = [a.name for a in frame.find_all("label") if a.name.startswith(("Jiný web", "Stránka ")) and "showing" in a.states]
        return shown[0] if shown else None

    def test_the_bar_stays_or_the_navigation_is_refused(self):
        cases = (
            # target, whether the top goes there, the bar's text then
            ("blob", False, f"Jiný web: localhost:{self.standin.port} – připojení není zabezpečené"),
            ("data", False, f"Jiný web: localhost:{self.standin.port} – připojení není zabezpečené"),
            ("about", True, "Stránka neznámého původu"),
        )
        for target, goes, bar in cases:
            with self.subTest(target=target):
                self.standin.set(login_redirect=self.foreign + "/piskoviste?cil=" + target)
                p = self.start_readable()
                p.window()
                self.standin.wait_for_report("attempted", 30)
                if goes:
                    wait_until(lambda: self.bar_text(p) == bar, 15, 0.2,
                               f"the bar says {self.bar_text(p)!r} on the page the frame sent the window to")
                else:
                    self.assertEqual(self.standin.wait_for_report("still_here", 15), target)
                    self.assertEqual(self.bar_text(p), bar)
                self.assertEqual(self.standin.reports("loaded"), [])
                p.stop()
                self.standin.clear()


if __name__ == "__main__":
    unittest.main()
