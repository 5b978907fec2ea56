"""One caller of the soak over a real socket, driven from an asyncio loop: the telnet options a
client answers, the screen it sees (the serve test's screen model) and, for every key it sends,
the time until the first byte of the board's answer."""
import asyncio
import re
import socket
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "board" / "callers" / "serve"))
from serve_test import Screen  # noqa: E402  the screen model the serve test reads

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
AGREED = {DO: {BINARY, SGA, TTYPE, NAWS}, WILL: {BINARY, ECHO, SGA}}
# A request, the side it asks about, whether it asks for on, and the answers yes and no.
REQUESTS = {DO: ("us", True, WILL, WONT), DONT: ("us", False, WILL, WONT),
            WILL: ("board", True, DO, DONT), WONT: ("board", False, DO, DONT)}
QUIET = 0.015  # an answer is whole once this long passes without a byte
ZERO_WIDTH = "\u200b".encode()  # takes no cell on a UTF-8 terminal
CURSOR_REQUEST = b"\x1b[6n"
ZMODEM_START = re.compile(rb"\*\*\x18B0[01]")  # a ZMODEM hex header: ZRQINIT or ZRINIT


class CallFailed(Exception):
    """The session went wrong; the text says where and why."""


class Caller(asyncio.Protocol):
    """The connection: telnet undone on the way in, answers to the board's options, the data fed
    to the screen, and a hand-off of the raw data to a transfer program when one starts."""

    def __init__(self, terminal, latencies):
        self.terminal = terminal
        self.latencies = latencies  # kind -> list of seconds, shared by the worker's callers
        self.utf8 = terminal == b"xterm"
        self.screen = Screen("utf-8" if self.utf8 else "cp437")
        self.received = bytearray()  # data bytes, telnet undone
        self.seen = 0
        self.state = "data"
        self.command = 0
        self.sub = bytearray()
        self.options = {}  # (side, option) -> on, as agreed so far
        self.changed = asyncio.Event()
        self.last_byte = 0.0
        self.waiting_since = None  # when the key now waiting for its answer went out
        self.waiting_kind = None
        self.closed = asyncio.get_running_loop().create_future()
        self.transfer = None  # a callable taking the data bytes while a transfer runs
        self.zmodem_start = None  # a future for the data from a ZMODEM header on, when armed

    # asyncio.Protocol
    def connection_made(self, transport):
        self.transport = transport
        transport.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def data_received(self, data):
        now = time.perf_counter()
        if self.waiting_since is not None:
            self.latencies.setdefault(self.waiting_kind, []).append(now - self.waiting_since)
            self.waiting_since = None
        self.last_byte = now
        chunk = self.untelnet(data)
        if self.transfer:
            self.transfer(chunk)
        else:
            self.received += chunk
            self.screen.feed(chunk.replace(ZERO_WIDTH, b"") if self.utf8 else chunk)
            if CURSOR_REQUEST in chunk:  # as a terminal does: where the cursor is
                self.write_data(f"\x1b[{self.screen.row + 1};{self.screen.column + 1}R".encode())
            self.hand_over()
        self.changed.set()

    def hand_over(self):
        """Once armed, the data from the first ZMODEM header on is for the transfer program."""
        if self.zmodem_start is None or self.zmodem_start.done():
            return
        found = ZMODEM_START.search(bytes(self.received[self.seen:]))
        if found:
            at = self.seen + found.start()
            held = bytearray(self.received[at:])
            del self.received[at:]
            self.transfer = held.extend  # until the program runs
            self.zmodem_start.set_result(held)

    def connection_lost(self, error):
        if not self.closed.done():
            self.closed.set_result(error)
        self.changed.set()

    # telnet
    def untelnet(self, data):
        out = bytearray()
        for byte in data:
            if self.state == "data":
                if byte == IAC:
                    self.state = "iac"
                else:
                    out.append(byte)
            elif self.state == "iac":
                if byte == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif byte in (DO, DONT, WILL, WONT):
                    self.command, self.state = byte, "option"
                elif byte == SB:
                    self.sub.clear()
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.option(self.command, byte)
                self.state = "data"
            elif self.state == "sub":
                if byte == IAC:
                    self.state = "sub-iac"
                else:
                    self.sub.append(byte)
            elif self.state == "sub-iac":
                if byte == SE:
                    self.subnegotiation(bytes(self.sub))
                    self.state = "data"
                else:
                    self.sub.append(byte)
                    self.state = "sub"
        return bytes(out)

    def option(self, command, option):
        """Answers a request only when it asks for a change, so that the two sides never loop;
        an option asked for on again after it went off is agreed to again."""
        side, on, yes, no = REQUESTS[command]
        if self.options.get((side, option), False) == on:
            return
        wanted = on and option in AGREED[DO if side == "us" else WILL]
        self.options[(side, option)] = wanted
        self.transport.write(bytes([IAC, yes if wanted else no, option]))
        if wanted and side == "us" and option == NAWS:
            self.transport.write(bytes([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]))

    def subnegotiation(self, body):
        if body[:2] == bytes([TTYPE, 1]):  # SEND
            self.transport.write(bytes([IAC, SB, TTYPE, 0]) + self.terminal + bytes([IAC, SE]))

    def write_data(self, data):
        """Data to the board, FFh doubled."""
        self.transport.write(data.replace(b"\xff", b"\xff\xff"))

    # what a session does
    async def key(self, data, kind, shows=None, timeout=15):
        """Sends `data` (a key, or a line at once) and times the first byte of the answer; then
        waits for the answer to be whole and, with `shows`, for the screen to pass that test."""
        self.seen = len(self.received)
        self.waiting_since, self.waiting_kind = time.perf_counter(), kind
        self.write_data(data)
        return await self.settle(shows, timeout, f"after {data!r}")

    async def type_line(self, text, shows, what, timeout=15):
        """Types `text` a key at a time, each echoed, then Enter, which must bring `shows`; the
        Enter is timed as "enter: `what`", the work it starts."""
        for character in text:
            await self.key(character.encode("cp437"), "typing", timeout=timeout)
        return await self.key(b"\r", f"enter: {what}", shows, timeout)

    async def settle(self, shows, timeout, where):
        end = time.perf_counter() + timeout
        while True:
            text = self.screen.text()
            answered = self.waiting_since is None
            quiet = time.perf_counter() - self.last_byte >= QUIET
            if answered and (quiet or self.closed.done()) and (shows is None or shows(text)):
                return text
            if self.closed.done():
                raise CallFailed(f"hung up {where}; the screen:\n{text}")
            left = end - time.perf_counter()
            if left <= 0:
                raise CallFailed(f"no answer {where} in {timeout} s; the screen:\n{text}")
            await self.next_bytes(min(left, QUIET if answered else left))

    async def wait_for(self, pattern, timeout=15):
        """Waits for `pattern` (bytes, a regular expression) in the data since the last key."""
        end = time.perf_counter() + timeout
        while not re.search(pattern, bytes(self.received[self.seen:])):
            if self.closed.done():
                raise CallFailed(f"hung up before {pattern!r}: {bytes(self.received[-400:])!r}")
            left = end - time.perf_counter()
            if left <= 0:
                raise CallFailed(f"no {pattern!r} in {timeout} s: {bytes(self.received[-400:])!r}")
            await self.next_bytes(left)

    async def next_bytes(self, seconds):
        """Waits at most `seconds` for more bytes or the hang-up."""
        self.changed.clear()
        try:
            await asyncio.wait_for(self.changed.wait(), seconds)
        except asyncio.TimeoutError:
            pass

    async def hung_up(self, timeout=15):
        try:
            await asyncio.wait_for(asyncio.shield(self.closed), timeout)
            return True
        except asyncio.TimeoutError:
            return False


async def connect(port, terminal, latencies):
    loop = asyncio.get_running_loop()
    _, caller = await loop.create_connection(lambda: Caller(terminal, latencies), "127.0.0.1",
                                             port)
    return caller


def on_menu(text):
    return "Your choice" in text and "Press Enter" not in text
