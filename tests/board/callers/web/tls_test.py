#!/usr/bin/env python3
"""The web way in over HTTPS (WebCertificate and WebKey in BOARD.CFG), from real clients: Python's
ssl module (the page, a WebSocket call, a download and an upload by one-time links) and headless
Chromium over wss://. Each test makes a throwaway certificate with openssl req -x509. Also: a
plain HTTP request, a silent client and an old protocol are ended quickly; a key others may read,
one file of the two, and a key of another certificate keep serve from starting.
Arguments: kestovar kestovar-board [case...]"""
import http.client
import os
import pwd
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402
from browser_test import read_until  # noqa: E402
from websocket_client import WebSocket  # noqa: E402


def make_certificate(folder, name="board"):
    """A self-signed certificate for 127.0.0.1 and its key (mode 0600), made for this test."""
    certificate = os.path.join(folder, f"{name}.pem")
    key = os.path.join(folder, f"{name}.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True)
    os.chmod(key, 0o600)
    return certificate, key


class TlsFiles:
    """A folder of the test's own, outside the board's, with a certificate and its key."""

    def setUp(self):
        self.files = tempfile.TemporaryDirectory(prefix="kestovar-tls-")
        self.addCleanup(self.files.cleanup)
        self.certificate, self.key = make_certificate(self.files.name)
        # The class's own lines, and the two files.
        self.settings = (type(self).settings +
                         f"WebCertificate = {self.certificate}\nWebKey = {self.key}\n")
        super().setUp()

    def client_context(self):
        context = ssl.create_default_context(cafile=self.certificate)
        context.set_alpn_protocols(["h2", "http/1.1"])
        return context

    def https(self, path, method="GET", headers=None, body=None):
        connection = http.client.HTTPSConnection("127.0.0.1", self.board.port, timeout=10,
                                                 context=self.client_context())
        connection.request(method, path, body=body, headers=headers or {})
        try:
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def caller(self):
        line = WebSocket("127.0.0.1", self.board.port, "/socket?cols=80&rows=25",
                         origin=self.address(), tls=self.client_context())
        self.addCleanup(line.close)
        return line


def log_in(caller):
    read_until(caller, b"Name:")
    caller.send(b"Ann\r")
    read_until(caller, b"Password:")
    caller.send(b"secret12\r")
    read_until(caller, b"Your choice:")


def page_message(caller, word):
    """The link of the page's next `word` message ("download LINK", "upload LINK")."""
    while True:
        message = caller.receive(10)
        assert message is not None, f"no {word} link"
        if message[0] == 0x1 and message[1].startswith(word.encode() + b" /"):
            return message[1].decode().split(" ")[1]


class OverTls(TlsFiles, browser_test.WebTest):
    scheme = "https"

    def test_the_page_and_a_call_over_tls_log_the_callers_own_address(self):
        raw = socket.create_connection(("127.0.0.1", self.board.port))
        with self.client_context().wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            self.assertEqual(tls.selected_alpn_protocol(), "http/1.1")
            self.assertIn(tls.version(), ("TLSv1.2", "TLSv1.3"))
            self.assertIsNone(tls.compression())
        status, headers, body = self.https("/")
        self.assertEqual(status, 200)
        self.assertIn(b"board.js", body)
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        caller = self.caller()
        log_in(caller)
        port = caller.sock.getsockname()[1]
        self.assertIn(f"Call by web from 127.0.0.1:{port}", self.board.log())
        caller.send(b"r")
        read_until(caller, b"File to read")
        caller.send(b"D:\\ABOUT.TXT\r")
        read_until(caller, b"About line 20")

    def test_files_go_by_one_time_links_over_https(self):
        caller = self.caller()
        log_in(caller)
        caller.send(b"l")
        read_until(caller, b"Files to download")
        caller.send(b"D:\\ABOUT.TXT\r")
        link = page_message(caller, "download")
        status, _, body = self.https(link)
        self.assertEqual(status, 200)
        with open(os.path.join(self.board.sysdir, "files", "ABOUT.TXT"), "rb") as f:
            self.assertEqual(body, f.read())
        read_until(caller, b"counted as downloaded")
        self.assertEqual(self.https(link)[0], 404)  # spent
        caller.send(b"\r")
        read_until(caller, b"Your choice:")
        caller.send(b"u")
        link = page_message(caller, "upload")
        data = os.urandom(200000)
        status, _, _ = self.https(link, "POST", {"X-File-Name": "noise.bin",
                                                 "Content-Length": str(len(data))}, data)
        self.assertEqual(status, 200)
        read_until(caller, b"bytes received")
        with open(os.path.join(self.board.sysdir, "files", "UPLOAD", "noise.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_sighup_reads_the_files_again_when_serve_may_read_them(self):
        def served():
            return ssl.get_server_certificate(("127.0.0.1", self.board.port)).strip()

        with open(self.certificate) as f:
            first = f.read().strip()
        self.assertEqual(served(), first)
        os.chmod(self.files.name, 0o711)  # serve, once it is its --user, may reach the files
        certificate, key = make_certificate(self.files.name, "next")
        os.replace(certificate, self.certificate)
        os.replace(key, self.key)
        os.chmod(self.key, 0o000)  # not serve's to read, as a key of root's is once it is nobody
        self.board.server.send_signal(signal.SIGHUP)
        self.board.wait_said("the web way in keeps the certificate it had")
        self.assertEqual(served(), first)
        if self.board.account:
            os.chown(self.key, self.board.account.pw_uid, self.board.account.pw_gid)
        os.chmod(self.key, 0o600)
        self.board.server.send_signal(signal.SIGHUP)
        self.board.wait_said("certificate read again: localhost")
        with open(self.certificate) as f:
            self.assertEqual(served(), f.read().strip())

    def test_plain_http_silence_and_old_protocols_are_ended_quickly(self):
        started = time.monotonic()
        plain = http.client.HTTPConnection("127.0.0.1", self.board.port, timeout=10)
        plain.request("GET", "/")
        answer = plain.getresponse()
        self.assertEqual(answer.status, 400)
        self.assertIn(b"HTTPS only", answer.read())
        self.assertLess(time.monotonic() - started, 2)
        plain.close()

        silent = socket.create_connection(("127.0.0.1", self.board.port), timeout=15)
        started = time.monotonic()
        self.assertEqual(silent.recv(100), b"")  # closed unanswered
        self.assertLess(time.monotonic() - started, 8)  # the handshake's 5 seconds
        silent.close()

        trickle = socket.create_connection(("127.0.0.1", self.board.port), timeout=15)
        started = time.monotonic()
        for _ in range(20):  # a client hello a byte a second: the deadline is for the whole
            try:
                trickle.sendall(b"\x16")
            except OSError:
                break
            time.sleep(0.5)
        self.assertLess(time.monotonic() - started, 8)
        trickle.close()

        old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        old.check_hostname, old.verify_mode = False, ssl.CERT_NONE
        try:
            old.maximum_version = ssl.TLSVersion.TLSv1_1
            old.set_ciphers("DEFAULT:@SECLEVEL=0")
        except (ValueError, ssl.SSLError):
            self.skipTest("this Python cannot offer TLS 1.1")
        with self.assertRaises((ssl.SSLError, ConnectionError)):
            old.wrap_socket(socket.create_connection(("127.0.0.1", self.board.port)))
        # Whatever came to it, the board still serves the page.
        self.assertEqual(self.https("/")[0], 200)


class PastTheCap(TlsFiles, browser_test.WebTest):
    settings = "WebConnectionsPerAddress = 1\n"

    def test_a_connection_past_the_cap_is_closed_unanswered_not_told_in_plain_text(self):
        holding = socket.create_connection(("127.0.0.1", self.board.port), timeout=10)
        self.addCleanup(holding.close)
        time.sleep(0.3)  # taken by the server: the address's one page connection
        past = socket.create_connection(("127.0.0.1", self.board.port), timeout=10)
        self.addCleanup(past.close)
        self.assertEqual(past.recv(100), b"")


class Refusals(unittest.TestCase):
    """serve does not start on TLS files it cannot use, and kestovar --check says why."""

    def test_serve_refuses_files_it_cannot_use(self):
        files = tempfile.TemporaryDirectory(prefix="kestovar-tls-")
        self.addCleanup(files.cleanup)
        certificate, key = make_certificate(files.name)
        _, other_key = make_certificate(files.name, "other")
        open_key = os.path.join(files.name, "open.key")
        with open(key, "rb") as f, open(open_key, "wb") as copy:
            copy.write(f.read())
        os.chmod(open_key, 0o644)
        # (BOARD.CFG's lines, what serve says, whether kestovar --check finds it: the check
        # reads the lines and the files' rights, not what is in them)
        cases = [
            (f"WebCertificate = {certificate}\nWebKey = {open_key}\n", "chmod o-rwx", True),
            (f"WebCertificate = {certificate}\n", "WebKey is needed too", True),
            (f"WebKey = {key}\n", "WebCertificate is needed too", True),
            (f"WebCertificate = {certificate}\nWebKey = {other_key}\n",
             "is not the key of the certificate", False),
            (f"WebCertificate = {files.name}/none.pem\nWebKey = {key}\n", "no such file", True),
        ]
        for settings, said, checked in cases:
            with self.subTest(said=said):
                board = SystemDirectory(settings)
                self.addCleanup(board.temp.cleanup)
                user = ["--user", board.account.pw_name] if board.account else []
                serve = subprocess.run([browser_test.BOARD, "serve", "--listen", "127.0.0.1:0",
                                        "--web", "127.0.0.1:0", "--sysdir", board.sysdir, *user],
                                       capture_output=True, text=True, timeout=20)
                self.assertNotEqual(serve.returncode, 0)
                self.assertIn(said.lower(), serve.stderr.lower())
                self.assertNotIn("Listening", serve.stderr)
                check = subprocess.run([browser_test.KESTOVAR, "--sysdir", board.sysdir,
                                        "--check"], capture_output=True, text=True)
                self.assertEqual(check.returncode != 0, checked, check.stdout)
                if checked:
                    self.assertIn(said, check.stdout)


class SystemDirectory(browser_test.Board):
    """A board's system directory with `settings` in its BOARD.CFG, not served."""

    def __init__(self, settings):
        self.account = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
        self.temp = tempfile.TemporaryDirectory(prefix="kestovar-web-")
        self.sysdir = os.path.join(self.temp.name, "board")
        subprocess.run([browser_test.KESTOVAR, "--sysdir", self.sysdir, "--init", "off"],
                       check=True, capture_output=True)
        with open(os.path.join(self.sysdir, "BOARD.CFG"), "a") as cfg:
            cfg.write("\n" + settings)
        self.own()


class InChromiumOverTls(TlsFiles, browser_test.BrowserCase):
    scheme = "https"
    browser_args = ("--ignore-certificate-errors",)

    def test_chromium_reaches_the_caller_menu_over_wss_and_saves_a_download(self):
        saved = tempfile.TemporaryDirectory(prefix="kestovar-saved-")
        self.addCleanup(saved.cleanup)
        self.browser.call("Page.setDownloadBehavior", behavior="allow", downloadPath=saved.name)
        self.log_in()
        self.assertEqual(self.browser.evaluate("location.protocol"), "https:")
        self.browser.pump()
        sockets = [event["params"]["url"] for event in self.browser.events
                   if event.get("method") == "Network.webSocketCreated"]
        self.assertEqual([url[:6] for url in sockets], ["wss://"])
        self.assert_same_screen()
        self.browser.type("l")
        self.wait_for("Files to download")
        self.browser.type("D:\\ABOUT.TXT")
        self.browser.enter()
        self.assert_saved_download(saved.name)


if __name__ == "__main__":
    browser_test.KESTOVAR, browser_test.BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
