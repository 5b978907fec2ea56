"""The soak's board: a fresh system directory made by the board's own setup, its users and the
files the callers read and list, and the running server."""
import os
import pwd
import random
import re
import signal
import subprocess
import tempfile
from pathlib import Path

PASSWORD = "soak-pass"
TEXT_FILES = 5
TEXT_LINES = 240
BIG_ENTRIES = 3000  # the shared directory every caller lists
OWN_ENTRIES = 40  # each caller's own directory
TRANSFER_BYTES = 1 << 20


def soak_user(index):
    return f"Soak{index:02d}"


def own_folder_name(user):
    return user.upper()


def node_of(sysdir, user, nodes):
    """The node `user` is on and its process, from the nodes' ONLINE.TXT; (None, None) if none."""
    for node in range(1, nodes + 1):
        try:
            text = (Path(sysdir) / "nodes" / str(node) / "ONLINE.TXT").read_text()
        except FileNotFoundError:
            continue
        record = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        if record.get("user") == user:
            return node, int(record["process"])
    return None, None


def text_line(file, line):
    return f"T{file} line {line:04d} of the soak's text file number {file}."


class SoakBoard:
    def __init__(self, kestovar, board, nodes, users, keep=False):
        self.kestovar, self.board = kestovar, board
        self.temp = tempfile.mkdtemp(prefix="kestovar-soak-")
        self.keep = keep
        self.sysdir = Path(self.temp) / "board"
        self.server = None
        subprocess.run([kestovar, "--sysdir", str(self.sysdir), "--init", "off"], check=True,
                       capture_output=True, start_new_session=True)
        with open(self.sysdir / "BOARD.CFG", "a") as cfg:
            # Every caller of the soak comes from one address, many of them at once.
            cfg.write(f"\nNodes = {nodes}\nPerSourceMaxStartups = {nodes}\n"
                      f"MaxStartups = {max(nodes, 10)}\n")
        self.files = self.sysdir / "files"
        self.make_files(users)
        for user in users:
            self.add_user(user)

    def make_files(self, users):
        text = self.files / "TEXT"
        text.mkdir()
        for file in range(1, TEXT_FILES + 1):
            lines = "".join(text_line(file, n) + "\r\n" for n in range(1, TEXT_LINES + 1))
            (text / f"T{file}.TXT").write_text(lines)
        big = self.files / "BIG"
        big.mkdir()
        for n in range(BIG_ENTRIES):
            if n % 100 == 0:
                (big / f"D{n:05d}").mkdir()
            else:
                (big / f"F{n:05d}.DAT").write_bytes(b"x" * (n % 2048))
        own = self.files / "OWN"
        own.mkdir()
        for user in users:
            folder = own / own_folder_name(user)
            folder.mkdir()
            for n in range(OWN_ENTRIES):
                (folder / f"{user[-2:]}{user[:2].upper()}{n:04d}.TXT").write_bytes(b"y" * n)

    def make_download(self, name, seed):
        """A file of random bytes with runs of FFh, for the transfer part."""
        rng = random.Random(seed)
        data = bytearray(rng.randbytes(TRANSFER_BYTES))
        for start in range(0, TRANSFER_BYTES - 64, 4096):
            data[start:start + 64] = b"\xff" * 64
        path = self.files / "XFER" / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(data)
        return path

    def add_user(self, name):
        subprocess.run([self.board, "user", "add", name, "--level", "100", "--password-stdin",
                        "--sysdir", str(self.sysdir)], input=(PASSWORD + "\n").encode(),
                       check=True, capture_output=True, start_new_session=True)

    def serve_words(self):
        """serve takes no calls as root: under root the board's files go to nobody, and serve
        becomes nobody once it listens."""
        words = [self.board, "serve", "--listen", "127.0.0.1:0", "--sysdir", str(self.sysdir)]
        if os.geteuid() != 0:
            return words
        account = pwd.getpwnam("nobody")
        for where, folders, files in os.walk(self.temp):
            os.chown(where, account.pw_uid, account.pw_gid)
            for name in files:
                os.chown(os.path.join(where, name), account.pw_uid, account.pw_gid,
                         follow_symlinks=False)
        return words + ["--user", account.pw_name]

    def start(self):
        self.server = subprocess.Popen(
            self.serve_words(),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        line = self.server.stderr.readline().decode()
        found = re.search(r"Listening on 127\.0\.0\.1:(\d+)", line)
        if not found:
            raise RuntimeError(f"the board did not start: {line}")
        self.port = int(found.group(1))

    def stop(self):
        """Closes the board (SIGTERM) and returns its exit code and what it said."""
        self.server.send_signal(signal.SIGTERM)
        code = self.server.wait(timeout=60)
        said = self.server.stderr.read().decode("utf-8", "replace")
        self.server.stderr.close()
        return code, said

    def nodes_table(self):
        return subprocess.run([self.board, "nodes", "--sysdir", str(self.sysdir)],
                              capture_output=True, check=True, timeout=30).stdout.decode()

    def log(self):
        return (self.sysdir / "ACTIVITY.LOG").read_bytes().decode("latin-1")

    def close(self):
        if self.server and self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        if not self.keep:
            subprocess.run(["rm", "-rf", self.temp])
