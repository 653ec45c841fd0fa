"""A headless Wayland compositor (sway) for the scenarios that run Brikolt on Wayland.

sway refuses to run as root, so it runs as nobody (setpriv), with a runtime folder of
that user; the program and the tools, running as root, share that folder. Windows are read from sway's tree (swaymsg), screenshots taken with
grim, keys typed as an ordinary keyboard would (wayland_keys). The D-Bus session bus, homes and stand-ins are those of the
process's X session (harness.shared_session()). Everything started here is stopped by PID.
"""

import contextlib
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time

import wayland_keys
from harness import HarnessError, Image, _die_with_parent, stop_pids, wait_until

NOBODY = 65534

CONFIG = """\
output HEADLESS-1 resolution {width}x{height} scale {scale}
# Floating, so that a window keeps the size it asks for instead of a tile's.
for_window [app_id=".*"] floating enable
"""


class WaylandSession:
    """sway on a headless output; a context manager."""

    def __init__(self, base, width=1920, height=1080, scale=1):
        self.base = base  # the X session: bus, homes, stand-ins
        self.width, self.height, self.scale = width, height, scale
        self.tmp = None
        self.proc = None
        self.socket = None
        self.ipc = None
        self.keyboard = None
        self._shots = 0

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        # Outside the X session's folder, which only root may enter.
        self.tmp = tempfile.mkdtemp(prefix="brikolt-wayland-")
        os.chmod(self.tmp, 0o755)
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.runtime, mode=0o700)
        os.chown(self.runtime, NOBODY, NOBODY)
        config = os.path.join(self.tmp, "sway.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(width=self.width, height=self.height, scale=self.scale))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
               "LANG": "C.UTF-8"}
        self.log_path = os.path.join(self.base.logs, f"sway-{os.path.basename(self.tmp)}.log")
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "sway", "-c", config],
                stdout=log, stderr=log, stdin=subprocess.DEVNULL, env=env, preexec_fn=_die_with_parent)

        def ready():
            if self.proc.poll() is not None:
                raise HarnessError(f"sway ended with {self.proc.returncode}: {self.log()}")
            sockets = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            return (sockets[0], ipc[0]) if sockets and ipc else None

        self.socket, self.ipc = wait_until(ready, 20, 0.1, "sway did not come up")
        wait_until(lambda: self.outputs(), 10, 0.1, "sway has no output")
        self.keyboard = wayland_keys.VirtualKeyboard(self.socket, wayland_keys.XkbKeymap())

    def log(self):
        with contextlib.suppress(OSError), open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")[-3000:]
        return ""

    def stop(self):
        if self.keyboard is not None:
            with contextlib.suppress(OSError, ConnectionError, RuntimeError):
                self.keyboard.close()
            self.keyboard = None
        if self.proc is not None and self.proc.poll() is None:
            stop_pids([self.proc.pid], self.proc)
        if self.tmp and not os.environ.get("BRIKOLT_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    # -- clients ------------------------------------------------------------

    def client_env(self):
        """What a client needs besides the base session's: this display only. The web view's
        sandbox passes the display on from the runtime folder, so the client shares sway's."""
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": os.path.basename(self.socket),
                "GDK_BACKEND": "wayland", "DISPLAY": None}

    def start_program(self, binary, env):
        return self.base.start_program(binary, env=dict(env, **self.client_env()))

    def _tool(self, *args, timeout=10):
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        r = subprocess.run(list(args), env=env, capture_output=True, timeout=timeout)
        if r.returncode != 0:
            raise HarnessError(f"{args[0]} exited {r.returncode}: {r.stderr.decode(errors='replace').strip()}")
        return r.stdout

    def msg(self, *args):
        """swaymsg against this compositor; JSON answers parsed."""
        return json.loads(self._tool("swaymsg", "-s", self.ipc, "-r", *args))

    def outputs(self):
        return self.msg("-t", "get_outputs")

    def views(self):
        """Every window (view) in sway's tree."""
        found, todo = [], [self.msg("-t", "get_tree")]
        while todo:
            node = todo.pop()
            if node.get("pid"):
                found.append(node)
            todo.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return found

    def views_of(self, pid):
        return [v for v in self.views() if v["pid"] == pid]

    def window(self, pid, name="Brikolt", timeout=30):
        """The view of pid titled name."""
        return wait_until(lambda: next((v for v in self.views_of(pid) if v.get("name") == name), None), timeout,
                          0.2, f"no window {name!r} of {pid} on Wayland within {timeout} s")

    def keys(self, *chords):
        """Presses each chord in turn to the focused window, e.g. keys("ctrl+r", "Escape")."""
        for i, chord in enumerate(chords):
            if i:
                time.sleep(0.1)
            self.keyboard.chord(chord)

    def screenshot(self):
        """The whole output in device pixels (grim)."""
        self._shots += 1
        path = os.path.join(self.base.logs, f"wayland-{os.path.basename(self.tmp)}-{self._shots:03d}.png")
        self._tool("grim", path, timeout=20)
        return Image(path)
