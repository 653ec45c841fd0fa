"""The test tools themselves: the stand-in service and the headless session.

These run without the program, so a broken tool shows up as itself rather
than as a puzzling failure of a scenario.
"""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from unittest import mock

from harness import PYTHON, ClosedPort, HeadlessSession, Standin, _alive, _LineReader, header, stop_pids, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


class StandinTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()
        cls.addClassCleanup(cls.standin.stop)

    def setUp(self):
        self.standin.set(healthz="ok", healthz_delay=0, version_status=200, version_body='{"version":"1.0.0"}',
                         version_delay=0)

    def test_binds_loopback_only(self):
        self.assertTrue(self.standin.url.startswith("http://127.0.0.1:"))

    def test_healthz_modes(self):
        cases = {"ok": 200, "404": 404, "500": 500}
        for mode, status in cases.items():
            with self.subTest(mode=mode):
                self.standin.set(healthz=mode)
                self.assertEqual(self.standin.get("/healthz")[0], status)
        self.standin.set(healthz="redirect")
        conn = http.client.HTTPConnection("127.0.0.1", self.standin.port, timeout=5)
        conn.request("GET", "/healthz")
        r = conn.getresponse()
        self.assertEqual((r.status, r.getheader("Location")), (302, "/healthz/final"))
        conn.close()
        self.assertEqual(self.standin.get("/healthz")[0], 200)  # urllib follows it
        self.assertTrue(self.standin.requests("/healthz/final"))

    def test_silent_healthz_accepts_and_never_answers(self):
        self.standin.set(healthz="silent")
        conn = http.client.HTTPConnection("127.0.0.1", self.standin.port, timeout=1.5)
        conn.request("GET", "/healthz")
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()
        # Other paths keep answering meanwhile.
        self.assertEqual(self.standin.get("/aplikace")[0], 200)

    def test_login_cookie(self):
        status, headers, body = self.standin.get("/prihlaseni")
        self.assertEqual(status, 200)
        self.assertIn("Cookie: ne", body.decode())
        cookie = headers["Set-Cookie"]
        self.assertRegex(cookie, r"^relace=[0-9a-f]+; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax$")
        issued = self.standin.requests("/prihlaseni")[-1]["set_cookie"]
        self.assertEqual(cookie.split(";")[0], f"relace={issued}")

        conn = http.client.HTTPConnection("127.0.0.1", self.standin.port, timeout=5)
        conn.request("GET", "/prihlaseni", headers={"Cookie": f"other=1; relace={issued}"})
        r = conn.getresponse()
        self.assertIsNone(r.getheader("Set-Cookie"))
        self.assertIn("Cookie: ano", r.read().decode())
        conn.close()
        self.assertEqual(header(self.standin.requests("/prihlaseni")[-1], "cookie"), f"other=1; relace={issued}")

    def test_version_document_settable(self):
        self.assertEqual(self.standin.get("/desktop/version.json")[:3:2], (200, b'{"version":"1.0.0"}'))
        body = '{"version":"2.0.0","notes":"Nové funkce"}'
        self.standin.set(version_status=503, version_body=body)
        status, _, got = self.standin.get("/desktop/version.json")
        self.assertEqual((status, got.decode()), (503, body))
        self.standin.set(version_status=200, version_delay=1.0)
        start = time.monotonic()
        self.standin.get("/desktop/version.json")
        self.assertGreaterEqual(time.monotonic() - start, 0.9)

    def test_unknown_paths_and_settings(self):
        self.assertEqual(self.standin.get("/nic")[0], 404)
        self.assertEqual(self.standin.get("/healthz/")[0], 404)
        self.assertEqual(self.standin.get("/__set?healthz=sometimes")[0], 400)
        self.assertEqual(self.standin.get("/__set?nonsense=1")[0], 400)

    def test_reports_and_log(self):
        after = self.standin.last_seq()
        self.standin.get("/__report?load=a1&x=1&y=dva")
        conn = http.client.HTTPConnection("127.0.0.1", self.standin.port, timeout=5)
        conn.request("POST", "/__report?load=a1&z=3", body=b"")
        self.assertEqual(conn.getresponse().status, 204)
        conn.close()
        got = {(r["load"], r["key"], r["value"]) for r in self.standin.reports(after=after)}
        self.assertEqual(got, {("a1", "x", "1"), ("a1", "y", "dva"), ("a1", "z", "3")})
        self.assertEqual(self.standin.wait_for_report("z", after=after), "3")
        routes = [e["route"] for e in self.standin.requests(after=after)]
        self.assertEqual(routes, ["/__report", "/__report"])  # its own log reads are left out

    def test_stops_promptly_with_a_silent_connection_open(self):
        s = Standin(healthz="silent")
        sock = socket.create_connection(("127.0.0.1", s.port))
        sock.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
        s.wait_for_request("/healthz", 5)
        s.stop()
        # A clean exit on SIGTERM, not the SIGKILL that follows when it hangs.
        self.assertEqual(s.proc.returncode, 0)
        sock.close()

    def test_starts_on_a_given_port(self):
        with ClosedPort() as closed:
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", closed.port), timeout=2).close()
            closed.release()
            with Standin(port=closed.port) as s:
                self.assertEqual(s.url, closed.url)
                self.assertEqual(s.get("/healthz")[0], 200)


class SessionTest(unittest.TestCase):

    def test_session_is_private_and_leaves_nothing_behind(self):
        with HeadlessSession() as s:
            env = s.env
            self.assertTrue(env["DISPLAY"].startswith(":"))
            self.assertEqual(env["NO_AT_BRIDGE"], "1")
            self.assertTrue(env["DBUS_SESSION_BUS_ADDRESS"].startswith("unix:path=" + s.tmp))
            for var in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
                self.assertTrue(env[var].startswith(s.tmp), var)
            self.assertEqual(os.stat(env["XDG_RUNTIME_DIR"]).st_mode & 0o777, 0o700)
            self.assertTrue(s.wm_ready())
            self.assertEqual(s.workarea()[2:], (s.WIDTH, s.HEIGHT))
            img = s.screenshot()
            self.assertEqual((img.width, img.height), (s.WIDTH, s.HEIGHT))

            # Something the bus starts on its own, as it does for WebKit.
            if shutil.which("gdbus"):
                subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                               env=env, capture_output=True, timeout=20)
            own = {p.pid for _, p in s._procs}
            started = s.session_pids()
            tmp = s.tmp
        self.assertTrue(own <= set(started), "the session's own processes do not carry its marker")
        if shutil.which("gdbus"):
            self.assertTrue(set(started) - own, "the bus-activated service was not found")
        time.sleep(0.2)
        self.assertEqual([p for p in started if _alive(p)], [])
        self.assertFalse(os.path.exists(tmp))

    @unittest.skipUnless(shutil.which("gdbus"), "gdbus is not installed")
    def test_the_bus_starts_no_desktop_service_of_the_machine(self):
        # A desktop's notification daemon installed where a session bus looks for services:
        # a bus that took it would start it on the first notification, before the recorder.
        with tempfile.TemporaryDirectory() as data:
            marker = os.path.join(data, "started")
            services = os.path.join(data, "dbus-1", "services")
            os.makedirs(services)
            daemon = os.path.join(data, "daemon.sh")
            with open(daemon, "w") as f:
                f.write(f"#!/bin/sh\ntouch {marker}\nexec sleep 60\n")
            os.chmod(daemon, 0o755)
            with open(os.path.join(services, "org.freedesktop.Notifications.service"), "w") as f:
                f.write(f"[D-BUS Service]\nName=org.freedesktop.Notifications\nExec={daemon}\n")
            dirs = data + ":" + os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
            with mock.patch.dict(os.environ, {"XDG_DATA_DIRS": dirs}), HeadlessSession() as s:
                names = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                        "--object-path", "/org/freedesktop/DBus", "--method",
                                        "org.freedesktop.DBus.ListActivatableNames"],
                                       env=s.env, capture_output=True, text=True, timeout=20).stdout
                activatable = set(re.findall(r"'([^']+)'", names)) - {"org.freedesktop.DBus"}
                self.assertLessEqual(activatable, set(HeadlessSession.BUS_SERVICES), names)
                self.assertIn("org.a11y.Bus", activatable, "the accessibility bus cannot start")

                call = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                                       "--object-path", "/org/freedesktop/Notifications", "--method",
                                       "org.freedesktop.Notifications.GetCapabilities"],
                                      env=s.env, capture_output=True, text=True, timeout=20)
                self.assertNotEqual(call.returncode, 0, call.stdout)
                self.assertIn("ServiceUnknown", call.stderr)
                self.assertFalse(os.path.exists(marker), "the bus started the machine's notification daemon")

                path = os.path.join(s.tmp, "calls.jsonl")
                recorder = subprocess.Popen([PYTHON, os.path.join(HERE, "notification_recorder.py"), path],
                                            stdout=subprocess.PIPE, stdin=subprocess.PIPE, env=s.env)
                try:
                    self.assertEqual(_LineReader(recorder.stdout).line(15).strip(), "ready")
                finally:
                    stop_pids([recorder.pid], recorder)
                    recorder.stdout.close()
                    recorder.stdin.close()

    @unittest.skipUnless(shutil.which("gio"), "gio is not installed")
    def test_recorder_is_the_default_browser(self):
        with HeadlessSession() as s:
            rec = s.install_recorder()
            url = "https://example.invalid/aplikace?x=1&y=2"
            subprocess.run(["gio", "open", url], env=s.env, capture_output=True, timeout=20)
            self.assertEqual(rec.wait_for_url(10), url)
            subprocess.run(["gio", "open", "http://127.0.0.1:9/a"], env=s.env, capture_output=True, timeout=20)
            wait_until(lambda: len(rec.urls()) == 2, 10)


if __name__ == "__main__":
    unittest.main()
