"""A page's request for a new window goes to the user's browser; the window keeps its page."""

import unittest

from harness import BrikoltCase, wait_until


class NewWindowTest(BrikoltCase):

    def test_link_with_target_opens_in_default_browser(self):
        browser = self.session.install_recorder(self.home)
        p = self.start()
        win = p.window()
        self.standin.wait_for_report("cookie", 30)
        after = self.standin.last_seq()

        # The link fills the page's top-right corner, below the menu bar.
        x, y, w, h = self.session.geometry(win)
        self.session.click(x + w - 60, y + 80)

        opened = wait_until(browser.urls, 15, message="no URL reached the default browser")
        self.assertEqual(opened, [self.standin.url + "/aplikace?odkud=odkaz"])
        # No second window, and the window itself neither left nor reloaded its page.
        self.assertEqual(p.other_windows(win), [])
        self.assertEqual(self.standin.requests("/aplikace", after), [])
        self.assertEqual(self.standin.requests("/prihlaseni", after), [])


if __name__ == "__main__":
    unittest.main()
