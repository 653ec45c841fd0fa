#!/usr/bin/python3
"""Screenshots of the window's bars and questions, for the README.

    tools/screenshots.py                  every state, into docs/screenshots/
    tools/screenshots.py crash-again ...  only these
    tools/screenshots.py --list
    tools/screenshots.py --dark           every state in the dark theme, into docs/screenshots/dark/

Runs the built program (build/desktop/brikolt, or $BRIKOLT_BIN) against the
stand-in of the service in the end-to-end tests' private session (Xvfb,
openbox, a session bus of its own), brings the window into each state the way
the tests do, waits for it on the accessibility bus or the window list and
saves one PNG per state: a bar with the top of the window above it and a bit
of the page below, a question as its box, a page as the whole window. Exits
non-zero naming the states that failed. Everything it started is stopped by PID.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

import harness  # noqa: E402
from accessibility import AccessibilityBus, Atspi, GLib  # noqa: E402
from harness import wait_until  # noqa: E402
from test_closing import HUNG_TITLE, LEAVE_TITLE  # noqa: E402
from test_crash import NOTICE, RELOADED  # noqa: E402
from test_downloads import ROW_PX, ROWS, TWO_RUNNING  # noqa: E402
from test_links import LINKS, TYPED, ask_title  # noqa: E402

OUT = os.path.join(REPO, "docs", "screenshots")
# The client area every shot is taken at: the window's smallest size is 960 × 620, its
# own choice on this screen 1320 × 860, which makes wide pictures of little.
WIDTH, HEIGHT = 1024, 640
PAGE_BESIDE_BAR = 76  # how much of the page a bar's shot keeps
# Looks 0.3 s apart that must agree before a shot is taken: a new page's scroll
# indicator stays some 2.5 s before it fades.
STILL_LOOKS = 11
# Pages of the stand-in by their background colour.
LOGIN, NEXT, EXPORT = "#dff0e3", "#f3e6d8", "#e3e8f5"


class Shots:
    """The session, the accessibility bus and what a state started in it."""

    def __init__(self, session, theme=None):
        self.session = session
        self.theme = theme  # GTK_THEME for the programs; None: the session's default (light)
        self.a11y = AccessibilityBus(session)
        self.programs, self.standins = [], []
        self.stopped = []  # web processes a state stopped (SIGSTOP), killed once it is taken

    def standin(self, **behaviours):
        # The running version is published, so the update check stays quiet unless a state wants it.
        behaviours.setdefault("version_body", json.dumps({"version": harness.expected_version()}))
        s = self.session.standin(**behaviours)
        self.standins.append(s)
        return s

    def start(self, standin, home=None, readable=True, wrap=()):
        """The program against standin at the shots' size; returns (program, window).
        Without the accessibility bridge when not readable; wrap: a command line it runs under."""
        env = dict(home or self.session.new_home(), ZUVOVAD_IZAVIZ=standin.url)
        if self.theme:
            env["GTK_THEME"] = self.theme
        if readable:
            env["NO_AT_BRIDGE"] = None
        binary = harness.program_binary()
        if binary is None:
            raise harness.HarnessError("Brikolt is not built (build/desktop/brikolt, or set BRIKOLT_BIN)")
        if wrap:
            p = self.session.start_program(wrap[0], env=env, args=[*wrap[1:], binary], name="brikolt")
        else:
            p = self.session.start_program(binary, env=env)
        self.programs.append(p)
        win = p.window()
        self.session.x("xdotool", "windowsize", str(win), str(WIDTH), str(HEIGHT))
        wait_until(lambda: self.session.geometry(win)[2:] == (WIDTH, HEIGHT), 15, 0.1,
                   f"the window did not take the size {WIDTH} × {HEIGHT}")
        return p, win

    def frame(self, p):
        return self.a11y.application(p.pid).find("frame", "Brikolt")

    def bar(self, p, text):
        """The info bar on show whose label on show is text (or passes it, a function); None while there is none."""
        frame = self.frame(p)
        matches = text if callable(text) else (lambda name: name == text)
        for bar in frame.find_all("info bar") if frame else ():
            if "showing" in bar.states and any(matches(a.name) and "showing" in a.states for a in bar.find_all("label")):
                return bar
        return None

    def wait_for_bar(self, p, text, timeout=20):
        wait_until(lambda: self.bar(p, text), timeout, 0.2, f"no bar saying {text!r} within {timeout} s")
        return lambda: self.bar_rect(p, text)

    def bar_rect(self, p, text):
        """A bar above the page with the window's top and a little of the page below it; one
        below the page (the downloads') with a little of the page above it."""
        bar = self.bar(p, text)
        if bar is None:
            raise harness.HarnessError(f"the bar saying {text!r} went away")
        x, y, w, h = self.session.geometry(p.window(timeout=5))
        top, bottom = bar.extents[1], bar.extents[1] + bar.extents[3]
        if top - y > h // 2:
            return x, top - PAGE_BESIDE_BAR, w, y + h - top + PAGE_BESIDE_BAR
        return x, y, w, bottom + PAGE_BESIDE_BAR - y

    def page_top(self, p):
        bar = self.frame(p).find("menu bar")
        return bar.extents[0], bar.extents[1] + bar.extents[3]

    def wait_for_colour(self, win, colour, at=(0.5, 0.9)):
        """Until the page in win shows colour at a point given as fractions of the client area."""
        x, y, w, h = self.session.geometry(win)
        spot = (x + int(w * at[0]), y + int(h * at[1]))
        wait_until(lambda: harness.near(self.session.screenshot().pixel(*spot), colour), 20, 0.2,
                   f"the page's {colour} never showed")

    def page_text(self, p):
        """The text of the page on show, from its accessible document, which the web process
        serves (the harness's snapshots leave it out)."""
        def texts(obj, in_page):
            in_page = in_page or obj.get_role_name() == "document web"
            if in_page and "Text" in obj.get_interfaces():
                yield Atspi.Text.get_text(obj, 0, -1)
            for i in range(obj.get_child_count()):
                child = obj.get_child_at_index(i)
                if child is not None:
                    yield from texts(child, in_page)

        frame = self.frame(p)
        try:
            return "\n".join(texts(frame.live, False)) if frame else ""
        except GLib.Error:  # a part of the page went away while it was read
            return ""

    def wait_for_notice(self, p, win, text, timeout=30):
        """Until the window's own page in place of a failed one says text and is drawn: the
        loader's background with its logo and heading (the text comes before the paint)."""
        wait_until(lambda: text in self.page_text(p), timeout, 0.3, f"the page never said {text!r}")
        x, y, w, h = rect = self.session.geometry(win)

        def drawn():
            img = self.session.screenshot()
            marks = harness.loader_drawn(img, rect)
            return marks["orange"] > 100 and marks["ink"] > 40 and all(
                harness.near(img.pixel(x + w * i // 10, y + h - 30), harness.LOADER_BACKGROUND) for i in range(1, 10))

        wait_until(drawn, timeout, 0.3, f"the page saying {text!r} was never drawn")
        return rect

    def dialog(self, title, win, timeout=20):
        """The question box titled title over win, as its client area on the screen."""
        box = self.session.find_dialog(title, win, timeout)
        return lambda: self.session.geometry(box)

    def type_text(self, win, standin):
        """Types into the work page's text box until the page reports it: the page then has unsaved work."""
        x, y, _, _ = self.session.geometry(win)

        def typed():
            found = standin.reports("text")
            return found and found[-1]["value"] == TYPED

        harness.type_until_seen(self.session, win, (x + 300, y + 400), TYPED, typed)


def kill_page(p):
    for pid in wait_until(lambda: harness.web_processes(p.pid), 10, 0.1, "no web process"):
        os.kill(pid, signal.SIGKILL)


def certificates(folder):
    """A throwaway authority and a certificate of localhost signed by it: (authority, certificate, key)."""
    ca, cert, key = (os.path.join(folder, n) for n in ("ca.pem", "localhost.pem", "localhost-key.pem"))
    if os.path.exists(cert):
        return ca, cert, key

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)

    ca_key, request, ext = (os.path.join(folder, n) for n in ("ca-key.pem", "localhost.csr", "localhost.ext"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=Brikolt screenshots",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
            "-keyout", ca_key, "-out", ca)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", key, "-out", request)
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "1",
            "-extfile", ext, "-out", cert)
    return ca, cert, key


# --------------------------------------------------------------------------
# the states: each brings a window into one and returns what to crop, a rectangle
# on the screen or a function that gives it


def export_page(shots, **settings):
    """The stand-in's page of downloads in a window: (stand-in, program, a click on a row)."""
    service = shots.standin(login_redirect="/stahovani")
    service.set(**settings)
    p, win = shots.start(service)
    service.wait_for_report("page", 30)
    shots.wait_for_colour(win, EXPORT)
    left, top = shots.page_top(p)
    return service, p, lambda row: shots.session.click(left + 150, top + ROW_PX * ROWS[row] + ROW_PX // 2)


def two_downloads(shots):
    """Two downloads held at half by the stand-in; returns (stand-in, program)."""
    service, p, click = export_page(shots, download_hold="on")
    click("same_name")
    # A click while the first is still a navigation would take its place.
    shots.wait_for_bar(p, "Stahuje se: soubeh.csv")
    click("same_name")
    shots.wait_for_bar(p, TWO_RUNNING)
    return service, p


def downloads_running(shots):
    _, p = two_downloads(shots)
    # The bar shows a half once both halves are in.
    wait_until(lambda: abs((shots.frame(p).find("progress bar").value or 0) - 0.5) < 0.01, 15, 0.2,
               "the progress never reached a half")
    return lambda: shots.bar_rect(p, TWO_RUNNING)


def downloads_finished(shots):
    service, p = two_downloads(shots)
    service.set(download_hold="off")
    return shots.wait_for_bar(p, lambda t: t.startswith("Staženo: soubeh") and t.endswith("1 další soubor"))


def download_failed(shots):
    _, p, click = export_page(shots)
    click("broken")
    return shots.wait_for_bar(p, "Stažení souboru „prerusene.csv“ se nezdařilo: spojení se serverem se přerušilo.")


def foreign_site_https(shots):
    # The site's certificate comes from an authority that only this run of the program
    # trusts: the system's list of authorities is that one alone, in a mount namespace
    # of the program's own.
    if os.geteuid() != 0:
        raise harness.HarnessError("needs root, for a mount namespace where the site's certificate is trusted")
    ca, cert, key = certificates(shots.session.tmp)
    site = shots.session.standin(tls_cert=cert, tls_key=key)
    shots.standins.append(site)
    service = shots.standin(login_redirect=site.url.replace("127.0.0.1", "localhost") + "/dalsi")
    trusted = f'mount --bind {ca} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"'
    p, win = shots.start(service, wrap=("unshare", "--mount", "sh", "-c", trusted))
    rect = shots.wait_for_bar(p, f"Jiný web: localhost:{site.port}")
    shots.wait_for_colour(win, NEXT)
    return rect


def foreign_site_http(shots):
    service = shots.standin()
    service.set(login_redirect=f"http://localhost:{service.port}/dalsi")
    p, win = shots.start(service)
    rect = shots.wait_for_bar(p, f"Jiný web: localhost:{service.port} – připojení není zabezpečené")
    shots.wait_for_colour(win, NEXT)
    return rect


def crash_once(shots):
    """The page's process killed once: the page is back with a word about it; returns (program, window, crop)."""
    service = shots.standin()
    p, win = shots.start(service)
    shots.wait_for_colour(win, LOGIN)
    after = service.last_seq()
    kill_page(p)
    service.wait_for_request("/prihlaseni", 15, after)
    rect = shots.wait_for_bar(p, RELOADED)
    shots.wait_for_colour(win, LOGIN)
    return p, win, rect


def crash_reloaded(shots):
    return crash_once(shots)[2]


def crash_again(shots):
    p, win, _ = crash_once(shots)
    # Down again within moments: no more reloads, a page of its own instead.
    kill_page(p)
    return shots.wait_for_notice(p, win, NOTICE)


def offline(shots):
    # The login page sends the window to a page whose server resets the connection.
    service = shots.standin(login_redirect="/spojeni-preruseno")
    p, win = shots.start(service)
    return shots.wait_for_notice(p, win, "Nepodařilo se připojit k\u00a0serveru")


def insecure(shots):
    # The login page sends the window to a server whose certificate nothing trusts.
    _, cert, key = certificates(shots.session.tmp)
    site = shots.session.standin(tls_cert=cert, tls_key=key)
    shots.standins.append(site)
    service = shots.standin(login_redirect=site.url + "/prihlaseni")
    p, win = shots.start(service)
    return shots.wait_for_notice(p, win, "není bezpečné")


def work_page(shots, readable=True, schemes=()):
    service = shots.standin(login_redirect="/stranka")
    home = shots.session.new_home()
    if schemes:
        shots.session.install_recorder(home, schemes)
    p, win = shots.start(service, home=home, readable=readable)
    service.wait_for_report("page", 30)
    return service, p, win


def question_leave(shots):
    service, _, win = work_page(shots)
    shots.type_text(win, service)
    shots.session.key(win, "alt+F4")
    return shots.dialog(LEAVE_TITLE, win)


def question_not_responding(shots):
    # Without the accessibility bridge, which would wait for the stopped page.
    service, p, win = work_page(shots, readable=False)
    shots.type_text(win, service)
    stopped = harness.web_processes(p.pid)
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    shots.stopped += stopped
    shots.session.key(win, "alt+F4")
    return shots.dialog(HUNG_TITLE, win, timeout=30)


def question_link(shots):
    _, _, win = work_page(shots, schemes=("brikolt-test",))
    x, y, _, _ = shots.session.geometry(win)
    n = LINKS.index("other")
    shots.session.click(x + 100 + 180 * (n % 7), y + 110 + 100 * (n // 7))
    return shots.dialog(ask_title("brikolt-test:zakaznik?id=7"), win)


def question_downloads(shots):
    # The page starts two downloads by itself: the first goes, the second asks.
    service = shots.standin(login_redirect="/stahovani?auto=2")
    service.set(download_more="0")
    _, win = shots.start(service)
    return shots.dialog("Stáhnout více souborů?", win)


def question_update(shots):
    service = shots.standin(version_body=json.dumps({"version": "1.1.0", "notes": "Opravy chyb.\nRychlejší start."}))
    _, win = shots.start(service)
    # The check asks a few seconds after the start.
    return shots.dialog("Nová verze", win, timeout=40)


STATES = {
    "downloads-running": downloads_running,
    "downloads-finished": downloads_finished,
    "download-failed": download_failed,
    "foreign-site-https": foreign_site_https,
    "foreign-site-http": foreign_site_http,
    "crash-reloaded": crash_reloaded,
    "crash-again": crash_again,
    "offline": offline,
    "insecure": insecure,
    "question-leave": question_leave,
    "question-not-responding": question_not_responding,
    "question-link": question_link,
    "question-downloads": question_downloads,
    "question-update": question_update,
}


# --------------------------------------------------------------------------


def settled_crop(session, target, timeout=20):
    """The crop of target once it has held still for a while and is more than a blank: no bar
    sliding in, no box or page still to be drawn, no scroll indicator of a new page fading out."""
    looks = []

    def look():
        rect = target() if callable(target) else target
        x, y, w, h = rect
        crop = session.screenshot().image.crop((x, y, x + w, y + h))
        key = (rect, crop.tobytes())
        if looks and looks[-1] != key:
            looks.clear()
        looks.append(key)
        drawn = len(crop.getcolors(maxcolors=64) or range(65)) > 16
        return crop if drawn and len(looks) >= STILL_LOOKS else None

    return wait_until(look, timeout, 0.3, "the picture never held still")


def shoot(session, name, out, theme=None):
    shots = Shots(session, theme)
    mark = session.mark()
    try:
        target = STATES[name](shots)
        # No pointer over a button or link: its hover look is no part of the state.
        session.x("xdotool", "mousemove", "0", "0")
        crop = settled_crop(session, target)
        path = os.path.join(out, name + ".png")
        crop.save(path, "PNG", optimize=True)
        return path
    except Exception:
        print(harness.diagnostics(name, session, shots.programs, shots.standins[-1] if shots.standins else None),
              file=sys.stderr)
        raise
    finally:
        for pid in shots.stopped:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        session.release(mark)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("states", nargs="*", metavar="state", help="the states to take (default: all)")
    parser.add_argument("--out", help="the folder for the PNGs (default: docs/screenshots, for --dark its dark/)")
    parser.add_argument("--dark", action="store_true", help="in the dark theme (GTK_THEME=Adwaita:dark)")
    parser.add_argument("--list", action="store_true", help="name the states and end")
    args = parser.parse_args()
    if args.list:
        print("\n".join(STATES))
        return 0
    unknown = [s for s in args.states if s not in STATES]
    if unknown:
        parser.error("no such state: " + ", ".join(unknown))
    out = args.out or (os.path.join(OUT, "dark") if args.dark else OUT)
    theme = "Adwaita:dark" if args.dark else None
    os.makedirs(out, exist_ok=True)
    failed = []
    with harness.HeadlessSession() as session:
        for name in args.states or STATES:
            started = time.monotonic()
            try:
                path = shoot(session, name, out, theme)
            except Exception as e:
                failed.append(name)
                print(f"{name}: FAILED: {e}", file=sys.stderr)
                continue
            print(f"{name}: {os.path.relpath(path)} ({time.monotonic() - started:.0f} s)")
    if failed:
        print("screenshots failed: " + ", ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
