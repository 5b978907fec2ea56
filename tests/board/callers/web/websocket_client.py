"""A small WebSocket client over a socket, for the tests: the browser's DevTools endpoint and the
board's web way in, spoken to as a browser would (masked frames, an Origin of its choosing), over
TLS when given an ssl context."""
import base64
import os
import select
import socket
import ssl
import struct
import time

TEXT, BINARY, CLOSE, PING, PONG = 0x1, 0x2, 0x8, 0x9, 0xA


class HandshakeRefused(Exception):
    def __init__(self, status, head):
        super().__init__(status)
        self.status = status
        self.head = head


class WebSocket:
    def __init__(self, host, port, path, origin=None, timeout=10, source=None, host_header=None,
                 tls=None):
        self.sock = socket.create_connection((host, port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        if tls:
            self.sock = tls.wrap_socket(self.sock, server_hostname=host)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [f"GET {path} HTTP/1.1", f"Host: {host_header or f'{host}:{port}'}",
                 "Upgrade: websocket",
                 "Connection: Upgrade", f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13"]
        if origin:
            lines.append(f"Origin: {origin}")
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            piece = self.sock.recv(4096)
            if not piece:
                break
            head += piece
        head, _, self.pending = head.partition(b"\r\n\r\n")
        status = head.split(b"\r\n")[0].decode("latin-1")
        if " 101 " not in status + " ":
            self.sock.close()
            raise HandshakeRefused(status, head.decode("latin-1"))
        self.closed = False

    def send(self, payload, opcode=None):
        if isinstance(payload, str):
            payload, opcode = payload.encode(), opcode or TEXT
        opcode = opcode or BINARY
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            header = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 65536:
            header = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            header = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _read(self, count, deadline):
        while len(self.pending) < count:
            left = deadline - time.time()
            buffered = isinstance(self.sock, ssl.SSLSocket) and self.sock.pending()
            if not buffered and (left <= 0 or not select.select([self.sock], [], [], left)[0]):
                return None
            piece = self.sock.recv(65536)
            if not piece:
                self.closed = True
                return None
            self.pending += piece
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def receive(self, timeout=10):
        """The next message as (opcode, payload); None on a timeout or a closed socket."""
        deadline = time.time() + timeout
        message, first = b"", None
        while True:
            head = self._read(2, deadline)
            if head is None:
                return None
            opcode, length = head[0] & 0x0F, head[1] & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._read(2, deadline))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._read(8, deadline))[0]
            payload = self._read(length, deadline) if length else b""
            if payload is None:
                return None
            if opcode >= CLOSE:
                return opcode, payload
            first = first if opcode == 0 else opcode
            message += payload
            if head[0] & 0x80:
                return first, message

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
