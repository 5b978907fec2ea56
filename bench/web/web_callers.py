#!/usr/bin/env python3
"""Web callers beside telnet callers, in one run over loopback: N callers of each way in log in
and page a text file up and down in the text viewer, first N over telnet, then N over the
WebSocket (the page's own protocol, as the browser speaks it), then half of each at once; then,
with WebCertificate and WebKey (a throwaway certificate), N over the WebSocket over TLS. For every page key the time until
the first byte of the board's answer, measured at the caller's socket; and, with every caller in
its viewer, the resident memory of each call's process (RSS, and PSS, which shares the pages the
processes share). Prints the figures of each way in and the ratios web / telnet.
    bench/web/web_callers.py [build-dir] [--callers N] [--seconds S]"""
import argparse
import ssl
import os
import pwd
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "board" / "callers" / "web"))
from websocket_client import WebSocket  # noqa: E402

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
TTYPE = 24
PAGE_DOWN, PAGE_UP = b"\x1b[C", b"\x1b[D"  # the viewer pages with Right and Left
QUIET = 0.02  # a screen is whole once this long passes without a byte


class TelnetLine:
    """A raw socket with just enough telnet: the terminal type xterm and the cursor report."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, data):
        self.sock.sendall(data)

    def receive(self, timeout):
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return None
        if not data:
            raise EOFError
        if bytes([IAC, DO, TTYPE]) in data:
            self.sock.sendall(bytes([IAC, WILL, TTYPE]))
        if bytes([IAC, SB, TTYPE, 1]) in data:
            self.sock.sendall(bytes([IAC, SB, TTYPE, 0]) + b"xterm" + bytes([IAC, SE]))
        if b"\x1b[6n" in data:
            self.sock.sendall(b"\x1b[1;1R")
        return data

    def close(self):
        self.sock.close()


class WebLine:
    tls = None  # an ssl context: the WebSocket over TLS

    def __init__(self, port):
        scheme = "https" if self.tls else "http"
        self.ws = WebSocket("127.0.0.1", port, "/socket?cols=80&rows=25",
                            origin=f"{scheme}://127.0.0.1:{port}", tls=self.tls)
        self.ws.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, data):
        self.ws.send(data)

    def receive(self, timeout):
        message = self.ws.receive(timeout)
        if message is None:
            if self.ws.closed:
                raise EOFError
            return None
        return message[1] if message[0] == 0x2 else b""

    def close(self):
        self.ws.close()


def wait_for(line, marker, timeout=20):
    text, end = b"", time.time() + timeout
    while marker not in text:
        assert time.time() < end, f"no {marker!r} in {text[-300:]!r}"
        text += line.receive(0.5) or b""
    return text


def timed_key(line, key):
    """Seconds from the key to the answer's first byte; then the rest of the answer."""
    started = time.perf_counter()
    line.send(key)
    first = line.receive(10)
    while first == b"":
        first = line.receive(10)
    assert first is not None, "no answer"
    elapsed = time.perf_counter() - started
    while line.receive(QUIET):
        pass
    return elapsed


def caller(make_line, port, name, seconds, ready, go, latencies, failures):
    try:
        line = make_line(port)
        wait_for(line, b"Name:")
        line.send(name.encode() + b"\r")
        wait_for(line, b"Password:")
        line.send(b"secret12\r")
        wait_for(line, b"Your choice:")
        line.send(b"r")
        wait_for(line, b"File to read")
        line.send(b"D:\\LONG.TXT\r")
        wait_for(line, b"Long line 1 ")
        while line.receive(QUIET):
            pass
        ready.release()
        go.wait()
        end = time.time() + seconds
        while time.time() < end:
            for key in (PAGE_DOWN,) * 4 + (PAGE_UP,) * 4:
                latencies.append(timed_key(line, key))
        line.close()
    except Exception as error:  # noqa: BLE001  reported with the figures
        failures.append(f"{name}: {error!r}")
        ready.release()


def call_processes(server_pid):
    children = set()
    for task in os.listdir(f"/proc/{server_pid}/task"):
        with open(f"/proc/{server_pid}/task/{task}/children") as f:
            children.update(int(p) for p in f.read().split())
    return children


def memory_of(pid):
    """(RSS, PSS) in KB."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        text = f.read()
    rss = int(re.search(r"^Rss:\s+(\d+)", text, re.M).group(1))
    pss = int(re.search(r"^Pss:\s+(\d+)", text, re.M).group(1))
    return rss, pss


def run_way(ways, server_pid, count, seconds):
    """`count` callers, taking the ways in (make_line, port, latencies) in turn."""
    failures = []
    ready, go = threading.Semaphore(0), threading.Event()
    threads = [threading.Thread(target=caller, args=(ways[n % len(ways)][0], ways[n % len(ways)][1],
                                                     f"User{n}", seconds, ready, go,
                                                     ways[n % len(ways)][2], failures))
               for n in range(count)]
    for thread in threads:
        thread.start()
    for _ in threads:
        ready.acquire()
    memory = [memory_of(pid) for pid in call_processes(server_pid)]
    go.set()
    for thread in threads:
        thread.join()
    return memory, failures


def summary(way, latencies, memory):
    ms = sorted(x * 1000 for x in latencies)
    p99 = ms[int(len(ms) * 0.99) - 1] if ms else float("nan")
    rss = statistics.mean(m[0] for m in memory) if memory else float("nan")
    pss = statistics.mean(m[1] for m in memory) if memory else float("nan")
    held = f"   calls {len(memory):3d}  RSS {rss:8.0f} KB  PSS {pss:8.0f} KB" if memory else ""
    print(f"{way:7s} keys {len(ms):6d}  p50 {statistics.median(ms):6.2f} ms  p99 {p99:6.2f} ms  "
          f"max {ms[-1]:6.2f} ms{held}")
    return p99, rss, pss


def serve_user(folder):
    """serve takes no calls as root: under root the board's files go to nobody, and serve
    becomes nobody once it listens."""
    if os.geteuid() != 0:
        return []
    account = pwd.getpwnam("nobody")
    for where, _, files in os.walk(folder):
        os.chown(where, account.pw_uid, account.pw_gid)
        for name in files:
            os.chown(os.path.join(where, name), account.pw_uid, account.pw_gid,
                     follow_symlinks=False)
    return ["--user", account.pw_name]


class TlsWebLine(WebLine):
    pass


def start_server(board, sysdir, folder):
    """serve on loopback: (the process, its telnet port, its web port)."""
    server = subprocess.Popen([board, "serve", "--listen", "127.0.0.1:0", "--web", "127.0.0.1:0",
                               "--sysdir", sysdir, *serve_user(folder)], stderr=subprocess.PIPE)
    ports = []
    while len(ports) < 2:
        line = server.stderr.readline()
        assert line, "serve did not start"
        if found := re.search(rb"Listening.* on 127\.0\.0\.1:(\d+)$", line.strip()):
            ports.append(int(found.group(1)))
    threading.Thread(target=lambda: [None for _ in server.stderr], daemon=True).start()
    return server, ports[0], ports[1]


def stop_server(server):
    server.send_signal(signal.SIGTERM)
    server.wait(timeout=30)


def with_tls(sysdir, folder):
    """A throwaway certificate for the web way in, named in BOARD.CFG; the client's context."""
    certificate, key = os.path.join(folder, "bench.pem"), os.path.join(folder, "bench.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                    "-out", certificate], check=True, capture_output=True)
    os.chmod(key, 0o600)
    with open(os.path.join(sysdir, "BOARD.CFG"), "a") as cfg:
        cfg.write(f"WebCertificate = {certificate}\nWebKey = {key}\n")
    TlsWebLine.tls = ssl.create_default_context(cafile=certificate)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--callers", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    kestovar = os.path.join(args.build, "board/app/kestovar")
    board = os.path.join(args.build, "board/app/kestovar-board")
    temp = tempfile.TemporaryDirectory(prefix="kestovar-webbench-")
    sysdir = os.path.join(temp.name, "board")
    subprocess.run([kestovar, "--sysdir", sysdir, "--init", "off"], check=True,
                   capture_output=True)
    with open(os.path.join(sysdir, "BOARD.CFG"), "a") as cfg:
        # Every caller logs in at once, from one address: no startup limit may drop one.
        cfg.write(f"\nNodes = {args.callers + 1}\nMaxStartups = {args.callers * 2}\n"
                  f"PerSourceMaxStartups = {args.callers * 2}\n"
                  f"WebConnectionsPerAddress = {min(64, args.callers * 2)}\n")
    with open(os.path.join(sysdir, "files", "LONG.TXT"), "wb") as f:
        f.write(b"".join(b"Long line %d \xb3 with some words on it\r\n" % n for n in range(1, 2001)))
    for n in range(args.callers):
        subprocess.run([board, "user", "add", f"User{n}", "--level", "10", "--password-stdin",
                        "--sysdir", sysdir], input=b"secret12\n", check=True, capture_output=True)
    server, telnet_port, web_port = start_server(board, sysdir, temp.name)
    try:
        print(f"{args.callers} callers of each way in, {args.seconds:.0f} s of page keys each:")
        results, failed = {}, []
        for way, make_line, port in (("telnet", TelnetLine, telnet_port),
                                     ("web", WebLine, web_port)):
            latencies = []
            memory, failures = run_way([(make_line, port, latencies)], server.pid,
                                       args.callers, args.seconds)
            failed += failures
            results[way] = summary(way, latencies, memory)
            time.sleep(1)  # the calls end
        print(f"a mix, {args.callers // 2} of each at once:")
        mixed = {"telnet": [], "web": []}
        _, failures = run_way([(TelnetLine, telnet_port, mixed["telnet"]),
                               (WebLine, web_port, mixed["web"])], server.pid,
                              args.callers // 2 * 2, args.seconds)
        failed += failures
        for way, latencies in mixed.items():
            summary(way, latencies, [])
        (tp99, trss, tpss), (wp99, wrss, wpss) = results["telnet"], results["web"]
        print(f"web / telnet: p99 {wp99 / tp99:.2f}x  RSS {wrss / trss:.2f}x  PSS {wpss / tpss:.2f}x")
        stop_server(server)
        with_tls(sysdir, temp.name)
        server, _, tls_port = start_server(board, sysdir, temp.name)
        print(f"then over TLS, {args.callers} callers:")
        latencies = []
        memory, failures = run_way([(TlsWebLine, tls_port, latencies)], server.pid,
                                   args.callers, args.seconds)
        failed += failures
        sp99, srss, spss = summary("web-tls", latencies, memory)
        print(f"web-tls / web: p99 {sp99 / wp99:.2f}x  RSS {srss / wrss:.2f}x  "
              f"PSS {spss / wpss:.2f}x")
        for failure in failed:
            print("FAILED", failure)
        return 1 if failed else 0
    finally:
        stop_server(server)
        temp.cleanup()


if __name__ == "__main__":
    sys.exit(main())
