"""The clipboard with the keyboard (the window has no context menu): Ctrl+A, Ctrl+C, Ctrl+X,
Ctrl+Z and Ctrl+V in a page's text field, with Czech text to and from another program, on X11
(xclip) and on Wayland (wl-clipboard's wl-copy and wl-paste, keys from wayland_keys).

The page reports its field's value on every change; the other program reads and fills the
clipboard from outside.
"""

import os
import subprocess
import unittest


from harness import BrikoltCase, _die_with_parent, stop_pids, wait_until
from test_wayland import WaylandCase

CZECH = "Příliš žluťoučký kůň úpěl ďábelské ódy"  # the stand-in's field holds it on load
FROM_ELSEWHERE = "Objednávka č. 43 – Dvořák, Šťáhlavy"


class ClipboardScenario:
    """One round in the field, the same on both display systems. A subclass gives keys(),
    clipboard() (the text another program pastes, or None) and offer() (another program copies)."""

    def open_page(self):
        self.standin.set(login_redirect="/schranka")
        self.program = self.start_page()
        self.standin.wait_for_report("page", 30)
        self.load = self.standin.reports("page")[-1]["load"]
        self.assertEqual(self.standin.wait_for_report("focus", 20), "pole")

    def field(self):
        found = [r["value"] for r in self.standin.reports("pole") if r["load"] == self.load]
        return found[-1] if found else None

    def wait_field(self, text, message):
        wait_until(lambda: self.field() == text, 10, 0.2, f"{message} (the field holds {self.field()!r})")

    def wait_clipboard(self, text, message):
        wait_until(lambda: self.clipboard() == text, 10, 0.2, f"{message} (the clipboard holds {self.clipboard()!r})")

    def run_round(self):
        self.open_page()
        self.keys("ctrl+a", "ctrl+c")
        self.wait_clipboard(CZECH, "Ctrl+C did not copy the field")
        self.assertEqual(self.field(), CZECH)

        self.keys("ctrl+a", "ctrl+x")
        self.wait_field("", "Ctrl+X did not cut")
        self.wait_clipboard(CZECH, "Ctrl+X did not copy the field")
        self.keys("ctrl+v")
        self.wait_field(CZECH, "Ctrl+V did not paste the cut text back")

        self.offer(FROM_ELSEWHERE)
        self.wait_clipboard(FROM_ELSEWHERE, "the other program's text is not on the clipboard")
        self.keys("ctrl+a", "ctrl+v")
        self.wait_field(FROM_ELSEWHERE, "Ctrl+V did not paste the other program's text")
        self.assertEqual(self.standin.reports("pagehide"), [])
        self.assertTrue(self.program.running())

        # Undo and redo. GTK 3's web view leaves them to the window.
        self.keys("ctrl+z")
        self.wait_field(CZECH, "Ctrl+Z did not undo the paste")
        self.keys("ctrl+shift+z")
        self.wait_field(FROM_ELSEWHERE, "Ctrl+Shift+Z did not redo the paste")

    def serve(self, args, env, text=None):
        """Another program that holds the clipboard until the test ends (stopped by PID);
        text, when given, goes to its standard input."""
        proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE if text else subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self.addCleanup(stop_pids, [proc.pid], proc)
        if text:
            proc.stdin.write(text.encode("utf-8"))
            proc.stdin.close()


class X11ClipboardTest(ClipboardScenario, BrikoltCase):

    def start_page(self):
        p = self.start()
        self.win = p.window()
        return p

    def keys(self, *chords):
        self.session.activate(self.win)
        self.session.x("xdotool", "key", "--clearmodifiers", "--delay", "100", *chords)

    def clipboard(self):
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], env=self.session.env,
                             capture_output=True, timeout=10)
        return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None

    def offer(self, text):
        # -quiet keeps xclip in the foreground: it serves the clipboard until it is stopped.
        self.serve(["xclip", "-quiet", "-i", "-selection", "clipboard"], self.session.env, text)

    def test_cut_copy_paste_and_undo_with_czech_text(self):
        self.run_round()


class WaylandClipboardTest(ClipboardScenario, WaylandCase):

    def start_page(self):
        p = self.start_on_wayland()
        self.wayland.window(p.pid)
        return p

    def tool_env(self):
        env = dict(os.environ, WAYLAND_DISPLAY=self.wayland.socket, XDG_RUNTIME_DIR=self.wayland.runtime)
        env.pop("DISPLAY", None)
        return env

    def keys(self, *chords):
        self.wayland.keys(*chords)

    def clipboard(self):
        # wl-paste reads through the compositor's data-control protocol: it takes no focus.
        out = subprocess.run(["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"], env=self.tool_env(),
                             capture_output=True, timeout=10)
        return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None

    def offer(self, text):
        self.serve(["wl-copy", "--foreground", "--type", "text/plain;charset=utf-8", text], self.tool_env())

    def test_cut_copy_paste_and_undo_with_czech_text(self):
        self.run_round()


if __name__ == "__main__":
    unittest.main()
