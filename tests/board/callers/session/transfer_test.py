#!/usr/bin/env python3
"""Files to and from callers, end to end: a real kestovar-board serve, a caller over a real
telnet connection, and the real lrzsz on the caller's side (the project's client,
scripts/zmodem_call.py, hands the connection to rz or sz)."""
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(HERE, "..", "serve"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import serve_test  # noqa: E402
from zmodem_call import Telnet, relay  # noqa: E402

RZ = ["rz", "--zmodem", "--binary", "--restricted"]
SZ = ["sz", "--zmodem", "--binary"]
ZMODEM_HEADER = b"**\x18B0"
ZMODEM_START = re.escape(ZMODEM_HEADER)


def awkward(size):
    """Bytes a byte-wise channel gets wrong: long runs of FFh, CR NUL and CR LF pairs, IAC
    commands, ZMODEM's own escapes, then everything else."""
    pattern = (b"\xff" * 4096 + b"\r\x00" * 2048 + b"\r\n" * 512 + b"\xff\xfb\x01\xff\xfd\x00"
               + b"\x18\x11\x13\x10\x90" * 64 + bytes(range(256)) * 8)
    return (pattern * (size // len(pattern) + 1))[:size]


class Transfers(serve_test.ServeTest):
    settings = "Nodes = 2\n"  # Ann's level 10 may download 2000 KB a day

    def setUp(self):
        super().setUp()
        self.caller_dir = os.path.join(self.board.temp.name, "caller")
        os.makedirs(self.caller_dir)

    def zmodem(self, caller, words, drop_after=None):
        """Once the board has asked for the transfer, hands the connection to `words`, with what
        came since the mark (the BINARY requests among it); what comes back is the caller's."""
        caller.wait_for(ZMODEM_START, timeout=15)
        pending = caller.received[caller.seen:]
        status, messages, raw = relay(Telnet(caller.socket), words, self.caller_dir, pending,
                                      drop_after)
        caller.received += raw
        caller.screen.feed(raw)
        caller.mark()
        return status, messages

    def describe(self, caller, descriptions, answers=None):
        """Answers as many description prompts as `descriptions` has, each for the file named on
        the line above it, from `answers` (by default `descriptions` itself)."""
        answers = answers or descriptions
        def prompt(text):
            rows = text.split("\n")
            for above, row in zip(rows, rows[1:]):
                named = re.match(r"(\S+)  \d+ bytes received", above)
                if named and row.strip() == "Description:":
                    return named.group(1)
            return None

        for _ in descriptions:
            caller.wait_for_screen(prompt)
            description = answers[prompt(caller.screen.text())]
            caller.send(description + b"\r")
            caller.wait_for_screen(re.escape(description.decode()))

    def user_kilobytes(self, name="Ann"):
        listing = self.board.run([serve_test.BOARD, "user", "list", "--sysdir",
                                  self.board.sysdir]).stdout.decode()
        return int(re.search(rf'"{name}".* (\d+)\s*$', listing, re.M).group(1))

    def caller_file(self, name):
        with open(os.path.join(self.caller_dir, name), "rb") as f:
            return f.read()

    def upload_dir(self, *names):
        return os.path.join(self.board.sysdir, "files", "UPLOAD", *names)


class Downloads(Transfers):
    def test_a_download_from_the_menu_arrives_whole_and_is_counted(self):
        data = awkward(300_000)
        with open(os.path.join(self.board.sysdir, "files", "AWKWARD.BIN"), "wb") as f:
            f.write(data)
        caller = self.on_menu()
        caller.send(b"l")
        caller.wait_for_screen("Files to download")
        caller.mark()
        caller.send(b"D:\\AWKWARD.BIN\r")
        status, _ = self.zmodem(caller, RZ)
        self.assertEqual(status, 0)
        self.assertEqual(self.caller_file("AWKWARD.BIN"), data)
        caller.wait_for_screen(r"AWKWARD\.BIN  300000 bytes sent")
        caller.wait_for_screen("293 KB counted")
        self.assertEqual(self.user_kilobytes(), 293)
        log = self.board.log()
        self.assertRegex(log, r"Download sent \S*AWKWARD\.BIN: 300000 bytes, done, [\d.]+ KB/s")
        self.assertIn("ZMODEM: ", log)  # the program's own messages
        caller.send(b"\r")
        caller.back_on_menu()

    def test_five_ctrl_x_typed_before_the_transfer_begins_bring_the_menu_back_at_once(self):
        with open(os.path.join(self.board.sysdir, "files", "BIG.BIN"), "wb") as f:
            f.write(b"x" * 1_000_000)
        caller = self.on_menu()
        caller.send(b"l")
        caller.wait_for_screen("Files to download")
        # Typed with the name, while the board is still sending its screen: they reach the
        # transfer, which a sending program would otherwise wait on for a minute.
        caller.send(b"D:\\BIG.BIN\r" + b"\x18" * 5)
        caller.wait_for_screen("cancelled by the caller", timeout=8)
        caller.send(b"\r")
        caller.back_on_menu()
        self.assertIn("BIG.BIN: 0 bytes, cancelled by the caller", self.board.log())

    def test_files_over_the_kilobytes_left_or_outside_the_folders_are_refused_unsent(self):
        with open(os.path.join(self.board.sysdir, "files", "BIG.BIN"), "wb") as f:
            f.write(b"x" * 2_100_000)
        self.board.write("SECRET.TXT", "not for callers\r\n")
        caller = self.on_menu()
        caller.send(b"l")
        caller.wait_for_screen("Files to download")
        caller.mark()
        caller.send(b"D:\\BIG.BIN S:\\SECRET.TXT\r")
        caller.wait_for_screen("2051 KB, more than the 2000 KB left today; not sent")
        caller.wait_for_screen("outside the folders open to callers")
        caller.wait_for_screen("Press Enter")
        self.assertNotIn(ZMODEM_HEADER, caller.received[caller.seen:])
        self.assertIn("BIG.BIN refused: 2051 KB", self.board.log())
        self.assertEqual(self.user_kilobytes(), 0)

    def test_the_viewers_d_key_sends_the_viewed_file_and_the_viewer_goes_on(self):
        caller = self.on_menu()
        cases = [(b"r", b"D:\\ABOUT.TXT", "About line 20", "files/ABOUT.TXT"),
                 (b"d", b"D:\\", r"ABOUT\.TXT", "nodes/1/DIRLIST.TMP")]  # the listing
        for key, path, shown, sent in cases:
            with self.subTest(viewer=key):
                caller.send(key)
                caller.wait_for_screen(r"\(such as")
                caller.send(path + b"\r")
                caller.wait_for_screen(shown)
                caller.mark()
                caller.send(b"d")
                status, _ = self.zmodem(caller, RZ)
                self.assertEqual(status, 0)
                with open(os.path.join(self.board.sysdir, sent), "rb") as f:
                    self.assertEqual(self.caller_file(os.path.basename(sent)), f.read())
                caller.wait_for_screen(shown)  # the viewer started again
                caller.send(b"q")
                caller.back_on_menu()


class Uploads(Transfers):
    def test_an_upload_arrives_whole_with_its_description_and_bad_names_are_refused(self):
        data = awkward(500_000)
        for name, content in (("DATA.BIN", data), ("EXIST.TXT", b"new"),
                              ("\x1b[2Jevil", b"x")):
            with open(os.path.join(self.caller_dir, name), "wb") as f:
                f.write(content)
        with open(self.upload_dir("EXIST.TXT"), "wb") as f:
            f.write(b"old")
        outside = os.path.join(self.board.temp.name, "x")
        with open(outside, "wb") as f:
            f.write(b"outside?")
        caller = self.on_menu()
        caller.mark()
        caller.send(b"u")
        status, _ = self.zmodem(caller, SZ + ["--full-path", "DATA.BIN", "EXIST.TXT",
                                               "\x1b[2Jevil", "../x", outside])
        self.describe(caller, {"DATA.BIN": b"Awkward bytes", "EXIST-1.TXT": b"A second copy"})
        caller.wait_for_screen("Press Enter")
        with open(self.upload_dir("DATA.BIN"), "rb") as f:
            self.assertEqual(f.read(), data)
        with open(self.upload_dir("EXIST.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        with open(self.upload_dir("EXIST-1.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"new")
        self.assertEqual(sorted(os.listdir(self.upload_dir())),
                         ["DATA.BIN", "EXIST-1.TXT", "EXIST.TXT", "FILES.BBS"])
        with open(self.upload_dir("FILES.BBS"), "rb") as f:
            listing = f.read()
        self.assertIn(b"DATA.BIN     Awkward bytes\r\n", listing)
        self.assertIn(b"EXIST-1.TXT  A second copy\r\n", listing)
        self.assertNotIn(b"\x1b", caller.screen.text().encode())
        self.assertIn("a name with control characters", caller.screen.text())
        self.assertIn("refused by the receiving program", caller.screen.text())
        self.assertFalse(os.path.exists(os.path.join(self.board.sysdir, "files", "x")))
        self.assertRegex(self.board.log(), r"Upload received \S*DATA\.BIN: 500000 bytes, done")
        self.assertEqual(os.listdir(os.path.join(self.board.sysdir, "nodes", "1", "call")), [])
        self.assertIsNotNone(status)  # sz says that the receiver skipped two of its files

    def test_kept_names_with_blanks_or_200_characters_come_in_order_sent_and_download_again(self):
        long_name = "L" * 196 + ".TXT"
        names = ["B.TXT", "with space.txt", long_name, "A.TXT"]
        for name in names:
            with open(os.path.join(self.caller_dir, name), "wb") as f:
                f.write(b"content of " + name.encode())
        caller = self.on_menu()
        caller.mark()
        caller.send(b"u")
        self.zmodem(caller, SZ + names)
        for asked in range(1, len(names) + 1):
            caller.read_until(lambda: caller.received[caller.seen:].count(b"Description: ") >= asked,
                              lambda: f"description prompt {asked}", 10)
            caller.send(b"number %d\r" % asked)
        caller.wait_for_screen("Press Enter")
        with open(self.upload_dir("FILES.BBS"), "rb") as f:
            listing = f.read().decode()
        self.assertEqual([line.split()[0] for line in listing.splitlines()],
                         ["B.TXT", '"with', long_name, "A.TXT"])
        self.assertIn('"with space.txt" number 2\r\n', listing)
        for name in ("with space.txt", long_name):
            os.remove(os.path.join(self.caller_dir, name))
        caller.send(b"\r")
        caller.back_on_menu()
        caller.send(b"l")
        caller.wait_for_screen("Files to download")
        caller.mark()
        caller.send(b'"D:\\UPLOAD\\with space.txt" D:\\UPLOAD\\' + long_name.encode() + b"\r")
        status, _ = self.zmodem(caller, RZ)
        self.assertEqual(status, 0)
        for name in ("with space.txt", long_name):
            self.assertEqual(self.caller_file(name), b"content of " + name.encode())

    def test_files_kept_before_a_hang_up_at_the_description_get_their_files_bbs_lines(self):
        for name in ("ONE.TXT", "TWO.TXT"):
            with open(os.path.join(self.caller_dir, name), "wb") as f:
                f.write(name.encode())
        caller = self.on_menu()
        caller.mark()
        caller.send(b"u")
        self.zmodem(caller, SZ + ["ONE.TXT", "TWO.TXT"])
        caller.wait_for(b"Description: ")
        caller.close()
        self.board.wait_log("the caller hung up")
        with open(self.upload_dir("FILES.BBS"), "rb") as f:
            lines = f.read().decode().splitlines()
        self.assertEqual([line.split()[0] for line in lines], ["ONE.TXT", "TWO.TXT"])

    def test_a_caller_who_drops_mid_upload_leaves_no_partial_file_and_frees_the_node(self):
        with open(os.path.join(self.caller_dir, "LARGE.BIN"), "wb") as f:
            f.write(awkward(20_000_000))
        caller = self.on_menu()
        caller.mark()
        caller.send(b"u")
        status, _ = self.zmodem(caller, SZ + ["LARGE.BIN"], drop_after=2_000_000)
        self.assertIsNone(status)
        self.board.wait_log('"Ann" off line: the caller hung up')
        self.assertEqual(sorted(os.listdir(self.upload_dir())), ["FILES.BBS"])
        self.assertEqual(os.listdir(os.path.join(self.board.sysdir, "nodes", "1", "call")), [])
        self.assertIn("Upload received \"LARGE.BIN\": 0 bytes, the caller dropped",
                      self.board.log())
        self.both_nodes_free()

    def both_nodes_free(self):
        """Two callers get on: the dropped call's node is free again once its process is gone
        (a moment after its last log line)."""
        self.board.wait_off_line(1)
        self.on_menu()
        for attempt in range(20):
            second = self.call()
            second.wait_for(b"Name|All nodes are busy")
            if b"Name" in second.received:
                break
            time.sleep(0.25)
        second.log_in(b"Sam", b"sysop123")
        second.wait_for_screen("Your choice")


    def test_a_caller_without_a_zmodem_program_gets_out_with_ctrl_x(self):
        caller = self.on_menu()
        caller.mark()
        caller.send(b"u")
        caller.wait_for(ZMODEM_START)
        caller.send(b"\x18" * 5)
        caller.wait_for_screen("No file was received")
        caller.send(b"\r")
        caller.back_on_menu()
        self.assertEqual(sorted(os.listdir(self.upload_dir())), ["FILES.BBS"])


class ClosedUploads(Transfers):
    settings = Transfers.settings + "UploadFolder = files/INCOMING\n"

    def test_an_upload_directory_outside_the_open_folders_is_refused_before_anything(self):
        os.makedirs(os.path.join(self.board.sysdir, "files", "INCOMING"))
        self.board.own()
        caller = self.on_menu()
        caller.mark()
        caller.send(b"u")
        caller.wait_for_screen("That is outside the folders open to uploads.")
        self.assertNotIn(ZMODEM_HEADER, caller.received[caller.seen:])
        self.assertIn('Upload for a caller: "D:\\UPLOAD\\" refused', self.board.log())


class SharedDay(Transfers):
    settings = Transfers.settings + "CallsPerUser = 2\n"  # Ann on both nodes at once

    def download(self, caller, name):
        caller.send(b"l")
        caller.wait_for_screen("Files to download")
        caller.mark()
        caller.send(name + b"\r")

    def test_two_nodes_of_one_user_share_one_day(self):
        with open(os.path.join(self.board.sysdir, "files", "HALF.BIN"), "wb") as f:
            f.write(awkward(1_500_000))  # 1465 KB of Ann's 2000
        first = self.on_menu()
        second = self.on_menu()
        self.download(first, b"D:\\HALF.BIN")
        first.wait_for(ZMODEM_START, timeout=15)  # node 1 has taken its kilobytes
        self.download(second, b"D:\\HALF.BIN")
        second.wait_for_screen("1465 KB, more than the 535 KB left today; not sent")
        status, _ = self.zmodem(first, RZ)
        self.assertEqual(status, 0)
        first.wait_for_screen("1465 KB counted as downloaded today")
        self.assertEqual(self.user_kilobytes(), 1465)

    def test_a_caller_who_drops_pays_for_what_went_out(self):
        with open(os.path.join(self.board.sysdir, "files", "HALF.BIN"), "wb") as f:
            f.write(awkward(1_500_000))
        caller = self.on_menu()
        self.download(caller, b"D:\\HALF.BIN")
        status, _ = self.zmodem(caller, RZ, drop_after=1_000_000)
        self.assertIsNone(status)
        self.board.wait_log('"Ann" off line: the caller hung up')
        counted = self.user_kilobytes()
        self.assertGreaterEqual(counted, 900)  # at least what the caller's end took in
        self.assertLessEqual(counted, 1465)
        self.assertNotRegex(self.board.log(), r"HALF\.BIN: 0 bytes")


class UploadLimits(Transfers):
    # Level 20: 100 KB a file, 120 KB a day; level 30: no uploads today at all.
    settings = Transfers.settings + "Level = 20, 60, 2000, 100, 120\nLevel = 30, 60, 2000, 100, 0\n"

    def test_a_file_past_the_levels_limits_is_cut_off_or_refused_and_not_kept(self):
        self.board.add_user("Cy", "cypress1", level=20)
        sizes = {"SMALL.BIN": 50_000, "FIRST.BIN": 60_000, "PAST.BIN": 30_000}  # 49, 59, 30 KB
        for name, size in list(sizes.items()) + [("HUGE.BIN", 3_000_000)]:
            with open(os.path.join(self.caller_dir, name), "wb") as f:
                f.write(awkward(size))
        caller = self.on_menu(name=b"Cy", password=b"cypress1")
        caller.mark()
        caller.send(b"u")
        self.zmodem(caller, SZ + list(sizes) + ["HUGE.BIN"])
        # Any two of the three fit in the 120 KB of the day, not all three: the one kept last
        # is refused, whichever it is.
        descriptions = {name: b"A file" for name in sizes}
        self.describe(caller, dict(list(descriptions.items())[:2]), descriptions)
        caller.wait_for_screen("Press Enter")
        text = caller.screen.text()
        self.assertEqual(text.count("not kept: more than the upload kilobytes left today"), 1)
        self.assertIn("HUGE.BIN  not kept", text)  # past 100 KB a file: cut off
        kept = sorted(os.listdir(self.upload_dir()))
        self.assertEqual(len(kept), 3, kept)  # FILES.BBS and two of the three
        self.assertNotIn("HUGE.BIN", kept)
        self.assertEqual(os.listdir(os.path.join(self.board.sysdir, "nodes", "1", "call")), [])

    def test_a_level_without_uploads_today_is_refused_before_anything(self):
        self.board.add_user("Di", "diorite1", level=30)
        caller = self.on_menu(name=b"Di", password=b"diorite1")
        caller.mark()
        caller.send(b"u")
        caller.wait_for_screen("Your uploads for today are used up.")
        self.assertNotIn(ZMODEM_HEADER, caller.received[caller.seen:])


class NoRoomForUploads(Transfers):
    settings = Transfers.settings + "MinFreeSpace = 2000000000\n"  # more than any disk holds

    def test_uploads_are_refused_before_anything_when_the_disk_is_below_the_floor(self):
        caller = self.on_menu()
        caller.mark()
        caller.send(b"u")
        caller.wait_for_screen("The board has no room for uploads just now.")
        self.assertNotIn(ZMODEM_HEADER, caller.received[caller.seen:])
        self.assertIn("Upload for a caller refused: The board has no room", self.board.log())


if __name__ == "__main__":
    serve_test.KESTOVAR, serve_test.BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
