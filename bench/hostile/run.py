#!/usr/bin/env python3
"""kestovar-board serve against hostile callers, over loopback only, each figure printed beside
its goal: a flood at the login prompt, connections that never log in (silent, or a byte every
5 s) while an honest caller from another address logs in, guessing over several connections from
one address, a burst of callers on a board of 250 nodes, and the web way in: silent page
connections and sockets that never log in while an honest browser-like client from another
address loads the page and logs in over its WebSocket. Every part is bounded in count and time;
each runs on a board of its own, made in a temporary folder.
  bench/hostile/run.py [BUILD-DIR] [--quick] [--only flood,logins,guessing,web,burst]"""
import argparse
import asyncio
import base64
import os
import pwd
import re
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import time

IAC, DO, WILL, SB, SE = 255, 253, 251, 250, 240
TTYPE = 24
PASSWORD = b"honest-caller"


class Board:
    """A system directory of its own with a running serve."""

    def __init__(self, build, settings, web=False):
        self.temp = tempfile.TemporaryDirectory(prefix="kestovar-hostile-")
        self.sysdir = os.path.join(self.temp.name, "board")
        app = os.path.join(build, "board", "app")
        self.board = os.path.join(app, "kestovar-board")
        subprocess.run([os.path.join(app, "kestovar"), "--sysdir", self.sysdir, "--init", "off"],
                       check=True, capture_output=True)
        with open(os.path.join(self.sysdir, "BOARD.CFG"), "a") as cfg:
            cfg.write("\n" + settings)
        subprocess.run([self.board, "user", "add", "Ann", "--password-stdin", "--sysdir",
                        self.sysdir], input=PASSWORD + b"\n", check=True, capture_output=True)
        words = [self.board, "serve", "--listen", "127.0.0.1:0", "--sysdir", self.sysdir]
        words += ["--web", "127.0.0.1:0"] if web else []
        if os.geteuid() == 0:
            # serve never runs as root: as root, it becomes an unprivileged user who owns the board.
            account = pwd.getpwnam("nobody")
            for folder, _, files in os.walk(self.temp.name):
                for path in [folder] + [os.path.join(folder, name) for name in files]:
                    os.lchown(path, account.pw_uid, account.pw_gid)
            words += ["--user", account.pw_name]
        self.server = subprocess.Popen(words, stderr=subprocess.PIPE)
        said = b"".join(self.server.stderr.readline() for _ in range(2 if web else 1))
        found = re.search(rb"Listening on 127\.0\.0\.1:(\d+)", said)
        assert found, "serve did not start"
        self.port = int(found.group(1))
        found = re.search(rb"web callers on 127\.0\.0\.1:(\d+)", said)
        self.web_port = int(found.group(1)) if found else None
        os.set_blocking(self.server.stderr.fileno(), False)

    def resident_kb(self):
        """The largest resident size among serve's calls (its child processes), in kilobytes."""
        largest = 0
        try:
            children = open(f"/proc/{self.server.pid}/task/{self.server.pid}/children").read()
        except OSError:
            return 0
        for pid in children.split():
            try:
                for line in open(f"/proc/{pid}/status"):
                    if line.startswith("VmRSS:"):
                        largest = max(largest, int(line.split()[1]))
            except OSError:
                pass
        return largest

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.server.kill()
        self.temp.cleanup()


class Caller:
    """A telnet client as a real one behaves: it answers the terminal-type request and the
    board's cursor-position probe; the data it receives is kept with telnet taken out."""

    def __init__(self, reader, writer):
        self.reader, self.writer = reader, writer
        self.data = b""

    @classmethod
    async def connect(cls, port, source="127.0.0.1"):
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
        return cls(reader, writer)

    async def wait_for(self, pattern, timeout):
        end = time.monotonic() + timeout
        while not re.search(pattern, self.data):
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(pattern)
            chunk = await asyncio.wait_for(self.reader.read(65536), left)
            if not chunk:
                raise ConnectionError("hung up")
            self.take(chunk)

    def take(self, chunk):
        if bytes([IAC, DO, TTYPE]) in chunk:
            self.writer.write(bytes([IAC, WILL, TTYPE]))
        if bytes([IAC, SB, TTYPE, 1]) in chunk:
            self.writer.write(bytes([IAC, SB, TTYPE, 0]) + b"xterm" + bytes([IAC, SE]))
        if b"\x1b[6n" in chunk:
            self.writer.write(b"\x1b[1;1R")
        self.data += re.sub(rb"\xff[\xfb-\xfe].|\xff\xfa.*?\xff\xf0", b"", chunk, flags=re.S)

    async def send(self, data):
        self.writer.write(data)
        await self.writer.drain()

    def close(self):
        self.writer.close()


def row(what, figure, goal, met):
    print(f"  {what:<44} {figure:<26} goal {goal:<22} {'met' if met else 'NOT MET'}")


async def flood(board, size):
    caller = await Caller.connect(board.port)
    await caller.wait_for(rb"Name", 15)
    piece, sent, peak = b"A" * 65536, 0, [0]
    start = time.monotonic()
    ended = False
    flooding = threading.Event()

    def sample():  # every millisecond while the flood lasts
        while not flooding.wait(0.001):
            peak[0] = max(peak[0], board.resident_kb())

    sampler = threading.Thread(target=sample, daemon=True)
    peak[0] = board.resident_kb()
    sampler.start()
    try:
        while sent < size and time.monotonic() - start < 60:
            caller.writer.write(piece)
            await asyncio.wait_for(caller.writer.drain(), 10)
            sent += len(piece)
    except (ConnectionError, asyncio.TimeoutError):
        pass
    flooding.set()
    sampler.join()
    try:
        ended = await asyncio.wait_for(caller.reader.read(), 10) is not None
    except (ConnectionError, asyncio.TimeoutError):
        ended = True
    caller.close()
    return sent, peak[0], ended and sent < size


async def honest_login(port):
    start = time.monotonic()
    try:
        caller = await asyncio.wait_for(Caller.connect(port, "127.0.0.2"), 10)
    except (OSError, asyncio.TimeoutError):
        return None
    try:
        await caller.wait_for(rb"Name", 10)
        await caller.send(b"Ann\r")
        await caller.wait_for(rb"Password", 10)
        await caller.send(PASSWORD + b"\r")
        await caller.wait_for(rb"Your choice", 10)
        return time.monotonic() - start
    except (TimeoutError, ConnectionError, asyncio.TimeoutError):
        return None
    finally:
        caller.close()


async def connect_until(port, stop, made):
    """An attacker's connection to `port` from 127.0.0.1 (counted in `made`), tried again every
    0.5 s while the board refuses it; None once `stop` has come."""
    while time.monotonic() < stop:
        try:
            opened = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 10)
        except (OSError, asyncio.TimeoutError):
            await asyncio.sleep(0.5)
            continue
        made[0] += 1
        return opened
    return None


async def beside_attackers(hostile, connections, stop, honest):
    """Runs `connections` attackers (`hostile(i)`) until `stop`, and meanwhile, from 2 s on, the
    honest caller `honest()` once a second; what each honest call returned."""
    attackers = [asyncio.create_task(hostile(i)) for i in range(connections)]
    await asyncio.sleep(2)
    results = []
    while time.monotonic() < stop - 3:
        results.append(await honest())
        await asyncio.sleep(1)
    for task in attackers:
        task.cancel()
    await asyncio.gather(*attackers, return_exceptions=True)
    return results


async def slowloris(board, connections, seconds):
    """`connections` from 127.0.0.1, half silent and half a byte every 5 s, each made again when
    the board ends it; an honest caller logs in from 127.0.0.2 every second meanwhile."""
    stop = time.monotonic() + seconds
    made = [0]

    async def hostile(index):
        while opened := await connect_until(board.port, stop, made):
            reader, writer = opened
            try:
                while time.monotonic() < stop:
                    if index % 2:
                        writer.write(b"x")
                    got = await asyncio.wait_for(reader.read(4096), 5)
                    if not got:
                        break
            except (asyncio.TimeoutError, ConnectionError):
                if time.monotonic() >= stop:
                    break
            finally:
                writer.close()
            await asyncio.sleep(0.5)  # a turned-away attacker comes back

    times = await beside_attackers(hostile, connections, stop, lambda: honest_login(board.port))
    return times, made[0]


async def guessing(board, connections, seconds):
    """`connections` from one address guess Ann's password as fast as the board lets them."""
    stop = time.monotonic() + seconds
    guesses = [0]

    async def guesser():
        while time.monotonic() < stop:
            try:
                caller = await asyncio.wait_for(Caller.connect(board.port), 10)
            except (OSError, asyncio.TimeoutError):
                continue
            try:
                await caller.wait_for(rb"Name", 10)
                while time.monotonic() < stop:
                    caller.data = b""
                    await caller.send(b"Ann\r")
                    await caller.wait_for(rb"Password", 30)
                    await caller.send(b"guess-%d\r" % guesses[0])
                    await caller.wait_for(rb"Wrong name or password", 30)
                    guesses[0] += 1
                    await caller.wait_for(rb"Name|Too many", 60)
                    if b"Too many" in caller.data:
                        break
            except (TimeoutError, ConnectionError, asyncio.TimeoutError):
                pass
            finally:
                caller.close()

    start = time.monotonic()
    await asyncio.gather(*(guesser() for _ in range(connections)))
    return guesses[0] / (time.monotonic() - start)


async def burst(board, callers):
    """`callers` connect spread over one second, each from an address of its own; the time from
    each one's connect to its login prompt."""
    async def one(index):
        await asyncio.sleep(index / callers)
        start = time.monotonic()
        source = f"127.0.{1 + index // 250}.{1 + index % 250}"
        try:
            caller = await Caller.connect(board.port, source)
            await caller.wait_for(rb"Name", 15)
            caller.close()
            return time.monotonic() - start
        except (TimeoutError, ConnectionError, OSError, asyncio.TimeoutError):
            return None

    return await asyncio.gather(*(one(i) for i in range(callers)))


PAGE_FILES = ["/", "/board.js", "/board.css", "/xterm.js", "/xterm.css", "/addon-fit.js"]


async def fetch(port, path, source):
    """One GET on a connection of its own, as a browser fetches a page's files in parallel."""
    reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
    try:
        writer.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                     "Connection: close\r\n\r\n".encode())
        answer = await reader.read()
        return answer.startswith(b"HTTP/1.1 200 ")
    finally:
        writer.close()


def socket_request(port):
    key = base64.b64encode(os.urandom(16)).decode()
    return (f"GET /socket HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
            f"Origin: http://127.0.0.1:{port}\r\n\r\n").encode()


def caller_frame(payload):
    """A browser's binary frame: masked."""
    mask = os.urandom(4)
    return (struct.pack("!BB", 0x82, 0x80 | len(payload)) + mask +
            bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


async def web_login(port):
    """A browser from 127.0.0.2: the page and its files over six connections at once, then its
    socket and a login; the seconds to the page and to the menu, or None for what failed."""
    start = time.monotonic()
    try:
        fetched = await asyncio.wait_for(
            asyncio.gather(*(fetch(port, path, "127.0.0.2") for path in PAGE_FILES)), 10)
    except (OSError, asyncio.TimeoutError):
        return None, None
    page = time.monotonic() - start if all(fetched) else None
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", port, local_addr=("127.0.0.2", 0)), 10)
    except (OSError, asyncio.TimeoutError):
        return page, None
    received = b""

    async def wait_for(marker):
        nonlocal received
        while marker not in received:
            chunk = await asyncio.wait_for(reader.read(65536), 10)
            if not chunk:
                raise ConnectionError("hung up")
            received += chunk  # frame heads amid the text do not split the markers waited for

    try:
        writer.write(socket_request(port))
        await wait_for(b"Name")
        writer.write(caller_frame(b"Ann\r"))
        await wait_for(b"Password")
        writer.write(caller_frame(PASSWORD + b"\r"))
        await wait_for(b"Your choice")
        return page, time.monotonic() - start
    except (ConnectionError, asyncio.TimeoutError):
        return page, None
    finally:
        writer.close()


async def web_hostile(board, connections, seconds):
    """`connections` from 127.0.0.1, half silent page connections and half sockets opened and
    left at the login, each made again when the board ends it; a browser from 127.0.0.2 loads
    the page and logs in every second meanwhile."""
    stop = time.monotonic() + seconds
    made = [0]

    async def hostile(index):
        while opened := await connect_until(board.web_port, stop, made):
            reader, writer = opened
            try:
                if index % 2:
                    writer.write(socket_request(board.web_port))
                while time.monotonic() < stop:
                    if not await asyncio.wait_for(reader.read(4096), 5):
                        break
            except (asyncio.TimeoutError, ConnectionError):
                pass
            finally:
                writer.close()
            await asyncio.sleep(0.5)  # a turned-away attacker comes back

    results = await beside_attackers(hostile, connections, stop, lambda: web_login(board.web_port))
    return results, made[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/default")
    parser.add_argument("--quick", action="store_true", help="shorter runs (a smoke test)")
    parser.add_argument("--only", default=",".join(PARTS),
                        help="the parts to run, of " + ",".join(PARTS))
    options = parser.parse_args()
    parts = options.only.split(",")
    if not set(parts) <= set(PARTS):
        parser.error("--only: parts are " + ",".join(PARTS))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    quick = options.quick
    print("kestovar-board serve against hostile callers (loopback)")
    for part in PARTS:
        if part in parts:
            PARTS[part](options.build, quick)


def flood_part(build, quick):
    board = Board(build, "")
    try:
        size = (64 if quick else 1024) << 20
        sent, peak, ended = asyncio.run(flood(board, size))
        row(f"flood of {size >> 20} MB at the login prompt", f"peak {peak / 1024:.1f} MB resident",
            "< 16 MB", peak < 16 * 1024)
        row("  ... and the call", f"ended after {sent / 1048576:.1f} MB" if ended else "not ended",
            "ended", ended)
    finally:
        board.close()


def logins_part(build, quick):
    board = Board(build, "Nodes = 4\n")
    try:
        count = 200 if quick else 1000
        times, made = asyncio.run(slowloris(board, count, 15 if quick else 40))
        logged = [t for t in times if t is not None]
        worst = max(logged) if logged else float("inf")
        row(f"{count} silent or slow connections from 127.0.0.1", f"{made} connections made", "-",
            True)
        row("  ... honest logins from 127.0.0.2",
            f"{len(logged)}/{len(times)}, slowest {worst:.2f} s", "all, each < 2 s",
            len(logged) == len(times) and worst < 2)
    finally:
        board.close()


def guessing_part(build, quick):
    board = Board(build, "")
    try:
        rate = asyncio.run(guessing(board, 4, 10 if quick else 30))
        row("guessing over 4 connections from one address", f"{rate:.2f} guesses/s",
            "<= 2 guesses/s", rate <= 2)
    finally:
        board.close()


def web_part(build, quick):
    board = Board(build, "Nodes = 4\n", web=True)
    try:
        count = 200 if quick else 1000
        results, made = asyncio.run(web_hostile(board, count, 15 if quick else 40))
        pages = [page for page, _ in results if page is not None]
        logins = [login for _, login in results if login is not None]
        row(f"web: {count} silent pages/sockets from 127.0.0.1", f"{made} connections made", "-",
            True)
        worst = max(pages) if pages else float("inf")
        row("  ... page and files for 127.0.0.2", f"{len(pages)}/{len(results)}, slowest "
            f"{worst:.2f} s", "all, each < 2 s", len(pages) == len(results) and worst < 2)
        worst = max(logins) if logins else float("inf")
        row("  ... logins over its socket", f"{len(logins)}/{len(results)}, slowest {worst:.2f} s",
            "all, each < 2 s", len(logins) == len(results) and worst < 2)
    finally:
        board.close()


def burst_part(build, quick):
    # A board of 250 nodes expects bursts of that many logins under way: its MaxStartups says so.
    board = Board(build, "Nodes = 250\nMaxStartups = 250:30:300\n")
    try:
        waits = asyncio.run(burst(board, 250))
        got = sorted(w for w in waits if w is not None)
        p99 = got[int(0.99 * (len(got) - 1))] if got else float("inf")
        row("250 callers connecting within 1 s", f"{len(got)}/250 prompted, p99 {p99:.3f} s",
            "all, p99 <= 1 s", len(got) == 250 and p99 <= 1)
        if got:
            row("  ... connect to prompt", f"median {got[len(got) // 2]:.3f}, max {got[-1]:.3f} s",
                "-", True)
    finally:
        board.close()


PARTS = {"flood": flood_part, "logins": logins_part, "guessing": guessing_part, "web": web_part,
         "burst": burst_part}

if __name__ == "__main__":
    sys.exit(main())
