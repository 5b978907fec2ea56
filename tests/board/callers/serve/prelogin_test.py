#!/usr/bin/env python3
"""kestovar-board serve before and around the login, as an attacker on the network meets it: a
flood, connections that never log in, guessing, registrations, and what the logs say of who
called. Real sockets on loopback; 127.0.0.2 is "another caller"."""
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_test  # noqa: E402  (the board and caller of the serve tests)
from serve_test import ServeTest  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FILTER = os.path.join(HERE, "..", "..", "..", "..", "packaging", "fail2ban", "kestovar-board.conf")
TIMESTAMP = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d kestovar-board serve: ")


def raw(port, source="127.0.0.1"):
    """A connection that answers nothing, as a scanner or a slowloris makes."""
    return socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))


def read_all(sock, timeout):
    """What arrives until the board hangs up; None when it does not within `timeout`."""
    got = b""
    end = time.time() + timeout
    while time.time() < end:
        sock.settimeout(max(0.01, end - time.time()))
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        except (ConnectionResetError, BrokenPipeError):
            return got
        if not data:
            return got
        got += data
    return None


class PreloginTest(ServeTest):
    def setUp(self):
        super().setUp()
        self.raws = []
        self.served = b""  # serve's standard error so far

    def tearDown(self):
        for sock in self.raws:
            sock.close()
        super().tearDown()

    def raw(self, source="127.0.0.1"):
        sock = raw(self.board.port, source)
        self.raws.append(sock)
        return sock

    def serve_lines(self):
        try:
            while True:
                data = os.read(self.board.server.stderr.fileno(), 65536)
                if not data:
                    break
                self.served += data
        except BlockingIOError:
            pass
        return self.served.splitlines()


class Flood(PreloginTest):
    def test_a_flood_at_the_login_ends_the_call_and_costs_no_node(self):
        sock = self.raw()
        sock.settimeout(10)
        received = b""
        while b"Name" not in received:
            received += sock.recv(65536)
        sent = [0]

        def flood():
            piece = b"A" * 65536
            try:
                while sent[0] < 64 << 20:
                    sock.sendall(piece)
                    sent[0] += len(piece)
            except OSError:
                pass  # the board hung up: what the flood is for

        sender = threading.Thread(target=flood, daemon=True)
        sender.start()
        self.assertIsNotNone(read_all(sock, 20), "the board never hung up on the flood")
        sender.join(20)
        self.assertLess(sent[0], 64 << 20, "the board read a 64 MB flood to its end")
        self.board.wait_log("ended: the caller sent too much")
        self.on_menu()  # and the node is there for a caller


class Hostages(PreloginTest):
    settings = "Nodes = 2\nLoginTime = 10\n"

    def test_connections_that_never_log_in_take_no_node_and_end_at_the_login_time(self):
        silent = [self.raw() for _ in range(12)]
        dripping = silent[:2]
        # Until the board has taken them all, the surplus beyond the cap from one address is
        # turned away with a word.
        turned_away = 0
        for sock in silent:
            sock.settimeout(3)
            try:
                first = sock.recv(4096)
            except socket.timeout:
                continue
            if b"busy" in first and read_all(sock, 3) is not None:
                turned_away += 1
        self.assertEqual(turned_away, 8)
        stop = threading.Event()

        def drip():
            while not stop.wait(1):
                for sock in dripping:
                    try:
                        sock.send(b"a")
                    except OSError:
                        pass

        dripper = threading.Thread(target=drip, daemon=True)
        dripper.start()
        try:
            # Both nodes are free for callers from another address, who log in at once.
            first = self.on_menu(source="127.0.0.2")
            second = self.on_menu(name=b"Sam", password=b"sysop123", source="127.0.0.2")
            second.send(b"w")
            second.wait_for_screen(r"Ann(.|\n)*Sam")
            # Those held from 127.0.0.1, silent or typing a byte a second, end at LoginTime.
            for sock in dripping:
                self.assertIsNotNone(read_all(sock, 20), "a dripping connection was kept")
        finally:
            stop.set()
            dripper.join(5)
        self.assertIn("the time for the login was up", self.board.log())
        # Turned away connections are one summary line, not a line each.
        log = self.board.log()
        self.assertEqual(log.count("Turned away"), 1, log)
        self.assertIn("with too many logins under way from their address", log)


class Guessing(PreloginTest):
    settings = "LoginFailDelay = 0\nPerSourceMaxStartups = 8\n"

    def test_wrong_tries_from_one_address_are_spaced_across_its_connections(self):
        callers = [self.call() for _ in range(4)]
        prompts = []  # when each prompt after a wrong try came
        lock = threading.Lock()

        def guess(caller):
            caller.wait_for(b"Name")
            for attempt in range(2):
                caller.mark()
                caller.send(b"Ann\r\n")
                caller.wait_for(b"Password")
                caller.send(b"guess%d\r\n" % attempt)
                caller.wait_for(b"Wrong name or password(.|\n)*(Name|Too many)")
                with lock:
                    prompts.append(time.time())

        threads = [threading.Thread(target=guess, args=(c,)) for c in callers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        self.assertEqual(len(prompts), 8)
        # Two tries a second from one address at most, whatever the number of connections.
        prompts.sort()
        self.assertGreaterEqual(prompts[-1] - prompts[0], 3.0, prompts)

    def test_a_wrong_try_waits_the_login_fail_delay(self):
        self.board.stop()
        with open(os.path.join(self.board.sysdir, "BOARD.CFG"), "a") as cfg:
            cfg.write("LoginFailDelay = 2\n")
        self.board.start()
        caller = self.call()
        caller.log_in(b"Ann", b"wrong-one")
        caller.wait_for(b"Wrong name or password")
        wrong = time.time()
        caller.mark()
        caller.wait_for(b"Name")
        self.assertGreaterEqual(time.time() - wrong, 1.8)


class Registration(PreloginTest):
    settings = "NewCallers = Yes\nRegistrationsPerAddress = 1\nLoginFailDelay = 0\n"

    def test_registrations_are_limited_per_address_and_reserved_names_are_taken(self):
        caller = self.call()
        caller.wait_for(b"NEW to register")
        caller.send(b"NEW\r")
        caller.wait_for(b"New name")
        caller.mark()
        caller.send(b"sYsOp\r")
        caller.wait_for(b"That name is taken")
        caller.mark()
        caller.send(b"Newbie\r")
        caller.wait_for(b"Choose a password")
        caller.send(b"short\r")
        caller.wait_for(b"again")
        caller.mark()
        caller.send(b"short\r")
        caller.wait_for(b"A password has 8 to 128 characters")
        caller.send(b"long enough\r")
        caller.wait_for(b"again")
        caller.send(b"long enough\r")
        caller.wait_for(b"Welcome, Newbie")
        again = self.call()
        again.wait_for(b"NEW to register")
        again.send(b"NEW\r")
        again.wait_for(b"no more new users from your address")
        self.assertTrue(again.closed())
        other = self.call(source="127.0.0.2")
        other.wait_for(b"NEW to register")
        other.send(b"NEW\r")
        other.wait_for(b"New name")
        self.board.wait_log("Registration refused from 127.0.0.1:")


class WhoCalled(PreloginTest):
    def test_the_callers_address_is_in_the_log_the_nodes_table_and_serves_lines(self):
        caller = self.call(source="127.0.0.2")
        where = "127.0.0.2:%d" % caller.socket.getsockname()[1]
        caller.log_in(b"Ann", b"not-it-1")
        caller.mark()
        caller.wait_for(b"Wrong name or password")
        caller.log_in(b"Ann", b"secret12")
        caller.wait_for_screen("Your choice")
        self.board.wait_log(f"Call from {where} on node 1")
        log = self.board.log()
        for line in (f"Call by telnet from {where}: terminal", f"Login refused from {where} for \"Ann\"",
                     f"Login from {where}: \"Ann\" logged in"):
            self.assertIn(line, log)
        nodes = subprocess.run([serve_test.BOARD, "nodes", "--sysdir", self.board.sysdir],
                               capture_output=True, check=True).stdout.decode()
        self.assertRegex(nodes, rf"Ann +caller \(telnet\) {re.escape(where)}")
        served = self.serve_lines()
        self.assertTrue(any(f"Call from {where}".encode() in line for line in served), served)
        for line in served:
            self.assertRegex(line, TIMESTAMP)

    @unittest.skipUnless(shutil.which("fail2ban-regex"), "fail2ban is not installed")
    def test_fail2bans_filter_finds_each_refused_try_and_its_address(self):
        caller = self.call(source="127.0.0.2")
        for password in (b"wrong-1", b"wrong-2"):
            caller.log_in(b"Ann", password)
            caller.mark()
            caller.wait_for(b"Wrong name or password")
        # A name chosen to look like an address changes nothing.
        caller.log_in(b"x from 10.9.8.7:1 for ", b"wrong-3")
        caller.wait_for(b"Too many wrong tries")
        self.board.wait_log("after 3 wrong tries")
        found = subprocess.run(["fail2ban-regex", "-v",
                                os.path.join(self.board.sysdir, "ACTIVITY.LOG"), FILTER],
                               capture_output=True, text=True)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertIn("Failregex: 3 total", found.stdout)
        self.assertEqual(len(re.findall(r"^\|\s+127\.0\.0\.2\s", found.stdout, re.M)), 3,
                         found.stdout)
        self.assertNotIn("10.9.8.7", found.stdout.split("Failregex")[1].split("Ignoreregex")[0])

    def test_no_byte_outside_printable_ascii_reaches_the_logs(self):
        # A terminal type with an escape, a C1 control, a stray 8-bit byte and UTF-8.
        kind = b"vt\x1b[2J\xc2\x9b\x9b31m\xc3\xa9"
        caller = self.call(serve_test.terminal_type(kind))
        caller.log_in(b"Ann", b"secret12")
        caller.wait_for_screen("Your choice")
        self.board.wait_log("terminal")
        with open(os.path.join(self.board.sysdir, "ACTIVITY.LOG"), "rb") as log:
            raw_log = log.read()
        for text in (raw_log, b"\n".join(self.serve_lines())):
            self.assertFalse([b for b in text if b >= 0x7F or (b < 0x20 and b != 0x0A)], text)
        self.assertIn(b"\\xc3\\xa9", raw_log)


class Bursts(PreloginTest):
    settings = "MaxStartups = 200\nPerSourceMaxStartups = 200\n"

    def test_the_listen_queue_holds_a_burst(self):
        listed = subprocess.run(["ss", "-ltnH", f"sport = :{self.board.port}"],
                                capture_output=True, text=True)
        if listed.returncode != 0 or not listed.stdout.strip():
            self.skipTest("ss cannot list the listening socket")
        backlog = int(listed.stdout.split()[2])  # Send-Q of a listening socket
        self.assertGreaterEqual(backlog, 128, listed.stdout)

    def test_at_the_descriptor_limit_the_server_backs_off_and_recovers(self):
        self.board.stop()
        self.board.start(preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (24, 24)))
        for _ in range(40):
            self.raw()
        time.sleep(1)
        stat = f"/proc/{self.board.server.pid}/stat"

        def cpu():
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

        before, start = cpu(), time.time()
        time.sleep(2)
        used = cpu() - before
        self.assertLess(used, 0.5 * (time.time() - start), "the server spins at the limit")
        for sock in self.raws:
            sock.close()
        self.raws = []
        # Once the calls of the closed connections are gone, a caller gets in again.
        end = time.time() + 20
        while True:
            try:
                self.on_menu()
                break
            except AssertionError:
                if time.time() > end:
                    raise
                time.sleep(0.5)


if __name__ == "__main__":
    serve_test.KESTOVAR, serve_test.BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
