"""The window's menu bar: its entries, the two shortcuts, the download page and the About box.

Texts of the menu and of the message boxes are read over the accessibility bus (see accessibility.py).
"""

import time
import unittest

from accessibility import AccessibleCase, box_texts
from harness import ClosedPort, expected_version, page_state, wait_until

MAXIMISED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
SERVICE_ROUTES = ("/healthz", "/prihlaseni", "/aplikace")

# Keys that differ from the two shortcuts by a modifier; none may act.
NOT_SHORTCUTS = ("ctrl+shift+f", "ctrl+alt+f", "ctrl+shift+r", "ctrl+alt+r", "r", "shift+r", "f")


class MenuCase(AccessibleCase):
    """Scenarios that start on the service's login page and watch what the menu does to it."""

    def service_requests(self, after):
        return [(e["method"], e["route"]) for e in self.standin.requests(after=after) if e["route"] in SERVICE_ROUTES]

    def open_on_login_page(self, **kw):
        p = self.start_readable(**kw)
        win = p.window()
        self.assert_handed_over()
        self.wait_for_state(win, {"login"})
        return p, win


# --------------------------------------------------------------------------


class MenuBarTest(MenuCase):

    def test_entries_labels_shortcuts_and_states(self):
        p, win = self.open_on_login_page()
        bar = self.menu_bar(p)
        self.assertIsNotNone(bar, "the window has no menu bar")
        # The two role entries show nothing: no empty entries ahead of the labelled ones.
        self.assertEqual([(m.role, m.name) for m in bar.children], [("menu", "Zobrazení"), ("menu", "Nápověda")])
        self.assertEqual(bar.children[0].extents[0], bar.extents[0], "something stands ahead of \"Zobrazení\"")
        cx, cy, cw, _ = self.client_rect(win)
        self.assertEqual(bar.extents[1], cy, "the menu bar is not at the top of the window")
        self.assertEqual(bar.extents[2], cw)

        drop_downs = {m.name: [(i.role, i.name, i.keybinding) for i in m.children] for m in bar.children}
        self.assertEqual(drop_downs, {
            "Zobrazení": [("menu item", "Načíst znovu", "<Primary>r"), ("menu item", "Celá obrazovka", "<Primary>f")],
            "Nápověda": [("menu item", "Stáhnout nejnovější verzi", ""), ("menu item", "O aplikaci", "")],
        })
        # Access keys on each entry's first letter, the labels as they were.
        self.assertEqual({m.name: (m.access_key, [i.access_key for i in m.children]) for m in bar.children},
                         {"Zobrazení": ("<Alt>z", ["n", "c"]), "Nápověda": ("<Alt>n", ["s", "o"])})
        for entry in bar.walk():
            if entry.role in ("menu", "menu item"):
                with self.subTest(entry=entry.name):
                    self.assertLessEqual({"enabled", "sensitive", "visible"}, entry.states)
                    self.assertNotIn("checked", entry.states)


class ReloadTest(MenuCase):

    def test_ctrl_r_and_the_menu_entry_reload_the_page_other_keys_do_not(self):
        p, win = self.open_on_login_page()
        x, y, w, h = self.client_rect(win)
        self.session.click(x + w // 2, y + h - 60)  # keyboard focus into the page

        after = self.standin.last_seq()
        for keys in NOT_SHORTCUTS:
            self.session.key(win, keys)
        time.sleep(1.5)
        self.assertEqual(self.service_requests(after), [], f"one of {NOT_SHORTCUTS} reloaded")
        self.assertFalse(MAXIMISED & self.session.wm_state(win), f"one of {NOT_SHORTCUTS} maximised")
        self.assertEqual(page_state(self.session.screenshot(), self.client_rect(win)), "login")

        ways = (
            ("Ctrl+R", lambda: self.session.key(win, "ctrl+r")),
            ("menu from the keyboard", lambda: self.pick_with_keys(win, "Down", "Return")),
            ("menu with the mouse", lambda: self.pick_with_mouse(p, "Zobrazení", "Načíst znovu")),
        )
        for name, pick in ways:
            with self.subTest(name):
                after = self.standin.last_seq()
                pick()
                self.standin.wait_for_request("/prihlaseni", 15, after)
                time.sleep(1.0)
                # The service's page again, once; not the loader.
                self.assertEqual(self.service_requests(after), [("GET", "/prihlaseni")])
                self.wait_for_state(win, {"login"})

    def test_ctrl_r_on_the_offline_notice_probes_again(self):
        with ClosedPort() as closed:
            p = self.start(server=closed.url)
            win = p.window()
            self.wait_for_state(win, {"offline"}, timeout=15)
            closed.release()
            standin = self.make_standin(port=closed.port)
            self.addCleanup(standin.stop)
        self.session.key(win, "ctrl+r")
        login = standin.wait_for_request("/prihlaseni", 20)
        probes = [e for e in standin.requests("/healthz") if e["seq"] < login["seq"]]
        self.assertTrue(probes, "Ctrl+R handed over without probing")
        self.wait_for_state(win, {"login"})


class MaximiseTest(MenuCase):

    def test_ctrl_f_and_the_menu_entry_toggle_and_follow_the_window_manager(self):
        p, win = self.open_on_login_page()
        # The window manager places the window as it maps; what it restores to is the
        # place it has once that has settled.
        seen = []

        def settled():
            seen.append(self.session.geometry(win))
            return len(seen) >= 5 and len(set(seen[-5:])) == 1

        wait_until(settled, 10, 0.1, f"the window kept moving: {seen[-5:]}")
        normal = seen[-1]
        self.assertFalse(MAXIMISED & self.session.wm_state(win))

        def title_bar_double_click():
            x, y, w, _ = self.session.geometry(win)
            top = self.session.frame_extents(win)[2]
            self.session.x("xdotool", "mousemove", str(x + w // 2), str(y - top // 2), "sleep", "0.2",
                           "click", "--repeat", "2", "--delay", "80", "1")

        ctrl_f = lambda: self.session.key(win, "ctrl+f")  # noqa: E731
        steps = (
            ("Ctrl+F", ctrl_f, True),
            ("Ctrl+F again", ctrl_f, False),
            ("Ctrl+F", ctrl_f, True),
            ("the window manager restores", title_bar_double_click, False),
            ("Ctrl+F after the window manager restored", ctrl_f, True),
            ("the window manager restores", title_bar_double_click, False),
            ("the window manager maximises", title_bar_double_click, True),
            ("Ctrl+F after the window manager maximised", ctrl_f, False),
            ("menu from the keyboard", lambda: self.pick_with_keys(win, "Down", "Down", "Return"), True),
            ("menu with the mouse", lambda: self.pick_with_mouse(p, "Zobrazení", "Celá obrazovka"), False),
        )
        for n, (name, act, maximised) in enumerate(steps, 1):
            with self.subTest(step=n, action=name):
                act()
                want = MAXIMISED if maximised else set()
                wait_until(lambda: MAXIMISED & self.session.wm_state(win) == want, 10, 0.1,
                           f"step {n} ({name}): want {sorted(want)}, have {self.session.wm_state(win)}")
                self.assertNotIn("_NET_WM_STATE_FULLSCREEN", self.session.wm_state(win))
                if maximised:
                    self.assert_fills_work_area(win)
                else:
                    wait_until(lambda: self.session.geometry(win) == normal, 10, 0.1,
                               f"step {n} ({name}): restored to {self.session.geometry(win)}, was {normal}")
        self.assertTrue(p.running())

    def assert_fills_work_area(self, win):
        # The frame, title bar included, covers the work area; the menu bar stays at the client's top.
        wx, wy, ww, wh = self.session.workarea()

        def frame():
            x, y, w, h = self.session.geometry(win)
            left, right, top, bottom = self.session.frame_extents(win)
            return (x - left, y - top, w + left + right, h + top + bottom), top

        wait_until(lambda: frame()[0] == (wx, wy, ww, wh), 10, 0.1,
                   f"the maximised frame {frame()[0]} is not the work area {(wx, wy, ww, wh)}")
        self.assertGreater(frame()[1], 0, "no title bar while maximised")


class DownloadPageTest(MenuCase):

    def test_entry_opens_the_download_page_in_the_browser_and_the_window_keeps_its_page(self):
        # The address as a user may write it; the server base address drops the rest.
        written = f"  HTTP://127.0.0.1:{self.standin.port}/cesta/?x=1#nahore  "
        base = f"http://127.0.0.1:{self.standin.port}"
        browser = self.session.install_recorder(self.home)
        p, win = self.open_on_login_page(server=written)

        ways = (
            ("keyboard", lambda: self.pick_with_keys(win, "Right", "Down", "Return")),
            ("mouse", lambda: self.pick_with_mouse(p, "Nápověda", "Stáhnout nejnovější verzi")),
        )
        for n, (name, pick) in enumerate(ways, 1):
            with self.subTest(name):
                after = self.standin.last_seq()
                pick()
                urls = wait_until(lambda: (lambda u: u if len(u) >= n else None)(browser.urls()), 15, 0.1,
                                  "the default browser was not opened")
                self.assertEqual(urls, [base + "/aplikace"] * n)
                time.sleep(1.5)
                self.assertEqual(self.service_requests(after), [], "the window navigated")
                self.assertEqual(self.standin.reports("pagehide", after), [], "the window left its page")
                self.assertEqual(page_state(self.session.screenshot(), self.client_rect(win)), "login")
                self.assertEqual(p.other_windows(win), [])


class AboutBoxTest(MenuCase):

    def test_box_names_version_and_server_and_blocks_the_window_until_closed(self):
        p, win = self.open_on_login_page()
        bar = self.menu_bar(p)
        self.pick_with_keys(win, "Right", "Down", "Down", "Return")

        box_win = wait_until(lambda: (p.other_windows(win) or [None])[0], 15, 0.1, "no About box")
        self.assertEqual(self.session.window_name(box_win), "Brikolt")
        self.assertEqual(self.session.transient_for(box_win), win)
        self.assertIn("_NET_WM_STATE_MODAL", self.session.wm_state(box_win))
        box = self.wait_for_box(p)
        self.assertEqual(box_texts(box), (f"Brikolt {expected_version()}\nServer: {self.standin.url}", ["OK"], True))
        self.assertIn("modal", box.states)

        # The window takes no input meanwhile: not its shortcuts, not its menu.
        after = self.standin.last_seq()
        self.session.x("xdotool", "windowfocus", str(win), check=False)
        self.session.x("xdotool", "key", "--delay", "100", "ctrl+r", "ctrl+f")
        self.session.click(*bar.find("menu", "Zobrazení").centre())
        time.sleep(1.5)
        self.assertNotIn("showing", self.menu_bar(p).find("menu item", "Načíst znovu").states,
                         "the menu opened under the About box")
        self.assertEqual(self.service_requests(after), [], "Ctrl+R reloaded under the About box")
        self.assertFalse(MAXIMISED & self.session.wm_state(win), "Ctrl+F acted under the About box")
        self.assertEqual(p.other_windows(win), [box_win])

        self.session.key(box_win, "Return")
        wait_until(lambda: not p.other_windows(win), 10, 0.1, "Return did not close the About box")
        self.assertTrue(p.running())
        after = self.standin.last_seq()
        self.session.key(win, "ctrl+r")
        self.standin.wait_for_request("/prihlaseni", 15, after)

        # Again with the mouse, closed with its button.
        self.pick_with_mouse(p, "Nápověda", "O aplikaci")
        box = self.wait_for_box(p)
        self.assertEqual(box_texts(box)[0], f"Brikolt {expected_version()}\nServer: {self.standin.url}")
        self.session.click(*box.find("push button", "OK").centre())
        wait_until(lambda: not p.other_windows(win), 10, 0.1, "OK did not close the About box")
        self.assertTrue(p.running())


if __name__ == "__main__":
    unittest.main()
