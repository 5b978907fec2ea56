#!/usr/bin/env python3
"""kestovar-board serve as an open board runs it: never as root, its files its own alone, a
caller at the sysop level confined to the folders the board opens, and node numbers given out
once for the whole system directory, the local console's included."""
import os
import pty
import re
import signal
import socket
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_test  # noqa: E402  (the board and caller of the serve tests)

ROOT = os.geteuid() == 0


def ids(pid):
    """The real, effective, saved and file user and group ids of a process, and its groups."""
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status if ":" in line)
    return (fields["Uid"].split(), fields["Gid"].split(), fields["Groups"].split())


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as found:
        return [int(child) for child in found.read().split()]


class PrivilegesTest(serve_test.ServeTest):
    settings = "Nodes = 2\n"


class NeverAsRoot(PrivilegesTest):
    @unittest.skipUnless(ROOT, "needs root")
    def test_root_without_user_is_refused_and_with_user_the_server_and_calls_are_that_user(self):
        refused = subprocess.run(
            [serve_test.BOARD, "serve", "--listen", "127.0.0.1:0", "--sysdir", self.board.sysdir],
            capture_output=True, timeout=30)
        self.assertEqual(refused.returncode, 1)
        self.assertIn(b"will not take calls as root: give --user NAME", refused.stderr)
        self.on_menu()  # the board of setUp runs with --user nobody
        account = self.board.account
        want = ([str(account.pw_uid)] * 4, [str(account.pw_gid)] * 4, [str(account.pw_gid)])
        self.assertEqual(ids(self.board.server.pid), want)
        calls = children(self.board.server.pid)
        self.assertEqual(len(calls), 1)
        self.assertEqual(ids(calls[0]), want)

    @unittest.skipUnless(ROOT, "needs root")
    def test_a_user_with_roots_id_or_none_at_all_is_refused(self):
        for user, said in (("root", b"not one with root's user id"),
                           ("no-such-user-here", b'no user "no-such-user-here"')):
            with self.subTest(user=user):
                refused = subprocess.run(
                    [serve_test.BOARD, "serve", "--listen", "127.0.0.1:0", "--sysdir",
                     self.board.sysdir, "--user", user], capture_output=True, timeout=30)
                self.assertEqual(refused.returncode, 1)
                self.assertIn(said, refused.stderr)


class Modes(unittest.TestCase):
    def test_nothing_the_board_makes_is_open_to_others_whatever_the_umask(self):
        saved = os.umask(0)
        try:
            board = serve_test.Board("Nodes = 2\n")
            self.addCleanup(board.close)
            board.add_user("Ann", "secret12")
            board.start()
            caller = serve_test.Caller(board.port)
            self.addCleanup(caller.close)
            caller.log_in()
            caller.wait_for_screen("Your choice")
            caller.send(b"g")
            self.assertTrue(caller.closed())
            self.assertTrue(board.wait_off_line())
        finally:
            os.umask(saved)
        written_by_the_test = {os.path.join(board.sysdir, "files", "ABOUT.TXT")}
        seen = set()
        for where, folders, files in os.walk(board.sysdir):
            for name in [""] + folders + files:
                path = os.path.join(where, name) if name else where
                if path in written_by_the_test:
                    continue
                seen.add(os.path.relpath(path, board.sysdir))
                mode = os.lstat(path).st_mode
                if not stat.S_ISLNK(mode) and not stat.S_ISSOCK(mode):
                    self.assertEqual(mode & 0o077, 0, f"{path} is {oct(mode)}")
        for made in ("USERS.DB", "ACTIVITY.LOG", "nodes/1", "nodes/1.lock", "BOARD.CFG"):
            self.assertIn(made, seen)


class OpenNodeFolder(PrivilegesTest):
    def test_a_node_folder_open_to_others_or_not_the_boards_is_refused(self):
        folders = [os.path.join(self.board.sysdir, "nodes", str(node)) for node in (1, 2)]
        for folder in folders:
            os.makedirs(folder, exist_ok=True)
        self.board.own()
        cases = [("open to others", lambda folder: os.chmod(folder, 0o755),
                  "is open to others (mode 0755)")]
        if ROOT:
            cases.append(("root's", lambda folder: (os.chmod(folder, 0o700),
                                                    os.chown(folder, 0, 0)),
                          "belongs to user 0, not to this one"))
        for label, spoil, said in cases:
            with self.subTest(label):
                for folder in folders:  # whichever node the call is given
                    spoil(folder)
                # The node is given, and its folder checked, once the caller has logged in.
                caller = self.call()
                caller.log_in()
                caller.wait_for(b"The board cannot take calls just now")
                self.assertTrue(caller.closed())
                self.board.wait_log(said)


class SysopReach(PrivilegesTest):
    def test_a_caller_at_the_sysop_level_reaches_the_sysop_folders_and_no_further(self):
        caller = self.on_menu(name=b"Sam", password=b"sysop123")
        cases = [(b"r", b"C:\\etc\\passwd", "outside the folders open to callers"),
                 (b"r", b"S:\\USERS.DB", "outside the folders open to callers"),
                 (b"d", b"C:\\", "outside the folders open to callers"),
                 (b"r", b"S:\\BOARD.CFG", "BoardName = Kestovar Demo Board")]
        for key, path, said in cases:
            with self.subTest(path=path):
                caller.send(key)
                caller.wait_for_screen(r"\(such as")
                caller.send(path + b"\r")
                caller.wait_for_screen(re.escape(said))
                caller.send(b"q" if key == b"r" and b"CFG" in path else b"\r")
                caller.back_on_menu()
        self.assertNotIn(b"root:x:0:0", caller.received)
        self.board.wait_log('Caller refused "C:\\etc\\passwd"')

    def test_the_sysop_screens_viewer_does_not_open_what_lies_outside(self):
        caller = self.on_menu(name=b"Sam", password=b"sysop123")
        caller.send(b"s")
        caller.wait_for_screen("View a text file")
        for path, said in ((b"/etc/passwd", "does not"), (b"S:\\USERS.DB", "does not"),
                           (b"S:\\WELCOME.TXT", "Welcome to the Kestovar demo board")):
            with self.subTest(path=path):
                caller.mark()
                caller.send(b"v")
                caller.wait_for_screen("ilename")
                caller.send(path + b"\r")
                caller.wait_for_screen(said)
                caller.send(b"\x1b")
                time.sleep(0.2)
                caller.send(b"\r")
                caller.wait_for_screen("View a text file")
        self.assertNotIn(b"root:x:0:0", caller.received)
        self.board.wait_log('Caller refused "/etc/passwd"')


class SysopCalls(PrivilegesTest):
    settings = "Nodes = 4\nCallsPerSysop = 2\n"

    def test_the_sysop_may_have_more_calls_than_others_when_the_board_says_so(self):
        self.on_menu(name=b"Sam", password=b"sysop123")
        self.on_menu(name=b"Sam", password=b"sysop123")  # a second call at the sysop level
        self.on_menu()
        ann = self.call()
        ann.log_in()
        ann.wait_for(rb"You are on line already \(node 3\)")


class LocalConsole:
    """kestovar on a node of the test's board, in a terminal of its own (a pty)."""

    def __init__(self, board, *words):
        self.board = board
        self.master, slave = pty.openpty()
        os.set_blocking(self.master, False)
        self.process = subprocess.Popen(
            [serve_test.KESTOVAR, "--sysdir", board.sysdir, *words], stdin=slave, stdout=slave,
            stderr=slave, start_new_session=True, env={**os.environ, "TERM": "xterm"},
            **board.as_account())
        os.close(slave)
        self.said = b""

    def wait_for(self, text, timeout=15):
        end = time.time() + timeout
        while text not in self.said:
            assert time.time() < end, f"no {text!r} in {self.said[-800:]!r}"
            try:
                self.said += os.read(self.master, 65536)
            except BlockingIOError:
                time.sleep(0.05)
            except OSError:  # the program ended
                assert text in self.said, f"no {text!r} in {self.said[-800:]!r}"
        return self.said

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)


class NodeNumbers(PrivilegesTest):
    def console(self, *words):
        console = LocalConsole(self.board, *words)
        self.addCleanup(console.close)
        return console

    def test_the_local_console_and_callers_never_share_a_node_and_a_killed_one_frees_it(self):
        local = self.console("--node", "1")
        local.wait_for(b"end the session")
        caller = self.on_menu()  # node 1 is the console's
        self.board.wait_log("Node 2")
        self.assertIn("Node 2  Caller \"Ann\"", self.board.log())
        taken = self.console("--node", "1")
        taken.wait_for(b"node 1 is taken: the local console (kestovar) (process")
        self.assertEqual(taken.process.wait(timeout=15), 1)
        busy = self.console()  # none asked: the lowest free one, and there is none
        busy.wait_for(b"every node is taken")
        local.process.send_signal(signal.SIGKILL)
        local.process.wait()
        other = self.on_menu(name=b"Sam", password=b"sysop123")  # node 1 is free at once
        self.board.wait_log("Node 1  Caller \"Sam\"")
        caller.close()
        other.close()

    def test_a_users_second_call_hears_which_node_holds_the_first_and_is_refused(self):
        first = self.on_menu()
        second = self.call()
        second.log_in(b"ann", b"secret12")  # the name in any case is the same user
        second.wait_for(rb"You are on line already \(node 1\)")
        self.assertTrue(second.closed())
        self.board.wait_log('Caller "Ann" refused: on line already (node 1)')
        first.send(b"g")
        self.assertTrue(first.closed())
        self.assertTrue(self.board.wait_off_line(1))
        # The call is over: the user may call again, once the server has seen both calls end.
        for attempt in range(40):
            again = self.call()
            again.wait_for(b"Name|All nodes are busy")
            if b"Name" in again.received:
                break
            time.sleep(0.25)
        again.log_in()
        again.wait_for_screen("Your choice")

    def test_a_second_server_on_the_same_system_directory_is_refused_and_says_which(self):
        second = subprocess.run(self.board.serve_words(), capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertIn(f"is served already: kestovar-board serve (process "
                      f"{self.board.server.pid}) serves it".encode(), second.stderr)


if __name__ == "__main__":
    serve_test.KESTOVAR, serve_test.BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
