#!/usr/bin/env python3
"""End-to-end tests of the kestovar program in a real terminal: each test starts kestovar in a
tmux pane of 80 x 25, sends keys and reads the pane (with its colours where they matter).
Screens are awaited by polling for their text with a timeout, never by fixed long sleeps.
  e2e_test.py KESTOVAR_BINARY [unittest arguments]
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

KESTOVAR = None
TIMEOUT = 10.0


class Pane:
    """One tmux server and session of its own, running one command."""

    def __init__(self, command, env=None, size=(80, 25), config="/dev/null"):
        self.socket = "kestovar-e2e-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.config = config
        environment = " ".join("%s=%s" % (k, shlex_quote(v)) for k, v in (env or {}).items())
        script = "%s %s; echo EXIT=$?; sleep 120" % (environment, command)
        self.tmux("new-session", "-d", "-x", str(size[0]), "-y", str(size[1]), "-s", "e2e", script)

    def program_pid(self):
        """The pid of the program the pane's shell started."""
        shell = self.tmux("display", "-p", "-t", "e2e", "#{pane_pid}", capture=True).strip()
        children = subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE, check=False)
        return int(children.stdout.split()[0])

    def tmux(self, *args, capture=False):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self.config] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        return result.stdout.decode("utf-8", "replace") if capture else None

    def text(self, colours=False):
        args = ["capture-pane", "-p", "-t", "e2e"] + (["-e"] if colours else [])
        return self.tmux(*args, capture=True)

    def wait_for(self, wanted, colours=False):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            screen = self.text(colours)
            if wanted in screen:
                return screen
            time.sleep(0.05)
        raise AssertionError("%r did not appear; the pane shows:\n%s" % (wanted, self.text()))

    def wait_until(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if condition(self.text()):
                return
            time.sleep(0.05)
        raise AssertionError("%s did not happen; the pane shows:\n%s" % (what, self.text()))

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "e2e", "-x", str(columns), "-y", str(rows))

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "e2e", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "e2e", "-l", text)

    def exit_code(self):
        screen = self.wait_for("EXIT=")
        return int(screen.split("EXIT=")[1].split()[0])

    def close(self):
        self.tmux("kill-server")


def running_in_group(group):
    """The processes of a process group that still run (zombies wait for their reaper)."""
    running = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            running.append(int(pid))
    return running


def clipped(screen, columns, rows):
    """The part of a screen's text that a terminal of columns x rows shows, top-left."""
    lines = (screen.split("\n") + [""] * rows)[:rows]
    return [line[:columns].rstrip() for line in lines]


def shlex_quote(value):
    return "'" + value.replace("'", "'\\''") + "'"


class Board(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kestovar-e2e-")
        self.sysdir = os.path.join(self.home, "sys")
        self.panes = []

    def tearDown(self):
        for pane in self.panes:
            pane.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, arguments="", env=None, sysdir=True):
        options = "--sysdir %s --init " % self.sysdir if sysdir else ""
        pane = Pane("%s %s%s" % (KESTOVAR, options, arguments), env)
        self.panes.append(pane)
        return pane

    def sysop_screen(self):
        pane = self.start("run")
        pane.wait_for("Adjust time and kilobytes")
        return pane

    def leave(self, pane):
        """From the menu again after an item: Enter at the prompt, Esc at the menu."""
        pane.wait_for("Press [ENTER]")
        pane.keys("Enter")
        pane.wait_for("Adjust time and kilobytes")
        pane.keys("Escape")
        self.assertEqual(pane.exit_code(), 0)

    # ------------------------------------------------------------ the system directory

    def test_first_run_makes_the_default_system_directory_and_opens_the_sysop_screen(self):
        pane = self.start("run", env={"XDG_DATA_HOME": self.home}, sysdir=False)
        pane.wait_for("Sysop menu")
        made = os.path.join(self.home, "kestovar")
        for name in ("KESTOVAR.INI", "KESTOVAR.DAT", "KESTOVAR.ANS", "BOARD.CFG"):
            self.assertTrue(os.path.exists(os.path.join(made, name)), name)
        # The current item is highlighted in white on cyan; the others are on blue.
        screen = pane.wait_for("View a text file", colours=True)
        line = [l for l in screen.splitlines() if "View a text file" in l][0]
        self.assertIn("46m", line)
        pane.keys("Escape")
        self.assertEqual(pane.exit_code(), 0)

    def test_the_first_run_says_where_it_made_the_system_directory_once_the_run_is_over(self):
        # A terminal without an alternate screen: what was said before the full screen is gone.
        config = os.path.join(self.home, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g alternate-screen off\n")
        pane = Pane("%s run" % KESTOVAR, {"XDG_DATA_HOME": self.home}, config=config)
        self.panes.append(pane)
        pane.wait_for("Adjust time and kilobytes")
        pane.keys("Escape")
        self.assertEqual(pane.exit_code(), 0)
        joined = pane.tmux("capture-pane", "-p", "-J", "-t", "e2e", capture=True)
        lines = [line.rstrip() for line in joined.splitlines()]
        said = "kestovar: made the system directory %s/kestovar from the shipped one" % self.home
        self.assertIn(said, lines)

    def test_init_prepares_a_system_directory_without_a_terminal(self):
        def kestovar(*words):
            return subprocess.run([KESTOVAR, "--sysdir", self.sysdir, "--init"] + list(words),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
        made = kestovar("off")
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn(b"made the system directory", made.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.sysdir, "KESTOVAR.INI")))
        again = kestovar()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(b"is there already", again.stderr)
        screen = kestovar("run")  # the sysop screen itself needs a terminal
        self.assertEqual(screen.returncode, 1)
        self.assertIn(b"must be a terminal", screen.stderr)

    def test_messages_escape_the_control_bytes_of_the_names_they_quote(self):
        not_a_folder = os.path.join(self.home, "file\x1b]0;owned\x07\x1b[2J")
        with open(not_a_folder, "w") as f:
            f.write("x")
        cases = (
            (["--\x1b[2J"], 2, b"unknown option --\\x1b[2J"),
            (["--sysdir", not_a_folder + "/sys", "--init", "off"], 1,
             b"file\\x1b]0;owned\\x07\\x1b[2J/sys"),
        )
        for arguments, code, shown in cases:
            result = subprocess.run([KESTOVAR] + arguments, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=TIMEOUT)
            self.assertEqual(result.returncode, code, result.stderr)
            self.assertIn(shown, result.stderr)
            self.assertNotIn(b"\x1b", result.stderr)
            self.assertNotIn(b"\x07", result.stderr)

    def test_a_missing_system_directory_is_a_clear_error(self):
        pane = Pane("%s --sysdir %s/none run" % (KESTOVAR, self.home))
        self.panes.append(pane)
        pane.wait_for("--init")
        self.assertEqual(pane.exit_code(), 1)

    def test_a_missing_ini_file_is_reported_and_the_run_ends(self):
        os.makedirs(self.sysdir)
        pane = self.start("run")
        pane.wait_for("The INI file has not been found!")
        pane.keys("Enter")
        self.assertEqual(pane.exit_code(), 0)

    def test_an_ini_file_that_is_a_directory_is_named_and_the_program_stops(self):
        shutil.copytree(os.path.join(os.path.dirname(KESTOVAR), "sysdir"), self.sysdir)
        ini = os.path.join(self.sysdir, "KESTOVAR.INI")
        os.remove(ini)
        os.mkdir(ini)
        pane = self.start("run")
        self.assertEqual(pane.exit_code(), 1)
        said = pane.text().replace("\n", "")  # the message may wrap
        self.assertIn('cannot read the INI file "%s": it is a directory, not a file' % ini, said)

    def test_a_bad_board_setting_names_the_file_line_and_key(self):
        shutil.copytree(os.path.join(os.path.dirname(KESTOVAR), "sysdir"), self.sysdir)
        with open(os.path.join(self.sysdir, "BOARD.CFG"), "a") as settings:
            settings.write("Nodes = lots\n")
        pane = self.start("run")
        screen = pane.wait_for("Nodes: a number")
        self.assertIn("BOARD.CFG line", screen)
        self.assertEqual(pane.exit_code(), 1)

    def test_help_and_version(self):
        for option, wanted in (("--help", b"Usage: kestovar"), ("--version", b"kestovar 1.0")):
            result = subprocess.run([KESTOVAR, option], stdout=subprocess.PIPE, timeout=TIMEOUT)
            self.assertEqual(result.returncode, 0)
            self.assertIn(wanted, result.stdout)
        result = subprocess.run([KESTOVAR, "--bogus"], stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 2)

    def test_a_small_terminal_is_named_and_the_board_carries_on(self):
        pane = Pane("%s --sysdir %s --init run" % (KESTOVAR, self.sysdir), size=(70, 20))
        self.panes.append(pane)
        pane.wait_for("this terminal is 70 x 20")
        pane.wait_for("Adjust time")  # drawn, if not all of it shows
        pane.keys("Escape")
        self.assertEqual(pane.exit_code(), 0)

    def test_a_signal_restores_the_terminal_and_saves_the_user(self):
        pane = self.sysop_screen()
        pane.type("a")
        pane.wait_for("1440")
        pane.keys("Up")
        pane.wait_for("1445")
        pane.keys("Escape")  # applied: the used time is now 5 minutes lower
        pane.wait_for("Press [ENTER]")
        os.kill(pane.program_pid(), 15)
        self.assertEqual(pane.exit_code(), 128 + 15)
        with open(os.path.join(self.sysdir, "ACTIVITY.LOG")) as log:
            self.assertIn("Session stopped by a signal", log.read())
        database = sqlite3.connect(os.path.join(self.sysdir, "USERS.DB"))
        used = database.execute("SELECT minutes_used FROM users WHERE name = 'Sysop'").fetchone()
        database.close()
        self.assertEqual(used[0], -5)
        # The terminal is back in its ordinary mode: the shell echoes what is typed.
        pane.type("echo back-$((40+2))")
        pane.keys("Enter")

    def test_what_the_module_drew_last_stays_after_the_program_ends(self):
        ordinary = self.start("v NOSUCHFILE")
        self.assertEqual(ordinary.exit_code(), 0)
        self.assertIn("File does not Exist !", ordinary.text())
        no_path = self.start("d")
        self.assertEqual(no_path.exit_code(), 0)
        self.assertIn("Nothing Entered !", no_path.text())
        resident = self.start()
        resident.wait_for("The board is waiting")
        resident.keys("M-q")
        self.assertEqual(resident.exit_code(), 3)
        self.assertIn("The board is waiting", resident.text())
        stopped = self.sysop_screen()
        os.kill(stopped.program_pid(), 15)
        self.assertEqual(stopped.exit_code(), 128 + 15)
        self.assertIn("Adjust time and kilobytes", stopped.text())

    def test_a_60_by_20_terminal_shows_the_top_left_of_the_screen_and_a_resize_keeps_it(self):
        whole = self.sysop_screen()
        time.sleep(0.3)  # the menu is drawn whole
        full = whole.text()
        small = Pane("%s --sysdir %s run" % (KESTOVAR, self.sysdir), size=(60, 20))
        self.panes.append(small)
        small.wait_for("Adjust time and kilobytes")
        small.wait_until(lambda screen: clipped(screen, 60, 20) == clipped(full, 60, 20),
                         "the top-left 60 x 20 of the screen")
        small.keys("Escape")
        self.assertEqual(small.exit_code(), 0)
        whole.resize(60, 20)
        whole.wait_until(lambda screen: clipped(screen, 60, 20) == clipped(full, 60, 20),
                         "the screen shrunk to 60 x 20")
        whole.resize(80, 25)
        whole.wait_until(lambda screen: clipped(screen, 80, 25) == clipped(full, 80, 25),
                         "the whole screen back")
        whole.keys("Escape")
        self.assertEqual(whole.exit_code(), 0)

    def test_without_a_terminal_it_says_so(self):
        result = subprocess.run([KESTOVAR, "run"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"must be a terminal", result.stderr)

    # ------------------------------------------------------------ the seven items

    def test_item_1_views_a_text_file(self):
        pane = self.sysop_screen()
        pane.type("v")
        pane.wait_for("ilename")
        pane.type(os.path.join(self.sysdir, "WELCOME.TXT"))
        pane.keys("Enter")
        pane.wait_for("Welcome to the Kestovar demo board.")
        pane.wait_for("100%")
        pane.keys("Escape")
        self.leave(pane)

    def test_item_2_views_a_directory(self):
        pane = self.sysop_screen()
        pane.type("d")
        pane.wait_for("irectory to view")
        pane.type(self.sysdir)
        pane.keys("Enter")
        pane.wait_for("KESTOVAR.INI")
        pane.keys("Escape")
        self.leave(pane)

    def test_item_3_downloads_into_the_nodes_folder(self):
        pane = self.sysop_screen()
        pane.type("l")
        pane.wait_for("Files to download")
        pane.type(os.path.join(self.sysdir, "WELCOME.TXT"))
        pane.keys("Enter")
        pane.wait_for("1 file(s) copied")
        self.leave(pane)
        self.assertTrue(os.path.exists(os.path.join(self.sysdir, "download", "node1",
                                                    "WELCOME.TXT")))

    def test_item_4_uploads_to_the_standard_directory_with_a_description(self):
        source = os.path.join(self.home, "notes.txt")
        with open(source, "w") as f:
            f.write("notes")
        pane = self.sysop_screen()
        pane.type("u")
        pane.wait_for("irectory to")
        pane.keys("Enter")
        pane.wait_for("Local file to upload")
        pane.type(source)
        pane.keys("Enter")
        pane.wait_for("Description:")
        pane.type("Meeting notes")
        pane.keys("Enter")
        pane.wait_for("Local file to upload")
        pane.keys("Enter")
        self.leave(pane)
        with open(os.path.join(self.sysdir, "files", "UPLOAD", "FILES.BBS")) as listing:
            self.assertIn("notes.txt    Meeting notes", listing.read())

    def test_item_5_picks_a_menu_function_from_the_catalogue(self):
        pane = self.sysop_screen()
        pane.type("f")
        pane.wait_for("(not on this board)")
        pane.type("m")
        pane.wait_for("unction :")
        pane.type("12")
        pane.keys("Enter")
        pane.wait_for("ata")
        pane.keys("Enter")
        pane.wait_for("This board has no menu function 12.")
        self.leave(pane)

    def test_the_catalogue_shows_its_keys_only_while_they_work(self):
        # Picked with Enter, or typed after M: at the prompts Esc and the cursor keys do nothing,
        # so the list's keys must be gone from the screen by then.
        for pick in (["Down", "Enter"], ["m", "1", "2", "Enter"]):
            pane = self.sysop_screen()
            pane.type("f")
            screen = pane.wait_for("(not on this board)")
            self.assertIn("Esc cancel", screen)
            pane.keys(pick[0])
            if pick[0] == "m":
                screen = pane.wait_for("Enter the Menu Function :")
                self.assertNotIn("Esc", screen, pick)
                self.assertNotIn("move", screen, pick)
            pane.keys(*pick[1:])
            screen = pane.wait_for("Enter the Data Line :")
            self.assertNotIn("Esc", screen, pick)
            self.assertNotIn("move", screen, pick)
            pane.keys("Enter")
            self.leave(pane)

    def test_item_6_runs_a_program_from_the_pex_folder(self):
        pane = self.sysop_screen()
        pane.type("p")
        pane.wait_for("ile :")
        pane.type("hello")
        pane.keys("Enter")
        pane.wait_for("ine :")
        pane.type("one two")
        pane.keys("Enter")
        pane.wait_for("Arguments: one two")
        pane.keys("Enter")
        self.leave(pane)

    def test_a_signal_while_a_pex_program_runs_reaches_it_and_the_board_ends(self):
        pane = self.sysop_screen()
        told = os.path.join(self.home, "told")
        with open(os.path.join(self.sysdir, "pex", "WAITER"), "w") as script:
            script.write("#!/bin/sh\ntrap 'echo told > %s; exit 0' TERM\necho waiting $$\n"
                         "while :; do sleep 1; done\n" % told)
        os.chmod(os.path.join(self.sysdir, "pex", "WAITER"), 0o755)
        pane.type("p")
        pane.wait_for("ile :")
        pane.type("waiter")
        pane.keys("Enter")
        pane.wait_for("ine :")
        pane.keys("Enter")
        group = int(pane.wait_for("waiting ").split("waiting ")[1].split()[0])
        os.kill(pane.program_pid(), 15)
        self.assertEqual(pane.exit_code(), 128 + 15)
        with open(told) as result:
            self.assertEqual(result.read(), "told\n")
        with open(os.path.join(self.sysdir, "ACTIVITY.LOG")) as log:
            self.assertIn("Session stopped by a signal", log.read())
        self.assertEqual(running_in_group(group), [])

    def test_item_7_adjusts_the_time_and_the_change_is_saved(self):
        pane = self.sysop_screen()
        pane.type("a")
        pane.wait_for("Time and kilobytes")
        pane.wait_for("1440")
        pane.keys("Up")
        pane.wait_for("1445")
        pane.keys("Escape")
        self.leave(pane)
        database = sqlite3.connect(os.path.join(self.sysdir, "USERS.DB"))
        used = database.execute("SELECT minutes_used FROM users WHERE name = 'Sysop'").fetchone()
        database.close()
        self.assertEqual(used[0], -5)

    def test_two_nodes_with_the_same_user_both_keep_their_adjustments(self):
        nodes = [self.sysop_screen()]
        nodes.append(self.start("--node 2 run"))
        nodes[1].wait_for("Adjust time and kilobytes")  # both have read the user
        for steps, pane in ((1, nodes[0]), (2, nodes[1])):
            pane.type("a")
            pane.wait_for("1440")
            pane.keys(*["Up"] * steps)
            pane.wait_for(str(1440 + 5 * steps))
            pane.keys("Escape")
            pane.wait_for("Press [ENTER]")
        for pane in nodes:
            pane.keys("Enter")
            pane.wait_for("Adjust time and kilobytes")
            pane.keys("Escape")
            self.assertEqual(pane.exit_code(), 0)
        database = sqlite3.connect(os.path.join(self.sysdir, "USERS.DB"))
        used = database.execute("SELECT minutes_used FROM users WHERE name = 'Sysop'").fetchone()
        database.close()
        self.assertEqual(used[0], -15)

    def test_cursor_keys_typed_in_one_burst_each_count(self):
        pane = self.sysop_screen()
        pane.type("a")
        pane.wait_for("1440")
        pane.keys("Up", "Up", "Up", "Down")  # one write to the terminal
        pane.wait_for("1450")
        pane.keys("Escape")
        self.leave(pane)

    # ------------------------------------------------------------ the viewers from the command line

    def test_the_v_and_d_words_view_a_file_and_a_directory(self):
        pane = self.start("v %s/WELCOME.TXT" % self.sysdir)
        pane.wait_for("Welcome to the Kestovar demo board.")
        pane.keys("Escape")
        self.assertEqual(pane.exit_code(), 0)
        pane = self.start("d %s" % self.sysdir)
        pane.wait_for("BOARD.CFG")
        pane.keys("Escape")
        self.assertEqual(pane.exit_code(), 0)

    # ------------------------------------------------------------ the resident session

    def test_the_resident_session_opens_the_sysop_screen_on_alt_x(self):
        pane = self.start()
        pane.wait_for("The board is waiting")
        pane.keys("M-x")
        pane.wait_for("Adjust time and kilobytes")
        pane.keys("Escape")
        pane.wait_for("The board is waiting")
        pane.keys("M-q")
        self.assertEqual(pane.exit_code(), 3)


if __name__ == "__main__":
    KESTOVAR = os.path.abspath(sys.argv.pop(1))
    if shutil.which("tmux") is None:
        print("tmux is not installed (apt-get install tmux)")
        sys.exit(1)
    unittest.main()
