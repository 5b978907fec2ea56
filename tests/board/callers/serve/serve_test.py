#!/usr/bin/env python3
"""kestovar-board serve from outside, with callers over real sockets: the telnet details a real
client sends, the logins, the caller menu and what a caller may reach, several nodes at once, and
how a call ends (goodbye, hang-up, time up, idle, the board closing)."""
import os
import pwd
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
from vterm_screen import VTermScreen  # noqa: E402

KESTOVAR = None
BOARD = None

IAC, SB, SE, WILL = 255, 250, 240, 251
TTYPE, NAWS = 24, 31


def terminal_type(name):
    return bytes([IAC, WILL, TTYPE, IAC, SB, TTYPE, 0]) + name + bytes([IAC, SE])


def window(columns, rows):
    body = columns.to_bytes(2, "big") + rows.to_bytes(2, "big")
    return bytes([IAC, SB, NAWS]) + body.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])


def board_account():
    """The account the board runs as: none of the test's own when it runs as an ordinary user;
    nobody when it runs as root (as CI does), since serve takes no calls as root."""
    return pwd.getpwnam("nobody") if os.geteuid() == 0 else None


class Board:
    """A system directory of its own with a running server; users added from outside. Under
    root, the board's files are the board account's and its programs run as that account."""

    def __init__(self, settings=""):
        self.account = board_account()
        self.temp = tempfile.TemporaryDirectory(prefix="kestovar-serve-")
        self.sysdir = os.path.join(self.temp.name, "board")
        self.own()
        self.run([KESTOVAR, "--sysdir", self.sysdir, "--init", "off"])
        with open(os.path.join(self.sysdir, "BOARD.CFG"), "a") as cfg:
            cfg.write("\nLevel = 5, 0, 0\n" + settings)
        self.write("files/ABOUT.TXT", "".join(f"About line {n}\r\n" for n in range(1, 61)))
        self.server = None

    def as_account(self):
        """What subprocess needs to run a program as the board account."""
        if not self.account:
            return {}
        return {"user": self.account.pw_uid, "group": self.account.pw_gid, "extra_groups": []}

    def run(self, words, **options):
        """One of the board's programs, run to its end as the board account."""
        return subprocess.run(words, check=options.pop("check", True), capture_output=True,
                              start_new_session=True, **self.as_account(), **options)

    def own(self, path=None):
        """Gives `path` (by default the whole test folder) and what lies below it to the board
        account, as a sysop's files are the board user's."""
        if not self.account:
            return
        top = path or self.temp.name
        os.chown(top, self.account.pw_uid, self.account.pw_gid)
        for where, folders, files in os.walk(top):
            for name in folders + files:
                os.chown(os.path.join(where, name), self.account.pw_uid, self.account.pw_gid,
                         follow_symlinks=False)

    def write(self, name, text):
        path = os.path.join(self.sysdir, name)
        with open(path, "w") as f:
            f.write(text)
        self.own(path)
        return path

    def add_user(self, name, password, level=10):
        self.run([BOARD, "user", "add", name, "--level", str(level), "--password-stdin",
                  "--sysdir", self.sysdir], input=(password + "\n").encode())

    def serve_words(self):
        """serve on a port of the system's choosing; as the board account under root."""
        words = [BOARD, "serve", "--listen", "127.0.0.1:0", "--sysdir", self.sysdir]
        return words + (["--user", self.account.pw_name] if self.account else [])

    def start(self, preexec_fn=None):
        self.own()
        self.server = subprocess.Popen(self.serve_words(), stderr=subprocess.PIPE,
                                       start_new_session=True, preexec_fn=preexec_fn)
        line = self.server.stderr.readline().decode()
        found = re.search(r"Listening on 127\.0\.0\.1:(\d+)", line)
        assert found, line
        self.port = int(found.group(1))
        os.set_blocking(self.server.stderr.fileno(), False)

    def stop(self, sig=signal.SIGTERM):
        if self.server and self.server.poll() is None:
            self.server.send_signal(sig)
            self.server.wait(timeout=30)
        if self.server:
            self.server.stderr.close()

    def log(self):
        with open(os.path.join(self.sysdir, "ACTIVITY.LOG"), "rb") as f:
            return f.read().decode("latin-1")

    def wait_log(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.log():
            assert time.time() < end, f"no {text!r} in {self.log()}"
            time.sleep(0.05)

    def wait_off_line(self, node=1, timeout=10):
        """Waits for node `node`'s on-line record to go: it goes once the call's process is done
        with it, a moment after the session's last log line."""
        online = os.path.join(self.sysdir, "nodes", str(node), "ONLINE.TXT")
        end = time.time() + timeout
        while os.path.exists(online) and time.time() < end:
            time.sleep(0.05)
        return not os.path.exists(online)

    def close(self):
        self.stop()
        self.temp.cleanup()


class Screen:
    """What a terminal shows of the board's output: the cursor moves, erases and text the
    board's renderer sends (colours are left out), so that a test reads the screen, not the
    difference that redrew it."""

    SEQUENCE = re.compile(rb"\x1b\[([?0-9;]*)([A-Za-z])|\x1b[78]|([\r\n\x07\x08\f])|([^\x1b\r\n\x07\x08\f]+)")

    def __init__(self, encoding):
        self.encoding = encoding
        self.rows = [[" "] * 80 for _ in range(25)]
        self.row = self.column = 0

    def feed(self, data):
        for found in self.SEQUENCE.finditer(data):
            parameters, final, control, text = found.groups()
            if text is not None:
                self.put(text.decode(self.encoding, "replace"))
            elif control is not None:
                if control == b"\r":
                    self.column = 0
                elif control == b"\n":
                    self.row = min(self.row + 1, 24)
            elif final is not None:
                self.control(parameters.decode(), final.decode())

    def put(self, text):
        for character in text:
            if self.column < 80:
                self.rows[self.row][self.column] = character
            self.column += 1

    def control(self, parameters, final):
        numbers = [int(n) if n.isdigit() else 0 for n in parameters.lstrip("?").split(";")]
        first = numbers[0] or 1
        if final == "H":
            self.row = min(max(first, 1), 25) - 1
            self.column = (numbers[1] if len(numbers) > 1 and numbers[1] else 1) - 1
        elif final == "C":
            self.column += first
        elif final == "K":
            for column in range(min(self.column, 80), 80):
                self.rows[self.row][column] = " "
        elif final == "J" and numbers[0] == 2:
            self.rows = [[" "] * 80 for _ in range(25)]

    def text(self):
        return "\n".join("".join(row) for row in self.rows)


class Caller:
    """A caller's raw socket: what it sends goes as it is, what it receives is kept whole. Its
    terminal answers the board's cursor-position probe as a terminal of its encoding would (the
    zero-width character of the probe is three glyphs in cp437), unless it has no ANSI."""

    PROBE = b"\r\xe2\x80\x8b\x1b[6n"

    def __init__(self, port, first=b"", encoding="cp437", ansi=True, source=None):
        self.socket = socket.create_connection(
            ("127.0.0.1", port), timeout=10, source_address=(source, 0) if source else None)
        self.screen = Screen(encoding)
        self.received = b""
        self.seen = 0  # where wait_for starts looking
        self.probe_column = (1 if encoding == "utf-8" else 4) if ansi else None
        if first:
            self.send(first)

    def send(self, data):
        self.socket.sendall(data)

    def read_until(self, done, what, timeout):
        """Reads until done() holds; what() describes the wait when it fails."""
        end = time.time() + timeout
        while not done():
            left = end - time.time()
            if left <= 0:
                raise AssertionError(f"no {what()}")
            self.socket.settimeout(left)
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise AssertionError(f"hung up before {what()}")
            self.take(data)

    def take(self, data):
        before = len(self.received)
        self.received += data
        self.screen.feed(data)
        probe = self.received.find(self.PROBE, max(0, before - len(self.PROBE)))
        if probe >= 0 and self.probe_column is not None and probe + len(self.PROBE) > before:
            self.send(b"\x1b[1;%dR" % self.probe_column)

    def wait_for(self, pattern, timeout=10):
        """Reads until `pattern` (bytes, a regular expression) is in what came after the mark."""
        self.read_until(lambda: re.search(pattern, self.received[self.seen:]),
                        lambda: f"{pattern!r} in {self.received[-1500:]!r}", timeout)
        return self.received

    def wait_for_screen(self, pattern, timeout=10):
        """Reads until the screen shows `pattern` (a regular expression, or a test of the text)."""
        shows = pattern if callable(pattern) else lambda text: re.search(pattern, text)
        self.read_until(lambda: shows(self.screen.text()),
                        lambda: f"{pattern!r} on the screen:\n{self.screen.text()}", timeout)

    def back_on_menu(self):
        """Waits for the menu alone on the screen: nothing of a function's end is left."""
        self.wait_for_screen(lambda text: "Your choice" in text and "Press Enter" not in text)

    def mark(self):
        self.seen = len(self.received)

    def log_in(self, name=b"Ann", password=b"secret12"):
        self.wait_for(b"Name")
        self.send(name + b"\r\n")
        self.wait_for(b"Password")
        self.send(password + b"\r\n")

    def closed(self, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            self.socket.settimeout(max(0.01, end - time.time()))
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                return True
            if not data:
                return True
            self.take(data)
        return False

    def close(self):
        self.socket.close()


class ServeTest(unittest.TestCase):
    settings = "Nodes = 2\n"

    def setUp(self):
        self.board = Board(self.settings)
        self.board.add_user("Ann", "secret12")
        self.board.add_user("Sam", "sysop123", level=100)
        self.board.start()
        self.callers = []

    def tearDown(self):
        for caller in self.callers:
            caller.close()
        self.board.close()

    def call(self, first=b"", **terminal):
        caller = Caller(self.board.port, first, **terminal)
        self.callers.append(caller)
        return caller

    def on_menu(self, first=b"", name=b"Ann", password=b"secret12", **terminal):
        caller = self.call(first, **terminal)
        caller.log_in(name, password)
        caller.wait_for_screen("Your choice")
        return caller


class Menu(ServeTest):
    def test_a_caller_reads_a_file_pages_with_a_split_cursor_key_and_says_goodbye(self):
        caller = self.on_menu()
        self.assertNotIn("sysop screen", caller.screen.text())
        caller.send(b"r")
        caller.wait_for_screen("File to read")
        caller.send(b"D:\\ABOUT.TXT\r")
        caller.wait_for_screen("About line 20")
        for piece in (b"\x1b", b"[", b"B"):
            caller.send(piece)
            time.sleep(0.05)
        caller.wait_for_screen("About line 40")
        caller.send(b"q")
        caller.back_on_menu()
        caller.send(b"g")
        caller.wait_for(b"Goodbye")
        self.assertTrue(caller.closed())
        self.assertIn('"Ann" off line: the caller said goodbye', self.board.log())

    def test_a_caller_reaches_nothing_outside_the_caller_folders(self):
        outside = self.board.write("SECRET.TXT", "not for callers\r\n")
        os.symlink(outside, os.path.join(self.board.sysdir, "files", "LINK.TXT"))
        caller = self.on_menu()
        cases = [(b"r", b"S:\\SECRET.TXT", "outside the folders open to callers"),
                 (b"r", outside.encode(), "outside the folders open to callers"),
                 (b"r", b"D:\\LINK.TXT", "outside the folders open to callers"),
                 (b"r", b"D:\\..\\SECRET.TXT", "no such file"),  # .. stays at the root
                 (b"r", b"D:\\UPLOAD", "not a file"),
                 (b"d", b"C:\\etc", "outside the folders open to callers"),
                 (b"d", b"D:\\ABOUT.TXT", "not a folder")]
        for key, path, said in cases:
            with self.subTest(path=path):
                caller.send(key)
                caller.wait_for_screen(r"\(such as")
                caller.send(path + b"\r")
                caller.wait_for_screen(re.escape(said))
                caller.send(b"\r")
                caller.back_on_menu()
        self.assertNotIn(b"not for callers", caller.received)
        self.assertIn('Caller refused "S:\\SECRET.TXT"', self.board.log())

    def test_a_caller_lists_a_folder_and_a_file_area_and_sees_no_server_path(self):
        self.board.write("files/FILES.BBS", "ABOUT.TXT  All about the board\r\n")
        caller = self.on_menu()
        caller.send(b"d")
        caller.wait_for_screen(r"\(such as D:\\; drives D:\)")
        caller.send(b"D:\\\r")
        caller.wait_for_screen("ABOUT.TXT")
        caller.send(b"q")
        caller.back_on_menu()
        caller.send(b"r")
        caller.wait_for_screen(r"\(such as")
        caller.send(b"d:/./about.txt\r")  # shown in its DOS form
        caller.wait_for_screen(r"D:\\ABOUT\.TXT")
        caller.send(b"q")
        caller.back_on_menu()
        caller.send(b"f")
        caller.wait_for_screen("Area number")
        caller.send(b"1\r")
        caller.wait_for_screen("All about the board")
        self.assertNotIn(self.board.sysdir.encode(), caller.received)
        self.assertNotIn(self.board.sysdir.upper().encode(), caller.received)

    def test_a_download_copies_nothing_on_the_board_and_the_sysop_screen_is_the_sysops(self):
        # The transfers themselves are in transfer_test.py.
        caller = self.on_menu()
        caller.send(b"l")
        caller.wait_for_screen("Files to download")
        caller.send(b"\r")
        caller.wait_for_screen("Press Enter")
        caller.send(b"\r")
        caller.back_on_menu()
        caller.send(b"s")  # not Ann's: the key does nothing
        caller.send(b"w")
        caller.wait_for_screen(r"Node +User(.|\n)*Ann")
        download = os.path.join(self.board.sysdir, "download")
        self.assertEqual(os.listdir(download) if os.path.exists(download) else [], [])
        sysop = self.on_menu(name=b"Sam", password=b"sysop123")
        self.assertIn("The sysop screen", sysop.screen.text())
        sysop.send(b"s")
        sysop.wait_for_screen("View a text file")


class Keys(ServeTest):
    GAPS = (0.005, 0.01, 0.015, 0.02, 0.05)  # seconds between the segments of one key

    def split(self, caller, key, gap):
        for byte in key:
            caller.send(bytes([byte]))
            time.sleep(gap)

    def test_cursor_and_function_keys_never_pick_an_item_or_land_in_a_line(self):
        caller = self.on_menu()
        for gap in self.GAPS:
            with self.subTest(gap=gap):
                for key in (b"\x1b[D", b"\x1bOR", b"\x1b[15~"):  # Left, F3, F5
                    self.split(caller, key, gap)
                caller.send(b"w")  # an item after them comes at once
                caller.wait_for_screen(r"Node +User")
                self.assertNotIn("such as", caller.screen.text())
                caller.send(b"\r")
                caller.back_on_menu()
                caller.send(b"r")
                caller.wait_for_screen(r"\(such as")
                caller.send(b"D:\\ABOUTTXT")
                for _ in range(3):
                    self.split(caller, b"\x1b[D", gap)
                caller.send(b".")
                self.split(caller, b"\x1b[F", gap)  # End
                caller.send(b"\r")
                caller.wait_for_screen("About line 1")
                caller.send(b"q")
                caller.back_on_menu()
        self.assertNotIn("[D", self.board.log())


    def test_the_viewers_page_keys_in_every_form_a_terminal_sends_them(self):
        caller = self.on_menu()
        caller.send(b"r")
        caller.wait_for_screen("File to read")
        caller.send(b"D:\\ABOUT.TXT\r")
        top = lambda: self.top_line(caller)
        caller.read_until(lambda: top() == 1, lambda: f"line 1 on top, not {top()}", 10)
        # Down and Up, the application cursor mode's Down, whole and a byte at a time, behind
        # PgDn or PgUp, which page nothing; then the other keys the viewer ignores (End, Home,
        # Ins, Del, F5: no digit of theirs pages), and Down.
        steps = [(b"\x1b[B", 0, 21), (b"\x1b[6~\x1b[B", 0.02, 41), (b"\x1b[5~\x1b[A", 0.03, 21),
                 (b"\x1b[A", 0, 1), (b"\x1bOB", 0.02, 21),
                 (b"\x1b[4~\x1b[F\x1b[1~\x1b[H\x1b[2~\x1b[3~\x1b[15~\x1b[B", 0, 41)]
        for key, gap, line in steps:
            with self.subTest(key=key, gap=gap):
                self.split(caller, key, gap) if gap else caller.send(key)
                caller.read_until(lambda: top() == line,
                                  lambda: f"line {line} on top, not {top()}", 10)

    def top_line(self, caller):
        """The number of the text's line on top of the viewer's window, as libvterm shows it."""
        screen = VTermScreen(caller.received)
        lines = re.findall(r"About line (\d+)", screen.text())
        screen.close()
        return int(lines[0]) if lines else None


class Telnet(ServeTest):
    def test_the_terminal_type_chooses_pc_bytes_or_utf8(self):
        for name, line in ((b"syncterm", b"\xc4\xc4\xc4"),
                           (b"XTERM-256COLOR", "───".encode())):
            with self.subTest(name=name):
                caller = self.on_menu(terminal_type(name))
                caller.send(b"r")
                caller.wait_for_screen("File to read")
                caller.send(b"D:\\ABOUT.TXT\r")
                caller.wait_for_screen("About line 20")
                self.assertIn(line, caller.received)
                caller.close()

    def test_protocol_oddities_leave_the_data_whole(self):
        # A window of 255 x 0 (the 255 doubled), then 0 x 0; a subnegotiation that never ends
        # before the name; the name's IAC split across packets; CR NUL as Enter.
        caller = self.call(window(255, 0) + window(0, 0))
        caller.wait_for(b"Name")
        caller.send(bytes([IAC, SB, 39]) + b"x" * 20000 + bytes([IAC, SE]))
        caller.send(b"An")
        caller.send(bytes([IAC]))
        time.sleep(0.05)
        caller.send(bytes([241]) + b"n\r\x00")  # IAC NOP between the letters
        caller.wait_for(b"Password")
        caller.send(b"secret12\r\x00")
        caller.wait_for_screen("Your choice")
        self.assertIn('"Ann" logged in', self.board.log())

    def test_after_dont_echo_the_login_echoes_nothing(self):
        for answer, echoed in ((b"", True), (bytes([IAC, 254, 1]), False)):  # IAC DONT ECHO
            with self.subTest(dont_echo=not echoed):
                caller = self.call()
                caller.wait_for(b"Name")
                caller.send(answer)  # the answer to the board's WILL ECHO
                time.sleep(0.1)
                caller.mark()
                caller.send(b"Ann\r\n")
                caller.wait_for(b"Password")
                self.assertEqual(b"Ann" in caller.received[caller.seen:], echoed)
                caller.send(b"secret12\r\n")
                caller.wait_for_screen("Your choice")
                caller.close()
                self.board.wait_log('"Ann" off line')

    def test_a_doubled_iac_is_data_not_a_command(self):
        # The data byte FFh is no letter of a name: the name typed is Ann. Taken as a command,
        # the second FFh would have swallowed the "n".
        caller = self.call()
        caller.log_in(b"A\xff\xffnn")
        caller.wait_for_screen("Your choice")


class Logins(ServeTest):
    def test_wrong_passwords_and_unknown_names_get_the_same_answer(self):
        caller = self.call()
        for name, password in ((b"Ann", b"Hunter2x"), (b"Nobody", b"secret12")):
            caller.log_in(name, password)
            # Marked once the password is sent: the next prompt may come in the same read as the
            # answer, and must stay after the mark for the next log_in.
            caller.mark()
            caller.wait_for(b"Wrong name or password")
        self.board.wait_log('for "Ann": wrong password')
        # A name that is no user's may be a password typed at the name prompt: never logged.
        self.board.wait_log("for an unknown name (6 characters, #")
        self.assertNotIn("Hunter2x", self.board.log())
        self.assertNotIn("Nobody", self.board.log())


class Nodes(ServeTest):
    def test_two_callers_on_two_nodes_and_a_third_turned_away(self):
        first = self.on_menu()
        second = self.on_menu(name=b"Sam", password=b"sysop123")
        # A node is given at the login: the third caller logs in, then hears it.
        third = self.call()
        third.log_in()
        third.wait_for(b"All nodes are busy")
        self.assertTrue(third.closed())
        second.send(b"w")
        second.wait_for_screen(r"Ann(.|\n)*Sam")

    def test_a_call_dropped_mid_session_frees_its_node_and_saves_the_record(self):
        first = self.on_menu()
        first.send(b"r")
        first.wait_for_screen("File to read")
        first.close()
        self.board.wait_log('"Ann" off line: the caller hung up')
        self.assertTrue(self.board.wait_off_line(1))
        self.assertNotIn("not saved", self.board.log())
        self.on_menu()
        self.on_menu(name=b"Sam", password=b"sysop123")  # both nodes free again

    def test_a_call_killed_gets_its_line_in_the_log_from_the_server(self):
        caller = self.on_menu()
        server = self.board.server.pid
        with open(f"/proc/{server}/task/{server}/children") as f:
            calls = [int(pid) for pid in f.read().split()]
        self.assertEqual(len(calls), 1)
        os.kill(calls[0], signal.SIGKILL)
        self.assertTrue(caller.closed())
        self.board.wait_log("Node 1  Call ended by signal 9")

    def test_a_sysops_adjustment_is_in_the_user_database_after_a_hang_up(self):
        database = sqlite3.connect(os.path.join(self.board.sysdir, "USERS.DB"))
        database.execute("UPDATE users SET minutes_used = 7, kilobytes_downloaded = 300, day = ? "
                         "WHERE name = 'Sam'", (time.strftime("%Y-%m-%d"),))
        database.commit()
        database.close()
        sysop = self.on_menu(name=b"Sam", password=b"sysop123")
        sysop.send(b"s")
        sysop.wait_for_screen("Adjust time and kilobytes")
        sysop.send(b"a")
        sysop.wait_for_screen("1433")
        sysop.send(b"\x1b[A")  # five minutes more: five fewer used
        sysop.wait_for_screen("1438")
        sysop.send(b"\t\x1b[A\x1b[A")  # 200 kilobytes more: 200 fewer downloaded
        sysop.wait_for_screen("Time and kilobytes")
        time.sleep(0.3)
        sysop.send(b"\x1b")
        sysop.wait_for_screen(r"Press \[ENTER\]")
        sysop.close()
        self.board.wait_log('"Sam" off line: the caller hung up')
        self.assertTrue(self.board.wait_off_line(1))
        database = sqlite3.connect(os.path.join(self.board.sysdir, "USERS.DB"))
        rows = database.execute("SELECT name, minutes_used, kilobytes_downloaded FROM users "
                                "ORDER BY name").fetchall()
        database.close()
        self.assertEqual(rows, [("Ann", 0, 0), ("Sam", 2, 100)])
        self.assertIn("The sysop gave Sam 5 minutes and 200 KB", self.board.log())

    def test_closing_the_board_tells_the_callers(self):
        caller = self.on_menu()
        at_login = self.call()
        at_login.wait_for(b"Name")
        self.board.stop()
        for each in (caller, at_login):
            each.wait_for(b"The board is closing. Goodbye.")
            self.assertTrue(each.closed())
        self.assertEqual(self.board.server.returncode, 0)
        self.assertIn('"Ann" off line: the board is closing', self.board.log())


class Limits(ServeTest):
    settings = "Nodes = 2\nCallerIdle = 10\n"

    def test_an_idle_caller_is_warned_then_disconnected(self):
        caller = self.on_menu()
        caller.wait_for(b"Are you still there", timeout=15)
        caller.wait_for(b"No key for too long", timeout=15)
        self.assertTrue(caller.closed())

    def test_a_caller_silent_at_the_login_is_disconnected(self):
        caller = self.call()
        caller.wait_for(b"Name")
        self.assertTrue(caller.closed(timeout=20))
        self.board.wait_log("Login")

    def test_a_caller_without_time_is_logged_off(self):
        self.board.add_user("Tim", "timeout12", level=5)
        caller = self.call()
        caller.log_in(b"Tim", b"timeout12")
        caller.wait_for(b"Your account waits for the sysop. Goodbye.")
        self.assertTrue(caller.closed())
        self.board.wait_log("off line: the caller's level has no minutes")


class Warnings(ServeTest):
    settings = "Nodes = 2\nCallerIdle = 20\n"

    def test_a_warning_leaves_the_bottom_line_as_it_was_after_a_while(self):
        caller = self.on_menu()
        caller.wait_for_screen("Are you still there?", timeout=15)
        # No key comes: the screen is drawn as it was a few seconds later, before the hang-up.
        caller.wait_for_screen(lambda text: "still there" not in text and "Your choice" in text,
                               timeout=8)


# The sequences a plain ANSI-BBS terminal takes: cursor position, erase line and screen, and SGR
# with reset, bold, blink, reverse and the eight colours.
SGR_PLAIN = rb"(?:0|1|5|7|3[0-7]|4[0-7])"
PLAIN_ANSI = (rb"\x1b\[(?:\d+(?:;\d+)?)?[Hf]|\x1b\[0?K|\x1b\[[02]?J|\x1b\[[su]"
              rb"|\x1b\[(?:%s(?:;%s)*)?m" % (SGR_PLAIN, SGR_PLAIN))
# An xterm-like terminal takes the hidden cursor and the bright colours of 90-97 and 100-107 too.
SGR_XTERM = rb"(?:0|1|5|7|3[0-7]|4[0-7]|9[0-7]|10[0-7])"
XTERM_ANSI = (rb"\x1b\[(?:\d+(?:;\d+)?)?[Hf]|\x1b\[0?K|\x1b\[[02]?J|\x1b\[[su]|\x1b\[\?25[lh]"
              rb"|\x1b\[(?:%s(?:;%s)*)?m" % (SGR_XTERM, SGR_XTERM))
# A line of the text file in bright white on a bright red background, then in plain colours.
BRIGHT_TEXT = "\x1b[0;1;5;37;41mBright on bright red\x1b[0m and plain\r\n"


class PlainCallers(ServeTest):
    """Callers whose terminals take plain ANSI-BBS only, or no ANSI at all."""

    def after_probe(self, caller):
        return caller.received.split(Caller.PROBE, 1)[1]

    def unknown_sequences(self, caller, allowed):
        """The escape sequences sent after the probe that are not of the `allowed` forms."""
        data = self.after_probe(caller)
        return sorted({data[at:at + 12] for at in range(len(data))
                       if data[at] == 0x1B and not re.compile(allowed).match(data, at)})

    def colour_of(self, caller, text):
        """The parameters of the last SGR sent before `text` first comes."""
        before = caller.received[:caller.received.index(text)]
        return re.findall(rb"\x1b\[([0-9;]*)m", before)[-1].split(b";")

    def tour(self, caller):
        """The caller menu, both viewers (the text file in bright colours) and the nodes table."""
        self.board.write("files/BRIGHT.TXT", BRIGHT_TEXT)
        for key, path, shown in ((b"r", b"D:\\BRIGHT.TXT", "Bright on bright red"),
                                 (b"d", b"D:\\", "ABOUT.TXT")):
            caller.send(key)
            caller.wait_for_screen(r"\(such as")
            caller.send(path + b"\r")
            caller.wait_for_screen(shown)
            caller.send(b"q")
            caller.back_on_menu()
        caller.send(b"w")
        caller.wait_for_screen(r"Node +User")
        caller.send(b"\r")
        caller.back_on_menu()

    def test_a_terminal_without_ansi_gets_the_plain_screens_and_never_an_escape(self):
        caller = self.call(terminal_type(b"dumb"), ansi=False)
        caller.log_in(b"Sam", b"sysop123")
        caller.wait_for(b"Your choice")
        for key, refusal in ((b"r", b"The text viewer needs an ANSI terminal."),
                             (b"s", b"The sysop screen needs an ANSI terminal.")):
            caller.mark()
            caller.send(key)
            if key == b"r":
                caller.wait_for(b"such as")
                caller.send(b"D:\\ABOUT.TXT\r")
            caller.wait_for(re.escape(refusal))
            caller.send(b"\r")
            caller.wait_for(b"Your choice")
        caller.mark()
        caller.send(b"w")
        caller.wait_for(b"Sam +caller")
        caller.send(b"\rg")
        caller.wait_for(b"Thank you for calling")
        self.assertTrue(caller.closed())
        plain = self.after_probe(caller)
        self.assertNotIn(b"\x1b", plain)
        self.assertIn(b"|  Welcome, caller.", plain)  # WELCOME.ASC, before the login
        self.assertIn(b"| Type the letter of an item:", plain)  # CALLMENU.ASC
        self.assertIn(b"\r\n  S  The sysop screen\r\n", plain)  # the items, line by line
        self.assertIn(b"|  Good night, and call again soon.", plain)  # GOODBYE.ASC
        self.assertNotIn(b"About line", plain)

    def test_an_ansi_bbs_terminal_gets_only_the_plain_sequences(self):
        caller = self.on_menu(terminal_type(b"ansi-bbs"), name=b"Sam", password=b"sysop123")
        self.tour(caller)
        caller.send(b"s")
        caller.wait_for_screen("View a text file")
        caller.send(b"\x1b")
        caller.back_on_menu()
        self.assertEqual(self.unknown_sequences(caller, PLAIN_ANSI), [])
        # A bright red background blinks on red.
        self.assertLessEqual({b"5", b"41"}, set(self.colour_of(caller, b"Bright on")))
        self.assertTrue(b"\xc9\xcd\xcd" in caller.received, "the welcome's box, in PC bytes")

    def test_an_xterm_gets_utf8_and_no_256_colours_or_alternate_screen(self):
        caller = self.on_menu(terminal_type(b"XTERM-256COLOR"), encoding="utf-8")
        self.tour(caller)
        self.assertEqual(self.unknown_sequences(caller, XTERM_ANSI), [])
        self.assertTrue("╔══".encode() in caller.received, "the welcome's box, in UTF-8")
        self.assertIn(b"101", self.colour_of(caller, b"Bright on"))


class WelcomeScreen(ServeTest):
    def test_the_callers_screen_is_cleared_and_a_welcome_that_places_its_text_is_drawn_there(self):
        name = "Kestovar Demo Board"
        for welcome, placed in (("Plain welcome\r\n", None),
                                ("\x1b[2J\x1b[12;30HPlaced welcome\x1b[14;1H", (11, 29))):
            with self.subTest(welcome=welcome):
                self.board.write("WELCOME.ANS", welcome)
                caller = self.call()
                caller.wait_for(b"Name")
                rows = caller.screen.text().split("\n")
                # Cleared before anything is drawn (the greeting's probe comes first).
                self.assertRegex(caller.received, rb"\x1b\[2J\x1b\[H\r\n" + name.encode())
                shown = [row for row, text in enumerate(rows) if "welcome" in text]
                self.assertEqual(len(shown), 1, caller.screen.text())
                if placed is None:
                    self.assertTrue(any(name in text for text in rows[:shown[0]]))
                else:
                    self.assertEqual(rows[placed[0]].find("Placed welcome"), placed[1])
                    self.assertFalse(any(name in text for text in rows))
                name_prompt = [row for row, text in enumerate(rows) if "Name" in text]
                self.assertGreater(name_prompt[-1], shown[0])
                caller.close()


class TmuxPanes:
    """For a test case that drives terminals in tmux panes on a server of its own
    (`self.socket_name`)."""

    def tmux(self, *words):
        return subprocess.run(["tmux", "-L", self.socket_name, *words], capture_output=True,
                              timeout=30, check=True).stdout.decode("utf-8", "replace")

    def wait_for_pane(self, session, pattern, timeout=15):
        """What the pane of `session` shows once it matches `pattern`."""
        end = time.time() + timeout
        while True:
            pane = self.tmux("capture-pane", "-p", "-t", session)
            if re.search(pattern, pane):
                return pane
            self.assertLess(time.time(), end, f"no {pattern!r} in the pane {session}:\n{pane}")
            time.sleep(0.1)


@unittest.skipUnless(shutil.which("telnet") and shutil.which("tmux"),
                     "needs telnet and tmux (apt-get install inetutils-telnet tmux)")
class RealTelnet(TmuxPanes, ServeTest):
    """The telnet client a caller would use, in a tmux pane of 80 x 25 on a server of its own."""

    def test_a_caller_logs_in_reads_a_file_with_the_cursor_keys_and_logs_off(self):
        self.socket_name = f"kestovar-serve-{os.getpid()}"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "caller", "-x", "80", "-y", "25",
                  f"telnet 127.0.0.1 {self.board.port}; sleep 30")
        self.addCleanup(subprocess.run, ["tmux", "-L", self.socket_name, "kill-server"],
                        capture_output=True)
        self.wait_for_pane("caller", "Name")
        self.tmux("send-keys", "-t", "caller", "Ann", "Enter")
        self.wait_for_pane("caller", "Password")
        self.tmux("send-keys", "-t", "caller", "secret12", "Enter")
        self.wait_for_pane("caller", "Your choice")
        self.tmux("send-keys", "-t", "caller", "r")
        self.wait_for_pane("caller", "File to read")
        self.tmux("send-keys", "-t", "caller", "D:\\ABOUT.TXT", "Enter")
        self.wait_for_pane("caller", "About line 20")
        self.tmux("send-keys", "-t", "caller", "Down")
        self.wait_for_pane("caller", "About line 40")
        self.tmux("send-keys", "-t", "caller", "Up")
        self.wait_for_pane("caller", "About line 1\\b")
        self.tmux("send-keys", "-t", "caller", "Escape")
        self.wait_for_pane("caller", "Your choice")
        self.tmux("send-keys", "-t", "caller", "g")
        self.wait_for_pane("caller", "Connection closed")
        self.assertIn('"Ann" off line: the caller said goodbye', self.board.log())


if __name__ == "__main__":
    KESTOVAR, BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
