"""The update check: one request a few seconds after start, the question when a newer
version is published, and the download page that accepting it opens.

A run is a start of the program with a stand-in, home and default browser of its
own, so several runs go on side by side in one X session and one table of cases
costs little more than its slowest run.
"""

import json
import os
import signal
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from accessibility import AccessibleCase, box_texts
from harness import (QUESTION_INPUT_DELAY, devbuild_binary, expected_version, header, latest_text,
                     wait_until, web_processes)

RUNNING = "1.0.0"  # the tables below assume the program runs as this version
DOCUMENT = "/desktop/version.json"
TITLE = "Nová verze"
WAIT_BEFORE_REQUEST = 4.0
# A question comes within moments of the answer; absence is judged this long after it.
QUIET = 3.0
CLOSE_LIMIT = 5.0
BATCH = 5

CRASH_MARKS = ("terminate called", "Segmentation fault", "Aborted", "core dumped", "double free",
               "corrupted", "AddressSanitizer", "runtime error", "pure virtual", "CRITICAL")


def message(version, notes=None):
    text = f"Je k\u00a0dispozici nová verze aplikace Brikolt {version} (máte {RUNNING})."
    if notes:
        text += "\n\n" + notes
    return text + "\n\nOtevřít stránku ke stažení?"


def opens(page):
    """The question's line naming the host of the page "Stáhnout" opens."""
    host = urllib.parse.urlsplit(page).netloc.lower()
    return "Otevře se stránka: " + (host or page)


class Run:
    """One start of the program with its own stand-in, home and default browser."""

    def __init__(self, case, label, body, server=None, binary=None, readable=False, standin=None, **behaviours):
        self.label = label
        if standin is None:
            standin = case.make_standin(version_body=body, **behaviours)
            case.addCleanup(standin.stop)
        self.standin = standin
        self.home = case.session.new_home()
        self.browser = case.session.install_recorder(self.home)
        self.started = time.time()
        start = case.start_readable if readable else case.start
        self.program = start(server=server or self.standin.url, binary=binary, home=self.home)
        self._window = None

    @property
    def window(self):
        if self._window is None:
            self._window = self.program.window()
        return self._window

    def checks(self):
        return self.standin.requests(DOCUMENT)

    def questions(self):
        return [w for w in self.program.other_windows(self.window) if self.program.session.window_name(w) == TITLE]


class UpdateCheckCase(AccessibleCase):

    @classmethod
    def setUpClass(cls):
        if expected_version() != RUNNING:
            raise unittest.SkipTest(f"the cases are written for a program that runs as {RUNNING}")
        super().setUpClass()

    def run_cases(self, cases, start, check, batch=BATCH, settle=None, verify=None, quiet=0.0):
        """start(case) -> Run for a batch of cases side by side, then check(case, run) for each.

        A window that appears takes the focus, so when checks type into windows,
        settle(case, run) first waits until every run of the batch shows what it will show.
        What must not happen after a check is judged by verify(case, run), once quiet s
        have passed since the batch's last check, so the runs wait that time together.
        """
        for i in range(0, len(cases), batch):
            runs = [(case, start(case)) for case in cases[i:i + batch]]
            settled = []
            for case, run in runs:
                with self.subTest(run.label):
                    if settle:
                        settle(case, run)
                    settled.append((case, run))
            checked = []
            for case, run in settled:
                with self.subTest(run.label):
                    check(case, run)
                    checked.append((case, run))
            if verify:
                time.sleep(quiet)
                for case, run in checked:
                    with self.subTest(run.label):
                        verify(case, run)
            for _, run in runs:
                run.program.stop()

    def settle_on_question(self, case, run):
        self.wait_for_check(run)
        self.wait_for_question(run)

    def wait_for_check(self, run, timeout=40):
        """The run's one request for the version document, looked at from the stand-in's side."""
        request = run.standin.wait_for_request(DOCUMENT, timeout)
        self.assertEqual(request["method"], "GET")
        self.assertEqual(request["path"], DOCUMENT)
        self.assertGreaterEqual(request["time"] - run.started, WAIT_BEFORE_REQUEST, "asked before 4 s had passed")
        # The program's own client: none of the web view's cookies (the login page set one), no credentials.
        self.assertIsNone(header(request, "Cookie"))
        self.assertIsNone(header(request, "Authorization"))
        return request

    def wait_for_question(self, run, timeout=20):
        """The question once it takes answers."""
        question = wait_until(lambda: (run.questions() or [None])[0], timeout, 0.1,
                              f"{run.label}: no question within {timeout} s of the check")
        self.session.wait_until_answerable(question)
        return question

    def assert_no_question(self, run, delay=0.0):
        request = self.wait_for_check(run)
        left = request["time"] + delay + QUIET - time.time()
        if left > 0:
            time.sleep(left)
        self.assertEqual(run.questions(), [], "asked about an update")
        self.assertEqual(run.program.other_windows(run.window), [])
        self.assert_one_check_and_still_running(run)

    def assert_one_check_and_still_running(self, run):
        self.assertTrue(run.program.running(), f"the program ended: {run.program.stderr_text()[-2000:]}")
        self.assertEqual(len(run.checks()), 1, "more than one check")


# --------------------------------------------------------------------------


@pytest.mark.long
class QuestionTest(UpdateCheckCase):

    # (label, document body, version as shown, notes as shown, stand-in behaviours)
    NEWER = (
        ("patch", '{"version": "1.0.1"}', "1.0.1", None, {}),
        ("pre-release with notes", '{"version": "1.0.1-beta", "notes": "Opravy chyb.\\nRychlejší start."}',
         "1.0.1-beta", "Opravy chyb.\nRychlejší start.", {}),
        ("spaces around a v-version, notes of one space", '{"version": " v1.1.0 ", "notes": " "}',
         " v1.1.0 ", " ", {}),
        ("unreadable minor, null notes", '{"version": "1.x.3", "notes": null}', "1.x.3", None, {}),
        ("leading zeros", '{"version": "01.00.0002"}', "01.00.0002", None, {}),
        ("twenty nines", '{"version": "99999999999999999999"}', "99999999999999999999", None, {}),
        ("keys in other letter case, escapes, no markup",
         '{"VERSION": "2", "Notes": "\\u0160koda <b>tu\\u010dn\\u011b</b> & \\"uvozovky\\""}',
         "2", 'Škoda <b>tučně</b> & "uvozovky"', {}),
        ("the last of two version keys", '{"Version": "1.0.0", "version": "1.2.0"}', "1.2.0", None, {}),
        ("unknown keys and whatever follows the object",
         '{"version": "1.3.0", "download_url": null, "jine": {"a": [1, 2.5, null, true]}} a dál {nic',
         "1.3.0", None, {}),
        ("body going on beyond 64 KiB after the object", '{"version": "1.4.0"}' + " smetí" * 15000,
         "1.4.0", None, {}),
        ("any content type", '{"version": "1.5.0"}', "1.5.0", None, {"version_type": "text/html"}),
        # The check stops reading where the document ends: the question does not wait for the
        # 10 s limit, which would end the check without one.
        ("a whole document, then the connection held open without a length", '{"version": "1.6.0"}', "1.6.0",
         None, {"version_hold": "on"}),
    )

    def test_newer_versions_are_asked_about_with_the_document_as_received(self):
        def start(case):
            label, body, _, _, behaviours = case
            return Run(self, label, body, readable=True, **behaviours)

        def check(case, run):
            _, _, version, notes, _ = case
            self.wait_for_check(run)
            question = self.wait_for_question(run)
            # A question that comes before the window has shown is tied to it once it does.
            wait_until(lambda: self.session.transient_for(question) == run.window, 10, 0.1,
                       f"{run.label}: the question is not the window's dialog")
            wait_until(lambda: "_NET_WM_STATE_MODAL" in self.session.wm_state(question), 10, 0.1,
                       f"{run.label}: the question is not modal")
            box = self.wait_for_box(run.program)
            # Its title in bold above the message; the window's dialog, not one above every program.
            self.assertEqual(box_texts(box), ("Nová verze\n" + message(version, notes) + "\n" +
                                              opens(run.standin.url + "/aplikace"), ["Později", "Stáhnout"], False))
            self.assertIn("default", box.find("push button", "Stáhnout").states)
            self.assertNotIn("_NET_WM_STATE_ABOVE", self.session.wm_state(question))
            self.session.key(question, "Escape")
            wait_until(lambda: not run.questions(), 10, 0.1, "Escape did not answer the question")

        def verify(case, run):
            self.assertEqual(run.browser.urls(), [], "declining opened something")
            self.assert_one_check_and_still_running(run)

        self.run_cases(self.NEWER, start, check, batch=6, settle=self.settle_on_question, verify=verify, quiet=1.0)


class HiddenWindowTest(UpdateCheckCase):

    def test_a_question_before_the_window_shows_waits_for_it(self):
        run = Run(self, "window held back", json.dumps({"version": "9.0.0"}))
        # The page process held still: the loader cannot load, so the window stays hidden past the check.
        held = wait_until(lambda: web_processes(run.program.pid), 10, 0.01, "no web process")
        for pid in held:
            os.kill(pid, signal.SIGSTOP)
        try:
            self.wait_for_check(run)
            time.sleep(QUIET)
            self.assertEqual(self.session.windows_named("Brikolt", run.program.pid), [],
                             "the window showed before the check: nothing was held back")
            self.assertEqual(self.session.windows_named(TITLE, run.program.pid), [],
                             "asked while the window was hidden")
        finally:
            for pid in held:
                os.kill(pid, signal.SIGCONT)
        question = self.wait_for_question(run)
        self.assertEqual(self.session.transient_for(question), run.window)
        wait_until(lambda: "_NET_WM_STATE_MODAL" in self.session.wm_state(question), 10, 0.1,
                   "the question is not modal")
        self.assert_one_check_and_still_running(run)


@pytest.mark.long
class NotNewerTest(UpdateCheckCase):

    # (label, document body, stand-in behaviours)
    CASES = (
        ("same version", '{"version": "1.0.0"}', {}),
        ("same, with v and a pre-release", '{"version": "v1.0.0-beta"}', {}),
        ("same, two parts", '{"version": "1.0"}', {}),
        ("a fourth part stays in the patch", '{"version": "1.0.0.9"}', {}),
        ("a letter in the patch", '{"version": "1.0.1a"}', {}),
        ("upper-case V", '{"version": "V9.9.9"}', {}),
        ("the last of two version keys", '{"version": "1.2.0", "Version": "1.0.0"}', {}),
    )

    def test_versions_not_newer_ask_nothing(self):
        self.run_cases(
            self.CASES,
            lambda case: Run(self, case[0], case[1], **case[2]),
            lambda case, run: self.assert_no_question(run, case[2].get("version_delay", 0.0)),
            batch=7)


@pytest.mark.long
class UnusableAnswerTest(UpdateCheckCase):

    # (label, document body, stand-in behaviours)
    CASES = (
        ("no version", '{"notes": "Bez verze", "download_url": "https://127.0.0.1:9/"}', {}),
        ("null version", '{"version": null}', {}),
        ("null document", "null", {}),
        ("version as a number", '{"version": 9.9, "notes": "x"}', {}),
        ("notes as a number", '{"version": "9.9.9", "notes": 5}', {}),
        ("array", '["9.9.9"]', {}),
        ("empty body", "", {}),
        ("cut short", '{"version": "9.9.9"', {}),
        ("object ending beyond 64 KiB", '{"version": "9.9.9", "notes": "' + "x" * 70000 + '"}', {}),
        ("status 201", '{"version": "9.9.9"}', {"version_status": 201}),
        ("status 304", '{"version": "9.9.9"}', {"version_status": 304}),
        ("status 404", '{"version": "9.9.9"}', {"version_status": 404}),
        ("status 500", '{"version": "9.9.9"}', {"version_status": 500}),
        ("answer after the 10 s time-out", '{"version": "9.9.9"}', {"version_delay": 12}),
    )

    def test_unusable_answers_ask_nothing(self):
        self.run_cases(
            self.CASES,
            lambda case: Run(self, case[0], case[1], **case[2]),
            lambda case, run: self.assert_no_question(run, case[2].get("version_delay", 0.0)),
            batch=7)


class AnswerCase(UpdateCheckCase):
    """Answers to the question about a newer version."""

    PUBLISHED = "https://127.0.0.1:9/stahnout?verze=9.1.0#cs"
    # (label, download_url or None for none, page expected: None for the default one)
    DOWNLOAD_URLS = (
        ("https", PUBLISHED, PUBLISHED),
        ("HTTPS in capitals, kept as written", "HTTPS://127.0.0.1:9/Stahnout", "HTTPS://127.0.0.1:9/Stahnout"),
        ("https without a host", "https:///bez-hostitele", "https:///bez-hostitele"),
        ("http", "http://127.0.0.1:9/stahnout", None),
        ("another scheme", "ftp://127.0.0.1/brikolt.exe", None),
        ("no scheme", "//127.0.0.1/stahnout", None),
        ("leading white space", " https://127.0.0.1:9/stahnout", None),
        ("malformed escape", "https://127.0.0.1:9/%zz", None),
        ("user information", "https://127.0.0.1:9@127.0.0.2:9/stahnout", None),
        ("a space", "https://127.0.0.1:9/sta hnout", None),
        ("empty", "", None),
        ("none", None, None),
    )


@pytest.mark.long
class AcceptTest(AnswerCase):

    def test_accepting_opens_the_published_https_page_or_else_the_default_one(self):
        def start(case):
            label, url, _ = case
            document = {"version": "9.1.0"}
            if url is not None:
                document["download_url"] = url
            return Run(self, label, json.dumps(document), readable=True)

        def check(case, run):
            expected = case[2] or run.standin.url + "/aplikace"
            self.wait_for_check(run)
            question = self.wait_for_question(run)
            # The question names where "Stáhnout" goes: the published page's host, or ours.
            shown = box_texts(self.wait_for_box(run.program))[0]
            self.assertTrue(shown.endswith("\n" + opens(expected)), shown)
            self.session.key(question, "Return")  # "Stáhnout" is the default
            self.assertEqual(run.browser.wait_for_url(15), expected)
            wait_until(lambda: not run.questions(), 10, 0.1, "the question stayed")

        def verify(case, run):
            self.assertEqual(run.browser.urls(), [case[2] or run.standin.url + "/aplikace"], "opened more than once")
            self.assert_one_check_and_still_running(run)

        self.run_cases(self.DOWNLOAD_URLS, start, check, batch=10, settle=self.settle_on_question, verify=verify,
                       quiet=1.0)


@pytest.mark.long
class AnswerWaysTest(AnswerCase):

    def test_answers_with_mouse_and_keys_and_a_declined_version_is_asked_again(self):
        body = json.dumps({"version": "9.1.0", "download_url": self.PUBLISHED})

        def click(name):
            def answer(run, question):
                self.session.click(*self.wait_for_box(run.program).find("push button", name).centre())
            return answer

        def key(name):
            return lambda run, question: self.session.key(question, name)

        # (label, answer, page opened)
        cases = (
            ("Escape", key("Escape"), None),
            ("click on Později", click("Později"), None),
            ("click on Stáhnout", click("Stáhnout"), self.PUBLISHED),
        )

        def check(case, run):
            _, answer, opened = case
            self.wait_for_check(run)
            question = self.wait_for_question(run)
            answer(run, question)
            wait_until(lambda: not run.questions(), 10, 0.1, "the question stayed")
            if opened:
                self.assertEqual(run.browser.wait_for_url(15), opened)
            time.sleep(1.5)
            self.assertEqual(run.browser.urls(), [opened] if opened else [])
            self.assert_one_check_and_still_running(run)
            if opened is None:
                # Nothing is remembered: the next start asks again.
                self.assertEqual(run.program.close(), 0)
                again = self.start(server=run.standin.url, home=run.home)
                run.standin.wait_for_request(DOCUMENT, 40, after=run.checks()[-1]["seq"])
                wait_until(lambda: [w for w in self.session.search_windows(None, again.pid)
                                    if self.session.window_name(w) == TITLE], 20, 0.1,
                           "the declined version was not offered again")
                again.stop()

        # One run at a time: side by side, the boxes lie on top of each other and a click
        # may land on another run's box.
        self.run_cases(cases, lambda case: Run(self, case[0], body, readable=True), check, batch=1)


class QuestionShowsTest(AnswerCase):
    """The question as it comes while the user works in the page, and with long notes."""

    def test_keys_typed_into_the_page_as_the_question_shows_do_not_answer_it(self):
        run = Run(self, "typing", json.dumps({"version": "9.1.0", "download_url": self.PUBLISHED}), readable=True,
                  login_redirect="/stranka")
        run.standin.wait_for_report("page", 30)
        load = run.standin.reports("page")[-1]["load"]
        x, y, _, _ = self.client_rect(run.window)
        self.type_until_seen(run.window, (x + 300, y + 400), "a", lambda: latest_text(run.standin, load) == "a",
                             settle=0.5)
        # Space and Enter, the keys that answer a question, typed on and on while the question is due.
        stop = threading.Event()

        def typing():
            while not stop.is_set():
                self.session.x("xdotool", "key", "--delay", "20", "space", "Return", "b", check=False)

        typist = threading.Thread(target=typing)
        typist.start()
        try:
            question = wait_until(lambda: (run.questions() or [None])[0], 40, 0.02, "no question")
            seen = time.monotonic()
            # The keys already on their way as it showed.
            time.sleep(0.15)
        finally:
            stop.set()
            typist.join()
        if time.monotonic() - seen >= QUESTION_INPUT_DELAY:
            self.skipTest("the typing did not stop within the question's delay")
        box = self.wait_for_box(run.program)
        self.assertEqual(run.questions(), [question], "the keys answered the question")
        self.assertEqual(run.browser.urls(), [])
        self.assertEqual([b.name for b in box.find_all("push button")], ["Později", "Stáhnout"])
        # Answered, the question gives the typing back to the page.
        self.session.key(question, "Escape")
        wait_until(lambda: not run.questions(), 10, 0.1, "Escape did not answer the question")
        self.session.x("xdotool", "type", "--delay", "30", "zpet")
        wait_until(lambda: (latest_text(run.standin, load) or "").endswith("zpet"), 10, 0.1,
                   f"the page did not get the keys back: {latest_text(run.standin, load)!r}")
        self.assertEqual(run.browser.urls(), [])
        self.assert_one_check_and_still_running(run)

    def test_long_notes_leave_the_question_on_the_screen(self):
        notes = "\n".join(f"Změna č. {i}: opraveno zobrazení přehledu zakázek." for i in range(1, 401))
        run = Run(self, "400 lines of notes", json.dumps({"version": "9.1.0", "notes": notes}), readable=True)
        self.wait_for_check(run)
        question = self.wait_for_question(run)
        box = self.wait_for_box(run.program)
        screen = self.session.xd.screen()
        _, top, _, height = self.session.geometry(question)
        self.assertLessEqual(height, screen.height_in_pixels)
        self.assertGreaterEqual(top, 0)
        for name in ("Později", "Stáhnout"):
            bx, by, bw, bh = box.find("push button", name).extents
            self.assertTrue(0 <= bx and bx + bw <= screen.width_in_pixels and 0 <= by and
                            by + bh <= screen.height_in_pixels, f"{name} is off the screen")
        # The whole text is there to read, by scrolling; the page's host below it, in sight.
        line = opens(run.standin.url + "/aplikace")
        self.assertEqual(box_texts(box)[0], "Nová verze\n" + message("9.1.0", notes) + "\n" + line)
        lx, ly, lw, lh = box.find("label", line).extents
        self.assertTrue(0 <= lx and lx + lw <= screen.width_in_pixels and 0 <= ly and
                        ly + lh <= screen.height_in_pixels, "the page's host is off the screen")
        self.assertTrue(box.find_all("scroll bar"), "no way to scroll the notes")
        self.session.key(question, "Escape")
        wait_until(lambda: not run.questions(), 10, 0.1, "Escape did not answer the question")


class RedirectChain:
    """A front for a stand-in: every request is redirected to it, the version document
    only at the end of a chain of `redirects` redirects through this server."""

    STATUSES = (301, 302, 303, 307, 308)

    def __init__(self, target, redirects):
        self.hops = []
        chain = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True  # as the stand-in's: no answer waits for a delayed ACK

            def log_message(self, *args):
                pass

            def do_GET(self):
                split = urllib.parse.urlsplit(self.path)
                if split.path == DOCUMENT:
                    hop = int(dict(urllib.parse.parse_qsl(split.query)).get("hop", "0"))
                    chain.hops.append(hop)
                    status = chain.STATUSES[hop % len(chain.STATUSES)]
                    location = f"{DOCUMENT}?hop={hop + 1}" if hop + 1 < redirects else target + DOCUMENT
                else:
                    status, location = 302, target + self.path
                self.send_response(status)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class RequestTest(UpdateCheckCase):

    def test_redirects_are_followed_within_ten_requests(self):
        body = json.dumps({"version": "9.1.0"})

        def start(redirects):
            standin = self.make_standin(version_body=body)
            self.addCleanup(standin.stop)
            chain = RedirectChain(standin.url, redirects)
            self.addCleanup(chain.stop)
            run = Run(self, f"{redirects} redirects", None, server=chain.url, standin=standin)
            run.chain = chain
            return run

        def check(redirects, run):
            if redirects < 10:
                # The redirects and then the document: at most ten requests in all.
                self.wait_for_check(run)
                self.session.key(self.wait_for_question(run), "Escape")
                self.assertEqual(run.chain.hops, list(range(redirects)))
                self.assert_one_check_and_still_running(run)
            else:
                # A tenth answer that still redirects ends the check.
                wait_until(lambda: len(run.chain.hops) >= 10, 40, 0.1, "the chain was not followed")
                time.sleep(QUIET)
                self.assertEqual(run.chain.hops, list(range(10)))
                self.assertEqual(run.checks(), [], "followed more than ten requests")
                self.assertEqual(run.questions(), [])
                self.assertTrue(run.program.running())

        def settle(redirects, run):
            if redirects < 10:
                self.settle_on_question(redirects, run)

        self.run_cases((1, 9, 10), start, check, settle=settle)


class DevelopmentBuildTest(UpdateCheckCase):

    def test_development_build_never_asks(self):
        binary = devbuild_binary()
        if binary is None:
            self.skipTest("the development build is not built (set BRIKOLT_DEVBUILD_BIN)")
        run = Run(self, "dev", json.dumps({"version": "9.1.0"}), binary=binary, readable=True)
        win = run.window
        run.standin.wait_for_request("/prihlaseni", 30)
        # The program it is: its About box names the version.
        self.pick_with_keys(win, "Right", "Down", "Down", "Return")
        about = self.wait_for_box(run.program)
        self.assertEqual(box_texts(about)[0], f"Brikolt dev\nServer: {run.standin.url}")
        about_win = wait_until(lambda: (run.program.other_windows(win) or [None])[0], 10, 0.1, "no About window")
        self.session.key(about_win, "Return")
        left = run.started + 2 * WAIT_BEFORE_REQUEST + 2 - time.time()
        if left > 0:
            time.sleep(left)
        self.assertEqual(run.checks(), [], "a development build asked for the version document")
        self.assertEqual(run.program.other_windows(win), [])
        self.assertTrue(run.program.running())


class ClosingTest(UpdateCheckCase):

    def assert_ends_at_once(self, run):
        before = time.monotonic()
        status = run.program.close(timeout=15)
        took = time.monotonic() - before
        self.assertEqual(status, 0)
        self.assertLess(took, CLOSE_LIMIT, f"the program took {took:.1f} s to end after its window closed")
        stderr = run.program.stderr_text()
        self.assertFalse([m for m in CRASH_MARKS if m in stderr], f"stderr: {stderr[-2000:]}")

    def test_closing_the_window_while_the_check_waits_ends_the_program(self):
        run = Run(self, "waiting", json.dumps({"version": "9.1.0"}))
        self.assertTrue(run.window)
        self.assertEqual(run.checks(), [], "the check had already asked; the window came up too late for this case")
        self.assert_ends_at_once(run)
        self.assertEqual(run.checks(), [])

    def test_closing_the_window_while_the_check_fetches_ends_the_program(self):
        run = Run(self, "fetching", json.dumps({"version": "9.1.0"}), version_delay=30)
        self.wait_for_check(run)
        self.assert_ends_at_once(run)


if __name__ == "__main__":
    unittest.main()
