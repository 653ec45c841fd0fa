#!/usr/bin/python3
"""A local stand-in of the Divuz ERO service, for running Brikolt against loopback.

Run by hand:   /usr/bin/python3 tests/standin/standin.py --port 8080
From tests:    --port 0; the first stdout line is "listening on http://127.0.0.1:<port>".

Service paths: /healthz (+ /healthz/final), /prihlaseni, /desktop/version.json, /aplikace.
Test pages: /stahovani and its downloads (see "downloads" below).
/spojeni-preruseno resets the connection without an answer (a service that went away).
/formular is a form that posts to /odeslat (see "forms" below).
With --tls-cert and --tls-key it serves https instead (the first line then says https://).
Pages for the window's everyday behaviour: /stranka (unsaved text, links to other
applications), /pomalu (busy for 2 s when asked to be left), /dalsi, /upozorneni (notifications), /doklad.pdf, /ramec?src= (a page
that is one frame), /ven?na= (a page that is one link to that address), /uloziste (stores an item in local storage and a cookie per load,
reports what it found); for the working day: /tisk (printing; /tisk-stale prints by itself), /soubory (file
inputs), /pretahovani (a drop zone beside unsaved text; /pretahovani-ramec?src= frames it), /schranka (a text field),
/objednavky (a notification to click); /okna and /okno (pages that open
windows and what opens); the setting
login_redirect sends the login page to one of them.
Everything else answers 404.

Control paths (never part of the real service):
  GET /__log[?all=1]     every request seen, as JSON (reads of /__log and /__reports
                         themselves are left out unless all=1, so polling does not drown it)
  GET /__reports         what pages reported through /__report, as JSON
  GET|POST /__report?k=v&...   record observations (the login page's script uses it)
  GET /__set?name=value  change a behaviour at run time; answers the current settings
  GET /__clear           forget the log and the reports
"""

import argparse
import html
import itertools
import json
import secrets
import signal
import socket
import ssl
import struct
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

HEALTHZ_MODES = ("ok", "404", "500", "redirect", "silent")

# Pages of a real service would answer within a few seconds; a "silent" probe
# must outlive the loader's 8 s limit but not keep a stopping server alive.
SILENT_POLL_SECONDS = 0.2


class State:
    """Behaviour settings, the request log and the pages' reports, shared by all handler threads."""

    def __init__(self, settings):
        self.lock = threading.Lock()
        self.settings = dict(settings)
        self.log = []
        self.reports = []
        self.seq = itertools.count(1)
        self.stopping = threading.Event()

    def get(self, name):
        with self.lock:
            return self.settings[name]

    def update(self, pairs):
        errors = []
        with self.lock:
            for name, value in pairs:
                if name not in self.settings:
                    errors.append(f"unknown setting {name!r}")
                    continue
                try:
                    self.settings[name] = coerce(name, value)
                except ValueError as e:
                    errors.append(f"{name}: {e}")
            return dict(self.settings), errors

    def record(self, entry):
        with self.lock:
            entry["seq"] = next(self.seq)
            self.log.append(entry)
            return entry["seq"]

    def add_reports(self, request_seq, pairs, when):
        with self.lock:
            # Every pair from one beacon shares the beacon's load id, so a test
            # can tell which page instance said what.
            load = dict(pairs).get("load", "")
            for key, value in pairs:
                if key == "load":
                    continue
                self.reports.append(
                    {"seq": request_seq, "time": when, "load": load, "key": key, "value": value}
                )

    def snapshot(self, what, include_control=False):
        with self.lock:
            if what == "reports":
                return list(self.reports)
            if include_control:
                return list(self.log)
            return [e for e in self.log if e["route"] not in ("/__log", "/__reports")]

    def clear(self):
        with self.lock:
            self.log.clear()
            self.reports.clear()


def coerce(name, value):
    if name == "healthz":
        if value not in HEALTHZ_MODES:
            raise ValueError(f"one of {', '.join(HEALTHZ_MODES)}")
        return value
    if name == "version_status":
        status = int(value)
        if not 100 <= status <= 599:
            raise ValueError("an HTTP status")
        return status
    if name in ("healthz_delay", "version_delay"):
        delay = float(value)
        if delay < 0:
            raise ValueError("seconds >= 0")
        return delay
    if name in ("probes", "login_back", "login_leave", "version_hold"):
        if value not in ("on", "off"):
            raise ValueError("on or off")
        return value
    return value


DEFAULTS = {
    "healthz": "ok",
    "healthz_delay": 0.0,
    "version_status": 200,
    "version_body": '{"version":"1.0.0"}',
    "version_type": "application/json",
    "version_delay": 0.0,
    # "on": the version document goes out without a length, and the connection
    # is then held open (up to 30 s) instead of ending.
    "version_hold": "off",
    # The login page's checks of what a foreign page can reach in the window.
    "probes": "on",
    # The login page calls history.back() once after loading.
    "login_back": "off",
    "login_leave": "off",
    # When set, the login page redirects there (a path or an address), so a
    # test can start the window on a page of its own.
    "login_redirect": "",
    # "on": every service path resets the connection, logged, as a server that
    # has gone away while the machine still reaches it.
    "down": "off",
}


LOGIN_PAGE = """<!doctype html>
<html lang="cs">
<head>
<meta charset="UTF-8">
<title>Přihlášení – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #dff0e3; color: #12301c;
               font-family: "DejaVu Sans", sans-serif; }}
  main {{ padding: 40px; }}
  h1 {{ font-size: 24px; margin: 0 0 12px; }}
  iframe {{ width: 4px; height: 4px; border: 0; }}
  /* A large target in a fixed corner, so a test can click it blindly. */
  #elsewhere {{ position: fixed; right: 0; top: 0; width: 240px; height: 120px;
               background: #b9dcc3; color: #12301c; display: flex; align-items: center; justify-content: center; }}
</style>
</head>
<body>
<main>
  <h1>Přihlášení</h1>
  <p id="cookie">Cookie: {cookie}</p>
  <a id="elsewhere" href="/aplikace?odkud=odkaz" target="_blank">Stáhnout aplikaci</a>
  <p>Místní náhrada služby Divuz ERO.</p>
</main>
<script>
(function () {{
  "use strict";
  var load = Math.random().toString(36).slice(2, 10);
  var probes = {probes};
  var goBack = {login_back};
  var leave = {login_leave};

  function url(pairs) {{
    var q = "load=" + encodeURIComponent(load);
    for (var k in pairs) q += "&" + encodeURIComponent(k) + "=" + encodeURIComponent(String(pairs[k]));
    return "/__report?" + q;
  }}
  function report(pairs) {{
    return fetch(url(pairs), {{ cache: "no-store" }}).catch(function () {{}});
  }}
  function settle(promise, ms) {{
    return Promise.race([promise, new Promise(function (res) {{ setTimeout(function () {{ res("timeout"); }}, ms); }})]);
  }}
  function describe(e) {{ return (e && e.name) ? e.name : String(e); }}

  report({{ page: "prihlaseni", cookie: {cookie_js}, top: window.top === window ? "yes" : "no",
            history_length: history.length, href: location.href }});

  window.addEventListener("pageshow", function (e) {{ report({{ pageshow: e.persisted ? "persisted" : "fresh" }}); }});
  window.addEventListener("pagehide", function () {{ navigator.sendBeacon(url({{ pagehide: "1" }})); }});

  if (goBack && !sessionStorage.getItem("went_back")) {{
    sessionStorage.setItem("went_back", "1");
    setTimeout(function () {{ report({{ back: "called" }}); history.back(); }}, 300);
  }}

  // Tries to take the window over to the program's own origin.
  if (leave && !sessionStorage.getItem("left")) {{
    sessionStorage.setItem("left", "1");
    setTimeout(function () {{
      report({{ leave: "called" }}).then(function () {{ location.href = "brikolt://app/"; }});
    }}, 300);
  }}

  if (!probes) return;
  var checks = [];

  // Bindings of the window's own pages must not reach this origin.
  var b = window.bridge;
  report({{ bridge: typeof b === "undefined" ? "absent" : "present" }});
  checks.push(settle(new Promise(function (res) {{
    try {{
      var p = window.bridge.main.App.ServerURL();
      Promise.resolve(p).then(function (v) {{ res("resolved:" + v); }}, function (e) {{ res("rejected:" + describe(e)); }});
    }} catch (e) {{ res("threw:" + describe(e)); }}
  }}), 3000).then(function (r) {{ return report({{ bridge_call: r }}); }}));

  var names = [];
  var hasWebkit = !!window.webkit;
  if (hasWebkit && window.webkit.messageHandlers) {{
    try {{ names = Object.getOwnPropertyNames(window.webkit.messageHandlers); }} catch (e) {{ names = ["?" + describe(e)]; }}
  }}
  report({{ webkit: hasWebkit ? "present" : "absent", handlers: names.join(",") || "none" }});
  var guesses = {handler_guesses};
  guesses.forEach(function (name) {{
    checks.push(settle(new Promise(function (res) {{
      try {{
        var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[name];
        if (!h) {{ res("absent"); return; }}
        Promise.resolve(h.postMessage({{ id: 1, name: "main.App.ServerURL", args: [] }}))
          .then(function (v) {{ res("resolved:" + JSON.stringify(v)); }}, function (e) {{ res("rejected:" + describe(e)); }});
      }} catch (e) {{ res("threw:" + describe(e)); }}
    }}), 3000).then(function (r) {{ var o = {{}}; o["handler_" + name] = r; return report(o); }}));
  }});

  // Our own pages talk to native code through DOM events that a relay script
  // picks up; that relay must not be listening on this page.
  checks.push(settle(new Promise(function (res) {{
    document.addEventListener("bridge:reply", function (e) {{ res("reply:" + e.detail); }});
    try {{
      document.dispatchEvent(new CustomEvent("bridge:call",
        {{ detail: JSON.stringify({{ id: 4242, name: "main.App.ServerURL", args: [] }}) }}));
    }} catch (e) {{ res("threw:" + describe(e)); }}
  }}), 2000).then(function (r) {{ return report({{ dom_bridge: r === "timeout" ? "no-reply" : r }}); }}));

  // The window's own scheme must be out of reach: no fetch, no script, no frame.
  checks.push(settle(fetch("brikolt://app/server.js", {{ mode: "no-cors" }}).then(function (r) {{ return "resolved:" + r.status; }},
                                                          function (e) {{ return "rejected:" + describe(e); }}), 4000)
    .then(function (r) {{ return report({{ fetch_scheme: r }}); }}));

  checks.push(settle(new Promise(function (res) {{
    var s = document.createElement("script");
    s.src = "brikolt://app/server.js";
    s.onload = function () {{ res("load"); }};
    s.onerror = function () {{ res("error"); }};
    document.head.appendChild(s);
  }}), 4000).then(function (r) {{
    return report({{ script_scheme: r, vazazo: typeof window.VE_VAZAZO === "undefined" ? "absent" : "leaked:" + window.VE_VAZAZO }});
  }}));

  checks.push(settle(new Promise(function (res) {{
    var f = document.createElement("iframe");
    var events = [];
    f.onload = function () {{ events.push("load"); }};
    f.onerror = function () {{ events.push("error"); }};
    f.src = "brikolt://app/";
    document.body.appendChild(f);
    // A blocked frame has no window or an empty document of this origin;
    // a loaded foreign document throws on access.
    setTimeout(function () {{
      var w = f.contentWindow, where, vaz;
      if (!w) {{
        where = "null";
        vaz = "absent";
      }} else {{
        try {{ where = "same-origin:" + w.location.href; }} catch (e) {{ where = "cross-origin:" + describe(e); }}
        try {{ vaz = typeof w.VE_VAZAZO === "undefined" ? "absent" : "leaked:" + w.VE_VAZAZO; }}
        catch (e) {{ vaz = "unreadable:" + describe(e); }}
      }}
      res({{ iframe_events: events.join(",") || "none", iframe_window: where, iframe_vazazo: vaz }});
    }}, 2500);
  }}), 4000).then(function (r) {{ return report(typeof r === "string" ? {{ iframe_events: r }} : r); }}));

  Promise.all(checks).then(function () {{ report({{ probes: "done" }}); }});
}})();
</script>
</body>
</html>
"""

DOWNLOAD_PAGE = """<!doctype html>
<html lang="cs">
<head><meta charset="UTF-8"><title>Stáhnout Brikolt – stand-in</title></head>
<body>
<h1>Brikolt pro počítač</h1>
<p>Nejnovější verze desktopové aplikace: <a href="/aplikace/brikolt-setup.exe">brikolt-setup.exe</a></p>
</body>
</html>
"""

PROBE_CACHE = "public, max-age=3600"
PROBE_VALIDATORS = [("ETag", '"healthz-1"'), ("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT")]

# Names a page could try on window.webkit.messageHandlers to reach native code.
HANDLER_GUESSES = ["bridge", "brikolt", "external", "invoke", "ipc", "main", "rpc"]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # http.server writes the headers and the body in separate sends; with
    # Nagle's algorithm on, the body of a second answer on a kept-alive
    # connection would wait ~40 ms for the client's delayed ACK. Real servers
    # send at once.
    disable_nagle_algorithm = True

    def version_string(self):
        return "standin/1"

    @property
    def state(self):
        return self.server.state

    def log_message(self, fmt, *args):
        pass  # every request is logged by record() instead

    def record(self, route):
        now = time.time()
        entry = {
            "time": now,
            "method": self.command,
            "path": self.path,
            "route": route,
            "headers": [[k, v] for k, v in self.headers.items()],
            "client": self.client_address[0],
            # The session cookie this answer sets, if any: chosen here, so that a test
            # reading the log never sees the request before its cookie.
            "set_cookie": self.cookie_to_issue(route),
        }
        seq = self.state.record(entry)
        self.entry = entry
        if route not in ("/__log", "/__reports"):
            stamp = time.strftime("%H:%M:%S", time.localtime(now)) + f".{int(now * 1000) % 1000:03d}"
            hdrs = "; ".join(f"{k}: {v}" for k, v in self.headers.items())
            sys.stderr.write(f"[{stamp}] #{seq} {self.command} {self.path} | {hdrs}\n")
            sys.stderr.flush()
        return seq

    def cookie_to_issue(self, route):
        """A new session cookie for a login page asked without one, else None."""
        if route != "/prihlaseni" or self.state.get("login_redirect"):
            return None
        if session_cookie(self.headers.get_all("Cookie") or []) is not None:
            return None
        return secrets.token_hex(12)

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=(), cache="no-store"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if cache:
            self.send_header("Cache-Control", cache)
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, value, status=200):
        self.send(status, json.dumps(value, ensure_ascii=False, indent=1), "application/json; charset=utf-8")

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        split = urlsplit(self.path)
        seq = self.record(split.path)
        if split.path == "/__report":
            pairs = parse_qsl(split.query, keep_blank_values=True)
            pairs += parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)
            self.state.add_reports(seq, pairs, time.time())
            self.send(204)
        elif split.path in POST_ROUTES:
            if self.state.get("down") == "on":
                connection_reset(self, seq, ())
            else:
                POST_ROUTES[split.path](self, seq, body)
        else:
            self.send(404, "404 page not found\n")

    def do_GET(self):
        split = urlsplit(self.path)
        route = split.path
        seq = self.record(route)
        query = parse_qsl(split.query, keep_blank_values=True)
        handler = ROUTES.get(route)
        if self.state.get("down") == "on" and not route.startswith("/__"):
            handler = connection_reset
        if handler is None:
            self.send(404, "404 page not found\n")
            return
        handler(self, seq, query)

    # -- service paths -------------------------------------------------------

    def healthz(self, seq, query):
        mode = self.state.get("healthz")
        delay = self.state.get("healthz_delay")
        if mode == "silent":
            # Hold the connection without a byte of answer until the server stops.
            while not self.state.stopping.wait(SILENT_POLL_SECONDS):
                pass
            self.close_connection = True
            return
        if delay:
            self.state.stopping.wait(delay)
        # Answers as cacheable as possible: a probe that the program lets a
        # cache answer then shows up as a missing request.
        if mode == "ok":
            self.send(200, "ok\n", cache=PROBE_CACHE, headers=PROBE_VALIDATORS)
        elif mode == "404":
            self.send(404, "404 page not found\n", cache=PROBE_CACHE, headers=PROBE_VALIDATORS)
        elif mode == "500":
            self.send(500, "500 internal server error\n")
        elif mode == "redirect":
            self.send(302, "", cache=PROBE_CACHE, headers=[("Location", "/healthz/final")])

    def healthz_final(self, seq, query):
        self.send(200, "ok\n", cache=PROBE_CACHE, headers=PROBE_VALIDATORS)

    def prihlaseni(self, seq, query):
        if self.state.get("login_redirect"):
            self.send(302, "", headers=[("Location", self.state.get("login_redirect"))])
            return
        cookie = session_cookie(self.headers.get_all("Cookie") or [])
        extra = []
        value = self.entry["set_cookie"]
        if value is not None:
            extra.append(("Set-Cookie", f"relace={value}; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax"))
        has = "ano" if cookie is not None else "ne"
        page = LOGIN_PAGE.format(
            cookie=has,
            cookie_js=json.dumps(has),
            probes="true" if self.state.get("probes") == "on" else "false",
            login_back="true" if self.state.get("login_back") == "on" else "false",
            login_leave="true" if self.state.get("login_leave") == "on" else "false",
            handler_guesses=json.dumps(HANDLER_GUESSES),
        )
        self.send(200, page, "text/html; charset=utf-8", headers=extra)

    def version(self, seq, query):
        delay = self.state.get("version_delay")
        if delay:
            self.state.stopping.wait(delay)
        if self.state.get("version_hold") != "on":
            self.send(self.state.get("version_status"), self.state.get("version_body"), self.state.get("version_type"))
            return
        self.send_response(self.state.get("version_status"))
        self.send_header("Content-Type", self.state.get("version_type"))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(self.state.get("version_body").encode("utf-8"))
        self.wfile.flush()
        self.state.stopping.wait(30)
        self.close_connection = True

    def aplikace(self, seq, query):
        self.send(200, DOWNLOAD_PAGE, "text/html; charset=utf-8")

    # -- control paths -------------------------------------------------------

    def ctl_log(self, seq, query):
        self.send_json(self.state.snapshot("log", include_control=dict(query).get("all") == "1"))

    def ctl_reports(self, seq, query):
        self.send_json(self.state.snapshot("reports"))

    def ctl_report(self, seq, query):
        self.state.add_reports(seq, query, time.time())
        self.send(204)

    def ctl_set(self, seq, query):
        settings, errors = self.state.update(query)
        if errors:
            self.send_json({"errors": errors, "settings": settings}, status=400)
        else:
            self.send_json(settings)

    def ctl_clear(self, seq, query):
        self.state.clear()
        self.send_json({"cleared": True})


# -- downloads -----------------------------------------------------------------
# An export page of rows, each a link DOWNLOAD_ROW_PX high counted from the top
# of the page, so a test can click row i blindly; each starts one download: one
# per entry of DOWNLOADS, then a file the page makes itself (a blob link).
# Setting: download_hold ("on" keeps the held downloads at half until set to "off",
# which sends the rest, or "break", which ends the connection instead).
# /stahovani?auto=<n>: with no click, a timer starts n downloads of export.csv a
# second apart; after them the page starts one more each time the setting
# download_more grows (a count).

DOWNLOAD_ROW_PX = 40
DOWNLOAD_SETTINGS = {"download_hold": "off", "download_more": "0"}
EXPORT_CSV = "cislo;zakaznik;castka\n1;Nováková;1200\n2;Dvořák;560\n"
LARGE_BYTES = 2 * 1024 * 1024
BROKEN_BYTES = 200_000

# (path, Content-Disposition, body, how it is sent)
DOWNLOADS = [
    ("/stahovani/export.csv", 'attachment; filename="export.csv"', EXPORT_CSV.encode(), "whole"),
    # Held at half: past the first 512 bytes, which the web view reads before it decides.
    ("/stahovani/soubeh", 'attachment; filename="soubeh.csv"', EXPORT_CSV.encode() * 1000, "held"),
    ("/stahovani/velky", 'attachment; filename="velky.bin"', bytes(range(256)) * (LARGE_BYTES // 256), "held"),
    ("/stahovani/prerusene", 'attachment; filename="prerusene.csv"', b"x" * BROKEN_BYTES, "broken"),
    ("/stahovani/nazev/1", 'attachment; filename="../../etc/x"', b"1", "whole"),
    ("/stahovani/nazev/2", 'attachment; filename=".bashrc"', b"2", "whole"),
    ("/stahovani/nazev/3", "attachment; filename*=UTF-8''a%01b%1Fc%7F.txt", b"3", "whole"),
    ("/stahovani/nazev/4", "attachment; filename*=UTF-8''..%5C..%5Cwin.ini", b"4", "whole"),
    ("/stahovani/nazev/5", "attachment; filename*=UTF-8''faktura%E2%80%AEfdp.exe", b"5", "whole"),
    ("/stahovani/nazev/6", 'attachment; filename="..."', b"6", "whole"),
]

EXPORT_PAGE = """<!doctype html>
<html lang="cs">
<head><meta charset="UTF-8"><title>Export – stand-in</title>
<style>
  html, body {{ margin: 0; background: #e3e8f5; font-family: "DejaVu Sans", sans-serif; }}
  a {{ display: block; box-sizing: border-box; height: {row}px; line-height: {row}px; padding: 0 12px;
       border-bottom: 1px solid #b8c2dc; color: #13224a; }}
</style></head>
<body>
{links}
<a id="z-prohlizece" download="../../tabulka.csv">tabulka.csv, soubor vytvořený stránkou</a>
<script>
document.getElementById("z-prohlizece").href = URL.createObjectURL(new Blob(["7"], {{ type: "text/csv" }}));
fetch("/__report?page=stahovani", {{ cache: "no-store" }});
(function () {{
  var left = +(new URLSearchParams(location.search).get("auto") || 0), more = 0;
  if (!left) return;
  var start = function () {{ location.href = "/stahovani/export.csv"; }};
  var poll = function () {{
    fetch("/__set", {{ cache: "no-store" }}).then(function (r) {{ return r.json(); }}).then(function (settings) {{
      if (+settings.download_more > more) {{ more++; start(); }}
    }}).catch(function () {{}}).then(function () {{ setTimeout(poll, 200); }});
  }};
  var tick = function () {{ start(); if (--left > 0) setTimeout(tick, 1000); else setTimeout(poll, 200); }};
  setTimeout(tick, 1000);
}})();
</script>
</body>
</html>
"""


def export_page(self, seq, query):
    links = "\n".join(f'<a href="{path}">{path}</a>' for path, *_ in DOWNLOADS)
    self.send(200, EXPORT_PAGE.format(row=DOWNLOAD_ROW_PX, links=links), "text/html; charset=utf-8")


def download(self, seq, query):
    _, disposition, body, how = next(d for d in DOWNLOADS if d[0] == urlsplit(self.path).path)
    self.send_response(200)
    self.send_header("Content-Type", "application/octet-stream")
    self.send_header("Content-Disposition", disposition)
    self.send_header("Content-Length", str(len(body)))
    self.send_header("Cache-Control", "no-store")
    self.end_headers()
    if how == "whole":
        self.wfile.write(body)
        return
    half = len(body) // 2
    self.wfile.write(body[:half])
    self.wfile.flush()
    if how == "held":
        while self.state.get("download_hold") == "on" and not self.state.stopping.wait(0.05):
            pass
    if how == "broken" or self.state.get("download_hold") == "break":
        # The server goes away in the middle of the body.
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)
        return
    self.wfile.write(body[half:])


DOWNLOAD_ROUTES = {"/stahovani": export_page, **{path: download for path, *_ in DOWNLOADS}}


ROUTES = {
    "/healthz": Handler.healthz,
    "/healthz/final": Handler.healthz_final,
    "/prihlaseni": Handler.prihlaseni,
    "/desktop/version.json": Handler.version,
    "/aplikace": Handler.aplikace,
    "/__log": Handler.ctl_log,
    "/__reports": Handler.ctl_reports,
    "/__report": Handler.ctl_report,
    "/__set": Handler.ctl_set,
    "/__clear": Handler.ctl_clear,
    **DOWNLOAD_ROUTES,
}


# --------------------------------------------------------------------------
# Pages of everyday use in the window: work with unsaved text, links to other
# applications, a second page for the history, notifications.

WEB_SCRIPT = """
var load = Math.random().toString(36).slice(2, 10);
function report(pairs) {
  var q = "load=" + load;
  for (var k in pairs) q += "&" + encodeURIComponent(k) + "=" + encodeURIComponent(String(pairs[k]));
  return fetch("/__report?" + q, { cache: "no-store" }).catch(function () {});
}
window.addEventListener("pagehide", function () { navigator.sendBeacon("/__report?load=" + load + "&pagehide=" + PAGE); });
"""

# Large link targets in rows of seven across the top, so a test can click them
# blindly: the n-th (from 0) is centred 100 + 180 (n % 7) px from the left and
# 80 + 100 (n // 7) px down.
WORK_LINKS = (
    ("mail", "mailto:jana.novakova@example.cz?subject=Objedn%C3%A1vka%2042", ""),
    ("tel", "tel:+420123456789", ""),
    ("other", "brikolt-test:zakaznik?id=7", ""),
    ("unknown", "nezname-schema:zakaznik/7", ""),
    ("file", "file:///etc/hostname", ""),
    ("data", "data:text/html,%3Ch1%3Edata%3C/h1%3E", ""),
    ("next", "/dalsi", ""),
    ("mail-new-window", "mailto:objednavky@example.cz", ' target="_blank"'),
    # In-page script that then sends the window to a phone number.
    ("script", "javascript:report({script_link: 'ran'}).then(function () { location.href = 'sms:+420123456789'; })", ""),
    ("pdf", "/doklad.pdf", ""),
)

WORK_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Zakázka – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #e3ecf7; font-family: "DejaVu Sans", sans-serif; }}
  a.target {{ position: fixed; width: 160px; height: 80px; background: #b9cde6; color: #0c2340;
             display: flex; align-items: center; justify-content: center; font-size: 12px; }}
  textarea {{ position: fixed; left: 20px; top: 260px; width: 600px; height: 200px; }}
</style></head>
<body>
{links}
<textarea id="text" autofocus></textarea>
<script>
var PAGE = "stranka";
{script}
{unsaved_script}
report({{ page: "stranka", history_length: history.length }});
window.addEventListener("pageshow", function (e) {{ report({{ pageshow: e.persisted ? "persisted" : "fresh" }}); }});
// ?casovac=<address>&kolikrat=<n>: with no click, a timer sends the page to that
// address n times, every 50 ms.
(function () {{
  var params = new URLSearchParams(location.search), away = params.get("casovac");
  if (!away) return;
  var left = +(params.get("kolikrat") || 1);
  var tick = function () {{ location.href = away; if (--left > 0) setTimeout(tick, 50); }};
  setTimeout(tick, 1000);
}})();
</script></body></html>
"""

NEXT_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Další – stand-in</title>
<style>html, body {{ margin: 0; height: 100%; background: #f3e6d8; }}</style></head>
<body><h1>Další stránka</h1>
<script>
var PAGE = "dalsi";
{script}
report({{ page: "dalsi", history_length: history.length }});
</script></body></html>
"""

NOTIFY_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Upozornění – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; }}
  /* The whole page is the button, so a test can click anywhere. */
  button {{ position: fixed; inset: 0; width: 100%; height: 100%; background: #fdf1d6; border: 0; }}
</style></head>
<body><button id="ask">Zapnout upozornění</button>
<script>
var PAGE = "upozorneni";
{script}
report({{ page: "upozorneni", origin: location.origin, permission: Notification.permission }});
function ask() {{
  // With ?odejit=<address>, the window starts loading that address first and the
  // page asks while that load is still on its way.
  var away = new URLSearchParams(location.search).get("odejit");
  if (away && !ask.leaving) {{
    ask.leaving = true;
    location.href = away;
    // The load starts from the loop; the click still counts a moment later.
    setTimeout(ask, 800);
    return;
  }}
  Notification.requestPermission().then(function (answer) {{
    // A beacon still leaves while the page is being left.
    if (away) navigator.sendBeacon("/__report?load=" + load + "&requested=" + answer);
    else report({{ requested: answer }});
    if (answer !== "granted") return;
    var n = new Notification("Nová objednávka", {{ body: "Objednávka č. 42 čeká na vyřízení." }});
    n.onshow = function () {{ report({{ shown: "yes" }}); }};
    n.onerror = function () {{ report({{ shown: "error" }}); }};
  }}, function (e) {{ report({{ requested: "failed:" + e }}); }});
}}
// Asked on a click, as browsers expect; with ?sama, by itself shortly after
// loading, as start-up code of many pages does.
document.getElementById("ask").addEventListener("click", ask);
if (new URLSearchParams(location.search).has("sama")) setTimeout(ask, 300);
</script></body></html>
"""


# The whole page is the link, so a test can click anywhere; it reports each
# time it is shown, from a load or from the history.
AWAY_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Odkaz ven – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; }}
  a {{ position: fixed; inset: 0; background: #dcefe3; color: #0c2340; }}
</style></head>
<body><a id="ven" href="{href}">Přihlásit se jinde</a>
<script>
var PAGE = "ven";
{script}
window.addEventListener("pageshow", function () {{ report({{ page: "ven", origin: location.origin }}); }});
</script></body></html>
"""


def web_away_page(handler, seq, query):
    href = html.escape(dict(query).get("na", "/dalsi"), quote=True)
    handler.send(200, AWAY_PAGE.format(href=href, script=WEB_SCRIPT), "text/html; charset=utf-8")


# Each load reports what local storage and the script-visible cookies hold,
# then stores one item and one cookie named after the load; the request log
# shows which cookies each load was requested with.
STORE_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Úložiště – stand-in</title>
<style>html, body {{ margin: 0; height: 100%; background: #e6f0dc; }}</style></head>
<body><h1>Úložiště</h1>
<script>
var PAGE = "uloziste";
{script}
var items = [];
for (var i = 0; i < localStorage.length; i++) items.push(localStorage.key(i));
report({{ page: "uloziste", items: items.sort().join(","), cookies: document.cookie }}).then(function () {{
  localStorage.setItem("polozka-" + load, "1");
  document.cookie = "susenka-" + load + "=1; Max-Age=86400; Path=/; SameSite=Lax";
  report({{ stored: "polozka-" + load }});
}});
</script></body></html>
"""


def web_store_page(handler, seq, query):
    handler.send(200, STORE_PAGE.format(script=WEB_SCRIPT), "text/html; charset=utf-8")


def one_page_pdf():
    """A minimal one-page PDF document (the web view shows PDFs itself)."""
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        None,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    text = b"BT /F1 24 Tf 72 760 Td (Doklad 42) Tj ET"
    objects[3] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def web_pdf(handler, seq, query):
    handler.send(200, one_page_pdf(), "application/pdf")


def web_frame_page(handler, seq, query):
    """A page filled by one frame showing the address in ?src=."""
    src = dict(query).get("src", "about:blank").replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
    handler.send(200, '<!doctype html><html lang="cs"><head><meta charset="UTF-8"><title>Rámec – stand-in</title></head>'
                 '<body style="margin: 0"><iframe src="' + src + '" style="position: fixed; inset: 0; width: 100%;'
                 ' height: 100%; border: 0"></iframe></body></html>', "text/html; charset=utf-8")


# A page slow for a moment when asked whether it may be left: its beforeunload
# listener keeps the page busy for 2 s, then lets it go.
SLOW_LEAVE_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Pomalá stránka – stand-in</title></head>
<body><h1>Pomalá stránka</h1>
<script>
var PAGE = "pomalu";
{script}
window.addEventListener("beforeunload", function () {{
  navigator.sendBeacon("/__report?load=" + load + "&zdrzuje=2000");
  var end = Date.now() + 2000;
  while (Date.now() < end) {{}}
}});
report({{ page: "pomalu" }});
</script></body></html>
"""


def web_slow_leave_page(handler, seq, query):
    handler.send(200, SLOW_LEAVE_PAGE.format(script=WEB_SCRIPT), "text/html; charset=utf-8")


def web_work_page(handler, seq, query):
    links = "\n".join(
        f'<a class="target" id="{name}" href="{href}"{extra} style="left: {20 + 180 * (n % 7)}px; top: {40 + 100 * (n // 7)}px">{name}</a>'
        for n, (name, href, extra) in enumerate(WORK_LINKS))
    page = WORK_PAGE.format(links=links, script=WEB_SCRIPT, unsaved_script=UNSAVED_SCRIPT)
    handler.send(200, page, "text/html; charset=utf-8")


def web_next_page(handler, seq, query):
    handler.send(200, NEXT_PAGE.format(script=WEB_SCRIPT), "text/html; charset=utf-8")


def web_notify_page(handler, seq, query):
    handler.send(200, NOTIFY_PAGE.format(script=WEB_SCRIPT), "text/html; charset=utf-8")


def connection_reset(handler, seq, query):
    # An RST instead of an answer, as from a server that has just gone away.
    handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    handler.close_connection = True
    handler.connection.close()


# -- forms --
# /formular: an order form whose large "Odeslat" button (at FORM_BUTTON, 300×80 px
# from the top left) posts its fields to /odeslat, which reports what it got
# (odeslano) or, while the setting down is on, resets the connection.
FORM_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Objednávka – stand-in</title>
<style>
  html, body {{ margin: 0; background: #e3ecf7; font-family: "DejaVu Sans", sans-serif; }}
  button {{ position: fixed; left: 20px; top: 20px; width: 300px; height: 80px; }}
</style></head>
<body>
<form method="post" action="/odeslat">
<input type="hidden" name="objednavka" value="42">
<input type="text" name="poznamka" value="doručit ráno" style="position: fixed; left: 20px; top: 140px">
<button type="submit" name="akce" value="odeslat">Odeslat</button>
</form>
<script>
{script}
report({{ page: "formular" }});
</script></body></html>
"""

SENT_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Odesláno – stand-in</title></head>
<body><p>Odesláno.</p><script>{script}
report({{ page: "odeslano" }});
</script></body></html>
"""


def form_sent(handler, seq, body):
    handler.state.add_reports(seq, [("odeslano", body.decode("utf-8", "replace"))], time.time())
    handler.send(200, SENT_PAGE.format(script=WEB_SCRIPT), "text/html; charset=utf-8")


POST_ROUTES = {"/odeslat": form_sent}

ROUTES.update({
    "/formular": lambda handler, seq, query: handler.send(200, FORM_PAGE.format(script=WEB_SCRIPT),
                                                          "text/html; charset=utf-8"),
    "/spojeni-preruseno": connection_reset,
    "/stranka": web_work_page,
    "/pomalu": web_slow_leave_page,
    "/dalsi": web_next_page,
    "/upozorneni": web_notify_page,
    "/doklad.pdf": web_pdf,
    "/ramec": web_frame_page,
    "/ven": web_away_page,
    "/uloziste": web_store_page,
})


# --------------------------------------------------------------------------
# Pages that open windows: /okna opens them (links with a target, window.open
# by click, by timer, several at once, one turning into a download), /okno is
# what opens, reporting whether it came with the session and an opener, and
# telling its opener it is there. /okna gives the session cookie when there
# is none, as a login would.

# Targets in one row across the top, 160 x 80 px: the n-th (from 0) is
# centred 100 + 180 n px from the left and 80 px down.
OPENER_TARGETS = (
    ("odkaz", '<a class="target" id="odkaz" href="/okno?kdo=odkaz" target="_blank" style="{pos}">odkaz</a>'),
    ("skript", '<button class="target" style="{pos}" onclick="open1(\'/okno?kdo=skript\', \'okno\', \'width=600,height=400\')">skript</button>'),
    ("cizi-skript", '<button class="target" style="{pos}" onclick="open1(FOREIGN + \'/okno?kdo=cizi-skript\', \'platba\', \'width=500,height=450\')">cizi-skript</button>'),
    ("cizi-odkaz", '<a class="target" id="cizi-odkaz" href="{foreign}/okno?kdo=cizi-odkaz" target="_blank" style="{pos}">cizi-odkaz</a>'),
    ("tri", '<button class="target" style="{pos}" onclick="openThree()">tri</button>'),
    ("faktura", '<button class="target" style="{pos}" onclick="open1(\'/stahovani/export.csv\', \'_blank\', \'width=500,height=400\')">faktura</button>'),
    ("noopener", '<button class="target" style="{pos}" onclick="open1(\'/okno?kdo=noopener\', \'_blank\', \'noopener,width=500,height=300\')">noopener</button>'),
)

OPENER_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Okna – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #e8e3f7; font-family: "DejaVu Sans", sans-serif; }}
  .target {{ position: fixed; width: 160px; height: 80px; background: #c9bde6; color: #1c1040; border: 0;
            display: flex; align-items: center; justify-content: center; font-size: 12px; }}
  textarea {{ position: fixed; left: 20px; top: 260px; width: 600px; height: 200px; }}
</style></head>
<body>
{targets}
<textarea id="text"></textarea>
<script>
var PAGE = "okna";
var FOREIGN = {foreign_js};
{script}
// ?okno=<query>: added to the address of each window open1 opens.
var POPUP_EXTRA = new URLSearchParams(location.search).get("okno");
function open1(url, name, features) {{
  var w = window.open(url + (POPUP_EXTRA ? "&" + POPUP_EXTRA : ""), name, features);
  report({{ opened: w ? "ano" : "ne" }});
}}
function openThree() {{
  var n = 0;
  for (var i = 0; i < 3; i++) if (window.open("/okno?kdo=tri" + i, "_blank", "width=400,height=300")) n++;
  report({{ opened_of_three: n }});
}}
window.addEventListener("message", function (e) {{ report({{ message: e.data, message_origin: e.origin }}); }});
report({{ page: "okna" }});
// ?casovac: a timer opens a window, with no click.
if (new URLSearchParams(location.search).has("casovac"))
  setTimeout(function () {{ var w = window.open("/okno?kdo=casovac"); report({{ timer_opened: w ? "ano" : "ne" }}); }}, 300);
</script></body></html>
"""

POPUP_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Okno {who}</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #f7e3ec; font-family: "DejaVu Sans", sans-serif; }}
  /* Tall, so that a click 120 px down hits it with or without a bar above the page. */
  #zavrit {{ position: fixed; left: 20px; top: 20px; width: 160px; height: 150px; }}
  textarea {{ position: fixed; left: 20px; top: 190px; width: 300px; height: 80px; }}
</style></head>
<body>
<button id="zavrit" onclick="window.close()">Zavřít</button>
<textarea id="text"></textarea>
<script>
var PAGE = "okno";
{script}
var text = document.getElementById("text"), dirty = false;
text.addEventListener("input", function () {{ dirty = true; report({{ popup_text: text.value }}); }});
window.addEventListener("beforeunload", function (e) {{
  if (!dirty) return;
  report({{ popup_beforeunload: "objected" }});
  e.preventDefault();
  e.returnValue = "";
}});
report({{ popup: {who_js}, opener: window.opener ? "ano" : "ne", session: {session_js},
          width: innerWidth, height: innerHeight, origin: location.origin }});
if (window.opener) window.opener.postMessage("hotovo " + {who_js}, "*");
// ?zavrit=self|opener|top: once loaded, with no click, the page closes that window.
(function () {{
  var params = new URLSearchParams(location.search), which = params.get("zavrit");
  if (which) setTimeout(function () {{
    var target = which === "opener" ? window.opener : which === "top" ? window.top : window;
    report({{ close_called: which }});
    if (target) target.close();
  }}, 300);
  // ?odchod=otevri: asked whether it may be left, the page opens another window.
  if (params.get("odchod") === "otevri") window.addEventListener("beforeunload", function () {{
    report({{ leaving_opened: window.open("/okno?kdo=navic", "_blank", "width=300,height=200") ? "ano" : "ne" }});
  }});
}})();
</script></body></html>
"""


# Pages of the working day: printing, files into the page (a chooser and a
# drop zone), the clipboard, a notification to click. Their targets sit at
# fixed places from the page's top left, so a test can click them blindly
# (see each page); what happens in the page comes back through report().

# Print: the button fills the top 200 px; print styles hide it and the
# screen-only line and show the print-only one.
PRINT_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Tisk – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #eef2e0; color: #1d2a10; font-family: "DejaVu Sans", sans-serif; }}
  #tisk {{ position: fixed; left: 0; top: 0; width: 100%; height: 200px; margin: 0; border: 0;
          background: #c9d8a0; color: #1d2a10; font: 20px "DejaVu Sans", sans-serif; }}
  main {{ position: fixed; left: 20px; top: 220px; }}
  .jen-tisk {{ display: none; }}
  @media print {{
    #tisk, .jen-obrazovka {{ display: none; }}
    .jen-tisk {{ display: block; }}
    main {{ position: static; }}
  }}
</style></head>
<body>
<button id="tisk">Tisknout doklad</button>
<main>
  <h1>Doklad 2024-0042</h1>
  <p>Příliš žluťoučký kůň úpěl ďábelské ódy</p>
  <p class="jen-obrazovka">Pouze na obrazovce: úpravy dokladu</p>
  <p class="jen-tisk">Pouze v tisku: razítko a podpis</p>
</main>
<script>
var PAGE = "tisk";
{script}
window.addEventListener("beforeprint", function () {{ report({{ beforeprint: "1" }}); }});
window.addEventListener("afterprint", function () {{ report({{ afterprint: "1" }}); }});
document.getElementById("tisk").addEventListener("click", function () {{
  report({{ print: "called" }});
  window.print();
  report({{ print: "returned" }});
}});
report({{ page: "tisk" }});
{print_loop}
</script></body></html>
"""

# /tisk-stale: the same page printing by itself, on load and again whenever
# printing ends, with no click; each print() is reported ({samo: "called"},
# then {samo: "returned"}).
PRINT_LOOP_SCRIPT = """
function printAgain() {
  report({ samo: "called" });
  window.print();
  report({ samo: "returned" });
}
window.addEventListener("afterprint", function () { setTimeout(printAgain, 50); });
setTimeout(printAgain, 50);
"""

# Files: two labels of file inputs, 400 x 120 px each, at (20, 20) (several
# files) and (20, 180) (CSV only). Each chosen file is read whole and reported
# as {pole, name, size, sha256}; each choice as {pole, pocet}.
# Drop: a zone of 400 x 300 px at (20, 20) reports each drop on it ({shozeno:
# how many files, typy: the data's types}) and each file the same way; a text box at (520, 20), 400 x 300 px, holds unsaved text (the page
# objects to being left while it does); below them, from y = 360, the page is
# empty.
# The text box #text of a page holding unsaved work: once typed into, the page objects
# to being left (reported), and it reports what the box holds twice a second, so a test
# sees the same page instance outlive a click.
UNSAVED_SCRIPT = """
var text = document.getElementById("text");
var dirty = false;
text.addEventListener("input", function () { dirty = true; });
window.addEventListener("beforeunload", function (e) {
  if (!dirty) return;
  report({ beforeunload: "objected" });
  e.preventDefault();
  e.returnValue = "";
});
setInterval(function () { report({ text: text.value }); }, 500);
"""

FILE_SCRIPT = """
function hex(buffer) {
  return Array.from(new Uint8Array(buffer), function (b) { return b.toString(16).padStart(2, "0"); }).join("");
}
function reportFile(where, file) {
  return file.arrayBuffer().then(function (data) { return crypto.subtle.digest("SHA-256", data); }).then(function (hash) {
    return report({ soubor: JSON.stringify({ pole: where, name: file.name, size: file.size, sha256: hex(hash) }) });
  }, function (e) {
    return report({ soubor: JSON.stringify({ pole: where, name: file.name, error: String(e) }) });
  });
}
"""

FILES_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Přílohy – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #e8e4f2; font-family: "DejaVu Sans", sans-serif; }}
  label {{ position: fixed; left: 20px; width: 400px; height: 120px; box-sizing: border-box; padding: 12px;
          background: #cdc4e6; color: #1f1640; }}
</style></head>
<body>
<label style="top: 20px">Přílohy (více souborů) <input type="file" id="vice" multiple></label>
<label style="top: 180px">Tabulka CSV <input type="file" id="tabulka" accept=".csv,text/csv"></label>
<script>
var PAGE = "soubory";
{script}
{file_script}
Array.prototype.forEach.call(document.querySelectorAll("input[type=file]"), function (input) {{
  input.addEventListener("change", function () {{
    report({{ vyber: JSON.stringify({{ pole: input.id, pocet: input.files.length }}) }});
    Array.prototype.forEach.call(input.files, function (f) {{ reportFile(input.id, f); }});
  }});
  input.addEventListener("cancel", function () {{ report({{ zruseno: input.id }}); }});
}});
report({{ page: "soubory" }});
</script></body></html>
"""

DROP_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Přetažení – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #f2ece0; font-family: "DejaVu Sans", sans-serif; }}
  #zona {{ position: fixed; left: 20px; top: 20px; width: 400px; height: 300px; box-sizing: border-box;
          border: 3px dashed #8a6d2f; background: #ead9b5; color: #3b2a08;
          display: flex; align-items: center; justify-content: center; }}
  textarea {{ position: fixed; left: 520px; top: 20px; width: 400px; height: 300px; margin: 0; }}
  #priloha {{ position: fixed; left: 20px; top: 360px; width: 400px; height: 60px; margin: 0; }}
</style></head>
<body>
<div id="zona">Sem přetáhněte soubory</div>
<textarea id="text"></textarea>
<input type="file" id="priloha" multiple>
<script>
var PAGE = "pretahovani";
{script}
{file_script}
var zone = document.getElementById("zona");
zone.addEventListener("dragover", function (e) {{ e.preventDefault(); e.dataTransfer.dropEffect = "copy"; }});
zone.addEventListener("drop", function (e) {{
  e.preventDefault();
  report({{ shozeno: e.dataTransfer.files.length, typy: Array.prototype.join.call(e.dataTransfer.types, ",") }});
  Array.prototype.forEach.call(e.dataTransfer.files, function (f) {{ reportFile("zona", f); }});
}});
document.getElementById("priloha").addEventListener("change", function (e) {{
  report({{ vyber: JSON.stringify({{ pole: e.target.id, pocet: e.target.files.length }}) }});
  Array.prototype.forEach.call(e.target.files, function (f) {{ reportFile(e.target.id, f); }});
}});
// A drag over the rest of the page is left to the window, once reported.
document.addEventListener("dragover", function (e) {{
  if (zone.contains(e.target) || document.body.dataset.seen) return;
  document.body.dataset.seen = "1";
  report({{ tazeno_jinde: e.target.id || e.target.tagName }});
}});
{unsaved_script}
report({{ page: "pretahovani" }});
</script></body></html>
"""

# A page that is one frame showing ?src= (the drop page, say), that reports any
# drop which reaches the page itself rather than the frame.
DROP_FRAME_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Rámec pro přetažení – stand-in</title></head>
<body style="margin: 0">
<iframe src="{src}" style="position: fixed; inset: 0; width: 100%; height: 100%; border: 0"></iframe>
<script>
var PAGE = "pretahovani-ramec";
{script}
document.addEventListener("dragover", function (e) {{ e.preventDefault(); }});
document.addEventListener("drop", function (e) {{
  e.preventDefault();
  report({{ shozeno_nahore: e.dataTransfer.files.length }});
}});
report({{ page: "pretahovani-ramec" }});
</script></body></html>
"""


def drop_frame_page(handler, seq, query):
    src = dict(query).get("src", "about:blank")
    handler.send(200, DROP_FRAME_PAGE.format(src=html_escape(src), script=WEB_SCRIPT), "text/html; charset=utf-8")


# Clipboard: one text field with Czech text, focused on load, 600 x 60 px at
# (20, 20); its value is reported on each change, its focus when it gets it.
CLIPBOARD_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Schránka – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #e0eef2; font-family: "DejaVu Sans", sans-serif; }}
  input {{ position: fixed; left: 20px; top: 20px; width: 600px; height: 60px; font-size: 20px; }}
</style></head>
<body>
<input id="pole" value="Příliš žluťoučký kůň úpěl ďábelské ódy" autofocus>
<script>
var PAGE = "schranka";
{script}
var field = document.getElementById("pole");
field.addEventListener("input", function () {{ report({{ pole: field.value }}); }});
field.addEventListener("focus", function () {{ report({{ focus: "pole" }}); }});
report({{ page: "schranka", pole: field.value }});
</script></body></html>
"""

# A notification shown by itself shortly after loading (the service's origin
# needs no question); a click on it is reported with whether the page is seen.
NOTIFY_CLICK_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Objednávky – stand-in</title>
<style>html, body {{ margin: 0; height: 100%; background: #fdf1d6; }}</style></head>
<body><h1>Objednávky</h1>
<script>
var PAGE = "objednavky";
{script}
report({{ page: "objednavky", permission: Notification.permission }});
setTimeout(function () {{
  Notification.requestPermission().then(function (answer) {{
    report({{ requested: answer }});
    if (answer !== "granted") return;
    var n = new Notification("Nová objednávka", {{ body: "Objednávka č. 43 čeká na vyřízení." }});
    n.onshow = function () {{ report({{ shown: "yes" }}); }};
    n.onclick = function () {{ report({{ clicked: document.visibilityState }}); }};
  }});
}}, 300);
</script></body></html>
"""


def opener_page(handler, seq, query):
    foreign = dict(query).get("cizi", "")
    targets = "\n".join(markup.replace("{pos}", f"left: {20 + 180 * n}px; top: 40px")
                        .replace("{foreign}", html_escape(foreign))
                        for n, (_, markup) in enumerate(OPENER_TARGETS))
    extra = []
    if session_cookie(handler.headers.get_all("Cookie") or []) is None:
        extra.append(("Set-Cookie", f"relace={secrets.token_hex(12)}; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax"))
    handler.send(200, OPENER_PAGE.format(targets=targets, foreign_js=json.dumps(foreign), script=WEB_SCRIPT),
                 "text/html; charset=utf-8", headers=extra)


def popup_page(handler, seq, query):
    who = dict(query).get("kdo", "")
    has = "ano" if session_cookie(handler.headers.get_all("Cookie") or []) is not None else "ne"
    handler.send(200, POPUP_PAGE.format(who=html_escape(who), who_js=json.dumps(who), session_js=json.dumps(has),
                                        script=WEB_SCRIPT), "text/html; charset=utf-8")


def html_escape(text):
    return html.escape(text, quote=True)


ROUTES.update({
    "/okna": opener_page,
    "/okno": popup_page,
    "/piskoviste": lambda handler, seq, query: handler.send(200, SANDBOX_PAGE.format(script=WEB_SCRIPT),
                                                            "text/html; charset=utf-8"),
    "/zaplava": lambda handler, seq, query: handler.send(200, FLOOD_PAGE.format(script=WEB_SCRIPT),
                                                         "text/html; charset=utf-8"),
})

# A page (meant to be served as another site) whose sandboxed frame, an opaque
# origin, sends the top of the window to ?cil=blob (an HTML blob of its own),
# about (about:blank) or data (an inline document), then reports that it
# tried; the page itself reports "still_here" a while later if it still is.
SANDBOX_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Pískoviště – stand-in</title></head>
<body style="margin: 0; background: #e6f0e3">
<h1>Cizí stránka</h1>
<iframe id="ramec" sandbox="allow-scripts allow-top-navigation" style="width: 10px; height: 10px; border: 0"></iframe>
<script>
var PAGE = "piskoviste";
{script}
var target = new URLSearchParams(location.search).get("cil");
var frame = [
  "<script>",
  "var target = " + JSON.stringify(target) + ";",
  "var report = " + JSON.stringify(location.origin + "/__report?") + ";",
  "var html = '<title>Přihlášení</title><h1>Přihlášení</h1><img src=' + report + 'loaded=' + target + '>';",
  "var address = target === 'blob' ? URL.createObjectURL(new Blob([html], {{ type: 'text/html' }}))",
  "  : target === 'data' ? 'data:text/html,' + encodeURIComponent(html) : 'about:blank';",
  "fetch(report + 'attempted=' + target, {{ mode: 'no-cors' }}).finally(function () {{ top.location = address; }});",
  "<\/script>"].join(" ");
document.getElementById("ramec").srcdoc = frame;
report({{ page: "piskoviste" }});
setTimeout(function () {{ report({{ still_here: target }}); }}, 2000);
</script></body></html>
"""

# One click that asks fifteen times each for the mail program, a download and a
# window; the whole page is the button.
FLOOD_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Záplava – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; }}
  button {{ position: fixed; inset: 0; width: 100%; height: 100%; background: #f6dede; border: 0; }}
</style></head>
<body><button id="vse">Všechno najednou</button>
<script>
var PAGE = "zaplava";
{script}
// Each in a frame of its own, so that none replaces another.
function follow(href) {{
  var frame = document.createElement("iframe");
  frame.style.display = "none";
  frame.src = href;
  document.body.appendChild(frame);
}}
document.getElementById("vse").addEventListener("click", function () {{
  var opened = 0;
  for (var i = 0; i < 15; i++) {{
    if (window.open("/okno?kdo=zaplava" + i, "_blank", "width=400,height=300")) opened++;
  }}
  // Reported before the frames ask for their downloads: held downloads keep
  // the engine's connections to this server, and a report sent after them
  // could wait behind them until the user answers.
  report({{ flood_opened: opened }});
  for (var j = 0; j < 15; j++) {{
    follow("mailto:objednavky" + j + "@example.cz");
    follow("/stahovani/export.csv?kolikaty=" + j);
  }}
}});
report({{ page: "zaplava" }});
</script></body></html>
"""


# Dialogs: /dialogy is a page of the service that asks alert, confirm and prompt.
# With ?ramec=<address> a frame of that address (the same page on this origin or,
# under the name localhost, another one's) fills the window instead; the page that
# asks is the innermost. With ?sam it asks all three in turn, with no click, shortly
# after loading; otherwise each asks on a click on its third of the page, left to
# right: alert, confirm, prompt; with ?prazdny it asks through a blank frame its script
# made. Each answer is reported as {dialog, kde (top or
# ramec), vysledek (undefined, true/false, a JSON string or null)}.
DIALOG_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Dialogy – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; background: #eae3f2; font-family: "DejaVu Sans", sans-serif; }}
  button {{ position: fixed; top: 0; bottom: 0; width: 33.3%; border: 0; background: #d6cce6; }}
  iframe {{ position: fixed; inset: 0; width: 100%; height: 100%; border: 0; }}
</style></head>
<body>
<script>
var PAGE = "dialogy";
{script}
var params = new URLSearchParams(location.search);
var where = window.top === window ? "top" : "ramec";
// ?prazdny: the page asks through a blank frame of its own, made by its script.
var asker = window;
if (params.has("prazdny")) {{
  var blank = document.createElement("iframe");
  blank.style.display = "none";
  document.body.appendChild(blank);
  asker = blank.contentWindow;
}}
var asks = {{
  alert: function () {{ return asker.alert("Objednávka byla uložena."); }},
  confirm: function () {{ return asker.confirm("Smazat objednávku?"); }},
  prompt: function () {{ return asker.prompt("Vaše jméno:", "Jana"); }},
}};
function ask(kind) {{
  var result = asks[kind]();
  return report({{ dialog: kind, kde: where, vysledek: result === undefined ? "undefined" : JSON.stringify(result) }});
}}
if (params.get("ramec")) {{
  var frame = document.createElement("iframe");
  frame.src = params.get("ramec");
  document.body.appendChild(frame);
}} else {{
  ["alert", "confirm", "prompt"].forEach(function (kind, n) {{
    var button = document.createElement("button");
    button.textContent = kind;
    button.style.left = (33.3 * n) + "%";
    button.addEventListener("click", function () {{ ask(kind); }});
    document.body.appendChild(button);
  }});
  if (params.has("sam")) setTimeout(function () {{
    ask("alert").then(function () {{ return ask("confirm"); }}).then(function () {{ return ask("prompt"); }});
  }}, 300);
}}
report({{ page: "dialogy", kde: where, origin: location.origin }});
</script></body></html>
"""


def day_page(body, **parts):
    def serve(handler, seq, query):
        handler.send(200, body.format(script=WEB_SCRIPT, **parts), "text/html; charset=utf-8")
    return serve


ROUTES.update({
    "/tisk": day_page(PRINT_PAGE, print_loop=""),
    "/tisk-stale": day_page(PRINT_PAGE, print_loop=PRINT_LOOP_SCRIPT),
    "/soubory": day_page(FILES_PAGE, file_script=FILE_SCRIPT),
    "/pretahovani": day_page(DROP_PAGE, file_script=FILE_SCRIPT, unsaved_script=UNSAVED_SCRIPT),
    "/pretahovani-ramec": drop_frame_page,
    "/schranka": day_page(CLIPBOARD_PAGE),
    "/objednavky": day_page(NOTIFY_CLICK_PAGE),
    "/dialogy": day_page(DIALOG_PAGE),
})


# /gesta?akce=<what>: what a page does with, or without, the user's one action.
# With ?ramec=<origin> the page is one frame of that origin's /gesta with the
# same akce, filling the window (a third party's frame inside the page). The
# whole page (or frame) is one button; a click does the akce:
#   prazdne: opens a blank window as large as this one and writes a login form
#            into it, titled as the program is ({blank_opened}; the written
#            page reports {afterwrite} with its origin once it has painted);
#   posta: fifteen window.open() of a mail address ({mail_opens});
#   stahovani: a hidden frame's download and window.open() of the same file;
#   tisk: print(); at afterprint the page opens a window and a mail address
#         ({afterprint_opened}).
# Any akce: the page objects to being left, and when asked it opens a window
# and sends itself to a mail address ({leaving_opened}, {leaving_active}: whether
# it saw the user's activation).
GESTURE_PAGE = """<!doctype html>
<html lang="cs"><head><meta charset="UTF-8"><title>Gesta – stand-in</title>
<style>
  html, body {{ margin: 0; height: 100%; }}
  button, iframe {{ position: fixed; inset: 0; width: 100%; height: 100%; background: #e4eedd; border: 0; }}
</style></head>
<body>
<script>
var PAGE = "gesta";
{script}
var params = new URLSearchParams(location.search), akce = params.get("akce"), ramec = params.get("ramec");
if (ramec) {{
  var frame = document.createElement("iframe");
  frame.src = ramec + "/gesta?akce=" + encodeURIComponent(akce);
  document.body.appendChild(frame);
}} else {{
  var button = document.createElement("button");
  button.textContent = "Akce " + akce;
  document.body.appendChild(button);
  button.addEventListener("click", function () {{
    if (akce === "prazdne") {{
      var w = window.open("", "prihlaseni", "width=" + outerWidth + ",height=" + outerHeight);
      if (w) {{
        w.document.write("<title>Brikolt</title><h1>Přihlášení</h1><input type=password><script>" +
                         "requestAnimationFrame(function () {{ fetch('/__report?afterwrite=' + origin); }});<\\/script>");
        w.document.close();
      }}
      report({{ blank_opened: w ? "ano" : "ne" }});
    }} else if (akce === "posta") {{
      for (var i = 0; i < 15; i++) window.open("mailto:objednavky" + i + "@example.cz");
      report({{ mail_opens: 15 }});
    }} else if (akce === "stahovani") {{
      var hidden = document.createElement("iframe");
      hidden.style.display = "none";
      hidden.src = "/stahovani/export.csv?odkud=ramec";
      document.body.appendChild(hidden);
      window.open("/stahovani/export.csv?odkud=okno", "_blank", "width=400,height=300");
      report({{ downloads_asked: 2 }});
    }} else if (akce === "tisk") {{
      window.print();
    }}
  }});
}}
window.addEventListener("afterprint", function () {{
  var w = window.open("/okno?kdo=po-tisku", "_blank", "width=300,height=200");
  location.href = "mailto:po-tisku@example.cz";
  report({{ afterprint_opened: w ? "ano" : "ne" }});
}});
window.addEventListener("beforeunload", function (e) {{
  var active = navigator.userActivation ? navigator.userActivation.isActive : "?";
  var w = window.open("/okno?kdo=odchod", "_blank", "width=300,height=200");
  location.href = "mailto:odchod@example.cz";
  report({{ leaving_opened: w ? "ano" : "ne", leaving_active: active }});
  e.preventDefault();
  e.returnValue = "";
}});
report({{ page: "gesta", akce: akce, framed: window.top !== window ? "ano" : "ne" }});
</script></body></html>
"""

ROUTES.update({"/gesta": day_page(GESTURE_PAGE)})


def session_cookie(cookie_headers):
    for header in cookie_headers:
        for part in header.split(";"):
            name, _, value = part.strip().partition("=")
            if name == "relace" and value:
                return value
    return None


class Server(ThreadingHTTPServer):
    daemon_threads = True
    # A port handed over from a test (see the harness) must be reusable at once.
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A browser that goes away drops its idle keep-alive connections.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=8080, help="0 picks a free port")
    p.add_argument("--healthz", choices=HEALTHZ_MODES, default=DEFAULTS["healthz"])
    p.add_argument("--healthz-delay", type=float, default=DEFAULTS["healthz_delay"])
    p.add_argument("--version-status", type=int, default=DEFAULTS["version_status"])
    p.add_argument("--version-body", default=DEFAULTS["version_body"])
    p.add_argument("--version-type", default=DEFAULTS["version_type"])
    p.add_argument("--version-delay", type=float, default=DEFAULTS["version_delay"])
    p.add_argument("--version-hold", choices=("on", "off"), default=DEFAULTS["version_hold"])
    p.add_argument("--probes", choices=("on", "off"), default=DEFAULTS["probes"])
    p.add_argument("--login-back", choices=("on", "off"), default=DEFAULTS["login_back"])
    p.add_argument("--login-leave", choices=("on", "off"), default=DEFAULTS["login_leave"])
    p.add_argument("--login-redirect", default=DEFAULTS["login_redirect"])
    p.add_argument("--down", choices=("on", "off"), default=DEFAULTS["down"])
    p.add_argument("--tls-cert", help="serve https with this certificate (PEM)")
    p.add_argument("--tls-key", help="the certificate's private key (PEM)")
    args = p.parse_args(argv)

    settings = {name: getattr(args, name) for name in DEFAULTS}
    settings.update(DOWNLOAD_SETTINGS)
    server = Server(("127.0.0.1", args.port), Handler)
    server.state = State(settings)
    scheme = "http"
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"

    def stop(signum, frame):
        server.state.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    port = server.server_address[1]
    print(f"listening on {scheme}://127.0.0.1:{port}", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.state.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
