"""Windows programs under Wine on a private headless X session.

WineSession is the e2e harness's HeadlessSession (Xvfb, openbox, a private
session bus) with a Wine prefix of the build tree on top: its own wineserver,
started here and stopped by PID with the session, and the display set, so
windows and dialogs of the program can be found and typed into from outside.

Run as a script, it runs one program in such a session and passes its exit
status on:  wine_session.py STATE_DIR PROGRAM [ARGS...]
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import harness  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"


class WineSession(harness.HeadlessSession):
    def __init__(self, state_dir):
        super().__init__()
        self.state = os.path.abspath(state_dir)
        self.prefix = os.path.join(self.state, "prefix")

    def start(self):
        super().start()
        os.makedirs(self.prefix, exist_ok=True)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINEDEBUG": os.environ.get("WINEDEBUG", "-all"),
            # No runtime installers for .NET or the HTML engine.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        self._spawn("wineserver", [WINESERVER, "--foreground", "--persistent=60"])
        ready = os.path.join(self.prefix, ".brikolt-ready")
        if not os.path.exists(ready):
            subprocess.run([WINE, "wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180, check=True)
            open(ready, "w").close()

    def stop(self):
        # Ends the prefix's programs through their server; the server itself
        # and everything else go by PID in the harness.
        if self.env and self.env.get("WINEPREFIX"):
            subprocess.run([WINESERVER, "--kill"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=False)
        super().stop()

    def wine(self, program, *args, env=None, stdin=subprocess.DEVNULL, **kw):
        """Starts program under Wine in the session; returns the Popen."""
        full = dict(self.env)
        full.update(env or {})
        p = subprocess.Popen([WINE, program, *args], env=full, stdin=stdin, **kw)
        self._procs.append((os.path.basename(program), p))
        return p

    def run_program(self, program, *args, env=None, stdin=subprocess.DEVNULL):
        """Starts program with its output going to files (Wine's own services inherit the
        handles and outlive it, so pipes would not close); returns a WineProgram. With
        stdin=subprocess.PIPE its input is process.stdin."""
        return WineProgram(self, program, args, env, stdin)

    def top_windows(self):
        """[(title, [(class, text, (x, y, w, h)), ...]), ...] of the visible Windows windows, read
        from inside Wine by window_texts.exe (a dialog's buttons are not X windows)."""
        lister = self.run_program(os.environ["BRIKOLT_WINDOW_TEXTS"])
        lister.wait()
        out = lister.out()
        windows = []
        for line in out.splitlines():
            parts = line.split("\t")
            if parts[0] == "window":
                windows.append((parts[1], []))
            elif parts[0] == "control" and windows and len(parts) == 4:
                box = tuple(int(v) for v in parts[3].split(","))
                text = parts[2].replace("\\n", "\n")
                if parts[1] == "Button":
                    # A button shows its access key's mark as an underline, not as text.
                    text = text.replace("&&", "\0").replace("&", "").replace("\0", "&")
                windows[-1][1].append((parts[1], text, box))
        return windows

    def wait_dialog(self, title, needle, timeout=60):
        """The controls of the visible window titled title that has a control whose text holds needle."""
        def look():
            for name, controls in self.top_windows():
                if name == title and any(needle in text for _, text, _ in controls):
                    return controls
            return None
        return harness.wait_until(look, timeout, 0.5, f"no window {title!r} showing {needle!r}")

    def click(self, controls, text):
        """Clicks the centre of the control labelled exactly text."""
        box = next(box for _, label, box in controls if label == text)
        self.x("xdotool", "mousemove", "--sync", str(box[0] + box[2] // 2), str(box[1] + box[3] // 2))
        self.x("xdotool", "click", "1")

    def record_browser(self, log):
        """Makes Wine's browser launcher write each address it is given to log."""
        script = os.path.join(self.tmp, "browser.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{log}"\n')
        os.chmod(script, 0o755)
        if self.run_program("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", script,
                            "/f").wait() != 0:
            raise harness.HarnessError("cannot set Wine's browser")

    def key(self, window, *keys):
        """Activates window and types keys (xdotool names) into it."""
        self.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self.x("xdotool", "key", "--delay", "100", *keys)


class WineProgram:
    def __init__(self, session, program, args, env, stdin=subprocess.DEVNULL):
        base = os.path.join(session.tmp, f"{os.path.basename(program)}-{len(session._procs)}")
        self.out_path, self.err_path = base + ".out", base + ".err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = session.wine(program, *args, env=env, stdin=stdin, stdout=out, stderr=err)
        self._seen = {}

    def wait(self, timeout=60):
        """Exit status, once the program has ended."""
        return self.process.wait(timeout=timeout)

    def out(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def err(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_line(self, line, timeout=30):
        """Waits until standard output holds line once more than when this was last asked."""
        def seen():
            count = self.out().splitlines().count(line)
            return count > self._seen.get(line, 0) and count
        self._seen[line] = harness.wait_until(seen, timeout, 0.1, f"no new line {line!r} on standard output")


def main():
    state, program, *args = sys.argv[1:]
    with WineSession(state) as session:
        p = session.wine(program, *args)
        return p.wait(timeout=600)


if __name__ == "__main__":
    sys.exit(main())
