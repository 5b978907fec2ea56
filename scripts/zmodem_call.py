#!/usr/bin/env python3
"""A small telnet client for a caller of the board, that hands the connection to lrzsz's rz or
sz when the board starts a ZMODEM transfer:

    scripts/zmodem_call.py [HOST [PORT]] [--downloads DIR]     # default 127.0.0.1 2323

What the board sends is shown in this terminal (it should take UTF-8, 80 x 25 or larger); what is
typed goes to the board. When a download starts, rz receives the files into DIR (default: the
current directory); when an upload starts, the client asks which files to send (blank between
names; Enter alone cancels) and runs sz on them. Ctrl-] ends the call.

The telnet side is kept small: FFh is doubled going out and undoubled coming in, BINARY is agreed
to both ways, every other option is refused. The tests use `Telnet` and `relay` the same way."""
import argparse
import os
import selectors
import shlex
import socket
import subprocess
import sys
import termios
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY = 0
CANCEL = b"\x18" * 8 + b"\x08" * 8  # ends a ZMODEM session from either side

# The headers that open a transfer: ZRQINIT from a sender, ZRINIT from a receiver.
BOARD_SENDS = b"**\x18B00"
BOARD_RECEIVES = b"**\x18B01"


class Telnet:
    """The caller's side of the telnet protocol over `sock`."""

    def __init__(self, sock):
        self.sock = sock
        self.state = "data"
        self.command = 0

    def data(self, raw):
        """The data bytes among `raw`; the answers to the board's requests are sent at once."""
        data = bytearray()
        replies = bytearray()
        for byte in raw:
            if self.state == "data":
                if byte == IAC:
                    self.state = "iac"
                else:
                    data.append(byte)
            elif self.state == "iac":
                self.state = "data"
                if byte == IAC:
                    data.append(byte)
                elif byte in (WILL, WONT, DO, DONT):
                    self.command, self.state = byte, "option"
                elif byte == SB:
                    self.state = "sub"
            elif self.state == "option":
                self.state = "data"
                replies += bytes([IAC, self.answer(self.command, byte), byte])
            elif self.state == "sub":
                if byte == IAC:
                    self.state = "sub-iac"
            elif self.state == "sub-iac":
                self.state = "data" if byte == SE else "sub"
        if replies:
            self.sock.sendall(bytes(replies))
        return bytes(data)

    @staticmethod
    def answer(command, option):
        """Yes to BINARY either way, no to anything else; a stop is agreed to."""
        if command == WILL:
            return DO if option == BINARY else DONT
        if command == DO:
            return WILL if option == BINARY else WONT
        return DONT if command == WONT else WONT

    def send(self, data):
        self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))


def relay(telnet, words, directory, pending=b"", drop_after=None):
    """Runs `words` (rz or sz) in `directory`, its bytes relayed to and from the board until it
    ends; `pending` is what came from the board before (raw). With `drop_after`, hangs up once
    that many bytes went either way. Returns (exit status or None after a hang-up, the program's
    messages, the raw bytes read from the board)."""
    with subprocess.Popen(words, cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as program:
        return _relay(telnet, program, pending, drop_after)


def _relay(telnet, program, pending, drop_after):
    for pipe in (program.stdin, program.stdout, program.stderr):
        os.set_blocking(pipe.fileno(), False)
    to_program = bytearray(telnet.data(pending))
    messages = bytearray()
    raw_in = bytearray()
    moved = 0
    selector = selectors.DefaultSelector()
    selector.register(telnet.sock, selectors.EVENT_READ)
    selector.register(program.stdout, selectors.EVENT_READ)
    selector.register(program.stderr, selectors.EVENT_READ)
    output_open = True
    while output_open:
        if to_program and program.stdin:
            try:
                put = os.write(program.stdin.fileno(), to_program)
                del to_program[:put]
            except BlockingIOError:
                pass
            except BrokenPipeError:
                to_program.clear()
        for key, _ in selector.select(timeout=0.05 if to_program else 1):
            if key.fileobj is telnet.sock:
                raw = telnet.sock.recv(65536)
                if not raw:  # the board hung up
                    program.kill()
                    program.wait()
                    return None, bytes(messages), bytes(raw_in)
                raw_in += raw
                moved += len(raw)
                to_program += telnet.data(raw)
            elif key.fileobj is program.stdout:
                piece = os.read(program.stdout.fileno(), 65536)
                if not piece:
                    output_open = False
                    continue
                moved += len(piece)
                telnet.send(piece)
            else:
                piece = os.read(program.stderr.fileno(), 65536)
                if piece:
                    messages += piece
                else:
                    selector.unregister(program.stderr)
        if drop_after is not None and moved >= drop_after:
            telnet.sock.close()
            program.kill()
            program.wait()
            return None, bytes(messages), bytes(raw_in)
    selector.close()
    status = program.wait()
    messages += program.stderr.read() or b""
    return status, bytes(messages), bytes(raw_in)


def ask_files(terminal, saved):
    """The files to upload, asked for in this terminal in its ordinary mode."""
    termios.tcsetattr(terminal, termios.TCSADRAIN, saved)
    try:
        return shlex.split(input("\r\nFiles to upload (blank between names; Enter alone "
                                 "cancels): "))
    finally:
        tty.setraw(terminal)


def start_words(header, terminal, saved):
    """The program that answers the board's first header; None when the caller cancels."""
    if header == BOARD_SENDS:
        return ["rz", "--zmodem", "--binary", "--restricted"]
    files = ask_files(terminal, saved)
    return ["sz", "--zmodem", "--binary"] + files if files else None


def converse(host, port, downloads):
    """The interactive call: this terminal to the board and back, with the transfers."""
    sock = socket.create_connection((host, port))
    telnet = Telnet(sock)
    terminal = sys.stdin.fileno()
    saved = termios.tcgetattr(terminal)
    tty.setraw(terminal)
    selector = selectors.DefaultSelector()
    selector.register(sock, selectors.EVENT_READ)
    selector.register(terminal, selectors.EVENT_READ)
    carry = b""  # the end of the data shown last, where a header may have begun
    try:
        while True:
            for key, _ in selector.select():
                if key.fileobj is terminal:
                    typed = os.read(terminal, 1024)
                    if b"\x1d" in typed:  # Ctrl-]
                        return
                    telnet.send(typed)
                    continue
                raw = sock.recv(65536)
                if not raw:
                    return
                data = telnet.data(raw)
                seen = carry + data
                found = [(seen.find(h), h) for h in (BOARD_SENDS, BOARD_RECEIVES) if h in seen]
                if not found:
                    os.write(sys.stdout.fileno(), data)
                    carry = seen[-(len(BOARD_SENDS) - 1):]
                    continue
                at, header = min(found)
                os.write(sys.stdout.fileno(), seen[len(carry):at])
                carry = b""
                words = start_words(header, terminal, saved)
                if words is None:
                    telnet.send(CANCEL)
                    continue
                directory = downloads if header == BOARD_SENDS else os.getcwd()
                status, messages, _ = relay(telnet, words, directory,
                                            seen[at:].replace(b"\xff", b"\xff\xff"))
                os.write(sys.stdout.fileno(), messages.replace(b"\n", b"\r\n"))
                if status is None:
                    return
    finally:
        termios.tcsetattr(terminal, termios.TCSADRAIN, saved)
        sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("host", nargs="?", default="127.0.0.1")
    parser.add_argument("port", nargs="?", type=int, default=2323)
    parser.add_argument("--downloads", default=os.getcwd(),
                        help="where downloads go (default: the current directory)")
    arguments = parser.parse_args()
    converse(arguments.host, arguments.port, os.path.abspath(arguments.downloads))


if __name__ == "__main__":
    main()
