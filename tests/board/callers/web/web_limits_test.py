#!/usr/bin/env python3
"""The web way in before the login, as an attacker on the network meets it: a web caller's
socket is a call not logged in yet under the limits of telnet's (one pool, per address, the
login's time, wrong tries, the registration quota), a browser's page connections are capped per
address so one address cannot keep another's browsers out, and a board that knows its names
refuses any other Host or Origin. Real sockets on loopback; 127.0.0.2 is "another caller".
Arguments: kestovar kestovar-board [case...]."""
import os
import re
import select
import signal
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402  (the board and the socket of the browser tests)
from browser_test import WebTest, get, read_until  # noqa: E402
from websocket_client import CLOSE, HandshakeRefused  # noqa: E402


def closed_within(caller, timeout):
    """Whether the board ends the socket within `timeout` seconds."""
    end = time.time() + timeout
    while time.time() < end:
        message = caller.receive(max(0.1, end - time.time()))
        if caller.closed or (message and message[0] == CLOSE):
            return True
    return False


class Startups(WebTest):
    settings = "PerSourceMaxStartups = 4\nLoginFailDelay = 2\nNodes = 4\nCallsPerUser = 4\n"

    def test_logins_under_way_from_one_address_are_capped_with_telnets_and_others_get_in(self):
        callers = [self.caller() for _ in range(4)]
        fifth = self.socket(f"http://127.0.0.1:{self.board.port}")
        self.addCleanup(fifth.close)
        read_until(fifth, b"The board is busy. Please call again later.")
        self.assertTrue(closed_within(fifth, 10))
        # One pool: a telnet call from the same address is turned away as well.
        with socket.create_connection(("127.0.0.1", self.board.telnet_port), timeout=10) as telnet:
            self.assertIn(b"busy", telnet.recv(4096))
        self.log_in(self.caller(source="127.0.0.2"))
        # A caller who logged in no longer counts: the address may start another login.
        self.log_in(callers[0])
        self.caller()

    def test_a_wrong_try_waits_the_login_fail_delay_and_is_logged_with_the_address(self):
        caller = self.caller()
        where = "127.0.0.1:%d" % caller.sock.getsockname()[1]
        caller.send(b"Ann\r")
        read_until(caller, b"Password:")
        caller.send(b"not-it-1\r")
        read_until(caller, b"Wrong name or password")
        wrong = time.time()
        read_until(caller, b"Name:")
        self.assertGreaterEqual(time.time() - wrong, 1.8)
        self.board.wait_log(f'Login refused from {where} for "Ann"')


class Registration(WebTest):
    settings = "NewCallers = Yes\nRegistrationsPerAddress = 0\n"

    def test_the_servers_registration_quota_holds_for_a_web_caller(self):
        caller = self.socket(f"http://127.0.0.1:{self.board.port}")
        self.addCleanup(caller.close)
        read_until(caller, b"NEW to register")
        caller.send(b"NEW\r")
        read_until(caller, b"no more new users from your address")
        self.board.wait_log("Registration refused from 127.0.0.1:")


class LoginTime(WebTest):
    settings = "LoginTime = 10\n"

    def test_a_socket_that_never_logs_in_is_ended_at_the_login_time(self):
        started = time.time()
        caller = self.caller()
        self.assertTrue(closed_within(caller, 25), "the socket was kept past its login's time")
        self.assertGreaterEqual(time.time() - started, 9)
        self.board.wait_log("ended: the time for the login was up")

    def test_a_login_whose_process_does_not_end_itself_is_ended_by_the_server(self):
        # A call's process that hangs (here: stopped) keeps no login open past its time.
        caller = self.caller()
        started = time.time()
        where = "127.0.0.1:%d" % caller.sock.getsockname()[1]
        self.board.wait_said(f"Call from {where} (web): process ")
        process = int(re.search(re.escape(where) + r" \(web\): process (\d+)", self.board.said)[1])
        os.kill(process, signal.SIGSTOP)
        self.assertTrue(closed_within(caller, 30), "the stopped login was kept")
        self.assertGreaterEqual(time.time() - started, 15)
        self.board.wait_said(f"Call from {where} ended before a node by signal 9")


class PageConnections(WebTest):
    def test_one_address_cannot_keep_anothers_browser_from_the_page(self):
        silent = []
        for _ in range(30):
            sock = socket.create_connection(("127.0.0.1", self.board.port), timeout=10)
            self.addCleanup(sock.close)
            silent.append(sock)
        # Those past the cap are answered at once; the others wait for their request.
        waiting, turned_away, end = list(silent), 0, time.time() + 8
        while time.time() < end:
            ready = select.select(waiting, [], [], 0.5 if turned_away >= 30 - 8 else 1)[0]
            if not ready and turned_away >= 30 - 8:
                break
            for sock in ready:
                self.assertTrue(sock.recv(4096).startswith(b"HTTP/1.1 503 "))
                waiting.remove(sock)
                turned_away += 1
        self.assertEqual(turned_away, 30 - 8)
        # Another address's browser, with its six connections at once, gets the page and logs in.
        others = []
        for path in ["/", "/board.js", "/board.css", "/xterm.js", "/xterm.css", "/addon-fit.js"]:
            sock = socket.create_connection(("127.0.0.1", self.board.port), timeout=10,
                                            source_address=("127.0.0.2", 0))
            self.addCleanup(sock.close)
            sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.board.port}\r\n\r\n"
                         .encode())
            others.append(sock)
        for sock in others:
            self.assertTrue(sock.recv(4096).startswith(b"HTTP/1.1 200 "))
        self.log_in(self.caller(source="127.0.0.2"))


class NamedHost(WebTest):
    settings = "WebHost = board.example.org\n"

    def test_a_host_or_origin_that_is_not_the_boards_is_refused(self):
        port = self.board.port
        ours = f"board.example.org:{port}"
        self.assertEqual(get(port, "/")[0], 421)
        self.assertEqual(get(port, "/", headers={"Host": f"rebound.example:{port}"})[0], 421)
        self.assertEqual(get(port, "/", headers={"Host": ours})[0], 200)
        cases = [(f"rebound.example:{port}", f"http://rebound.example:{port}", "421"),
                 (ours, f"http://rebound.example:{port}", "403"),
                 (ours, None, "403")]
        for host, origin, status in cases:
            with self.subTest(host=host, origin=origin):
                with self.assertRaises(HandshakeRefused) as refused:
                    self.socket(origin, host_header=host)
                self.assertIn(status, refused.exception.status)
        caller = self.socket(f"http://{ours}", host_header=ours)
        self.addCleanup(caller.close)
        read_until(caller, b"Name:")


if __name__ == "__main__":
    browser_test.KESTOVAR, browser_test.BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
