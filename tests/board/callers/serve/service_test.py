#!/usr/bin/env python3
"""kestovar-board as a service, from outside: the Listen lines of BOARD.CFG and the addresses it
refuses, KESTOVAR_SYSDIR and --sysdir before the command, the BOARD.CFG check, a reload that
finds errors, the service manager's readiness socket and handed-over sockets, backups with a
caller on line, and an upgrade (SIGUSR2) that keeps the callers on line, whichever way they came
in (telnet, SSH, the web)."""
import base64
import hashlib
import http.client
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
import serve_test
from serve_test import Board, Caller

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from websocket_client import WebSocket  # noqa: E402

try:
    import paramiko
except ImportError:  # a Python of its own beside Debian's, whose python3-paramiko it lacks
    sys.path.append("/usr/lib/python3/dist-packages")
    import paramiko

KESTOVAR = None
BOARD = None


def cfg_with(board, *lines):
    with open(os.path.join(board.sysdir, "BOARD.CFG"), "a") as cfg:
        cfg.write("\n" + "\n".join(lines) + "\n")


def listen_on(board, address):
    """BOARD.CFG's Listen lines (the shipped one among them) replaced by one for `address`."""
    path = os.path.join(board.sysdir, "BOARD.CFG")
    with open(path) as f:
        kept = [line for line in f.read().splitlines() if not line.startswith("Listen")]
    with open(path, "w") as f:
        f.write("\n".join(kept + [f"Listen = telnet {address}"]) + "\n")


def as_board_account():
    """What subprocess needs to run a program as the board's account (nobody under root), as the
    service's unit runs it as its own user."""
    account = serve_test.board_account()
    if not account:
        return {}
    return {"user": account.pw_uid, "group": account.pw_gid, "extra_groups": []}


def run(*command, env=None, **options):
    return subprocess.run(command, capture_output=True, text=True, env=env,
                          start_new_session=True, **as_board_account(), **options)


class Server:
    """serve started as a service manager would start it: as the board's account (no --user),
    no --listen, the system directory from the environment, standard error to a file."""

    def __init__(self, board, arguments=(), env=None, journal=False, command=None, **popen):
        self.errors = tempfile.NamedTemporaryFile(prefix="kestovar-serve-err-", delete=False)
        environment = dict(os.environ, KESTOVAR_SYSDIR=board.sysdir, **(env or {}))
        if journal:
            # As the journal says it takes standard error: the stream's device and inode.
            status = os.fstat(self.errors.fileno())
            environment["JOURNAL_STREAM"] = f"{status.st_dev}:{status.st_ino}"
        board.own()
        self.process = subprocess.Popen(command or [BOARD, "serve", *arguments],
                                        stderr=self.errors, env=environment,
                                        start_new_session=True, **as_board_account(), **popen)

    def stderr(self):
        with open(self.errors.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_stderr(self, pattern, count=1, timeout=10):
        end = time.time() + timeout
        while len(re.findall(pattern, self.stderr())) < count:
            assert time.time() < end, f"no {pattern!r} in {self.stderr()!r}"
            assert self.process.poll() is None or count == 0, self.stderr()
            time.sleep(0.05)
        return re.findall(pattern, self.stderr())

    def port(self):
        return int(self.wait_stderr(r"Listening on 127\.0\.0\.1:(\d+)")[0])

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)
        os.unlink(self.errors.name)


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.board = Board("Nodes = 2\n")
        self.board.add_user("Ann", "secret123")
        self.board.add_user("Sam", "sysop1234")
        self.servers, self.callers = [], []

    def tearDown(self):
        for caller in self.callers:
            caller.close()
        for server in self.servers:
            server.stop()
        self.board.close()

    def serve(self, *arguments, **options):
        server = Server(self.board, arguments, **options)
        self.servers.append(server)
        return server

    def on_menu(self, port, name=b"Ann", password=b"secret123"):
        caller = Caller(port)
        self.callers.append(caller)
        caller.log_in(name, password)
        caller.wait_for_screen("Your choice")
        return caller


class SettingsInFiles(ServiceTest):
    def test_serve_listens_where_board_cfg_says_and_tells_the_service_manager(self):
        listen_on(self.board, "127.0.0.1:0")
        with tempfile.TemporaryDirectory() as temp:
            notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            notify.bind(os.path.join(temp, "notify"))
            self.board.own(temp)  # the board's account tells it
            notify.settimeout(10)
            server = self.serve(env={"NOTIFY_SOCKET": os.path.join(temp, "notify")}, journal=True)
            port = server.port()
            message = notify.recv(4096).decode()
            notify.close()
        self.assertIn("READY=1", message)
        self.assertIn(f"MAINPID={server.process.pid}", message)
        self.on_menu(port)
        # ACTIVITY.LOG's lines go to the journal too.
        server.wait_stderr(r'Login from 127\.0\.0\.1:\d+: "Ann" logged in')
        self.assertIn('"Ann" on line', self.board.log())

    def test_an_address_must_be_written_whole(self):
        for written in (":2424", "2424", "::1:2424", "127.0.0.1"):
            with self.subTest(written=written):
                listen_on(self.board, written)
                with open(os.path.join(self.board.sysdir, "BOARD.CFG")) as f:
                    lines = f.read().splitlines()
                served = run(BOARD, "serve", "--sysdir", self.board.sysdir, timeout=10)
                self.assertEqual(served.returncode, 1)
                self.assertIn(f"line {len(lines)}: Listen:", served.stderr)
                self.assertRegex(served.stderr, r"HOST:PORT|brackets")
                listen = run(BOARD, "serve", "--listen", written, "--sysdir", self.board.sysdir)
                self.assertEqual(listen.returncode, 2, listen.stderr)

    def test_ipv6_is_listened_on_and_shown_in_brackets(self):
        if not socket.has_ipv6:
            self.skipTest("no IPv6")
        server = self.serve("--listen", "[::1]:0")
        found = server.wait_stderr(r"Listening on \[::1\]:(\d+)")
        caller = socket.create_connection(("::1", int(found[0])), timeout=10)
        self.assertTrue(caller.recv(100))
        caller.close()

    def test_check_reports_every_bad_line_of_board_cfg_with_a_likely_name(self):
        cfg_with(self.board, "Lisen = telnet 127.0.0.1:23", "Nodes = 0", "Listen = telnet :23")
        with open(os.path.join(self.board.sysdir, "BOARD.CFG")) as f:
            count = len(f.read().splitlines())
        checked = run(KESTOVAR, "--check", env=dict(os.environ, KESTOVAR_SYSDIR=self.board.sysdir))
        self.assertEqual(checked.returncode, 1)
        self.assertIn(f"BOARD.CFG line {count - 2}: Lisen: no such setting; did you mean Listen?",
                      checked.stdout)
        self.assertIn(f"BOARD.CFG line {count - 1}: Nodes: a number from 1 to 250",
                      checked.stdout)
        self.assertIn(f"BOARD.CFG line {count}: Listen: the address must be written whole",
                      checked.stdout)
        self.assertIn("3 findings", checked.stdout)

    def test_the_system_directory_from_the_environment_or_before_the_command(self):
        before = run(BOARD, "--sysdir", self.board.sysdir, "user", "list")
        self.assertEqual(before.returncode, 0, before.stderr)
        self.assertIn("Ann", before.stdout)
        named = run(BOARD, "nodes", env=dict(os.environ, KESTOVAR_SYSDIR=self.board.sysdir))
        self.assertEqual(named.returncode, 0, named.stderr)
        self.assertEqual(len(named.stdout.splitlines()), 3)  # Nodes = 2, not the default board
        missing = run(BOARD, "nodes", env=dict(os.environ, KESTOVAR_SYSDIR="/nonexistent/board"))
        self.assertEqual(missing.returncode, 1)
        self.assertIn("/nonexistent/board", missing.stderr)

    def test_the_ssh_way_in_comes_from_board_cfg_too(self):
        listen_on(self.board, "127.0.0.1:0")
        cfg_with(self.board, "Listen = ssh 127.0.0.1:0")
        server = self.serve()
        port = server.port()
        ssh = int(server.wait_stderr(r"Listening for SSH on 127\.0\.0\.1:(\d+)")[0])
        caller = socket.create_connection(("127.0.0.1", ssh), timeout=10)
        self.assertTrue(caller.recv(100).startswith(b"SSH-2.0-"))
        caller.close()
        self.on_menu(port)

    def test_a_reload_that_finds_errors_keeps_the_old_settings(self):
        listen_on(self.board, "127.0.0.1:0")
        server = self.serve()
        port = server.port()
        cfg_with(self.board, "Nodes = many")
        server.process.send_signal(signal.SIGHUP)
        server.wait_stderr(r"line \d+: Nodes: a number from 1 to 250; the old settings "
                           r"were kept")
        self.on_menu(port)
        self.on_menu(port, b"Sam", b"sysop1234")  # both nodes still there


class SocketActivation(ServiceTest):
    def serve_handed_a_socket(self, words, names=None):
        """serve started as a service manager starts it: a listening socket of its own at
        descriptor 3, LISTEN_PID the program's own; the server and the socket's port."""
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        port = listener.getsockname()[1]
        handed = os.dup2(listener.fileno(), 9)
        env = {"LISTEN_FDS": "1", **({"LISTEN_FDNAMES": names} if names else {})}
        server = self.serve(
            command=["sh", "-c", 'exec 3<&9 9<&-; LISTEN_PID=$$ exec "$0" serve ' + words, BOARD],
            env=env, pass_fds=(handed,))
        os.close(handed)
        listener.close()
        return server, port

    def test_serve_takes_the_socket_it_is_handed(self):
        # The address given is then not listened on.
        server, port = self.serve_handed_a_socket("--listen 127.0.0.1:1")
        self.assertEqual(int(server.wait_stderr(r"Listening on 127\.0\.0\.1:(\d+)")[0]), port)
        self.on_menu(port)

    def test_the_ways_in_the_handed_sockets_are_not_still_come_from_board_cfg(self):
        # A socket unit for the telnet port only: the SSH line of BOARD.CFG is still listened on.
        cfg_with(self.board, "Listen = ssh 127.0.0.1:0")
        server, port = self.serve_handed_a_socket("", names="telnet")
        self.assertEqual(int(server.wait_stderr(r"Listening on 127\.0\.0\.1:(\d+)")[0]), port)
        ssh = int(server.wait_stderr(r"Listening for SSH on 127\.0\.0\.1:(\d+)")[0])
        with socket.create_connection(("127.0.0.1", ssh), timeout=10) as caller:
            self.assertTrue(caller.recv(100).startswith(b"SSH-2.0-"))
        self.on_menu(port)


class Backups(ServiceTest):
    def files(self, folder):
        names = ("USERS.DB", "BOARD.CFG", "KESTOVAR.INI", "WELCOME.ANS")
        result = {}
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                result[name] = f.read()
        return result

    def test_a_backup_with_a_caller_on_line_comes_back_byte_for_byte(self):
        listen_on(self.board, "127.0.0.1:0")
        server = self.serve()
        caller = self.on_menu(server.port())
        backup = os.path.join(self.board.temp.name, "backup")
        made = run(BOARD, "backup", backup, "--sysdir", self.board.sysdir)
        self.assertEqual(made.returncode, 0, made.stderr)
        saved = self.files(backup)
        self.assertEqual(os.stat(backup).st_mode & 0o777, 0o700)
        users = sqlite3.connect(os.path.join(backup, "USERS.DB"))
        names = {row[0] for row in users.execute("SELECT name FROM users")}
        users.close()
        self.assertTrue({"Ann", "Sam"} <= names, names)
        self.assertFalse(os.path.exists(os.path.join(backup, "VESPRA.ON")))
        again = run(BOARD, "backup", backup, "--sysdir", self.board.sysdir)
        self.assertEqual(again.returncode, 1)
        self.assertIn("exists already", again.stderr)

        self.board.add_user("Eve", "changed12")
        cfg_with(self.board, "BoardName = Changed")
        refused = run(BOARD, "restore", backup, "--sysdir", self.board.sysdir)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("node 1 is on line", refused.stderr)
        caller.send(b"g")
        self.assertTrue(caller.closed())
        self.assertTrue(self.board.wait_off_line(1))
        restored = run(BOARD, "restore", backup, "--sysdir", self.board.sysdir)
        self.assertEqual(restored.returncode, 0, restored.stderr)
        self.assertEqual(self.files(self.board.sysdir), saved)
        not_one = run(BOARD, "restore", self.board.sysdir, "--sysdir", self.board.sysdir)
        self.assertEqual(not_one.returncode, 1)
        self.assertIn("is not a backup", not_one.stderr)


class Upgrade(ServiceTest):
    def test_sigusr2_hands_the_board_over_while_the_caller_on_line_goes_on(self):
        listen_on(self.board, "127.0.0.1:0")
        server = self.serve()
        port = server.port()
        first = self.on_menu(port)
        server.process.send_signal(signal.SIGUSR2)
        server.wait_stderr(r"Handed over to the new program; 1 call\(s\) on line finish here")
        server.wait_stderr(r"Listening on 127\.0\.0\.1:" + str(port), count=2)
        # The new caller reaches the new program, on the node the old caller does not hold.
        second = self.on_menu(port, b"Sam", b"sysop1234")
        second.mark()
        second.send(b"w")
        second.wait_for_screen(r"1  Ann .*caller.*1\.0(.|\n)*2  Sam .*caller.*1\.0")
        parent = self.server_of_node(2)
        self.assertNotEqual(parent, server.process.pid)
        # The first caller's call goes on in the old program, which ends after it.
        first.mark()
        first.send(b"w")
        first.wait_for_screen(r"2  Sam")
        first.send(b"\r")
        first.back_on_menu()
        first.send(b"g")
        self.assertTrue(first.closed())
        self.assertEqual(server.process.wait(timeout=15), 0)
        # The server lock went over with the sockets: the board is still served by one alone.
        second_serve = run(BOARD, "serve", "--listen", "127.0.0.1:0", "--sysdir",
                           self.board.sysdir, timeout=10)
        self.assertEqual(second_serve.returncode, 1)
        self.assertIn(f"serves it", second_serve.stderr)
        self.assertIn(f"process {parent}", second_serve.stderr)
        # Its node is free again for the new program's callers.
        third = Caller(port)
        self.callers.append(third)
        third.log_in(b"Ann", b"secret123")
        third.wait_for_screen("Your choice")
        with open(os.path.join(self.board.sysdir, "nodes", "1", "ONLINE.TXT")) as f:
            self.assertIn("user=Ann", f.read())
        third.close()
        self.end(parent)

    def test_sigusr2_hands_over_the_ssh_and_web_ways_in_too(self):
        listen_on(self.board, "127.0.0.1:0")
        cfg_with(self.board, "Nodes = 4")
        self.board.add_user("Cid", "caller123")
        self.board.add_user("Dee", "caller456")
        server = self.serve("--ssh", "127.0.0.1:0", "--web", "127.0.0.1:0")
        server.port()
        ssh_port = int(server.wait_stderr(r"Listening for SSH on 127\.0\.0\.1:(\d+)")[0])
        web_port = int(server.wait_stderr(r"Listening for web callers on 127\.0\.0\.1:(\d+)")[0])
        fingerprint = server.wait_stderr(r"SSH host key (SHA256:\S+) \(ED25519\)")[0]
        ssh_first = SshCaller(ssh_port, "Ann", "secret123")
        self.addCleanup(ssh_first.close)
        web_first = WebCaller(web_port, "Sam", "sysop1234")
        self.addCleanup(web_first.close)
        self.assertEqual(self.server_of_node(1), server.process.pid)
        self.assertEqual(self.server_of_node(2), server.process.pid)

        server.process.send_signal(signal.SIGUSR2)
        server.wait_stderr(r"Handed over to the new program; 2 call\(s\) on line finish here")
        server.wait_stderr(r"Listening for SSH on 127\.0\.0\.1:" + str(ssh_port), count=2)
        server.wait_stderr(r"Listening for web callers on 127\.0\.0\.1:" + str(web_port), count=2)
        self.assertEqual(server.wait_stderr(r"SSH host key (SHA256:\S+)", count=2),
                         [fingerprint] * 2)
        # New callers of either way reach the new program, on the nodes the old calls do not
        # hold, and SSH callers meet the same host key.
        ssh_new = SshCaller(ssh_port, "Cid", "caller123")
        self.addCleanup(ssh_new.close)
        self.assertEqual(ssh_new.fingerprint(), fingerprint)
        web_new = WebCaller(web_port, "Dee", "caller456")
        self.addCleanup(web_new.close)
        parent = self.server_of_node(3)
        self.assertNotEqual(parent, server.process.pid)
        self.assertEqual(self.server_of_node(4), parent)
        # The calls of the old program go on there: both see the new callers, and a web caller's
        # download link, asked of the new program's listener, reaches the old call's process.
        for caller in (ssh_first, web_first):
            caller.send(b"w")
            caller.read_until(b"Dee")
            caller.send(b"\r")
            caller.read_until(b"Your choice:")
        web_first.send(b"l")
        web_first.read_until(b"Files to download")
        web_first.send(b"D:\\ABOUT.TXT\r")
        link = web_first.page_message(b"download ").split(b" ", 1)[1].decode()
        status, body = http_get(web_port, link)
        self.assertEqual(status, 200)
        with open(os.path.join(self.board.sysdir, "files", "ABOUT.TXT"), "rb") as f:
            self.assertEqual(body, f.read())
        web_first.read_until(b"Press Enter")
        web_first.send(b"\r")
        web_first.read_until(b"Your choice:")
        self.assertEqual(self.server_of_node(1), server.process.pid)
        self.assertEqual(self.server_of_node(2), server.process.pid)
        # The old program ends after its last call.
        for caller in (ssh_first, web_first):
            caller.send(b"g")
            caller.read_until(b"Goodbye")
        self.assertEqual(server.process.wait(timeout=15), 0)
        server.wait_stderr(r"The server has stopped")
        self.end(parent)

    def server_of_node(self, node):
        """The server whose call is on `node`: the parent of the call's process."""
        with open(os.path.join(self.board.sysdir, "nodes", str(node), "ONLINE.TXT")) as f:
            process = int(re.search(r"process=(\d+)", f.read()).group(1))
        with open(f"/proc/{process}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])

    def end(self, process):
        """Ends a server an upgrade started (no child of this test) and waits for it to go."""
        os.kill(process, signal.SIGTERM)
        end = time.time() + 15
        while os.path.exists(f"/proc/{process}") and time.time() < end:
            with open(f"/proc/{process}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    break
            time.sleep(0.05)

    def test_a_new_program_that_cannot_start_leaves_the_old_one_taking_calls(self):
        listen_on(self.board, "127.0.0.1:0")
        program = os.path.join(self.board.temp.name, "kestovar-board")
        with open(BOARD, "rb") as source, open(program, "wb") as copy:
            copy.write(source.read())
        os.chmod(program, 0o755)
        server = self.serve(command=[program, "serve"])
        port = server.port()
        os.unlink(program)  # the upgrade's program is not there
        server.process.send_signal(signal.SIGUSR2)
        server.wait_stderr(r"calls are still taken here")
        self.on_menu(port)
        self.assertIsNone(server.process.poll())


class SshCaller:
    """A caller by SSH (paramiko) at the caller menu."""

    def __init__(self, port, name, password):
        self.client = paramiko.SSHClient()
        self.client.set_missing_host_key_policy(paramiko.AutoAddPolicy())
        self.client.connect("127.0.0.1", port, username=name, password=password,
                            look_for_keys=False, allow_agent=False, timeout=10)
        self.channel = self.client.invoke_shell(term="xterm", width=80, height=25)
        self.seen = b""
        self.read_until(b"Your choice:")

    def fingerprint(self):
        key = self.client.get_transport().get_remote_server_key()
        return "SHA256:" + base64.b64encode(hashlib.sha256(key.asbytes()).digest()).decode().rstrip("=")

    def send(self, data):
        self.channel.send(data)

    def read_until(self, text, timeout=10):
        """Reads until `text` has come since the last wait."""
        end = time.time() + timeout
        while text not in self.seen:
            assert time.time() < end, f"no {text!r} in {self.seen[-1500:]!r}"
            if self.channel.recv_ready():
                self.seen += self.channel.recv(65536)
            else:
                time.sleep(0.02)
        self.seen = self.seen[self.seen.index(text) + len(text):]

    def close(self):
        self.client.close()


class WebCaller:
    """A web caller's socket, spoken to as the board's page speaks, at the caller menu."""

    def __init__(self, port, name, password):
        self.socket = WebSocket("127.0.0.1", port, "/socket?cols=80&rows=25",
                                origin=f"http://127.0.0.1:{port}")
        self.seen, self.messages = b"", []
        self.read_until(b"Name:")
        self.send(name.encode() + b"\r")
        self.read_until(b"Password:")
        self.send(password.encode() + b"\r")
        self.read_until(b"Your choice:")

    def send(self, data):
        self.socket.send(data)

    def take(self, timeout):
        message = self.socket.receive(timeout)
        assert message is not None, f"the socket closed or said nothing: {self.seen[-1500:]!r}"
        if message[0] == 0x1:
            self.messages.append(message[1])  # the board's word to the page
        else:
            self.seen += message[1]

    def read_until(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.seen:
            assert time.time() < end, f"no {text!r} in {self.seen[-1500:]!r}"
            self.take(max(0.1, end - time.time()))
        self.seen = self.seen[self.seen.index(text) + len(text):]

    def page_message(self, start, timeout=10):
        """The board's next word to the page that begins with `start`."""
        end = time.time() + timeout
        while not any(m.startswith(start) for m in self.messages):
            assert time.time() < end, f"no {start!r} among {self.messages!r}"
            self.take(max(0.1, end - time.time()))
        return next(m for m in self.messages if m.startswith(start))

    def close(self):
        self.socket.close()


def http_get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


if __name__ == "__main__":
    KESTOVAR, BOARD = sys.argv[1], sys.argv[2]
    serve_test.KESTOVAR, serve_test.BOARD = KESTOVAR, BOARD
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
