#!/usr/bin/env python3
"""Callers over SSH against a real `kestovar-board serve`, beside telnet in the same run:

    bench/ssh/ssh_bench.py BUILD_DIR [--megabytes 30] [--keys 200]

1. Key to first byte: a logged-in caller at the menu types a key the menu does not take; the
   time until the board's first byte back, over SSH (paramiko) and over telnet (a plain socket),
   as median and p99.
2. A ZMODEM download of a file of random bytes over SSH (OpenSSH's ssh, rz behind it),
   beside `sz | rz` over a socket pair (the anchor), as a rate ratio (goal: at least 0.8; the
   board's relay over telnet is measured the same way by bench/zmodem_download_bench). A
   caller's day holds at most 32767 KB (Level of BOARD.CFG), so the file is 30 MB unless told.
Loopback only; the board's system directory is a temporary one."""
import argparse
import os
import pwd
import re
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import paramiko
except ImportError:  # a Python of its own beside Debian's
    sys.path.append("/usr/lib/python3/dist-packages")
    import paramiko

SSH_OPTIONS = ["-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
               "-o", "LogLevel=ERROR", "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes"]


def board_paths(build):
    return (os.path.join(build, "board/app/kestovar"), os.path.join(build, "board/app/kestovar-board"))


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


def start_board(build, folder, megabytes):
    kestovar, board = board_paths(build)
    sysdir = os.path.join(folder, "board")
    subprocess.run([kestovar, "--sysdir", sysdir, "--init", "off"], check=True, capture_output=True)
    with open(os.path.join(sysdir, "BOARD.CFG"), "a") as cfg:
        cfg.write(f"\nLevel = 20, 600, {min(megabytes * 1024 + 1024, 32767)}\n")
    with open(os.path.join(sysdir, "files", "BIG.BIN"), "wb") as f:
        f.write(os.urandom(megabytes * 1024 * 1024))
    for name in ("ann", "bob"):  # a day's kilobytes each: Ann downloads over SSH, Bob over telnet
        subprocess.run([board, "user", "add", name, "--level", "20", "--password-stdin",
                        "--sysdir", sysdir], input=b"secret99\n", check=True, capture_output=True)
    key = os.path.join(folder, "key")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
    subprocess.run([board, "user", "set", "ann", "--add-key", key + ".pub", "--sysdir", sysdir],
                   check=True, capture_output=True)
    server = subprocess.Popen([board, "serve", "--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0",
                               "--sysdir", sysdir, *serve_user(folder)], stderr=subprocess.PIPE)
    said = ""
    while "Listening for SSH" not in said:
        said += server.stderr.readline().decode()
    telnet = int(re.search(r"Listening on 127\.0\.0\.1:(\d+)", said)[1])
    ssh = int(re.search(r"Listening for SSH on 127\.0\.0\.1:(\d+)", said)[1])
    return server, sysdir, key, telnet, ssh


def until(read, text, timeout=20):
    seen = b""
    end = time.time() + timeout
    while text not in seen:
        if time.time() > end:
            raise TimeoutError(f"no {text!r} in {seen[-500:]!r}")
        seen += read()
    return seen


def key_times(send, read, ready, keys):
    """Times from a key sent to the first byte back, once each earlier answer is drained."""
    times = []
    for _ in range(keys):
        while ready(0.05):
            read()
        start = time.perf_counter()
        send(b"x")
        if not ready(5):
            raise TimeoutError("no answer to a key")
        times.append(time.perf_counter() - start)
    return times


def ssh_keys(port, keys):
    client = paramiko.SSHClient()
    client.set_missing_host_key_policy(paramiko.AutoAddPolicy())
    client.connect("127.0.0.1", port, username="ann", password="secret99", look_for_keys=False,
                   allow_agent=False)
    channel = client.invoke_shell(term="xterm", width=80, height=25)
    until(lambda: channel.recv(65536), b"Your choice:")

    def ready(wait):
        return select.select([channel], [], [], wait)[0] != []
    times = key_times(channel.send, lambda: channel.recv(65536), ready, keys)
    client.close()
    return times


def telnet_keys(port, keys):
    sock = socket.create_connection(("127.0.0.1", port))
    # No answers to the board's offers: the greeting waits them out.
    until(lambda: sock.recv(65536), b"Name: ", timeout=30)
    sock.sendall(b"bob\r")
    until(lambda: sock.recv(65536), b"Password: ")
    sock.sendall(b"secret99\r")
    until(lambda: sock.recv(65536), b"Your choice:")

    def ready(wait):
        return select.select([sock], [], [], wait)[0] != []
    times = key_times(sock.sendall, lambda: sock.recv(65536), ready, keys)
    sock.close()
    return times


def relay(client, program, pending):
    """Bytes between the ssh client (its pipes) and `program` until the program ends."""
    for pipe in (client.stdout, program.stdout):
        os.set_blocking(pipe.fileno(), False)
    os.write(program.stdin.fileno(), pending)
    while program.poll() is None:
        ready = select.select([client.stdout, program.stdout], [], [], 0.2)[0]
        for source, sink in ((client.stdout, program.stdin), (program.stdout, client.stdin)):
            if source not in ready:
                continue
            piece = os.read(source.fileno(), 1 << 16)
            if not piece:
                return
            view = memoryview(piece)
            while view:
                view = view[os.write(sink.fileno(), view):]


def ssh_download(port, key, folder):
    """The client is OpenSSH's ssh on pipes: -tt asks the board for a terminal all the same, and
    no local terminal stands between the client and rz."""
    downloads = os.path.join(folder, "ssh-downloads")
    os.mkdir(downloads)
    client = subprocess.Popen(["ssh", *SSH_OPTIONS, "-tt", "-i", key, "-p", str(port),
                               "ann@127.0.0.1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    read = lambda: os.read(client.stdout.fileno(), 1 << 16)
    write = lambda data: (client.stdin.write(data), client.stdin.flush())
    until(read, b"Your choice:")
    write(b"l")
    until(read, b"Files to download")
    write(b"D:\\BIG.BIN\r")
    said = until(read, b"**\x18B00")
    start = time.perf_counter()
    rz = subprocess.Popen(["rz", "--zmodem", "--binary", "--restricted"], cwd=downloads,
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    relay(client, rz, said[said.index(b"**\x18B00"):])
    rz.wait()
    seconds = time.perf_counter() - start
    client.kill()
    client.wait()
    return seconds, os.path.getsize(os.path.join(downloads, "BIG.BIN"))


def direct_download(sysdir, folder):
    downloads = os.path.join(folder, "direct-downloads")
    os.mkdir(downloads)
    board_end, caller_end = socket.socketpair()
    start = time.perf_counter()
    sz = subprocess.Popen(["sz", "--zmodem", "--binary", os.path.join(sysdir, "files", "BIG.BIN")],
                          stdin=board_end.fileno(), stdout=board_end.fileno(),
                          stderr=subprocess.DEVNULL)
    rz = subprocess.Popen(["rz", "--zmodem", "--binary", "--restricted"], cwd=downloads,
                          stdin=caller_end.fileno(), stdout=caller_end.fileno(),
                          stderr=subprocess.DEVNULL)
    board_end.close()
    caller_end.close()
    rz.wait()
    sz.wait()
    return time.perf_counter() - start, os.path.getsize(os.path.join(downloads, "BIG.BIN"))


def figures(name, times):
    ordered = sorted(times)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    print(f"  {name:7} median {statistics.median(times) * 1000:7.2f} ms   p99 {p99 * 1000:7.2f} ms")
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=30)
    parser.add_argument("--keys", type=int, default=200)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kestovar-ssh-bench-") as folder:
        server, sysdir, key, telnet, ssh = start_board(arguments.build, folder, arguments.megabytes)
        try:
            print(f"Key to first byte ({arguments.keys} keys each):")
            over_ssh = figures("ssh", ssh_keys(ssh, arguments.keys))
            over_telnet = figures("telnet", telnet_keys(telnet, arguments.keys))
            print(f"  ssh / telnet median: {over_ssh / over_telnet:.2f}")
            size = arguments.megabytes * 1024 * 1024
            print(f"ZMODEM download of {arguments.megabytes} MB:")
            seconds, got = ssh_download(ssh, key, folder)
            direct, direct_got = direct_download(sysdir, folder)
            assert got == size and direct_got == size, (got, direct_got)
            ssh_rate, direct_rate = size / seconds / 1e6, size / direct / 1e6
            print(f"  over ssh   {ssh_rate:7.1f} MB/s")
            print(f"  sz | rz    {direct_rate:7.1f} MB/s (socket pair)")
            print(f"  ratio      {ssh_rate / direct_rate:7.2f}   (goal: at least 0.80)")
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)


if __name__ == "__main__":
    main()
