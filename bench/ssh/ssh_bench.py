#!/usr/bin/env python3
"""Callers over SSH against a real `kestovar-board serve`, beside telnet in the same run:

    bench/ssh/ssh_bench.py BUILD_DIR [--megabytes 100] [--keys 200]

1. Key to first byte: a logged-in caller at the menu types a key the menu does not take; the
   time until the board's first byte back, over SSH (paramiko) and over telnet (a plain socket),
   as median and p99.
2. A ZMODEM download of files of random bytes over SSH (OpenSSH's ssh with rz on its standard
   input and output, as a caller runs it), beside the board's own sz into rz over a socket pair
   (the anchor: the same program with the same options, on the same files), as a rate ratio
   (goal: at least 0.8; the board's relay over telnet is measured the same way by
   bench/zmodem_download_bench). A caller's day holds at most 32767 KB (a Level's kilobytes are
   16 bits), so the megabytes asked for are split into files of at most 30 MB, each downloaded
   by a caller of its own, one after the other; each is timed from the board's first ZMODEM
   header to the end of the caller's rz. sz | rz without the board's options is shown beside.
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

# The board's sz, named in BOARD.CFG so that the anchor runs the very same program and options.
BOARD_SZ = ["sz", "--zmodem", "--binary", "--try-8k", "--restricted", "-e"]
PLAIN_SZ = ["sz", "--zmodem", "--binary"]
RZ = ["rz", "--zmodem", "--binary", "--restricted"]
# The most one caller may download in a day, less a margin.
MOST_PER_CALLER = 30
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


def part_sizes(megabytes):
    """The megabytes as nearly equal files of at most MOST_PER_CALLER each."""
    parts = -(-megabytes // MOST_PER_CALLER)
    return [megabytes // parts + (1 if i < megabytes % parts else 0) for i in range(parts)]


def start_board(build, folder, parts):
    kestovar, board = board_paths(build)
    sysdir = os.path.join(folder, "board")
    subprocess.run([kestovar, "--sysdir", sysdir, "--init", "off"], check=True, capture_output=True)
    with open(os.path.join(sysdir, "BOARD.CFG"), "a") as cfg:
        cfg.write(f"\nLevel = 20, 600, {min(max(parts) * 1024 + 1024, 32767)}\n")
        cfg.write(f"ZmodemSend = {' '.join(BOARD_SZ)}\n")
    for number, megabytes in enumerate(parts, 1):
        with open(os.path.join(sysdir, "files", f"PART{number}.BIN"), "wb") as f:
            f.write(os.urandom(megabytes * 1024 * 1024))
    # Bob types over telnet; ann1, ann2... type over SSH and download a file each, a day's
    # kilobytes each.
    names = ["bob"] + [f"ann{number}" for number in range(1, len(parts) + 1)]
    for name in names:
        subprocess.run([board, "user", "add", name, "--level", "20", "--password-stdin",
                        "--sysdir", sysdir], input=b"secret99\n", check=True, capture_output=True)
    key = os.path.join(folder, "key")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
    for name in names[1:]:
        subprocess.run([board, "user", "set", name, "--add-key", key + ".pub", "--sysdir", sysdir],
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
    client.connect("127.0.0.1", port, username="ann1", password="secret99", look_for_keys=False,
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


def ssh_download(port, key, folder, user, name):
    """The client is OpenSSH's ssh on pipes: -tt asks the board for a terminal all the same. Once
    the board's first header came, rz takes the client's pipes itself, as behind a terminal that
    hands the line to it: nothing of the bench's stands between the two."""
    downloads = os.path.join(folder, "ssh-downloads")
    os.makedirs(downloads, exist_ok=True)
    client = subprocess.Popen(["ssh", *SSH_OPTIONS, "-tt", "-i", key, "-p", str(port),
                               f"{user}@127.0.0.1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    read = lambda: os.read(client.stdout.fileno(), 1 << 16)
    write = lambda data: (client.stdin.write(data), client.stdin.flush())
    until(read, b"Your choice:")
    write(b"l")
    until(read, b"Files to download")
    write(f"D:\\{name}\r".encode())
    # sz waits for an answer to its first header: rz starting sends one.
    until(read, b"**\x18B00")
    start = time.perf_counter()
    rz = subprocess.Popen(RZ, cwd=downloads, stdin=client.stdout, stdout=client.stdin,
                          stderr=subprocess.DEVNULL)
    rz.wait()
    seconds = time.perf_counter() - start
    client.kill()
    client.wait()
    return seconds, os.path.getsize(os.path.join(downloads, name))


def direct_download(sz, files, folder):
    """Seconds of `sz` straight into rz over a socket pair, for each of `files`."""
    downloads = tempfile.mkdtemp(dir=folder)
    seconds = []
    for path in files:
        board_end, caller_end = socket.socketpair()
        start = time.perf_counter()
        sender = subprocess.Popen([*sz, path], stdin=board_end.fileno(), stdout=board_end.fileno(),
                                  stderr=subprocess.DEVNULL)
        receiver = subprocess.Popen(RZ, cwd=downloads, stdin=caller_end.fileno(),
                                    stdout=caller_end.fileno(), stderr=subprocess.DEVNULL)
        board_end.close()
        caller_end.close()
        receiver.wait()
        sender.wait()
        seconds.append(time.perf_counter() - start)
        got = os.path.getsize(os.path.join(downloads, os.path.basename(path)))
        assert got == os.path.getsize(path), (path, got)
    return seconds


def figures(name, times):
    ordered = sorted(times)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    print(f"  {name:7} median {statistics.median(times) * 1000:7.2f} ms   p99 {p99 * 1000:7.2f} ms")
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--keys", type=int, default=200)
    arguments = parser.parse_args()
    parts = part_sizes(arguments.megabytes)
    with tempfile.TemporaryDirectory(prefix="kestovar-ssh-bench-") as folder:
        server, sysdir, key, telnet, ssh = start_board(arguments.build, folder, parts)
        try:
            print(f"Key to first byte ({arguments.keys} keys each):")
            over_ssh = figures("ssh", ssh_keys(ssh, arguments.keys))
            over_telnet = figures("telnet", telnet_keys(telnet, arguments.keys))
            print(f"  ssh / telnet median: {over_ssh / over_telnet:.2f}")
            print(f"ZMODEM download of {arguments.megabytes} MB "
                  f"({len(parts)} callers, {' + '.join(map(str, parts))} MB):")
            names = [f"PART{number}.BIN" for number in range(1, len(parts) + 1)]
            files = [os.path.join(sysdir, "files", name) for name in names]
            seconds = []
            for number, name in enumerate(names, 1):
                took, got = ssh_download(ssh, key, folder, f"ann{number}", name)
                assert got == os.path.getsize(files[number - 1]), (name, got)
                seconds.append(took)
            direct = direct_download(BOARD_SZ, files, folder)
            plain = direct_download(PLAIN_SZ, files, folder)
            size = arguments.megabytes * 1024 * 1024
            rate = lambda times: size / sum(times) / 1e6
            print(f"  over ssh           {rate(seconds):7.1f} MB/s")
            print(f"  sz | rz            {rate(direct):7.1f} MB/s (the board's sz, socket pair)")
            print(f"  ratio              {rate(seconds) / rate(direct):7.2f}   (goal: at least 0.80)")
            print(f"  sz | rz, plain sz  {rate(plain):7.1f} MB/s ({' '.join(PLAIN_SZ)}; "
                  f"ratio {rate(seconds) / rate(plain):.2f})")
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)


if __name__ == "__main__":
    main()
