#!/usr/bin/env python3
"""kestovar-board spy from outside: a caller on the real server over a real socket, the sysop's
spy client in a tmux pane of its own: what the spy sees and types reaches the caller's node, an
adjustment on the sysop screen reaches the caller's time, the detach key leaves the call on, and
the node's socket admits only its owner, one at a time."""
import os
import shutil
import socket
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
import serve_test  # noqa: E402  (the board and caller of the serve tests)

HEADER = b"KESTOVAR-SPY 1 80x25 utf-8\n"
# Another user than the board's own (which is nobody when the tests run as root).
OTHER_USER = 65533


def spy_socket(board, node=1):
    return os.path.join(board.sysdir, "nodes", str(node), "spy.sock")


def raw_spy(path, header=HEADER):
    """Connects as a spy client would and returns the socket and the node's answer."""
    spy = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    spy.settimeout(10)
    try:
        spy.connect(path)
        spy.send(header)
        return spy, spy.recv(4096)
    except OSError:
        spy.close()
        raise


def answer(path, header=HEADER):
    spy, said = raw_spy(path, header)
    spy.close()
    return said


def answer_as(uid, path):
    """The node's answer to a spy of another user (run in a child that becomes that user), or
    the error its connection met."""
    reading, writing = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(reading)
        try:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
            said = answer(path)
        except OSError as failure:
            said = f"error {failure.errno}".encode()
        os.write(writing, said)
        os._exit(0)
    os.close(writing)
    with os.fdopen(reading, "rb") as pipe:
        said = pipe.read()
    os.waitpid(child, 0)
    return said


class SpyTest(serve_test.TmuxPanes, serve_test.ServeTest):
    def setUp(self):
        super().setUp()
        self.socket_name = f"kestovar-spy-{os.getpid()}"
        self.addCleanup(subprocess.run, ["tmux", "-L", self.socket_name, "kill-server"],
                        capture_output=True)

    def start_spy(self, session="spy", rows=26):
        if self.has_pane(session):
            self.tmux("kill-session", "-t", session)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", str(rows),
                  f"{serve_test.BOARD} spy 1 --sysdir {self.board.sysdir}; sleep 30")

    def has_pane(self, session):
        return subprocess.run(["tmux", "-L", self.socket_name, "has-session", "-t", session],
                              capture_output=True).returncode == 0

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "spy", *keys)

    def pane(self, pattern, timeout=15, session="spy"):
        return self.wait_for_pane(session, pattern, timeout)


class StalledSpy(serve_test.ServeTest):
    def test_a_spy_that_stops_reading_never_holds_up_the_caller_and_is_drawn_whole_after(self):
        caller = self.on_menu()
        spy, said = raw_spy(spy_socket(self.board))
        self.addCleanup(spy.close)
        self.assertTrue(said.startswith(b"OK"), said)
        self.board.wait_log("A sysop is watching the node")
        # The spy reads nothing while the caller goes back and forth, well past what its
        # socket holds.
        for _ in range(200):
            caller.send(b"w")
            caller.wait_for_screen(r"Node +User")
            caller.send(b"\r")
            caller.back_on_menu()
        self.assertNotIn("stopped watching", self.board.log())
        spy.setblocking(False)
        try:
            while spy.recv(65536):
                pass
        except BlockingIOError:
            pass
        spy.setblocking(True)
        spy.settimeout(10)
        caller.send(b"w")
        caller.wait_for_screen(r"Node +User")
        seen = b""
        while b"Node" not in seen:
            record = spy.recv(65536)
            self.assertTrue(record, "the spy was detached")
            seen += record
        self.assertIn(b"\x1b[2J", seen)  # the spy's screen drawn whole again
        spy.close()
        self.board.wait_log("The sysop stopped watching the node")


@unittest.skipUnless(shutil.which("tmux"), "needs tmux (apt-get install tmux)")
class Watching(SpyTest):
    def test_the_sysop_watches_adjusts_the_callers_time_and_detaches_and_the_call_goes_on(self):
        caller = self.on_menu()
        self.assertIn("Time left: 60 minutes", caller.screen.text())
        self.start_spy()
        self.pane("Your choice")
        mode = os.stat(spy_socket(self.board))
        self.assertTrue(stat.S_ISSOCK(mode.st_mode))
        self.assertEqual(stat.S_IMODE(mode.st_mode), 0o600)
        self.start_spy("second")
        self.pane("Node 1 is already watched.", session="second")

        # Alt-X at the spy opens the sysop screen at the caller's node: both see it.
        caller.mark()
        self.keys("M-x")
        self.pane("Adjust time and kilobytes")
        caller.wait_for_screen("Adjust time and kilobytes")
        # Item A, one step up (TimeIncrement 5), Esc applies it; Enter, then Esc leaves.
        self.keys("a")
        self.pane(r"\b60\b")
        self.keys("Up")
        self.pane(r"\b65\b")
        self.keys("Escape")
        self.pane("Press|Enter|ENTER")
        self.keys("Enter")
        self.pane("Adjust time and kilobytes")
        self.keys("Escape")
        caller.wait_for_screen("Time left: 65 minutes")
        self.pane("Time left: 65 minutes")

        self.keys("C-]")
        self.pane(r"Watching node 1: Ctrl-\] detaches\.\n(.|\n)*"
                  r"detached from node 1; the call goes on")
        caller.send(b"w")
        caller.wait_for_screen(r"Node +User(.|\n)*Ann")
        log = self.board.log()
        self.assertIn("A sysop is watching the node", log)
        self.assertIn("The sysop gave Ann 5 minutes", log)
        self.assertIn("The sysop stopped watching the node", log)

        # Watched again, the call's end ends the spy, and the socket goes with the call.
        caller.send(b"\r")
        caller.back_on_menu()
        self.start_spy()
        self.pane("Your choice")
        caller.send(b"g")
        self.pane("node 1's call ended")
        self.assertFalse(os.path.exists(spy_socket(self.board)))

    def test_a_spy_that_is_killed_leaves_the_caller_at_the_menu(self):
        caller = self.on_menu()
        self.start_spy()
        self.pane("Your choice")
        self.keys("M-x")
        caller.wait_for_screen("Adjust time and kilobytes")
        self.tmux("kill-server")
        # The sysop screen ends with its sysop: the caller is back at the menu, not left in it.
        caller.wait_for_screen(lambda text: "Your choice" in text and "Adjust" not in text)
        caller.send(b"w")
        caller.wait_for_screen(r"Node +User(.|\n)*Ann")

    def test_a_terminal_made_taller_gets_the_rest_of_the_screen(self):
        caller = self.on_menu()
        self.start_spy(rows=20)
        self.pane("Your choice")
        self.keys("M-x")
        caller.wait_for_screen("Enter start")
        shown = self.pane("Adjust time and kilobytes")
        self.assertNotIn("Enter start", shown)  # the bottom line, below the terminal's 20 rows
        self.tmux("resize-window", "-t", "spy", "-x", "80", "-y", "26")
        self.pane("Enter start")

    def test_a_node_without_a_caller_is_said_and_ends_with_one(self):
        self.on_menu()
        spy = subprocess.run([serve_test.BOARD, "spy", "2", "--sysdir", self.board.sysdir],
                             capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(spy.returncode, 1)
        self.assertIn(b"node 2 has no caller on line", spy.stderr)


@unittest.skipUnless(shutil.which("tmux"), "needs tmux (apt-get install tmux)")
class Chat(SpyTest):
    def nodes(self):
        return subprocess.run([serve_test.BOARD, "nodes", "--sysdir", self.board.sysdir],
                              capture_output=True, timeout=30, check=True).stdout.decode()

    def wait_not_paging(self):
        end = time.time() + 10
        while "Paging" in self.nodes():
            self.assertLess(time.time(), end, "the page still stands in the nodes table")
            time.sleep(0.1)

    def rows(self, text, first, last):
        return "\n".join(text.split("\n")[first - 1:last])

    def test_a_page_reaches_the_spy_and_a_chat_splits_both_screens_until_the_sysops_esc(self):
        caller = self.on_menu()
        self.start_spy()
        self.pane("Your choice")
        caller.send(b"c")
        caller.wait_for_screen("The sysop is watching this node and has been paged")
        self.pane("Node 1: Ann would like to chat")
        self.assertRegex(self.nodes(), r"Ann .*Paging the sysop")

        self.keys("M-c")
        caller.wait_for_screen("Node 1: Ann chats with the sysop")
        self.pane("Node 1: Ann chats with the sysop")
        caller.send(b"hello ")
        self.keys("-l", "hi Ann")
        caller.send(b"sysop\rsecond line")
        caller.wait_for_screen("hi Ann")
        caller.wait_for_screen("second line")
        pane = self.pane("second line")
        for text in (caller.screen.text(), pane):
            with self.subTest(screen=text):
                self.assertRegex(self.rows(text, 2, 3), r"hello sysop\s+second line")
                self.assertNotIn("hi Ann", self.rows(text, 2, 12))
                self.assertIn("hi Ann", self.rows(text, 14, 24))
        self.assertRegex(self.nodes(), r"Ann .*Chatting with the sysop")

        self.keys("Escape")
        caller.back_on_menu()
        self.wait_not_paging()
        self.pane("Your choice")
        log = self.board.log()
        self.assertIn("The caller paged the sysop, who is watching", log)
        self.assertIn("The sysop began a chat with the caller", log)
        self.assertIn("The chat ended", log)
        self.assertNotIn("hello", log)
        self.assertNotIn("hi Ann", log)

    def test_a_page_nobody_watches_stands_for_a_spy_who_comes_and_alt_c_chats_without_one(self):
        caller = self.on_menu()
        caller.send(b"c")
        caller.wait_for_screen("No sysop is watching this node now")
        self.assertRegex(self.nodes(), r"Ann .*Paging the sysop")
        self.start_spy()
        self.pane("Node 1: Ann would like to chat")
        caller.send(b" ")
        caller.wait_for_screen("The sysop did not answer the page")
        self.wait_not_paging()
        caller.send(b"\r")
        caller.back_on_menu()

        self.keys("M-c")
        caller.wait_for_screen("Ann chats with the sysop")
        self.keys("-l", "a word")
        caller.wait_for_screen("a word")
        self.keys("Escape")
        caller.back_on_menu()
        caller.send(b"w")
        caller.wait_for_screen(r"Node +User(.|\n)*Ann")


    def test_a_caller_without_ansi_chats_in_printed_lines_each_with_its_speaker(self):
        caller = self.call(serve_test.terminal_type(b"dumb"), ansi=False)
        caller.log_in(b"Ann", b"secret12")
        caller.wait_for(b"Your choice")
        self.start_spy()
        self.pane("Your choice")
        caller.send(b"c")
        caller.wait_for(b"has been paged")
        self.pane("Node 1: Ann would like to chat")
        caller.mark()
        self.keys("M-c")
        caller.wait_for(b"The sysop is here to chat with you")
        caller.send(b"hello sysoq\x7fp")
        caller.wait_for(rb"\r\nAnn: hello sysoq\x08 \x08p")
        self.pane("hello sysop")
        self.keys("-l", "hi Ann")
        caller.wait_for(rb"\r\nSysop: hi Ann")
        caller.send(b"\x1b[Abye\r\n")  # a cursor key is left out; CR LF is one Enter
        caller.wait_for(rb"\r\nAnn: bye\r\n")
        self.keys("Escape")
        caller.wait_for(b"The chat is over.(.|\n)*Your choice")
        chat = caller.received[caller.seen:]
        self.assertNotIn(b"\x1b", chat)
        self.assertEqual(chat.count(b"Ann: "), 2, chat)

class Admission(SpyTest):
    def test_one_spy_at_a_time_only_the_owner_and_only_a_header_this_board_reads(self):
        path = spy_socket(self.board)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        stale.bind(path)  # left by a call killed outright
        stale.close()
        os.chmod(os.path.dirname(path), 0o700)
        self.board.own()
        self.on_menu()
        for header, said in ((b"KESTOVAR-SPY 2 80x25 utf-8\n", b"a version"),
                             (b"GET / HTTP/1.0\r\n", b"not a spy's header"),
                             (b"KESTOVAR-SPY 1 80x0 utf-8\n", b"no terminal size")):
            with self.subTest(header=header):
                refused = answer(path, header)
                self.assertTrue(refused.startswith(b"NO "), refused)
                self.assertIn(said, refused)
        first, accepted = raw_spy(path)
        self.addCleanup(first.close)
        self.assertEqual(accepted, b"OK\n")
        self.assertIn(b"Your choice", first.recv(65536))
        self.assertEqual(answer(path), b"NO Node 1 is already watched.\n")
        # Another user may not even connect to the socket; given a way in, the node still
        # refuses a peer who does not own the system directory.
        self.assertEqual(answer_as(OTHER_USER, path), b"error 13")
        first.close()
        os.chmod(path, 0o666)
        folder = os.path.dirname(path)
        while len(folder) >= len(self.board.temp.name):  # a way in for another user
            os.chmod(folder, os.stat(folder).st_mode | 0o001)
            folder = os.path.dirname(folder)
        self.assertEqual(answer_as(OTHER_USER, path),
                         b"NO Only the owner of the system directory may watch node 1.\n")
        self.board.wait_log(f"Spy refused: user {OTHER_USER} is not the system directory's owner")


if __name__ == "__main__":
    serve_test.KESTOVAR, serve_test.BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
