#!/usr/bin/env python3
"""End to end: a real kestovar session in a tmux pane keeps its on-line record in its node's work
folder while it runs, and removes it when it ends, by a key or by a stop signal.
  online_e2e_test.py KESTOVAR_BINARY [unittest arguments]
"""
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import e2e_test  # noqa: E402  (the tmux pane of the end-to-end tests)


def read_record(path):
    """The record's fields, or None when there is no record."""
    try:
        with open(path, encoding="utf-8") as f:
            return dict(line.split("=", 1) for line in f.read().splitlines())
    except FileNotFoundError:
        return None


class OnlineRecord(unittest.TestCase):
    # A system directory and panes of its own, as the end-to-end tests have them.
    setUp = e2e_test.Board.setUp
    tearDown = e2e_test.Board.tearDown
    start = e2e_test.Board.start

    def session(self, node, user):
        """A resident session on the node, on its status screen, and the path of its record."""
        pane = self.start("--node %d --user %s" % (node, user))
        pane.wait_for("The board is waiting")
        return pane, os.path.join(self.sysdir, "nodes", str(node), "ONLINE.TXT")

    def test_the_record_is_there_while_the_session_runs_and_gone_after_it_ends(self):
        endings = (
            ("Alt-Q", lambda pane: pane.keys("M-q"), 3),
            ("SIGTERM", lambda pane: os.kill(pane.program_pid(), signal.SIGTERM), 128 + 15),
            ("SIGHUP", lambda pane: os.kill(pane.program_pid(), signal.SIGHUP), 128 + 1),
        )
        for label, end, code in endings:
            with self.subTest(label):
                pane, path = self.session(2, "Ada")
                record = read_record(path)
                self.assertIsNotNone(record)
                self.assertEqual(record["user"], "Ada")
                self.assertEqual(int(record["process"]), pane.program_pid())
                self.assertEqual(record["channel"], "console")
                end(pane)
                self.assertEqual(pane.exit_code(), code)
                self.assertIsNone(read_record(path))

    def test_two_nodes_at_once_and_a_killed_sessions_record_taken_over(self):
        first, first_path = self.session(1, "First")
        second, second_path = self.session(3, "Second")
        self.assertEqual(read_record(first_path)["user"], "First")
        self.assertEqual(read_record(second_path)["user"], "Second")

        killed = first.program_pid()
        os.kill(killed, signal.SIGKILL)
        first.exit_code()
        # Killed outright, the session could not remove its record; its process is gone, which
        # is how the nodes table knows no one is on line.
        self.assertEqual(int(read_record(first_path)["process"]), killed)
        self.assertFalse(os.path.exists("/proc/%d" % killed))

        again, _ = self.session(1, "Again")
        self.assertEqual(read_record(first_path)["user"], "Again")
        again.keys("M-q")
        self.assertEqual(again.exit_code(), 3)
        self.assertIsNone(read_record(first_path))
        self.assertEqual(read_record(second_path)["user"], "Second")
        second.keys("M-q")
        self.assertEqual(second.exit_code(), 3)
        self.assertIsNone(read_record(second_path))

    def test_the_nodes_command_shows_who_is_on_which_node(self):
        board = os.path.join(os.path.dirname(e2e_test.KESTOVAR), "kestovar-board")
        pane, _ = self.session(2, "Ada")

        def table():
            result = subprocess.run([board, "nodes", "--sysdir", self.sysdir], capture_output=True,
                                    text=True, stdin=subprocess.DEVNULL, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            return {line.split()[0]: line for line in result.stdout.splitlines()[1:]}

        rows = table()
        self.assertIn("Ada", rows["2"])
        self.assertIn("console", rows["2"])
        self.assertIn("waiting for a caller", rows["1"])
        pane.keys("M-q")
        self.assertEqual(pane.exit_code(), 3)
        self.assertIn("waiting for a caller", table()["2"])


if __name__ == "__main__":
    e2e_test.KESTOVAR = os.path.abspath(sys.argv.pop(1))
    if shutil.which("tmux") is None:
        print("tmux is not installed (apt-get install tmux)")
        sys.exit(1)
    unittest.main()
