"""The soak's file transfers (--transfers): some callers each download a file of 1 MB and upload
one by ZMODEM from the caller menu (L and U), with lrzsz's rz and sz on the caller's side behind
the socket; then the checksums, the upload directory and the downloaded kilobytes.

The caller follows the board's own prompts: after L, "Files to download (blank between names): "
gets the path; the transfer starts with the board's first ZMODEM header (after U at once); after
it, the summary ("... KB counted as downloaded today." or "NAME  BYTES bytes received, ..." and
its "Description: ") is awaited before anything is typed, and "Press Enter for the menu." gets
Enter."""
import asyncio
import hashlib
import re
import shutil
import time
from pathlib import Path

from soak_board import TRANSFER_BYTES
from telnet_caller import CallFailed, on_menu

CALLERS = 16
RECEIVE = ["rz", "--zmodem", "--binary", "--overwrite"]
SEND = ["sz", "--zmodem", "--binary", "--try-8k"]
ASK_FILES = "Files to download (blank between names):"
COUNTED = re.compile(r"(\d+) KB counted as downloaded today\.")
PRESS_ENTER = "Press Enter for the menu."
ZMODEM_KIND = "zmodem:"  # a whole transfer's time, from the board's first header; not a key
# The end of a ZMODEM session, as either side's last words: the ZFIN hex header, then the
# sender's "over and out". What comes after them is the board's again.
SESSION_END = re.compile(rb"\*\*\x18B08[0-9a-f]{12}\r[\n\x8a]\x11?(?:OO)?")


TRANSFER_USERS = [f"Soak{n:02d}" for n in range(1, CALLERS + 1)]  # the soak's first callers


def prepare(board, callers):
    """The files: one to download and one to upload for each of the first `callers` (at most
    CALLERS). Returns the kilobytes each of them should have downloaded at the end."""
    if not (shutil.which("sz") and shutil.which("rz")):
        raise SystemExit("--transfers needs lrzsz's sz and rz (apt-get install lrzsz)")
    users = TRANSFER_USERS[:callers]
    for number, user in enumerate(users, start=1):
        board.make_download(f"DL{number:02d}.BIN", seed=number)
        upload = Path(board.temp) / "upload" / user / f"UP{number:02d}.BIN"
        upload.parent.mkdir(parents=True)
        upload.write_bytes(board.make_download(f"UP{number:02d}.BIN", seed=1000 + number)
                           .read_bytes())
        (board.files / "XFER" / f"UP{number:02d}.BIN").unlink()
    return {user: counted_kilobytes(TRANSFER_BYTES) for user in users}


def counted_kilobytes(size):
    """What the board counts for a file sent whole: each kilobyte begun counts whole."""
    return -(-size // 1024)


def arm(caller):
    """From now on, a ZMODEM header from the board hands the data over to the transfer."""
    caller.seen = len(caller.received)
    caller.zmodem_start = asyncio.get_running_loop().create_future()
    caller.hand_over()


async def started(caller, seconds):
    try:
        await asyncio.wait_for(asyncio.shield(caller.zmodem_start), seconds)
        return True
    except asyncio.TimeoutError:
        return False


async def relay(caller, words, folder, timeout=120):
    """Runs the caller's program on the data from the board's ZMODEM header on (armed before),
    and gives the screen back when it ends. Returns the program's exit code."""
    if not await started(caller, 30):
        raise CallFailed(f"no ZMODEM from the board; the screen:\n{caller.screen.text()}")
    held = caller.zmodem_start.result()
    began = time.perf_counter()
    program = await asyncio.create_subprocess_exec(
        *words, cwd=folder, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
        stderr=asyncio.subprocess.DEVNULL)

    given = bytearray()

    def to_program(data):
        given.extend(data)
        if not program.stdin.is_closing():
            program.stdin.write(data)

    to_program(bytes(held))
    caller.transfer = to_program

    async def from_program():
        while data := await program.stdout.read(65536):
            caller.write_data(data)

    try:
        await asyncio.wait_for(asyncio.gather(from_program(), program.wait()), timeout)
    except asyncio.TimeoutError:
        program.kill()
        await program.wait()
        raise CallFailed(f"{words[0]} did not end in {timeout} s")
    finally:
        caller.transfer = None
        caller.zmodem_start = None
        kind = "download" if words[0] == "rz" else "upload"
        caller.latencies.setdefault(f"{ZMODEM_KIND} {kind} 1 MB", []).append(
            time.perf_counter() - began)
        caller.seen = len(caller.received)
        give_back(caller, given)
    return program.returncode


def give_back(caller, given):
    """What came after the session's end while the program was still running is the board's
    text again, as a terminal shows it once its transfer program is done."""
    ends = list(SESSION_END.finditer(given))
    if ends:
        caller.data_received(bytes(given[ends[-1].end():]).replace(b"\xff", b"\xff\xff"))


def last_line_is(text, wanted):
    lines = [line.strip() for line in text.split("\n") if line.strip()]
    return bool(lines) and lines[-1] == wanted


async def press_enter_for_menu(caller, timeout=30):
    """Once the board asks for Enter after a transfer's summary, Enter, then the menu."""
    await caller.settle(lambda t: last_line_is(t, PRESS_ENTER), timeout, "after the summary")
    await caller.key(b"\r", "transfer", on_menu)


async def download_and_upload(session):
    """A download and an upload from the caller menu; returns the findings."""
    c, number = session.caller, session.index
    got = Path(session.sysdir).parent / "got" / session.user
    got.mkdir(parents=True, exist_ok=True)
    findings = []
    await c.key(b"l", "transfer", lambda t: last_line_is(t, ASK_FILES))
    arm(c)
    c.write_data(f"D:\\XFER\\DL{number:02d}.BIN\r".encode())
    code = await relay(c, RECEIVE, got)
    source = Path(session.sysdir) / "files" / "XFER" / f"DL{number:02d}.BIN"
    text = await c.settle(lambda t: COUNTED.search(t), 30, "after the download")
    counted = int(COUNTED.search(text).group(1))
    if counted != counted_kilobytes(source.stat().st_size):
        findings.append(f"download of {source.name}: the board says {counted} KB counted")
    await press_enter_for_menu(c)
    received = got / source.name
    if code != 0 or not received.exists() or digest(received) != digest(source):
        findings.append(f"download of {source.name}: rz said {code}, the file "
                        f"{'differs' if received.exists() else 'did not come'}")
    upload = Path(session.sysdir).parent / "upload" / session.user / f"UP{number:02d}.BIN"
    arm(c)
    c.write_data(b"u")
    code = await relay(c, SEND + [str(upload)], upload.parent)
    kept = re.compile(rf"^{re.escape(upload.name)}  {upload.stat().st_size} bytes received", re.M)
    await c.settle(lambda t: kept.search(t) and last_line_is(t, "Description:"), 30,
                   "after the upload")
    await c.key(b"Soak upload\r", "transfer", lambda t: last_line_is(t, PRESS_ENTER))
    await press_enter_for_menu(c)
    if code != 0:
        findings.append(f"upload of {upload.name}: sz said {code}")
    return findings


def check_uploads(board, downloads):
    """Each upload is in the upload directory once, whole."""
    findings = []
    folder = board.files / "UPLOAD"
    for user in downloads:
        number = int(user[-2:])
        source = Path(board.temp) / "upload" / user / f"UP{number:02d}.BIN"
        copies = [p for p in folder.iterdir() if p.name.upper().startswith(f"UP{number:02d}")]
        if len(copies) != 1 or digest(copies[0]) != digest(source):
            findings.append(f"{user}'s upload: {[p.name for p in copies]} in files/UPLOAD, "
                            "not one whole copy")
    return findings


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()
