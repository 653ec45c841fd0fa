"""The Windows installer under Wine, in a prefix of its own made fresh for the
run, on a private headless X session (the installed program's question is a
dialog). The tests are steps of one machine's life and run in their order:
silent install, start, an older version and a running program, silent
uninstall, another folder, a signed build; then the pages by mouse and
keyboard: the last page's runtime sentence, the question to close a running
program, the uninstaller's "Odstranit i moje data", also while files of the
profile are still held open.

An "older version" is the same program packaged again by the build's own
packaging script with another version text: the installer takes its version
from there, the program's bytes are the same.
"""

import hashlib
import http.server
import ntpath
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "windows_shell"))

from wine_session import WineSession  # noqa: E402
import harness  # noqa: E402

SETUP = os.environ.get("BRIKOLT_SETUP_EXE", "")
STATE = os.environ.get("BRIKOLT_WINE_STATE", "")
SETTINGS = os.environ.get("BRIKOLT_PACKAGE_SETTINGS", "")
PACKAGE_SCRIPT = os.environ.get("BRIKOLT_PACKAGE_SCRIPT", "")
CMAKE = os.environ.get("BRIKOLT_CMAKE", "cmake")
VERSION = os.environ.get("BRIKOLT_EXPECTED_VERSION", "")
FIXED_VERSION = os.environ.get("BRIKOLT_FIXED_VERSION", "")
ICON = os.environ.get("BRIKOLT_ICON_ICO", "")
HELP_LINK = os.environ.get("BRIKOLT_HELP_LINK", "")
# The files as the build packed them (signed when the build signs).
STAGE = os.environ.get("BRIKOLT_PACKAGE_STAGE", "")
HOLD_FILE = os.environ.get("BRIKOLT_HOLD_FILE", "")
OLDER = "0.9.0"

UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
ENTRY = UNINSTALL + r"\Brikolt"
OUR_FILES = ("brikolt.exe", "WebView2Loader.dll", "uninstall.exe")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def left_in(folder):
    """The files and folders under folder, as sorted relative paths with "/"."""
    found = []
    for root, dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder).replace(os.sep, "/") for n in dirs + files]
    return sorted(found)


def unescape(text):
    """A string of a .reg file as it is."""
    return re.sub(r"\\(.)", r"\1", text)


def package(output_dir, *defines, env=None):
    """Runs the build's packaging step again with other values; returns its output."""
    result = subprocess.run([CMAKE, f"-DSETTINGS={SETTINGS}", f"-DOUTPUT_DIR={output_dir}",
                             *(f"-D{d}" for d in defines), "-P", PACKAGE_SCRIPT],
                            env=env, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"packaging failed:\n{result.stdout}{result.stderr}")
    return result.stdout + result.stderr


class TimeStampingService:
    """An RFC 3161 time-stamping service on loopback, answered by openssl with a throwaway
    certificate of its own (cert); requests counts the stamps given."""

    CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = serial
signer_cert = tsa.pem
signer_key = tsa-key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = sha256
"""

    def __init__(self, work):
        self.dir = os.path.join(work, "tsa")
        os.makedirs(self.dir)
        self.cert = os.path.join(self.dir, "tsa.pem")
        self.requests = 0
        for name, text in (("tsa.cnf", self.CONFIG), ("serial", "01\n")):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa-key.pem",
                        "-out", "tsa.pem", "-days", "2", "-subj", "/CN=Brikolt test time stamps",
                        "-addext", "extendedKeyUsage=critical,timeStamping"], cwd=self.dir, check=True,
                       capture_output=True)
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            disable_nagle_algorithm = True  # as the stand-in's: no answer waits for a delayed ACK

            def do_POST(self):
                query = os.path.join(service.dir, "query.tsq")
                with open(query, "wb") as f:
                    f.write(self.rfile.read(int(self.headers["Content-Length"])))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", query,
                                        "-out", "/dev/stdout"], cwd=service.dir, capture_output=True).stdout
                service.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


@unittest.skipUnless(SETUP and STATE and SETTINGS, "the build's installer and a Wine state folder are named")
class Installer(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(STATE, ignore_errors=True)
        cls.session = WineSession(STATE)
        cls.session.__enter__()
        try:
            cls.set_up_machine()
        except BaseException:
            cls.session.__exit__(None, None, None)
            raise

    @classmethod
    def set_up_machine(cls):
        # Shortcuts become no Linux menu entries.
        cls.session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        users = os.path.join(cls.session.prefix, "drive_c", "users")
        user = next(name for name in sorted(os.listdir(users)) if name != "Public")
        cls.user_win = "C:\\users\\" + user
        cls.roaming = cls.linux(cls.user_win + r"\AppData\Roaming")
        cls.start_menu = os.path.join(cls.roaming, "Microsoft", "Windows", "Start Menu", "Programs", "Brikolt.lnk")
        cls.desktop = os.path.join(cls.linux(cls.user_win + r"\Desktop"), "Brikolt.lnk")
        cls.default_dir_win = cls.user_win + r"\AppData\Local\Programs\Brikolt"
        cls.default_dir = cls.linux(cls.default_dir_win)
        older = os.path.join(cls.session.tmp, "older")
        package(older, f"VERSION={OLDER}")
        cls.older_setup = os.path.join(older, f"Brikolt-{OLDER}-setup.exe")
        cls.expected = {f: sha256(os.path.join(STAGE, f)) for f in ("brikolt.exe", "WebView2Loader.dll")}

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)
        if not os.environ.get("BRIKOLT_E2E_KEEP"):
            shutil.rmtree(STATE, ignore_errors=True)

    @classmethod
    def linux(cls, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(cls.session.prefix, "drive_c", *windows_path[3:].split("\\"))

    def run_wine(self, program, *args, timeout=120):
        run = self.session.run_program(program, *args)
        return run.wait(timeout=timeout), run.out()

    def install(self, setup, *args, folder=None):
        """Silent install; folder goes in /D=, which NSIS takes unquoted, spaces and all, as
        the command line's end. Wine would quote an argument with a space, so that line is
        given to cmd as it is."""
        if folder is None:
            status, _ = self.run_wine(setup, "/S", *args)
        else:
            line = " ".join(["Z:" + setup.replace("/", "\\"), "/S", *args, "/D=" + folder])
            status, _ = self.run_wine("cmd", "/c", line)
        return status

    def registry(self, key):
        """{key path: {value name: text}} of key and its subkeys, read from an export (reg's
        listing is in the console's code page, which loses accented letters); None when the
        key does not exist. DWORDs read as "dword:0000000f"."""
        export = os.path.join(self.session.tmp, "export.reg")
        # reg ends non-zero now and then while a program of the prefix starts or ends: a
        # missing key is told by a second look, not the first.
        for _ in range(2):
            status, _ = self.run_wine("reg", "export", key, "Z:" + export.replace("/", "\\"), "/y")
            if status == 0:
                break
        if status != 0:
            return None
        with open(export, encoding="utf-16") as f:
            text = f.read()
        os.remove(export)
        keys = {}
        for line in text.splitlines():
            if line.startswith("["):
                values = keys.setdefault(line.strip("[]").split("\\", 1)[1], {})
            elif match := re.match(r'^"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|(dword:[0-9a-f]{8}))$', line):
                name, text, dword = match.groups()
                values[unescape(name)] = dword or unescape(text)
        return keys

    def reg_values(self):
        """The values of our Apps-and-features entry, None when there is none."""
        keys = self.registry(ENTRY)
        return None if keys is None else keys[ENTRY.split("\\", 1)[1]]

    def entries(self):
        """How many Apps-and-features entries are named Brikolt."""
        keys = self.registry(UNINSTALL) or {}
        return sum(values.get("DisplayName") == "Brikolt" for values in keys.values())

    def uninstall(self, folder):
        """Silent uninstall; the uninstaller runs on from a copy of itself, so this waits
        until the entry and our files are gone."""
        status, _ = self.run_wine(os.path.join(folder, "uninstall.exe"), "/S")
        self.assertEqual(status, 0)
        harness.wait_until(lambda: self.reg_values() is None and not any(
            os.path.exists(os.path.join(folder, f)) for f in OUR_FILES), 60, 0.5, "the uninstall did not finish")

    def uninstall_with_data(self, folder):
        """Starts the uninstaller of folder and runs it with "Odstranit i moje data" ticked."""
        self.assertEqual(self.run_wine(os.path.join(folder, "uninstall.exe"))[0], 0)
        self.press("Odinstalace programu Brikolt", "Další >")
        controls = self.wait_page("Volba součástí")
        # The second item of the tree, ticked from the keyboard.
        self.click_box(next(box for kind, _, box in controls if kind == "SysTreeView32"))
        self.session.x("xdotool", "key", "--delay", "100", "Home", "Down", "space")
        self.press("Volba součástí", "Odinstalovat")

    def close_finished_uninstall(self):
        self.press("Dokončeno", "Zavřít")
        harness.wait_until(lambda: not any("Dokončeno" in text for _, controls in self.session.top_windows()
                                           for _, text, _ in controls), 60, 0.5, "the uninstaller stayed open")

    def let_go(self, holder):
        """Ends a hold_file.exe and with it its hold on the file."""
        holder.process.stdin.close()
        self.assertEqual(holder.wait(), 0, holder.err())

    def end_uninstall(self, question):
        """Takes an uninstaller that a failed step left open to its end, so the next case
        starts without it: retries its question, closes its last page."""
        def ended():
            shown = self.session.top_windows()
            for _, controls in shown:
                texts = [text for _, text, _ in controls]
                buttons = sorted((box for kind, _, box in controls if kind == "Button"), key=lambda box: box[0])
                if any(question in text for text in texts):
                    self.click_box(buttons[0])
                elif "Dokončeno" in texts and "&Zavřít" in texts:
                    self.click(controls, "&Zavřít")
            return not any("Brikolt" in title for title, _ in shown)
        harness.wait_until(ended, 120, 1, "the uninstaller stayed open")

    def click(self, controls, label):
        self.click_box(next(box for _, text, box in controls if text == label))

    def click_box(self, box):
        # Dialogs come back where they were; xdotool's synchronous move would
        # wait for ever for a pointer that is already there.
        self.session.x("xdotool", "mousemove", "0", "0")
        self.session.x("xdotool", "mousemove", "--sync", str(box[0] + box[2] // 2), str(box[1] + box[3] // 2))
        self.session.x("xdotool", "click", "1")

    def wait_page(self, needle, timeout=60):
        """The controls of the visible window that shows a text holding needle."""
        def look():
            for _, controls in self.session.top_windows():
                if any(needle in text for _, text, _ in controls):
                    return controls
            return None
        try:
            return harness.wait_until(look, timeout, 0.5, f"no window showing {needle!r}")
        except TimeoutError:
            shown = [(title, [text for _, text, _ in controls][:12]) for title, controls in self.session.top_windows()]
            raise TimeoutError(f"no window showing {needle!r}; shown: {shown}") from None

    def press(self, needle, label):
        """Waits for the page showing needle and clicks its control labelled label (the
        access key's "&" left out)."""
        controls = self.wait_page(needle)
        self.click([(kind, text.replace("&", ""), box) for kind, text, box in controls], label)

    def start_and_decline(self, program_win):
        """Starts the installed program, answers its runtime question with "Ukončit", and
        returns (exit status, standard error)."""
        program = self.session.run_program(program_win)
        controls = self.session.wait_dialog("Brikolt", "Nainstalovat")
        self.click(controls, "Ukončit")
        return program.wait(), program.err()

    def assert_installed(self, folder, folder_win, version):
        self.assertEqual({f: sha256(os.path.join(folder, f)) for f in self.expected}, self.expected)
        self.assertTrue(os.path.isfile(os.path.join(folder, "uninstall.exe")))
        self.assertEqual(sorted(os.listdir(folder)), sorted(OUR_FILES))
        with open(self.start_menu, "rb") as f:
            self.assertIn("brikolt.exe".encode("utf-16-le"), f.read())
        values = self.reg_values()
        size = int(values.pop("EstimatedSize").removeprefix("dword:"), 16)
        self.assertGreater(size, os.path.getsize(os.path.join(folder, "brikolt.exe")) // 1024)
        self.assertEqual(values, {
            "DisplayName": "Brikolt",
            "DisplayVersion": version,
            "Publisher": "Divuz",
            "DisplayIcon": folder_win + r"\brikolt.exe,0",
            "InstallLocation": folder_win,
            "UninstallString": f'"{folder_win}\\uninstall.exe"',
            "QuietUninstallString": f'"{folder_win}\\uninstall.exe" /S',
            "HelpLink": HELP_LINK,
            "NoModify": "dword:00000001",
            "NoRepair": "dword:00000001",
        })
        self.assertEqual(self.entries(), 1)

    def test_1_silent_install_into_a_fresh_prefix(self):
        self.assertEqual(self.install(SETUP), 0)
        self.assert_installed(self.default_dir, self.default_dir_win, VERSION)
        self.assertFalse(os.path.exists(self.desktop), "a desktop shortcut nobody asked for")

    def test_2_installed_program_starts(self):
        status, err = self.start_and_decline(self.default_dir_win + r"\brikolt.exe")
        self.assertEqual(status, 0)
        self.assertRegex(err, r"^Chyba: [^\n]+\n$")

    def test_3_running_program_and_upgrade(self):
        # The older version over the current one: still one entry.
        self.assertEqual(self.install(self.older_setup), 0)
        self.assertEqual(self.entries(), 1)
        self.assertEqual(self.reg_values()["DisplayVersion"], OLDER)
        # Marked, so that a replaced file shows; trailing bytes do not keep a program from running.
        installed = os.path.join(self.default_dir, "brikolt.exe")
        with open(installed, "ab") as f:
            f.write(b"older")
        before = {f: sha256(os.path.join(self.default_dir, f)) for f in OUR_FILES}

        program = self.session.run_program(self.default_dir_win + r"\brikolt.exe")
        controls = self.session.wait_dialog("Brikolt", "Nainstalovat")
        self.assertNotEqual(self.install(SETUP), 0)
        self.assertEqual({f: sha256(os.path.join(self.default_dir, f)) for f in OUR_FILES}, before)
        self.assertEqual(self.reg_values()["DisplayVersion"], OLDER)
        self.click(controls, "Ukončit")
        self.assertEqual(program.wait(), 0)
        self.assertRegex(program.err(), r"^Chyba: [^\n]+\n$")

        self.assertEqual(self.install(SETUP), 0)
        self.assert_installed(self.default_dir, self.default_dir_win, VERSION)

    def test_4_silent_uninstall_keeps_the_users_data(self):
        profile = os.path.join(self.roaming, "brikolt.exe", "EBWebView")
        config = os.path.join(self.roaming, "Brikolt", "config.json")
        os.makedirs(profile)
        os.makedirs(os.path.dirname(config))
        with open(os.path.join(profile, "Local State"), "w") as f:
            f.write("{}")
        with open(config, "w") as f:
            f.write('{"server": "https://crm.example.cz"}')
        self.uninstall(self.default_dir)
        self.assertFalse(os.path.exists(self.default_dir))
        self.assertFalse(os.path.exists(self.start_menu))
        self.assertEqual(self.entries(), 0)
        self.assertTrue(os.path.isfile(os.path.join(profile, "Local State")))
        self.assertTrue(os.path.isfile(config))

    def test_5_folder_with_spaces_and_accents_and_desktop_shortcut(self):
        folder_win = self.user_win + r"\Moje programy\Příliš žluťoučký Brikolt"
        folder = self.linux(folder_win)
        self.assertEqual(self.install(SETUP, "/DesktopShortcut", folder=folder_win), 0)
        self.assert_installed(folder, folder_win, VERSION)
        self.assertTrue(os.path.isfile(self.desktop))
        status, err = self.start_and_decline(folder_win + r"\brikolt.exe")
        self.assertEqual((status, err[:7]), (0, "Chyba: "))
        self.uninstall(folder)
        self.assertFalse(os.path.exists(folder))
        self.assertTrue(os.path.isdir(os.path.dirname(folder)), "the uninstaller removed a folder not its own")
        self.assertFalse(os.path.exists(self.desktop))

    def test_5a_folder_outside_the_profile_is_refused(self):
        # Where another user could change the program: refused before anything is
        # written. Wine keeps no NTFS permissions of its own on the prefix's drive, so
        # what another user could do there is not something this machine can show; the
        # refusal is.
        user = ntpath.basename(self.user_win)
        for folder_win in ("C:\\Brikolt",
                           "C:\\users\\Public\\Brikolt",
                           self.user_win + "\\..\\Public\\Brikolt",
                           "C:\\users\\" + user + "2\\Brikolt",
                           self.user_win):
            with self.subTest(folder=folder_win):
                self.assertNotEqual(self.install(SETUP, folder=folder_win), 0)
                resolved = self.linux(ntpath.normpath(folder_win))
                if ntpath.normpath(folder_win) == self.user_win:
                    self.assertFalse(any(os.path.exists(os.path.join(resolved, f)) for f in OUR_FILES))
                else:
                    self.assertFalse(os.path.exists(resolved))
                self.assertIsNone(self.reg_values())
                self.assertFalse(os.path.exists(self.start_menu))

    def test_6_signed_build(self):
        work = os.path.join(self.session.tmp, "signed")
        os.makedirs(work)
        key, cert, p12 = (os.path.join(work, n) for n in ("key.pem", "cert.pem", "cert.p12"))
        password = "heslo-" + os.urandom(8).hex()
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Brikolt test signer", "-addext", "extendedKeyUsage=codeSigning",
                        "-addext", "keyUsage=digitalSignature"], check=True, capture_output=True)
        env = dict(os.environ, BRIKOLT_SIGN_PASSWORD=password)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                        "-passout", "env:BRIKOLT_SIGN_PASSWORD"], check=True, capture_output=True, env=env)
        out_dir = os.path.join(work, "build")
        with TimeStampingService(work) as tsa:
            log = package(out_dir, f"SIGN_PKCS12={p12}", f"SIGN_TIMESTAMP_URL={tsa.url}", env=env)
        self.assertEqual(tsa.requests, 3, "the program, the uninstaller and the installer, each time-stamped")
        self.assertNotIn(password, log)
        # Without a service the build says what that costs, for each file it signs.
        untimed = package(os.path.join(work, "untimed"), f"SIGN_PKCS12={p12}", env=env)
        self.assertEqual(untimed.count("signed without a time stamp"), 3, untimed)
        self.assertIn("turns invalid when the certificate expires", untimed)
        for root, _, names in os.walk(out_dir):
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertNotIn(password.encode(), f.read(), name)

        setup = os.path.join(out_dir, f"Brikolt-{VERSION}-setup.exe")
        folder_win = self.user_win + r"\Podepsaný"
        self.assertEqual(self.install(setup, folder=folder_win), 0)
        folder = self.linux(folder_win)
        for path in (setup, os.path.join(folder, "brikolt.exe"), os.path.join(folder, "uninstall.exe")):
            with self.subTest(file=os.path.basename(path)):
                result = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-TSA-CAfile", tsa.cert,
                                         "-in", path], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Message digest algorithm  : SHA256", result.stdout)
                self.assertIn("Brikolt test signer", result.stdout)
                self.assertIn("Timestamp Server Signature verification: ok", result.stdout)

        with open(setup, "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x01
        broken = os.path.join(work, "broken-setup.exe")
        with open(broken, "wb") as f:
            f.write(data)
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", broken], capture_output=True)
        self.assertNotEqual(result.returncode, 0)

    def test_7_pages_and_the_runtime_sentence(self):
        sentence = "Brikolt potřebuje Microsoft Edge WebView2 Runtime, který v tomto počítači chybí; " \
                   "při prvním spuštění nabídne jeho stažení a instalaci."
        runtime = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        for pv, says in ((None, True), ("0.0.0.0", True), ("120.0.2210.91", False)):
            with self.subTest(pv=pv):
                if pv:
                    self.assertEqual(self.run_wine("reg", "add", runtime, "/v", "pv", "/d", pv, "/f")[0], 0)
                setup = self.session.run_program(SETUP)
                self.press("Vítejte v průvodci instalace programu Brikolt", "Další >")
                self.press("Volba součástí", "Další >")
                self.press("Instalovat", "Instalovat")
                controls = self.wait_page("Program Brikolt byl nainstalován do počítače.")
                texts = "\n".join(text for _, text, _ in controls)
                self.assertEqual(sentence in texts, says, texts)
                self.press("Dokončení instalace programu Brikolt", "Spustit program Brikolt")
                self.press("Dokončení instalace programu Brikolt", "Dokončit")
                self.assertEqual(setup.wait(), 0)
                self.assertEqual(self.entries(), 1)
                self.assertFalse(os.path.exists(self.desktop), "the desktop shortcut is not ticked by default")
                # Over an installed version, the default folder is that version's.
                self.assertEqual(self.reg_values()["InstallLocation"], self.user_win + r"\Podepsaný")

    def test_8_running_program_asked_to_close_then_retried(self):
        folder_win = self.reg_values()["InstallLocation"]
        program = self.session.run_program(folder_win + r"\brikolt.exe")
        question = self.wait_page("Nainstalovat")
        setup = self.session.run_program(SETUP)
        self.press("Vítejte v průvodci instalace programu Brikolt", "Další >")
        self.press("Volba součástí", "Další >")
        self.press("Instalovat", "Instalovat")
        busy = self.wait_page("Brikolt je právě spuštěný.")
        # The program's question is not kept above other programs: bring it to the front first.
        self.session.x("xdotool", "search", "--name", "^Brikolt$", "windowactivate", "--sync", check=False)
        self.click(question, "Ukončit")
        self.assertEqual(program.wait(), 0)
        # Retry (the first button; its label is the system's).
        self.click_box(next(box for kind, _, box in busy if kind == "Button"))
        self.press("Program Brikolt byl nainstalován do počítače.", "Spustit program Brikolt")
        self.press("Dokončení instalace programu Brikolt", "Dokončit")
        self.assertEqual(setup.wait(), 0)

    def test_9_uninstall_with_the_users_data_ticked(self):
        folder = self.linux(self.reg_values()["InstallLocation"])
        profile = os.path.join(self.roaming, "brikolt.exe")
        config = os.path.join(self.roaming, "Brikolt", "config.json")
        self.assertTrue(os.path.isdir(profile) and os.path.isfile(config))
        self.uninstall_with_data(folder)
        harness.wait_until(lambda: not os.path.exists(profile) and not os.path.exists(config) and
                           self.reg_values() is None, 60, 0.5, "the uninstall did not remove the data")
        self.close_finished_uninstall()
        self.assertFalse(os.path.exists(folder))
        self.assertTrue(os.path.isdir(self.roaming))

    @unittest.skipUnless(HOLD_FILE, "the build's file holder is named")
    def test_9a_uninstall_with_the_users_data_still_in_use(self):
        """The web view's processes may hold files of the profile after the program has ended,
        opened without sharing the right to delete: the uninstaller tries the folder again for
        10 s, then asks whether to try once more or leave what is held."""
        profile_win = self.user_win + r"\AppData\Roaming\brikolt.exe"
        profile = self.linux(profile_win)
        config = os.path.join(self.roaming, "Brikolt", "config.json")
        held = ("EBWebView", "Default", "Cookies")
        only_held = ["EBWebView", "EBWebView/Default", "EBWebView/Default/Cookies"]
        question = f"Složku {profile_win} se nepodařilo celou odstranit: " \
                   "některé její soubory ještě používá jiný program."
        for case in ("let go within the tries", "let go, then retried", "kept, then cancelled"):
            with self.subTest(case=case):
                self.assertEqual(self.install(SETUP), 0)
                shutil.rmtree(profile, ignore_errors=True)
                for path in [os.path.join(profile, *p) for p in (
                        held, ("EBWebView", "Local State"), ("EBWebView", "Default", "Preferences"),
                        ("EBWebView", "Default", "Cache", "data_0"))] + [config]:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w") as f:
                        f.write("{}")
                holder = self.session.run_program(HOLD_FILE, "\\".join((profile_win, *held)), stdin=subprocess.PIPE)
                try:
                    holder.wait_line("holding")
                    self.uninstall_with_data(self.default_dir)
                    if case == "let go within the tries":
                        # All but the held file goes at the first try; a file put back goes at a later one.
                        harness.wait_until(lambda: left_in(profile) == only_held, 60, 0.1,
                                           "the profile was not emptied around the held file")
                        back = os.path.join(profile, "Put back")
                        open(back, "w").close()
                        harness.wait_until(lambda: not os.path.exists(back), 30, 0.1, "the profile was not tried again")
                        self.assertEqual(left_in(profile), only_held)
                        self.let_go(holder)
                    else:
                        controls = self.wait_page(question, timeout=120)
                        self.assertEqual(left_in(profile), only_held)
                        # Retry left of cancel; their labels are the system's.
                        retry, cancel = sorted((box for kind, _, box in controls if kind == "Button"),
                                               key=lambda box: box[0])
                        if case == "let go, then retried":
                            self.let_go(holder)
                            self.click_box(retry)
                        else:
                            self.click_box(cancel)
                    self.wait_page("Dokončeno")
                    self.assertFalse(any(question in text for _, shown in self.session.top_windows()
                                         for _, text, _ in shown), "the question stayed")
                    if case == "kept, then cancelled":
                        self.assertEqual(left_in(profile), only_held)
                        self.press("Dokončeno", "Podrobnosti")
                        self.wait_page(f"Zůstala složka {profile_win}.")
                    else:
                        self.assertFalse(os.path.exists(profile))
                    self.assertFalse(os.path.exists(os.path.dirname(config)))
                    self.assertFalse(os.path.exists(self.default_dir))
                    self.assertIsNone(self.reg_values())
                    self.close_finished_uninstall()
                finally:
                    self.let_go(holder)
                    self.end_uninstall(question)
                    shutil.rmtree(profile, ignore_errors=True)


@unittest.skipUnless(SETUP and STAGE, "the build's installer and packaged files are named")
class Packages(unittest.TestCase):
    def test_portable_zip_holds_the_program_and_the_loader(self):
        with zipfile.ZipFile(os.path.join(os.path.dirname(SETUP), f"Brikolt-{VERSION}-windows-x64.zip")) as z:
            self.assertEqual(sorted(z.namelist()), ["WebView2Loader.dll", "brikolt.exe"])
            for name in z.namelist():
                with open(os.path.join(STAGE, name), "rb") as f:
                    self.assertEqual(z.read(name), f.read(), name)

    def test_installer_manifest_icon_and_version(self):
        """What Windows reads from the installer before it runs: no elevation asked for,
        the program's icon, a version resource with the installer's own description."""
        import pefile
        pe = pefile.PE(SETUP)
        found = {}
        for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in rtype.directory.entries:
                for lang in name.directory.entries:
                    data = lang.data.struct
                    found.setdefault(rtype.id, []).append(pe.get_data(data.OffsetToData, data.Size))
        manifest = found[pefile.RESOURCE_TYPE["RT_MANIFEST"]][0].decode()
        self.assertRegex(manifest, r'<requestedExecutionLevel level="asInvoker" uiAccess="false"\s*/>')
        with open(ICON, "rb") as f:
            ico = f.read()
        count, = struct.unpack_from("<H", ico, 4)
        images = []
        for index in range(count):
            length, offset = struct.unpack_from("<II", ico, 6 + 16 * index + 8)
            images.append(ico[offset:offset + length])
        self.assertEqual(sorted(found[pefile.RESOURCE_TYPE["RT_ICON"]]), sorted(images))

        info = pe.VS_FIXEDFILEINFO[0]
        numbers = [int(n) for n in FIXED_VERSION.split(".")]
        for ms, ls in ((info.FileVersionMS, info.FileVersionLS), (info.ProductVersionMS, info.ProductVersionLS)):
            self.assertEqual([ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF], numbers)
        strings = {k.decode(): v.decode() for entry in pe.FileInfo[0] if entry.Key == b"StringFileInfo"
                   for table in entry.StringTable for k, v in table.entries.items()}
        self.assertEqual({k: strings.get(k) for k in ("ProductName", "ProductVersion", "FileDescription")},
                         {"ProductName": "Brikolt", "ProductVersion": VERSION,
                          "FileDescription": "Instalace programu Brikolt"})


if __name__ == "__main__":
    unittest.main()
