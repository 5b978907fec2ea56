#!/usr/bin/env python3
"""File areas end to end: a real kestovar-board serve with two areas, a caller over a real
socket who finds the second area, tags two files and downloads them with keys alone, the real
lrzsz on the caller's side, and the screens checked cell by cell by libvterm."""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)
import transfer_test  # noqa: E402
from transfer_test import RZ, serve_test  # noqa: E402
from vterm_screen import LIB, VTermScreen  # noqa: E402

LONG_NAME = "a long file name.text"


@unittest.skipIf(LIB is None, "libvterm not found (apt-get install libvterm-dev)")
class Areas(transfer_test.Transfers):
    settings = transfer_test.Transfers.settings + (
        "FileArea = Main, files, The board's own files, 0\n"
        "FileArea = Utilities, files/UTILS, Tools, programs, and more, 0\n"
        "FileArea = Sysop, files/SYSOP, For the sysop, 100\n")

    def setUp(self):
        super().setUp()
        # The areas are this test's alone (each call reads BOARD.CFG anew).
        config = os.path.join(self.board.sysdir, "BOARD.CFG")
        with open(config) as f:
            lines = f.read().splitlines(keepends=True)
        with open(config, "w") as f:
            f.writelines(line for line in lines if not re.match(r"FileArea = (Files|Uploads),", line))
        for folder in ("UTILS", "SYSOP"):
            os.makedirs(os.path.join(self.board.sysdir, "files", folder))

    def oracle(self, caller):
        """The caller's screen as libvterm draws it; no path of the server anywhere on it."""
        screen = VTermScreen(caller.received)
        rows = screen.rows()
        screen.close()
        text = "\n".join(rows)
        self.assertNotIn(self.board.sysdir, text)
        self.assertNotIn(self.board.sysdir.upper(), text)
        return rows

    def test_a_new_caller_downloads_two_files_from_the_second_area_with_keys_alone(self):
        utils = os.path.join(self.board.sysdir, "files", "UTILS")
        with open(os.path.join(utils, LONG_NAME), "wb") as f:
            f.write(b"long text\r\n" * 300)
        with open(os.path.join(utils, "TOOL.ZIP"), "wb") as f:
            f.write(os.urandom(5000))
        self.board.write("files/UTILS/FILES.BBS",
                         "TOOL.ZIP    A useful tool\r\nGONE.ZIP    Not here any more\r\n")
        caller = self.on_menu()
        caller.send(b"f")
        caller.wait_for_screen("Area number")
        rows = self.oracle(caller)
        shown = [row.split()[:2] for row in rows if re.match(r"\s+\d+\s", row)]
        self.assertEqual(shown, [["1", "Main"], ["2", "Utilities"]])  # not the sysop's area
        self.assertIn("Tools, programs, and more", "\n".join(rows))

        caller.send(b"2\r")
        caller.wait_for_screen("TOOL.ZIP")
        rows = self.oracle(caller)
        listed = [row for row in rows if re.match(r"\s+\d+ ", row)]
        self.assertEqual(len(listed), 2, "\n".join(rows))  # no FILES.BBS, no GONE.ZIP
        self.assertRegex(listed[0], r"^  1    ALONGF~1\.TEX +3300  \d\d/\d\d/\d{4}  \(no description\)")
        self.assertRegex(listed[1], r"^  2    TOOL\.ZIP +5000  \d\d/\d\d/\d{4}  A useful tool")
        self.assertEqual(listed[0].index("3300") + 4, listed[1].index("5000") + 4)

        for key in (b"1\r", b"2\r"):
            caller.send(key)
        caller.wait_for_screen("2 tagged")
        rows = self.oracle(caller)
        self.assertTrue(all(row[4] == "*" for row in rows if re.match(r"\s+\d+ ", row)))
        caller.send(b"d\r")
        caller.wait_for_screen("2 file.s., 9 KB to count as downloaded")
        caller.mark()
        caller.send(b"y")
        status, _ = self.zmodem(caller, RZ)
        self.assertEqual(status, 0)
        self.assertEqual(self.caller_file(LONG_NAME), b"long text\r\n" * 300)
        with open(os.path.join(utils, "TOOL.ZIP"), "rb") as f:
            self.assertEqual(self.caller_file("TOOL.ZIP"), f.read())
        caller.wait_for_screen("9 KB counted as downloaded")
        caller.wait_for_screen("Press Enter for the area")
        self.oracle(caller)
        self.assertEqual(self.user_kilobytes(), 9)
        shown = subprocess.run([serve_test.BOARD, "user", "show", "Ann", "--sysdir",
                                self.board.sysdir], capture_output=True, check=True).stdout
        self.assertIn(b"Calls:                 1\n", shown)
        self.assertIn(b"Downloaded in all:     2 file(s), 9 KB\n", shown)
        caller.send(b"\r")
        caller.wait_for_screen("0 tagged")
        caller.send(b"q\r")
        caller.wait_for_screen("Area number")
        caller.send(b"\r")
        caller.back_on_menu()


if __name__ == "__main__":
    serve_test.KESTOVAR, serve_test.BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
