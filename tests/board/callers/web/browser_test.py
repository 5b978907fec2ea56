#!/usr/bin/env python3
"""The web way in from a real browser: headless Chromium, driven over its DevTools protocol,
loads the board's page, logs in and pages a text file with real key events; its terminal's
screen is read back and compared cell by cell with libvterm's, fed the same bytes the browser
received. Also: a socket from a foreign origin is refused, and only the page's files are served.
Arguments: kestovar kestovar-board [case...]; with KESTOVAR_SCREENS=FOLDER the login case saves
the caller menu's picture there (docs/screens)."""
import base64
import ctypes
import ctypes.util
import fcntl
import http.client
import http.server
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from websocket_client import WebSocket, HandshakeRefused  # noqa: E402

KESTOVAR = BOARD = SCREENS = None
COLUMNS, ROWS = 80, 25


class VTermRect(ctypes.Structure):
    _fields_ = [("start_row", ctypes.c_int), ("end_row", ctypes.c_int),
                ("start_col", ctypes.c_int), ("end_col", ctypes.c_int)]


class Oracle:
    """libvterm's screen for a stream of bytes: the reference the browser's terminal must match."""

    def __init__(self, columns, rows):
        self.lib = ctypes.CDLL(ctypes.util.find_library("vterm"))
        self.lib.vterm_new.restype = ctypes.c_void_p
        self.lib.vterm_obtain_screen.restype = ctypes.c_void_p
        self.lib.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
        self.lib.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        self.lib.vterm_screen_get_text.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                   ctypes.c_size_t, VTermRect]
        self.lib.vterm_free.argtypes = [ctypes.c_void_p]
        self.columns, self.rows = columns, rows
        self.vt = self.lib.vterm_new(rows, columns)
        self.lib.vterm_set_utf8(self.vt, 1)
        self.screen = self.lib.vterm_obtain_screen(self.vt)
        self.lib.vterm_screen_reset(self.screen, 1)

    def feed(self, data):
        self.lib.vterm_input_write(self.vt, data, len(data))

    def cells(self, row):
        """The row's characters, one per column (a blank cell as a space)."""
        text = []
        for column in range(self.columns):
            buffer = ctypes.create_string_buffer(16)
            got = self.lib.vterm_screen_get_text(self.screen, buffer, 16,
                                                 VTermRect(row, row + 1, column, column + 1))
            text.append(buffer.raw[:got].decode("utf-8") or " ")
        return text

    def close(self):
        self.lib.vterm_free(self.vt)


class Browser:
    """Headless Chromium and one page of it, spoken to over the DevTools protocol."""

    def __init__(self, width=1000, height=720, extra_args=()):
        self.profile = tempfile.TemporaryDirectory(prefix="kestovar-chromium-")
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        assert chromium, "no chromium: ./scripts/setup test installs it"
        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-dev-shm-usage",  # a container's small /dev/shm
             "--disable-extensions", "--disable-background-networking", "--mute-audio",
             f"--user-data-dir={self.profile.name}", "--remote-debugging-port=0",
             f"--window-size={width},{height}", *extra_args, "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(self.profile.name, "DevToolsActivePort")
        end = time.time() + 30
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            assert time.time() < end, "Chromium did not open its DevTools port"
            time.sleep(0.1)
        self.port = int(open(port_file).read().split("\n")[0])
        targets = self.http_json("/json/list")
        page = next(t for t in targets if t["type"] == "page")
        path = re.sub(r"^ws://[^/]+", "", page["webSocketDebuggerUrl"])
        self.socket = WebSocket("127.0.0.1", self.port, path)
        self.next_id = 0
        self.events = []

    def http_json(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", path)
        return json.loads(connection.getresponse().read())

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = self.socket.receive(30)
            assert message is not None, f"no answer to {method}"
            reply = json.loads(message[1])
            if reply.get("id") == self.next_id:
                assert "error" not in reply, (method, reply["error"])
                return reply.get("result", {})
            self.events.append(reply)

    def pump(self):
        """Takes the events that arrived meanwhile."""
        while (message := self.socket.receive(0.05)) is not None:
            self.events.append(json.loads(message[1]))

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")

    def key(self, key, code=None, text=None, key_code=0):
        base = {"key": key, "code": code or key, "windowsVirtualKeyCode": key_code}
        self.call("Input.dispatchKeyEvent", type="keyDown", text=text or "", **base)
        self.call("Input.dispatchKeyEvent", type="keyUp", **base)

    # The US keyboard's keys for the punctuation the tests type (Windows virtual key codes).
    PUNCTUATION = {".": ("Period", 190), ":": ("Semicolon", 186), "\\": ("Backslash", 220)}

    def type(self, text):
        for char in text:
            if char.isalnum():
                code = ("Key" if char.isalpha() else "Digit") + char.upper()
                self.key(char, code=code, text=char, key_code=ord(char.upper()))
            else:
                code, key_code = self.PUNCTUATION[char]
                self.key(char, code=code, text=char, key_code=key_code)

    def enter(self):
        self.key("Enter", text="\r", key_code=13)

    def close(self):
        try:
            self.socket.close()
        finally:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=10)
            self.profile.cleanup()


READ_SCREEN = """(() => {
  const term = window.boardTerminal;
  if (!term) return null;
  const buffer = term.buffer.active, rows = [];
  for (let y = 0; y < term.rows; ++y) {
    const line = buffer.getLine(buffer.viewportY + y), cells = [];
    for (let x = 0; x < term.cols; ++x) {
      const cell = line.getCell(x);
      cells.push(cell.getChars() || ' ');
    }
    rows.push(cells);
  }
  return {cols: term.cols, rows: rows};
})()"""


class Board:
    """A system directory of its own with a server taking web callers. Under root (as in CI)
    the board's files and programs are nobody's, since serve takes no calls as root."""

    def __init__(self, settings=""):
        self.account = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
        self.temp = tempfile.TemporaryDirectory(prefix="kestovar-web-")
        self.sysdir = os.path.join(self.temp.name, "board")
        self.own()
        subprocess.run([KESTOVAR, "--sysdir", self.sysdir, "--init", "off"], check=True,
                       capture_output=True, start_new_session=True, **self.as_account())
        with open(os.path.join(self.sysdir, "BOARD.CFG"), "a") as cfg:
            cfg.write("\nLevel = 5, 0, 0\n" + settings)
        with open(os.path.join(self.sysdir, "files", "ABOUT.TXT"), "wb") as f:
            f.write(b"".join(b"About line %d \xb3 \xc4\xc4\r\n" % n for n in range(1, 61)))
        subprocess.run([BOARD, "user", "add", "Ann", "--level", "10", "--password-stdin",
                        "--sysdir", self.sysdir], input=b"secret12\n", check=True,
                       capture_output=True, start_new_session=True, **self.as_account())
        self.own()
        user = ["--user", self.account.pw_name] if self.account else []
        self.server = subprocess.Popen(
            [BOARD, "serve", "--listen", "127.0.0.1:0", "--web", "127.0.0.1:0",
             "--sysdir", self.sysdir, *user], stderr=subprocess.PIPE, start_new_session=True)
        said = ""
        for _ in range(4):  # the telnet line, and a line about HTTPS when it is on, come first
            said += self.server.stderr.readline().decode()
            if found := re.search(r"web callers on 127\.0\.0\.1:(\d+)", said):
                break
        telnet = re.search(r"Listening on 127\.0\.0\.1:(\d+)", said)
        assert found and telnet, said
        self.port, self.telnet_port = int(found.group(1)), int(telnet.group(1))
        self.said = ""  # the server's standard error read so far
        os.set_blocking(self.server.stderr.fileno(), False)

    def as_account(self):
        if not self.account:
            return {}
        return {"user": self.account.pw_uid, "group": self.account.pw_gid, "extra_groups": []}

    def own(self):
        """The test's folder and all in it to the board's account."""
        if not self.account:
            return
        for where, folders, files in os.walk(self.temp.name):
            os.chown(where, self.account.pw_uid, self.account.pw_gid)
            for name in files:
                os.chown(os.path.join(where, name), self.account.pw_uid, self.account.pw_gid,
                         follow_symlinks=False)

    def log(self):
        with open(os.path.join(self.sysdir, "ACTIVITY.LOG"), "rb") as f:
            return f.read().decode("latin-1")

    def wait_log(self, text, timeout=10):
        """Waits for `text` in the activity log (a call writes its line after it told the
        caller)."""
        end = time.time() + timeout
        while not (os.path.exists(os.path.join(self.sysdir, "ACTIVITY.LOG")) and
                   text in self.log()):
            assert time.time() < end, f"no {text!r} in the activity log"
            time.sleep(0.05)

    def wait_said(self, text, timeout=10):
        """Waits for `text` on the server's standard error."""
        end = time.time() + timeout
        while text not in self.said:
            assert time.time() < end, f"no {text!r} in {self.said!r}"
            self.said += (self.server.stderr.read() or b"").decode()
            time.sleep(0.05)

    def close(self):
        self.server.send_signal(signal.SIGTERM)
        self.server.wait(timeout=30)
        self.server.stderr.close()
        self.temp.cleanup()


def read_until(caller, marker, timeout=10):
    """What the board sends `caller` up to and with `marker`."""
    text, end = b"", time.time() + timeout
    while marker not in text:
        message = caller.receive(max(0.1, end - time.time()))
        assert message is not None and time.time() < end, f"no {marker!r} in {text!r}"
        text += message[1]
    return text


def get(port, path, method="GET", headers=None, source=None, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10,
                                            source_address=(source, 0) if source else None)
    connection.request(method, path, body=body, headers=headers or {})
    try:
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


class WebTest(unittest.TestCase):
    settings = ""
    scheme = "http"

    def address(self):
        return f"{self.scheme}://127.0.0.1:{self.board.port}"

    def setUp(self):
        self.board = Board(self.settings)
        self.addCleanup(self.board.close)

    def socket(self, origin, **options):
        return WebSocket("127.0.0.1", self.board.port, "/socket?cols=80&rows=25", origin=origin,
                         **options)

    def caller(self, source=None):
        """A socket from the page's own origin, at the login's first prompt."""
        caller = self.socket(f"http://127.0.0.1:{self.board.port}", source=source)
        self.addCleanup(caller.close)
        read_until(caller, b"Name:")
        return caller

    def log_in(self, caller, name=b"Ann", password=b"secret12"):
        caller.send(name + b"\r")
        read_until(caller, b"Password:")
        caller.send(password + b"\r")
        return read_until(caller, b"Your choice:")


class Serving(WebTest):
    def test_only_the_page_and_its_files_are_served_each_with_the_policy(self):
        for path, status in [("/", 200), ("/board.js", 200), ("/xterm.js", 200), ("/xterm.css", 200),
                             ("/files/", 404), ("/../BOARD.CFG", 404), ("/USERS.DB", 404),
                             ("/index.html", 404), ("/board.js/", 404)]:
            with self.subTest(path=path):
                got, headers, body = get(self.board.port, path)
                self.assertEqual(got, status)
                self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
                self.assertNotIn("unsafe-inline", headers["Content-Security-Policy"].split(
                    "script-src")[1].split(";")[0])
        self.assertEqual(get(self.board.port, "/", method="DELETE")[0], 405)
        self.assertEqual(get(self.board.port, "/", method="POST", body=b"x")[0], 405)

    def test_an_oversized_head_is_refused(self):
        many = {f"X-Filler-{n}": "x" for n in range(40)}
        self.assertEqual(get(self.board.port, "/", headers=many)[0], 431)
        self.assertEqual(get(self.board.port, "/", headers={"X-Big": "x" * 9000})[0], 431)

    def test_a_socket_from_a_foreign_origin_or_none_is_refused(self):
        for origin in ["http://evil.example", f"http://127.0.0.1:{self.board.port}.evil.example",
                       None]:
            with self.subTest(origin=origin):
                with self.assertRaises(HandshakeRefused) as refused:
                    self.socket(origin)
                self.assertIn("403", refused.exception.status)
        self.assertNotIn("Call by web", self.board.log() if os.path.exists(
            os.path.join(self.board.sysdir, "ACTIVITY.LOG")) else "")

    def test_a_broken_frame_ends_the_call_and_frees_the_node(self):
        caller = self.caller()
        self.log_in(caller)
        caller.sock.sendall(b"\x82\x03abc")  # unmasked: a browser never sends it
        end = time.time() + 10
        while not caller.closed:
            self.assertLess(time.time(), end)
            caller.receive(1)
        caller.close()
        self.board.wait_said("Node 1: call from 127.0.0.1:")
        self.board.wait_said(" ended")
        self.log_in(self.caller())
        self.assertRegex(self.board.log(), r"Call from 127\.0\.0\.1:\d+ on node 1(.|\n)*"
                                           r"Call from 127\.0\.0\.1:\d+ on node 1")

    def test_the_pages_window_size_reaches_the_viewer(self):
        caller = self.caller()
        self.log_in(caller)
        caller.send(b"r")
        read_until(caller, b"File to read")
        caller.send(b"D:\\ABOUT.TXT\r")
        read_until(caller, b"\x1b[24;")  # the viewer's bottom line
        time.sleep(0.3)
        while caller.receive(0.2):
            pass
        caller.send("size 80 25")  # no change: nothing to draw
        self.assertIsNone(caller.receive(0.5))
        caller.send("size 100 40")
        read_until(caller, b"\x1b[2J")  # the screen drawn anew for the new size

    def waiting_upload(self):
        """A logged-in caller who chose the upload, and the link the page was given for it."""
        caller = self.caller()
        self.log_in(caller)
        caller.send(b"u")
        while True:
            message = caller.receive(10)
            self.assertIsNotNone(message)
            if message[0] == 0x1 and message[1].startswith(b"upload /"):
                return caller, message[1].decode().split(" ")[1]

    def test_esc_ends_an_upload_that_waits_and_its_link_is_spent(self):
        caller, link = self.waiting_upload()
        caller.send(b"\x1b")
        read_until(caller, b"No file was received.")
        self.assertIn("cancelled by the caller", self.board.log())
        status, _, _ = get(self.board.port, link, method="POST",
                           headers={"Content-Length": "3", "X-File-Name": "a.txt"})
        self.assertEqual(status, 404)

    def test_an_upload_that_expects_100_continue_is_asked_for_its_body(self):
        _, link = self.waiting_upload()
        with socket.create_connection(("127.0.0.1", self.board.port), timeout=5) as browser:
            browser.sendall(f"POST {link} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                            "X-File-Name: asked.txt\r\nExpect: 100-continue\r\n\r\n".encode())
            self.assertEqual(browser.recv(100), b"HTTP/1.1 100 Continue\r\n\r\n")
            browser.sendall(b"hello")
            self.assertTrue(browser.recv(100).startswith(b"HTTP/1.1 200 OK\r\n"))


def node_locked(sysdir, node):
    """Whether a process holds node `node` (its lock in nodes/N.lock)."""
    try:
        lock = os.open(os.path.join(sysdir, "nodes", f"{node}.lock"), os.O_RDONLY)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(lock, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(lock)


class OneNode(WebTest):
    settings = "Nodes = 1\n"

    def nodes(self):
        return subprocess.run([BOARD, "nodes", "--sysdir", self.board.sysdir], capture_output=True,
                              text=True, check=True, **self.board.as_account()).stdout

    def test_a_caller_at_the_login_holds_no_node_and_one_past_the_last_hears_so_after_it(self):
        first, second = self.caller(), self.caller()
        self.assertFalse(node_locked(self.board.sysdir, 1))
        self.assertNotIn("caller (web)", self.nodes())
        self.assertEqual(get(self.board.port, "/")[0], 200)
        self.log_in(first)
        self.assertTrue(node_locked(self.board.sysdir, 1))
        self.assertRegex(self.nodes(), r"Ann +caller \(web\) 127\.0\.0\.1:\d+")
        second.send(b"Ann\r")
        read_until(second, b"Password:")
        second.send(b"secret12\r")
        read_until(second, b"All nodes are busy. Please call again later.")
        self.assertEqual(second.receive(10)[0], 0x8)  # closed by the board
        self.board.wait_log("turned away: every node is busy")
        self.assertIn('Caller "Ann" from 127.0.0.1:', self.board.log())
        first.close()
        end = time.time() + 10
        while node_locked(self.board.sysdir, 1):  # free once the call's process has ended
            self.assertLess(time.time(), end)
            time.sleep(0.1)
        self.log_in(self.caller())
        # As a telnet call's: serve's lines and the activity log name the caller's address.
        where = r"127\.0\.0\.1:\d+"
        self.board.wait_said("logged in")
        self.assertRegex(self.board.said, rf"Call from {where} \(web\): process \d+")
        self.assertRegex(self.board.said, rf"Node 1: call from {where} logged in")
        self.assertRegex(self.board.log(), rf"Call by web from {where}: terminal")
        self.assertRegex(self.board.log(), rf"Call from {where} on node 1")


class EmptySite(http.server.BaseHTTPRequestHandler):
    """A page of another site: empty, and with no policy of its own."""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<!DOCTYPE html><title>elsewhere</title>")

    def log_message(self, *args):
        pass


class BrowserCase(WebTest):
    """A board and a headless Chromium page, with libvterm's screen beside it."""
    browser_args = ()

    def setUp(self):
        super().setUp()
        self.browser = Browser(extra_args=self.browser_args)
        self.addCleanup(self.browser.close)
        self.browser.call("Network.enable")
        self.browser.call("Page.enable")
        self.oracle = Oracle(COLUMNS, ROWS)
        self.addCleanup(self.oracle.close)

    def screen(self):
        return self.browser.evaluate(READ_SCREEN)

    def wait_for(self, text, timeout=15):
        end = time.time() + timeout
        while True:
            shown = self.screen()
            joined = "\n".join("".join(row) for row in shown["rows"]) if shown else ""
            if text in joined:
                return shown
            self.assertLess(time.time(), end, f"no {text!r} on the page's screen:\n{joined}")
            time.sleep(0.1)

    def wait_until(self, expression, timeout=15):
        """Waits for the page's `expression` to be true."""
        end = time.time() + timeout
        while self.browser.evaluate(expression) is not True:
            self.assertLess(time.time(), end, f"not {expression} on the page")
            time.sleep(0.05)

    def received(self):
        """Feeds the oracle what the page's socket received since the last look; the page's own
        messages among it."""
        self.browser.pump()
        messages = []
        for event in self.browser.events:
            if event.get("method") == "Network.webSocketFrameReceived":
                frame = event["params"]["response"]
                if frame["opcode"] == 2:
                    self.oracle.feed(base64.b64decode(frame["payloadData"]))
                elif frame["opcode"] == 1:
                    messages.append(frame["payloadData"])
        self.browser.events.clear()
        return messages

    def log_in(self):
        self.browser.call("Page.navigate", url=f"{self.address()}/")
        self.wait_for("Name:")
        self.browser.type("Ann")
        self.browser.enter()
        self.wait_for("Password:")
        self.browser.type("secret12")
        self.browser.enter()
        self.wait_for("Your choice:")

    def assert_saved_download(self, folder):
        """The browser saved files/ABOUT.TXT into `folder` byte for byte, and the board logged it
        as sent."""
        path = os.path.join(folder, "ABOUT.TXT")
        end = time.time() + 15
        while not os.path.exists(path):
            self.assertLess(time.time(), end, os.listdir(folder))
            time.sleep(0.1)
        with open(os.path.join(self.board.sysdir, "files", "ABOUT.TXT"), "rb") as f:
            self.assertEqual(open(path, "rb").read(), f.read())
        self.assertRegex(self.board.log(), r"Download sent .*ABOUT\.TXT: 1\d\d\d bytes, done")

    def assert_same_screen(self):
        time.sleep(0.3)  # the board's last bytes of this screen
        shown = self.screen()
        self.received()
        for row in range(ROWS):
            self.assertEqual("".join(shown["rows"][row]), "".join(self.oracle.cells(row)),
                             f"row {row + 1}")


class InTheBrowser(BrowserCase):
    def test_a_caller_logs_in_pages_a_file_with_keys_and_the_screens_match_libvterm(self):
        self.log_in()
        self.assertEqual(self.screen()["cols"], COLUMNS)
        self.assert_same_screen()
        if SCREENS:
            shot = self.browser.call("Page.captureScreenshot", format="png")
            with open(os.path.join(SCREENS, "web-caller-menu.png"), "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        self.browser.type("r")
        self.wait_for("File to read")
        self.browser.type("D:\\ABOUT.TXT")
        self.browser.enter()
        self.wait_for("About line 1 │ ──")
        self.assert_same_screen()
        self.browser.key("ArrowDown", key_code=40)
        self.wait_for("About line 30")
        self.browser.key("ArrowDown", key_code=40)
        self.assert_same_screen()
        self.assertIn("Call by web", self.board.log())
        self.assertIn('Caller "Ann" on line, UTF-8', self.board.log())

    def test_the_viewers_page_keys_from_real_key_events(self):
        self.log_in()
        self.browser.type("r")
        self.wait_for("File to read")
        self.browser.type("D:\\ABOUT.TXT")
        self.browser.enter()
        self.wait_for("About line 1 │ ──")
        self.browser.key("ArrowDown", key_code=40)
        self.wait_for("About line 30")
        for key, key_code in (("End", 35), ("Insert", 45), ("Home", 36), ("PageUp", 33),
                              ("PageDown", 34), ("ArrowUp", 38)):
            self.browser.key(key, key_code=key_code)  # all but Up do nothing
        self.wait_for("About line 1 │ ──")
        self.assert_same_screen()

    def test_a_page_of_another_site_cannot_open_the_socket(self):
        # Another site on this machine (another port is another origin), with no policy of its own.
        site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), EmptySite)
        threading.Thread(target=site.serve_forever, daemon=True).start()
        self.addCleanup(site.server_close)
        self.addCleanup(site.shutdown)
        self.browser.call("Page.navigate", url=f"http://127.0.0.1:{site.server_port}/")
        time.sleep(0.5)
        self.browser.evaluate(f"""window.foreign = 'connecting';
            window.socket = new WebSocket('ws://127.0.0.1:{self.board.port}/socket');
            socket.onopen = () => {{ window.foreign = 'open'; }};
            socket.onclose = () => {{ if (window.foreign !== 'open') window.foreign = 'refused'; }};""")
        end = time.time() + 10
        while (state := self.browser.evaluate("window.foreign")) == "connecting":
            self.assertLess(time.time(), end)
            time.sleep(0.1)
        self.assertEqual(state, "refused")
        self.board.wait_said(f'origin "http://127.0.0.1:{site.server_port}" is not the page')

    def test_a_download_is_a_one_time_link_that_the_browser_saves(self):
        saved = tempfile.TemporaryDirectory(prefix="kestovar-saved-")
        self.addCleanup(saved.cleanup)
        self.browser.call("Page.setDownloadBehavior", behavior="allow", downloadPath=saved.name)
        self.log_in()
        self.received()
        self.browser.type("l")
        self.wait_for("Files to download")
        self.browser.type("D:\\ABOUT.TXT")
        self.browser.enter()
        self.wait_for("Press Enter")
        self.assert_saved_download(saved.name)
        shown = "".join("".join(row) for row in self.screen()["rows"])
        self.assertIn("2 KB counted as downloaded", shown)  # 1191 bytes: each KB begun counts
        links = [m.split(" ", 1)[1] for m in self.received() if m.startswith("download ")]
        self.assertEqual(len(links), 1)
        self.assertEqual(get(self.board.port, links[0])[0], 404)  # spent
        self.assertEqual(get(self.board.port, "/download/1/" + "0" * 32)[0], 404)

    def test_an_upload_by_the_file_picker_lands_with_a_checked_name(self):
        picked = tempfile.TemporaryDirectory(prefix="kestovar-picked-")
        self.addCleanup(picked.cleanup)
        path = os.path.join(picked.name, "caf\u00e9 notes.txt")
        with open(path, "wb") as f:
            f.write(b"x" * 5000 + b"\r\nend\r\n")
        self.log_in()
        self.browser.type("u")
        self.wait_for("Choose the file")
        # The page shows its form on the board's word, which follows the screen's text.
        self.wait_until("document.getElementById('upload').hidden === false")
        document = self.browser.call("DOM.getDocument")
        node = self.browser.call("DOM.querySelector", nodeId=document["root"]["nodeId"],
                                 selector="#upload-file")
        self.browser.call("DOM.setFileInputFiles", files=[path], nodeId=node["nodeId"])
        self.browser.evaluate("document.querySelector('#upload button[type=submit]').click()")
        shown = self.wait_for("bytes received")
        self.assertIn("caf\u00e9 notes.txt", "".join("".join(row) for row in shown["rows"]))
        landed = os.path.join(self.board.sysdir, "files", "UPLOAD", "caf\xe9 notes.txt")
        with open(landed, "rb") as f:
            self.assertEqual(f.read(), open(path, "rb").read())
        self.assertRegex(self.board.log(), r"Upload received .*notes\.txt: 5007 bytes, done")
        self.assertTrue(self.browser.evaluate("document.getElementById('upload').hidden"))


if __name__ == "__main__":
    KESTOVAR, BOARD = sys.argv[1], sys.argv[2]
    SCREENS = os.environ.get("KESTOVAR_SCREENS")
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
