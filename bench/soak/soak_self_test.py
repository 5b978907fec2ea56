#!/usr/bin/env python3
"""The soak's own checks, tried on faults they must find, and its ZMODEM relay tried against a
small stand-in board that runs sz and rz behind telnet framing. run.sh runs this first, so that
a check that can no longer fail does not pass a soak.

    python3 bench/soak/soak_self_test.py
"""
import asyncio
import shutil
import sqlite3
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import soak_checks  # noqa: E402
import soak_transfers  # noqa: E402
from telnet_caller import Caller  # noqa: E402


def listing(names):
    lines = [f"{name:<12s}  <DIR> 24/12/2026 03:31" for name in (".", "..")]
    lines += [f"{name:<12s}    1k 24/12/2026 03:31" for name in names]
    return ("\r\n".join(lines) + f"\r\n\r\n{len(names) + 2} Entries Found.").encode()


class Folder(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = Path(self.temp.name)
        for folder, names in (("A", ["A1.TXT", "A2.TXT"]), ("B", ["B1.TXT", "B2.TXT"])):
            (self.root / folder).mkdir()
            for name in names:
                (self.root / folder / name).write_bytes(b"x")

    def tearDown(self):
        self.temp.cleanup()


class Listing(Folder):
    def test_a_listing_passes_only_for_its_own_folder_and_whole(self):
        cases = [("its own", listing(["A2.TXT", "A1.TXT"]), True),
                 ("another node's", listing(["B1.TXT", "B2.TXT"]), False),
                 ("an entry short", listing(["A1.TXT"]), False),
                 ("no count line", listing(["A1.TXT", "A2.TXT"]).rsplit(b"\r\n", 1)[0], False),
                 ("a wrong count", listing(["A1.TXT", "A2.TXT"]).replace(b"4 E", b"5 E"), False)]
        for label, data, passes in cases:
            with self.subTest(label):
                path = self.root / "DIRLIST.TMP"
                path.write_bytes(data)
                self.assertEqual(not soak_checks.check_listing(path, self.root / "A"), passes)


class Activity(Folder):
    def test_records_whole_and_as_expected(self):
        good = b"Using Kestovar".ljust(31, b"\0") + b"\0" * 31
        cases = [("whole", good, True),
                 ("short of a record", good[:40], False),
                 ("bytes after the zero", good[:20] + b"\0x" + good[22:], False),
                 ("a control byte", b"\x1b" + good[1:], False),
                 ("another text", b"Using Kestovaz".ljust(31, b"\0") + good[31:], False)]
        for label, data, passes in cases:
            with self.subTest(label):
                path = self.root / "VESPRA.ON"
                path.write_bytes(data)
                findings = soak_checks.check_activity(path, 2, {1: "Using Kestovar", 2: ""})
                self.assertEqual(not findings, passes, findings)


class Users(Folder):
    def test_rows_sane_and_counted(self):
        row = ("Ann", 100, 3, 1024, "2026-12-24", "$y$j9T$salt$hash")
        cases = [("sane", [row], {"Ann": 1024}, True),
                 ("kilobytes off", [row], {"Ann": 1023}, False),
                 ("minutes below zero", [row[:2] + (-1,) + row[3:]], {"Ann": 1024}, False),
                 ("no password", [row[:5] + (None,)], {"Ann": 1024}, False),
                 ("missing", [], {"Ann": 1024}, False),
                 ("one nobody made", [row, ("Eve",) + row[1:]], {"Ann": 1024}, False)]
        for label, rows, expected, passes in cases:
            with self.subTest(label):
                path = self.root / f"{label}.db"
                db = sqlite3.connect(path)
                db.execute("CREATE TABLE users (name TEXT PRIMARY KEY, level INTEGER, "
                           "minutes_used INTEGER, kilobytes_downloaded INTEGER, day TEXT, "
                           "password_hash TEXT, charset TEXT)")
                db.executemany("INSERT INTO users VALUES (?, ?, ?, ?, ?, ?, NULL)", rows)
                db.commit()
                db.close()
                findings = soak_checks.check_users(path, expected)
                self.assertEqual(not findings, passes, findings)


class StandInBoard:
    """Just enough of a board for the transfer: L asks for a file and sends it with sz, U
    receives with rz; both through telnet framing (FFh doubled both ways), then the menu."""

    def __init__(self, folder):
        self.folder = folder

    async def serve(self, reader, writer):
        writer.write(b"Your choice: ")
        while key := await reader.read(1):
            if key == b"l":  # the board's own prompts around a transfer
                writer.write(b"\r\n\r\nFiles to download (blank between names): ")
                name = (await reader.readuntil(b"\r")).decode().strip().split("\\")[-1]
                await self.run(["sz", "--zmodem", "--binary", name], reader, writer)
                size = (self.folder / name).stat().st_size
                writer.write(f"\x1b[2J\x1b[H{name}  {size} bytes sent, 1.0 KB/s\r\n\r\n"
                             f"{-(-size // 1024)} KB counted as downloaded today.".encode())
                await asyncio.sleep(0.2)  # the board's pause before it asks for Enter
                writer.write(b"\r\n\r\nPress Enter for the menu.")
                await reader.readuntil(b"\r")
            elif key == b"u":
                writer.write(b"\r\n\r\nReceiving by ZMODEM: start your program's upload now.\r\n")
                await self.run(["rz", "--zmodem", "--binary"], reader, writer)
                size = max(p.stat().st_size for p in self.folder.glob("UP*"))
                writer.write(f"\x1b[2J\x1b[HUP07.BIN  {size} bytes received, 1.0 KB/s\r\n"
                             "  Description: ".encode())
                await reader.readuntil(b"\r")
                writer.write(b"\r\n\r\nPress Enter for the menu.")
                await reader.readuntil(b"\r")
            writer.write(b"\x1b[2J\x1b[HYour choice: ")
        writer.close()

    async def run(self, words, reader, writer):
        program = await asyncio.create_subprocess_exec(
            *words, cwd=self.folder, stdin=asyncio.subprocess.PIPE,
            stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.DEVNULL)

        async def out():
            while data := await program.stdout.read(65536):
                writer.write(data.replace(b"\xff", b"\xff\xff"))

        async def into():
            held = b""
            while program.returncode is None:
                try:
                    data = await asyncio.wait_for(reader.read(65536), 0.2)
                except asyncio.TimeoutError:
                    continue
                data, held = held + data, b""
                if data.endswith(b"\xff") and not data.endswith(b"\xff\xff"):
                    data, held = data[:-1], b"\xff"
                if not program.stdin.is_closing():
                    program.stdin.write(data.replace(b"\xff\xff", b"\xff"))

        feeding = asyncio.create_task(into())
        await asyncio.gather(out(), program.wait())
        feeding.cancel()
        await asyncio.gather(feeding, return_exceptions=True)


@unittest.skipUnless(shutil.which("sz") and shutil.which("rz"), "needs lrzsz")
class Relay(Folder):
    def test_a_download_and_an_upload_arrive_whole(self):
        asyncio.run(self.transfer())

    async def transfer(self):
        # A file of the soak's kind, FFh runs in it, through the caller side's relay both ways.
        board_side = self.root / "board"
        (board_side / "files" / "XFER").mkdir(parents=True)
        data = bytes(range(256)) * 2048 + b"\xff" * 4096
        (board_side / "files" / "XFER" / "DL07.BIN").write_bytes(data)
        (self.root / "upload" / "Soak07").mkdir(parents=True)
        (self.root / "upload" / "Soak07" / "UP07.BIN").write_bytes(data[::-1])
        server = await asyncio.start_server(StandInBoard(board_side / "files" / "XFER").serve,
                                            "127.0.0.1", 0)
        port = server.sockets[0].getsockname()[1]
        loop = asyncio.get_running_loop()
        _, caller = await loop.create_connection(lambda: Caller(b"xterm", {}), "127.0.0.1", port)
        await caller.settle(lambda t: "Your choice" in t, 10, "at the start")

        class Session:
            pass

        session = Session()
        session.caller, session.index, session.user = caller, 7, "Soak07"
        session.sysdir = board_side
        findings = await soak_transfers.download_and_upload(session)
        caller.transport.close()
        await asyncio.sleep(0.1)  # the stand-in sees the hang-up and ends its call
        server.close()
        await server.wait_closed()
        self.assertEqual(findings, [])
        self.assertEqual((self.root / "got" / "Soak07" / "DL07.BIN").read_bytes(), data)
        self.assertEqual((board_side / "files" / "XFER" / "UP07.BIN").read_bytes(), data[::-1])


if __name__ == "__main__":
    unittest.main()
