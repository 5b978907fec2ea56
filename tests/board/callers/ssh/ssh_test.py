#!/usr/bin/env python3
"""kestovar-board serve --ssh from outside: OpenSSH's ssh in tmux logging in (password and key),
reading a file and logging off; a ZMODEM download with rz behind ssh; paramiko for what the board
refuses (commands, sftp, forwarding, X11, a key not listed, wrong passwords) and a window change
in the middle of the viewer."""
import base64
import hashlib
import os
import pty
import pwd
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    import paramiko
except ImportError:  # a Python of its own beside Debian's, whose python3-paramiko it lacks
    sys.path.append("/usr/lib/python3/dist-packages")
    import paramiko

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
from vterm_screen import VTermScreen  # noqa: E402

KESTOVAR = None
BOARD = None
SSH_OPTIONS = ["-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
               "-o", "LogLevel=ERROR"]


class Board:
    """A system directory of its own with a server taking telnet and SSH callers. Under root (as
    in CI) the board's files and programs are nobody's, since serve takes no calls as root."""

    def __init__(self, settings=""):
        self.account = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
        self.temp = tempfile.TemporaryDirectory(prefix="kestovar-ssh-")
        self.sysdir = os.path.join(self.temp.name, "board")
        self.own()
        subprocess.run([KESTOVAR, "--sysdir", self.sysdir, "--init", "off"], check=True,
                       capture_output=True, start_new_session=True, **self.as_account())
        with open(os.path.join(self.sysdir, "BOARD.CFG"), "a") as cfg:
            cfg.write("\nLevel = 5, 0, 0\n" + settings)
        with open(os.path.join(self.sysdir, "files", "ABOUT.TXT"), "w") as f:
            f.write("".join(f"About line {n}\r\n" for n in range(1, 81)))
        self.board("user", "add", "ann", "--level", "10", "--password-stdin",
                   input="secret99\n")
        self.own()
        user = ["--user", self.account.pw_name] if self.account else []
        self.server = subprocess.Popen(
            [BOARD, "serve", "--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0",
             "--sysdir", self.sysdir, *user], stderr=subprocess.PIPE, start_new_session=True)
        self.started = ""
        while "Listening for SSH" not in self.started:
            line = self.server.stderr.readline().decode()
            assert line, self.started
            self.started += line
        self.port = int(re.search(r"Listening for SSH on 127\.0\.0\.1:(\d+)", self.started)[1])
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

    def board(self, *words, input=None):
        return subprocess.run([BOARD, *words, "--sysdir", self.sysdir], input=input, text=True,
                              capture_output=True, start_new_session=True, **self.as_account())

    def key(self, name):
        """A new Ed25519 key pair in the test's folder; the private key's path."""
        path = os.path.join(self.temp.name, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path],
                       check=True)
        return path

    def log(self):
        with open(os.path.join(self.sysdir, "ACTIVITY.LOG"), "rb") as f:
            return f.read().decode("latin-1")

    def wait_log(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.log():
            assert time.time() < end, f"no {text!r} in {self.log()}"
            time.sleep(0.05)

    def paramiko(self, user="ann", password="secret99", key=None):
        client = paramiko.SSHClient()
        client.set_missing_host_key_policy(paramiko.AutoAddPolicy())
        client.connect("127.0.0.1", self.port, username=user, password=password,
                       key_filename=key, look_for_keys=False, allow_agent=False, timeout=10)
        return client

    def close(self):
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            self.server.wait(timeout=30)
        self.server.stderr.close()
        self.temp.cleanup()


def read_until(channel, text, timeout=10):
    """What the channel says until `text` (bytes) has come."""
    seen = b""
    end = time.time() + timeout
    while text not in seen:
        assert time.time() < end, f"no {text!r} in {seen[-2000:]!r}"
        if channel.recv_ready():
            seen += channel.recv(65536)
        else:
            time.sleep(0.02)
    return seen


def logged_in_shell(board, width=80, height=25):
    client = board.paramiko()
    channel = client.invoke_shell(term="xterm", width=width, height=height)
    read_until(channel, b"Your choice:")
    return client, channel


def top_line(received):
    """The number of the text's line on top of the viewer's window, as libvterm shows it."""
    screen = VTermScreen(received, utf8=True)
    lines = re.findall(r"About line (\d+)", screen.text())
    screen.close()
    return int(lines[0]) if lines else None


class Tmux:
    def __init__(self, command, columns=100, rows=30):
        self.name = f"kestovar-ssh-{os.getpid()}"
        subprocess.run(["tmux", "kill-session", "-t", self.name], capture_output=True)
        subprocess.run(["tmux", "new-session", "-d", "-s", self.name, "-x", str(columns), "-y",
                        str(rows), command + "; sleep 60"], check=True)

    def screen(self):
        return subprocess.run(["tmux", "capture-pane", "-p", "-t", self.name],
                              capture_output=True, text=True).stdout

    def wait(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.screen():
            assert time.time() < end, f"no {text!r} on\n{self.screen()}"
            time.sleep(0.1)

    def keys(self, *keys, literal=False):
        subprocess.run(["tmux", "send-keys", "-t", self.name] + (["-l"] if literal else []) +
                       list(keys), check=True)

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.name], capture_output=True)


@unittest.skipUnless(shutil.which("tmux") and shutil.which("ssh") and shutil.which("sshpass"),
                     "needs tmux, ssh and sshpass")
class OpenSshCaller(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)

    def session(self, ssh_words):
        tmux = Tmux(" ".join(ssh_words))
        self.addCleanup(tmux.close)
        return tmux

    def read_and_log_off(self, tmux):
        tmux.wait("Your choice:")
        tmux.keys("r")
        tmux.wait("File to read")
        tmux.keys("D:\\ABOUT.TXT", literal=True)
        tmux.keys("Enter")
        tmux.wait("About line 20")
        self.assertNotIn("About line 40", tmux.screen())
        tmux.keys("Down")
        tmux.wait("About line 40")
        tmux.keys("Escape")
        tmux.wait("Your choice:")
        tmux.keys("g")
        tmux.wait("Goodbye")
        self.board.wait_log('Caller "ann" off line: the caller said goodbye')

    def test_a_password_login_reads_a_file_with_the_cursor_keys_and_logs_off(self):
        tmux = self.session(["SSHPASS=secret99", "sshpass", "-e", "ssh", *SSH_OPTIONS,
                             "-o", "PubkeyAuthentication=no", "-p", str(self.board.port),
                             "ann@127.0.0.1"])
        self.read_and_log_off(tmux)
        log = self.board.log()
        self.assertRegex(
            log, r'Login from 127\.0\.0\.1:\d+: "ann" logged in \(ssh, (keyboard-interactive|password)\)')
        self.assertRegex(log, r'Call by ssh from 127\.0\.0\.1:\d+: terminal "tmux-256color", '
                              r'100 x 30')

    def test_a_listed_key_logs_in_and_a_removed_one_no_longer_does(self):
        key = self.board.key("laptop")
        added = self.board.board("user", "set", "ann", "--add-key", key + ".pub")
        self.assertEqual(added.returncode, 0, added.stderr)
        listed = self.board.board("user", "list").stdout
        fingerprint = re.search(r"key (SHA256:\S+) ssh-ed25519 laptop", listed)[1]
        ssh = ["ssh", *SSH_OPTIONS, "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-i", key,
               "-p", str(self.board.port), "ann@127.0.0.1"]
        self.read_and_log_off(self.session(ssh))
        self.assertRegex(self.board.log(), r'Login from 127\.0\.0\.1:\d+: "ann" logged in \(ssh, publickey\)')

        removed = self.board.board("user", "set", "ann", "--del-key", fingerprint)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        refused = subprocess.run(ssh[:-1] + ["-T", "ann@127.0.0.1"], capture_output=True,
                                 timeout=30, stdin=subprocess.DEVNULL)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn(f'for "ann" (ssh, publickey): key not listed {fingerprint}',
                      self.board.log())

    def test_zmodem_downloads_and_uploads_behind_ssh_arrive_byte_for_byte(self):
        key = self.board.key("laptop")
        self.board.board("user", "set", "ann", "--add-key", key + ".pub")
        data = bytes(range(256)) * 4096 + b"\r\n\r\x00\x18\x11\x13\xff" * 4096
        with open(os.path.join(self.board.sysdir, "files", "BIG.BIN"), "wb") as f:
            f.write(data)
        downloads = os.path.join(self.board.temp.name, "downloads")
        os.mkdir(downloads)
        pid, terminal = pty.fork()
        if pid == 0:
            os.execvp("ssh", ["ssh", *SSH_OPTIONS, "-tt", "-o", "BatchMode=yes",
                              "-o", "IdentitiesOnly=yes", "-i", key, "-p", str(self.board.port),
                              "ann@127.0.0.1"])
        self.addCleanup(lambda: (os.kill(pid, signal.SIGKILL), os.waitpid(pid, 0)))
        said = expect(terminal, b"Your choice:")
        os.write(terminal, b"l")
        expect(terminal, b"Files to download")
        os.write(terminal, b"D:\\BIG.BIN\r")
        said = expect(terminal, b"**\x18B00")
        rz = subprocess.Popen(["rz", "--zmodem", "--binary", "--restricted"], cwd=downloads,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        relay(terminal, rz, said[said.index(b"**\x18B00"):])
        self.assertEqual(rz.wait(timeout=60), 0)
        with open(os.path.join(downloads, "BIG.BIN"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.board.wait_log("BIG.BIN")

        expect(terminal, b"Press Enter")
        os.write(terminal, b"\r")
        expect(terminal, b"Your choice:")
        os.write(terminal, b"u")
        said = expect(terminal, b"**\x18B01")
        sz = subprocess.Popen(["sz", "--zmodem", "--binary", "BIG.BIN"], cwd=downloads,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        relay(terminal, sz, said[said.index(b"**\x18B01"):])
        self.assertEqual(sz.wait(timeout=60), 0)
        expect(terminal, b"Description:")
        os.write(terminal, b"Back again\r")
        self.board.wait_log("Upload received")
        with open(os.path.join(self.board.sysdir, "files", "UPLOAD", "BIG.BIN"), "rb") as f:
            self.assertEqual(f.read(), data)


def expect(fd, text, timeout=15):
    seen = b""
    end = time.time() + timeout
    while text not in seen:
        assert time.time() < end, f"no {text!r} in {seen[-1000:]!r}"
        if select.select([fd], [], [], 0.1)[0]:
            seen += os.read(fd, 65536)
    return seen


def relay(terminal, program, pending):
    """Moves bytes between the ssh client's terminal and `program` until the program's output
    ends. The program's last bytes (sz's "OO", rz's closing header) are often written just before
    it exits, so the relay runs to the end of its output, not to its exit."""
    output = program.stdout.fileno()
    os.set_blocking(output, False)
    program.stdin.write(pending)
    program.stdin.flush()
    while True:
        ready = select.select([terminal, output], [], [], 0.2)[0]
        if terminal in ready:
            try:
                piece = os.read(terminal, 65536)
            except OSError:
                break
            try:
                program.stdin.write(piece)
                program.stdin.flush()
            except BrokenPipeError:
                pass
        if output in ready:
            piece = os.read(output, 65536)
            if not piece:
                break
            while piece:
                put = os.write(terminal, piece)
                piece = piece[put:]


class Refusals(unittest.TestCase):
    """Only a shell on a terminal: everything else is refused and logged."""

    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)

    def test_commands_subsystems_forwarding_and_x11_are_refused_and_logged(self):
        client = self.board.paramiko()
        self.addCleanup(client.close)
        transport = client.get_transport()
        cases = [
            ("a command", lambda: transport.open_session().exec_command("id")),
            ('the subsystem "sftp"', lambda: client.open_sftp()),
            ("port forwarding (direct-tcpip)",
             lambda: transport.open_channel("direct-tcpip", ("127.0.0.1", 22), ("127.0.0.1", 0))),
            ("remote port forwarding", lambda: transport.request_port_forward("127.0.0.1", 0)),
            ("a shell without a terminal", lambda: transport.open_session().invoke_shell()),
        ]
        for logged, attempt in cases:
            with self.subTest(logged):
                with self.assertRaises((paramiko.SSHException, EOFError)):
                    attempt()
                self.board.wait_log(f"SSH: refused {logged}")
        # X11 and the agent are asked for without a reply: logged, and the shell that follows
        # works.
        channel = transport.open_session()
        channel.get_pty(term="xterm")
        channel.request_x11(single_connection=True)
        channel.request_forward_agent(lambda forwarded: None)
        channel.invoke_shell()
        read_until(channel, b"Your choice:")
        self.board.wait_log("SSH: refused X11 forwarding")
        self.board.wait_log("SSH: refused agent forwarding")

    def test_a_caller_asking_again_and_again_fills_no_log(self):
        client, channel = logged_in_shell(self.board)
        self.addCleanup(client.close)
        transport = client.get_transport()
        for port in range(100):
            message = paramiko.Message()
            message.add_byte(paramiko.common.cMSG_GLOBAL_REQUEST)
            message.add_string("tcpip-forward")
            message.add_boolean(False)
            message.add_string("127.0.0.1")
            message.add_int(2000 + port)
            transport._send_user_message(message)
        for _ in range(30):
            with self.assertRaises(paramiko.SSHException):
                transport.open_session(timeout=5)
        self.board.wait_log('SSH: more refused requests for "ann" are not logged')
        channel.send(b"g")
        read_until(channel, b"Goodbye")
        self.board.wait_log("the caller said goodbye")
        self.assertEqual(self.board.log().count("SSH: refused"), 20)

    def test_wrong_passwords_are_refused_and_a_key_not_listed_is_no_way_in(self):
        for password in ("wrong1", "wrong2"):
            with self.assertRaises(paramiko.AuthenticationException):
                self.board.paramiko(password=password)
        self.assertEqual(len(re.findall(
            r'Login refused from 127\.0\.0\.1:\d+ for "ann" \(ssh, password\): wrong password',
            self.board.log())), 2)
        with self.assertRaises(paramiko.AuthenticationException):
            self.board.paramiko(user="nobody", password="whatever1")
        # A name that is no user's is its length and a hash, never the name.
        self.board.wait_log('for an unknown name (6 characters, #')
        self.assertNotIn("nobody", self.board.log())
        with self.assertRaises(paramiko.AuthenticationException):
            self.board.paramiko(password=None, key=self.board.key("stranger"))
        self.board.wait_log('for "ann" (ssh, publickey): key not listed SHA256:')
        self.assertNotIn("logged in", self.board.log())

    def test_three_wrong_tries_on_one_connection_end_it(self):
        sock = socket.create_connection(("127.0.0.1", self.board.port))
        transport = paramiko.Transport(sock)
        transport.start_client(timeout=10)
        for n in range(3):
            with self.assertRaises((paramiko.AuthenticationException, paramiko.SSHException,
                                    EOFError)):
                transport.auth_password("ann", f"wrong{n}")
        self.board.wait_log("after 3 wrong tries")
        end = time.time() + 10
        while transport.is_active() and time.time() < end:
            time.sleep(0.05)
        self.assertFalse(transport.is_active())
        transport.close()

    def test_keys_not_listed_end_the_call_after_six_whether_asked_about_or_sent_signed(self):
        # paramiko sends each key signed at once; OpenSSH asks first. Both are counted.
        key = paramiko.Ed25519Key.from_private_key_file(self.board.key("stranger"))
        transport = connected(self.board)
        self.addCleanup(transport.close)
        refused = 0
        for _ in range(20):
            try:
                transport.auth_publickey("ann", key)
            except paramiko.AuthenticationException:
                refused += 1
            except (paramiko.SSHException, EOFError, ConnectionError):
                break  # the board ended the connection (a reset when a packet was in flight)
        self.assertLess(refused, 20)  # the connection ended
        self.board.wait_log("after 6 refused keys")
        self.assertEqual(self.board.log().count("key not listed"), 6)


class LoginTime(unittest.TestCase):
    def test_a_connection_that_never_finishes_the_handshake_ends_at_login_time(self):
        board = Board("LoginTime = 10\n")
        self.addCleanup(board.close)
        cases = {"silent": b"", "a banner, then silence": b"SSH-2.0-OpenSSH_9.2\r\n",
                 "half a banner": b"SSH-2.0-Open"}
        lasted = {}

        def hold(name, first):
            with socket.create_connection(("127.0.0.1", board.port)) as sock:
                started = time.time()
                sock.sendall(first)
                sock.settimeout(30)
                try:
                    while sock.recv(4096):
                        pass
                except ConnectionError:
                    pass  # ended with a reset: ended all the same
                lasted[name] = time.time() - started

        threads = [threading.Thread(target=hold, args=case) for case in cases.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(40)
        for name in cases:
            with self.subTest(name):
                # Ended by the call itself, not by the server's backstop ten seconds later.
                self.assertLess(lasted[name], 15)
        board.wait_log("ended: the time for the login was up")
        self.assertEqual(board.log().count("ended: the time for the login was up"), len(cases))



def wrong_try(transport, method, password):
    """One try by `method` that the board refuses; when its answer came."""
    with assert_refused():
        if method == "password":
            transport.auth_password("ann", password)
        else:
            transport.auth_interactive("ann", lambda title, words, prompts: [password] * len(prompts))
    return time.time()


class assert_refused:
    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        assert kind is not None, "the try was taken"
        return issubclass(kind, (paramiko.AuthenticationException, paramiko.SSHException, EOFError))


def connected(board):
    transport = paramiko.Transport(socket.create_connection(("127.0.0.1", board.port)))
    transport.start_client(timeout=10)
    return transport


class WrongTryDelays(unittest.TestCase):
    """As at the telnet login: each wrong try waits LoginFailDelay, and the tries of one address
    are spaced across its connections."""

    def test_a_wrong_try_by_either_method_waits_the_delay_and_the_right_password_still_works(self):
        board = Board("LoginFailDelay = 2\n")
        self.addCleanup(board.close)
        transport = connected(board)
        self.addCleanup(transport.close)
        for method, password in (("password", "wrong-one"), ("keyboard-interactive", "wrong-two")):
            with self.subTest(method=method):
                asked = time.time()
                self.assertGreaterEqual(wrong_try(transport, method, password) - asked, 1.8)
                board.wait_log(f'for "ann" (ssh, {method}): wrong password')
        transport.auth_password("ann", "secret99")  # the last of three tries
        channel = transport.open_session()
        channel.get_pty(term="xterm")
        channel.invoke_shell()
        read_until(channel, b"Your choice:")

    def test_the_last_try_waits_too_and_tries_are_spaced_across_connections(self):
        board = Board("LoginFailDelay = 0\nPerSourceMaxStartups = 8\n")
        self.addCleanup(board.close)
        answers, failures = [], []
        lock = threading.Lock()

        def guess(transport):
            try:
                for attempt in range(3):  # the third ends the connection
                    answered = wrong_try(transport, ("password", "keyboard-interactive")[attempt % 2],
                                         f"guess{attempt}")
                    with lock:
                        answers.append(answered)
            except AssertionError as failure:
                failures.append(failure)
            finally:
                transport.close()

        transports = [connected(board) for _ in range(4)]
        threads = [threading.Thread(target=guess, args=(t,)) for t in transports]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        self.assertEqual(failures, [])
        self.assertEqual(len(answers), 12)
        # One try each half second from one address, whatever the number of connections, the
        # try that ends a connection among them: twelve answers take 5.5 s at the least.
        answers.sort()
        self.assertGreaterEqual(answers[-1] - answers[0], 5.0, answers)
        self.assertEqual(board.log().count("after 3 wrong tries"), 4)


class Terminal(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)

    def test_a_window_change_mid_viewer_draws_the_viewer_anew(self):
        client, channel = logged_in_shell(self.board, 80, 25)
        self.addCleanup(client.close)
        self.assertRegex(self.board.board("nodes").stdout, r'ann\s+caller \(ssh\)\s')
        channel.send(b"r")
        read_until(channel, b"File to read")
        channel.send(b"D:\\ABOUT.TXT\r")
        read_until(channel, b"About line 20")
        time.sleep(0.5)
        while channel.recv_ready():
            channel.recv(65536)
        time.sleep(0.5)
        self.assertFalse(channel.recv_ready())  # the viewer is drawn and quiet
        channel.resize_pty(width=100, height=45)
        read_until(channel, b"About line 5 ")
        channel.send(b"\x1b[B")  # the viewer still takes the cursor keys at the new size
        read_until(channel, b"About line 21")

    def test_a_terminal_type_is_cut_at_64_bytes_and_logged_quoted(self):
        for term, logged in (("x" * 1000, '"' + "x" * 64 + '"'),
                             ("vt\x1b[31m\x07", r'"vt\x1b[31m\x07"')):
            with self.subTest(term=term[:10]):
                client = self.board.paramiko()
                channel = client.invoke_shell(term=term)
                read_until(channel, b"Your choice:")
                channel.send(b"g")
                read_until(channel, b"Goodbye")
                client.close()
                self.board.wait_log(f"terminal {logged}, 80 x 24")
                end = time.time() + 10
                while "ann" in self.board.board("nodes").stdout:  # the next call is no second one
                    self.assertLess(time.time(), end)
                    time.sleep(0.1)
        self.assertNotIn("\x1b", self.board.log())

    def test_the_viewers_page_keys_whole_or_split(self):
        client, channel = logged_in_shell(self.board, 80, 25)
        self.addCleanup(client.close)
        channel.send(b"r")
        received = read_until(channel, b"File to read")
        channel.send(b"D:\\ABOUT.TXT\r")
        received += read_until(channel, b"About line 20")

        def shows_on_top(line):
            nonlocal received
            end = time.time() + 10
            while top_line(received) != line:
                self.assertLess(time.time(), end, f"line {line} on top, not {top_line(received)}")
                received += channel.recv(65536) if channel.recv_ready() else b""
                time.sleep(0.02)

        channel.send(b"\x1b[B")  # Down: a page on
        shows_on_top(21)
        # End, Ins, PgUp and PgDn do nothing (no digit of theirs pages); Up goes back.
        channel.send(b"\x1b[4~\x1b[2~\x1b[5~\x1b[6~\x1b[A")
        shows_on_top(1)
        for piece in (b"\x1b", b"[", b"6", b"~", b"\x1b", b"O", b"B"):
            channel.send(piece)
            time.sleep(0.02)
        shows_on_top(21)

    def test_the_host_key_is_made_once_private_and_its_fingerprint_is_the_one_callers_see(self):
        key_file = os.path.join(self.board.sysdir, "SSHHOST.KEY")
        self.assertEqual(os.stat(key_file).st_mode & 0o777, 0o600)
        printed = self.board.board("hostkey")
        self.assertEqual(printed.returncode, 0, printed.stderr)
        fingerprint = re.fullmatch(r"(SHA256:\S+) \(ED25519\)\n", printed.stdout)[1]
        self.assertIn(f"SSH host key {fingerprint} (ED25519)", self.board.started)
        client = self.board.paramiko()
        self.addCleanup(client.close)
        seen = client.get_transport().get_remote_server_key()
        digest = base64.b64encode(hashlib.sha256(seen.asbytes()).digest()).decode().rstrip("=")
        self.assertEqual(f"SHA256:{digest}", fingerprint)
        self.assertEqual(seen.get_name(), "ssh-ed25519")


class Registration(unittest.TestCase):
    def test_the_name_new_registers_on_the_terminal_when_the_board_takes_new_callers(self):
        board = Board("NewCallers = Yes\n")
        self.addCleanup(board.close)
        sock = socket.create_connection(("127.0.0.1", board.port))
        transport = paramiko.Transport(sock)
        transport.start_client(timeout=10)
        transport.auth_none("new")
        channel = transport.open_session()
        channel.get_pty(term="xterm")
        channel.invoke_shell()
        read_until(channel, b"New name: ")
        channel.send(b"Bea\r")
        read_until(channel, b"Choose a password: ")
        channel.send(b"longsecret\r")
        read_until(channel, b"The password again: ")
        channel.send(b"longsecret\r")
        read_until(channel, b"Your choice:")
        transport.close()
        board.wait_log('New user "Bea" registered')
        self.assertIn('"bea"', board.board("user", "list").stdout.lower())


if __name__ == "__main__":
    KESTOVAR, BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
