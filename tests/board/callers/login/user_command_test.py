#!/usr/bin/env python3
"""kestovar-board user, run from outside: add, list, set, del, the exit codes, the password
from standard input and, on a pseudo-terminal, typed without echo."""
import os
import pty
import select
import signal
import sqlite3
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BINARY = None


class Board:
    """A system directory of its own, with NewUserLevel 15."""

    def __init__(self):
        self.temp = tempfile.TemporaryDirectory(prefix="kestovar-users-")
        self.sysdir = os.path.join(self.temp.name, "board")
        os.mkdir(self.sysdir)
        with open(os.path.join(self.sysdir, "BOARD.CFG"), "w") as cfg:
            cfg.write("NewUserLevel = 15\n")

    def run(self, *words, stdin="", env=None):
        # A session of its own: no controlling terminal, as in a script.
        return subprocess.run([BINARY, *words], input=stdin.encode(), capture_output=True,
                              timeout=60, start_new_session=True, env=env)

    def user(self, *words, stdin=""):
        return self.run("user", *words, "--sysdir", self.sysdir, stdin=stdin)

    def database(self):
        return os.path.join(self.sysdir, "USERS.DB")

    def stored_bytes(self):
        data = b""
        for name in os.listdir(self.sysdir):
            with open(os.path.join(self.sysdir, name), "rb") as f:
                data += f.read()
        return data

    def hash_of(self, name):
        with sqlite3.connect(self.database()) as db:
            row = db.execute("SELECT password_hash FROM users WHERE name = ?", (name,)).fetchone()
        return row[0] if row else None

    def list_lines(self):
        result = self.user("list")
        assert result.returncode == 0, result.stderr
        return [line.split() for line in result.stdout.decode().splitlines()[1:]]


class UserCommand(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.temp.cleanup)

    def expect(self, result, code, stderr_part=""):
        self.assertEqual(result.returncode, code, (result.stdout, result.stderr))
        self.assertIn(stderr_part.encode(), result.stderr)

    def test_add_list_set_and_del(self):
        b = self.board
        self.expect(b.user("add", "Ann", "--password-stdin", stdin="first pw\n"), 0)
        self.expect(b.user("add", "Bob", "--level", "50", "--password-stdin", stdin="x1234567\r\n"), 0)
        self.assertEqual(b.list_lines(), [['"Ann"', "15", "yes", "auto", "0", "0"],
                                          ['"Bob"', "50", "yes", "auto", "0", "0"]])
        first_hash = b.hash_of("Ann")
        self.assertTrue(first_hash.startswith("$y$"), first_hash)
        self.expect(b.user("set", "ann", "--level", "60", "--charset", "cp437",
                           "--password-stdin", stdin="second pw\n"), 0)
        self.assertNotEqual(b.hash_of("Ann"), first_hash)
        self.expect(b.user("set", "Bob", "--charset", "auto", "--level", "0"), 0)
        self.assertEqual(b.list_lines(), [['"Ann"', "60", "yes", "cp437", "0", "0"],
                                          ['"Bob"', "0", "yes", "auto", "0", "0"]])
        self.expect(b.user("del", "BOB"), 0)
        self.expect(b.user("del", "Bob"), 1, 'user "Bob": not in the user database')
        self.assertEqual([line[0] for line in b.list_lines()], ['"Ann"'])
        # Only hashes were stored, and nothing was logged.
        stored = b.stored_bytes()
        for password in (b"first pw", b"second pw"):
            self.assertNotIn(password, stored)
        self.assertFalse(os.path.exists(os.path.join(b.sysdir, "ACTIVITY.LOG")))

    def test_failures_change_nothing_and_say_why(self):
        b = self.board
        self.expect(b.user("add", "Ann", "--password-stdin", stdin="pw-12345\n"), 0)
        before = b.hash_of("Ann")
        cases = [
            (("add", "ANN", "--password-stdin"), "pw\n", 1, '"Ann" is there already'),
            (("add", "Cy", "--password-stdin"), "\n", 1, "A password has 8 to 128"),
            (("add", "Cy", "--password-stdin"), "seven77\n", 1, "A password has 8 to 128"),
            (("set", "Ann", "--password-stdin"), "short\n", 1, "A password has 8 to 128"),
            (("add", "Cy", "--password-stdin"), "", 1, "no password on standard input"),
            (("add", "Cy"), "", 1, "no terminal to read the password from"),
            (("set", "Ann", "--password-stdin"), "", 1, "no password on standard input"),
            (("set", "Nobody", "--level", "1"), "", 1, 'user "Nobody": not in the user database'),
        ]
        for words, stdin, code, message in cases:
            with self.subTest(words=words):
                self.expect(b.user(*words, stdin=stdin), code, message)
        self.assertEqual(b.hash_of("Ann"), before)
        self.assertIsNone(b.hash_of("Cy"))
        # The sysop's MinPasswordLength.
        with open(os.path.join(b.sysdir, "BOARD.CFG"), "a") as cfg:
            cfg.write("MinPasswordLength = 5\n")
        self.expect(b.user("add", "Cy", "--password-stdin", stdin="short\n"), 0)
        missing = os.path.join(b.temp.name, "nowhere")
        self.expect(b.run("user", "list", "--sysdir", missing), 1, "does not exist")

    def test_a_bad_command_line_is_exit_code_2(self):
        b = self.board
        cases = [
            (("user",), "user needs one of add, list, show, set, del"),
            (("user", "frob"), 'no user command "frob"'),
            (("user", "add"), "user add needs a NAME"),
            # A password is never taken from the command line.
            (("user", "add", "Bob", "--password", "secret"), 'one word too many: "secret"'),
            (("user", "add", "NEW"), "NEW is not a name."),
            (("user", "add", "x" * 36), "A name has 1 to 35 characters."),
            (("user", "add", "Eve\x1b[2J"), "A name has only letters"),
            (("user", "add", " Ann"), "does not begin or end with a blank"),
            (("user", "set", "Ann"), "user set needs something to set"),
            (("user", "set", "Ann", "--charset", "latin1"), "--charset needs utf-8, cp437 or auto"),
            (("user", "set", "Ann", "--level", "32768"), "--level needs a level from 0 to 32767"),
            # (--sysdir DIR follows each: here it is taken for the level.)
            (("user", "set", "Ann", "--level"), "--level needs a level from 0 to 32767"),
            (("user", "list", "--password-stdin"), "user list does not take that option"),
            (("user", "del", "Ann", "--level", "3"), "user del does not take that option"),
            (("user", "list", "--colour\x1b[2J"), "unknown option --colour\\x1b[2J"),
            ((), "Usage: kestovar-board COMMAND"),
            (("serve\x1b[2J",), 'no command "serve\\x1b[2J"'),
        ]
        for words, message in cases:
            with self.subTest(words=words):
                result = b.run(*words, "--sysdir", b.sysdir) if words else b.run()
                self.expect(result, 2, message)
                self.assertNotIn(b"\x1b", result.stderr)
        self.assertFalse(os.path.exists(b.database()))
        for words in (("--help",), ("user", "--help"), ("user", "set", "--help")):
            with self.subTest(words=words):
                result = b.run(*words)
                self.expect(result, 0)
                self.assertIn(b"Usage: kestovar-board", result.stdout)

    def test_the_default_system_directory_is_made_from_the_shipped_one(self):
        b = self.board
        env = dict(os.environ, XDG_DATA_HOME=b.temp.name)
        result = b.run("user", "add", "Ann", "--password-stdin", stdin="pw-12345\n", env=env)
        self.expect(result, 0, "made the system directory")
        made = os.path.join(b.temp.name, "kestovar")
        self.assertTrue(os.path.exists(os.path.join(made, "KESTOVAR.INI")))
        self.assertTrue(os.path.exists(os.path.join(made, "USERS.DB")))
        # The shipped BOARD.CFG's NewUserLevel.
        listed = b.run("user", "list", env=env)
        self.assertRegex(listed.stdout, rb'"Ann" +10  yes +auto +60 +0\n')  # 60 minutes left
        lines = listed.stdout.decode().splitlines()
        self.assertLessEqual(max(len(line) for line in lines), 79, lines)
        shown = b.run("user", "show", "ann", env=env)
        self.expect(shown, 0)
        for line in ('Name:                  "Ann"', "Level:                 10",
                     "Time left today:       60 minutes",
                     "Kilobytes downloaded:  0 today, of 2000 a day"):
            self.assertIn(line.encode(), shown.stdout)
        self.expect(b.run("user", "show", "Nobody", env=env), 1, "not in the user database")

    def test_a_damaged_row_and_a_name_with_a_terminal_sequence_are_listed_safely(self):
        b = self.board
        self.expect(b.user("add", "Ann", "--password-stdin", stdin="pw-12345\n"), 0)
        with sqlite3.connect(b.database()) as db:
            db.execute("INSERT INTO users (name, level, day) VALUES (?, 5, '')", ("Eve\x1b[2J",))
            db.execute("INSERT INTO users (name, level, day) VALUES ('Dan', 'ten', '')")
        result = b.user("list")
        self.expect(result, 1, 'user "Dan": level is a text')
        self.assertIn(b'"Eve\\x1b[2J"', result.stdout)
        self.assertIn(b'"Ann"', result.stdout)
        self.assertNotIn(b"\x1b", result.stdout + result.stderr)


class PasswordAtATerminal(unittest.TestCase):
    """The password typed at a terminal: asked twice, never echoed."""

    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.temp.cleanup)

    def start(self, *words):
        pid, master = pty.fork()
        if pid == 0:
            os.execv(BINARY, [BINARY, "user", *words, "--sysdir", self.board.sysdir])
        self.addCleanup(os.close, master)
        return pid, master

    def read_until(self, master, text, seen):
        deadline = time.monotonic() + 30
        while text not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                try:
                    seen += os.read(master, 4096)
                except OSError:
                    break
        self.assertIn(text, seen)
        return seen

    def finish(self, pid, master, seen):
        _, status = os.waitpid(pid, 0)
        try:
            while select.select([master], [], [], 0.2)[0]:
                seen += os.read(master, 4096)
        except OSError:
            pass
        return status, seen

    def type_passwords(self, words, first, second):
        pid, master = self.start(*words)
        seen = self.read_until(master, b"Password for ", b"")
        os.write(master, first + b"\r")
        seen = self.read_until(master, b"The password again: ", seen)
        os.write(master, second + b"\r")
        return self.finish(pid, master, seen)

    def test_a_password_typed_twice_is_not_echoed(self):
        status, seen = self.type_passwords(("add", "Pat"), b"hidden words", b"hidden words")
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)
        self.assertIn(b'added user "Pat" at level 15', seen)
        self.assertNotIn(b"hidden", seen)
        self.assertTrue(self.board.hash_of("Pat").startswith("$y$"))
        status, seen = self.type_passwords(("set", "Pat", "--password"), b"new words", b"new words")
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)
        self.assertNotIn(b"new words", seen)

    def test_two_different_passwords_change_nothing(self):
        status, seen = self.type_passwords(("add", "Pat"), b"one", b"two")
        self.assertEqual(os.waitstatus_to_exitcode(status), 1, seen)
        self.assertIn(b"the two passwords differ; nothing was changed", seen)
        self.assertIsNone(self.board.hash_of("Pat"))

    def test_ctrl_c_at_the_prompt_gives_the_echo_back(self):
        pid, master = self.start("add", "Pat")
        self.read_until(master, b"Password for ", b"")
        os.write(master, b"half\x03")
        status, seen = self.finish(pid, master, b"")
        self.assertTrue(os.WIFSIGNALED(status), status)
        self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
        self.assertTrue(termios.tcgetattr(master)[3] & termios.ECHO, "echo left off")
        self.assertIsNone(self.board.hash_of("Pat"))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
