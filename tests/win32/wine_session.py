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

    def wine(self, program, *args, env=None, **kw):
        """Starts program under Wine in the session; returns the Popen."""
        full = dict(self.env)
        full.update(env or {})
        p = subprocess.Popen([WINE, program, *args], env=full, stdin=subprocess.DEVNULL, **kw)
        self._procs.append((os.path.basename(program), p))
        return p

    def key(self, window, *keys):
        """Activates window and types keys (xdotool names) into it."""
        self.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self.x("xdotool", "key", "--clearmodifiers", *keys)


def main():
    state, program, *args = sys.argv[1:]
    with WineSession(state) as session:
        p = session.wine(program, *args)
        return p.wait(timeout=600)


if __name__ == "__main__":
    sys.exit(main())
