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
3. A ZMODEM upload of a file of random bytes over SSH (a caller's sz behind ssh, into the
   board's ZmodemReceive), beside that receive program taking the same sz over a socket pair, as
   a rate ratio (goal: at least 0.8). Timed from the board's first header to the end of the
   caller's sz, best of three rounds each (a caller of its own each round); the time until the
   board asks the file's description is shown beside, and sz into rz over pipes (as sz talks to
   ssh: lrzsz runs faster on pipes than on a socket). The level's upload limits and the board's
   floor of free space are set so that they do not cut the file (upload kilobytes are 32 bits: a
   file needs no split). Each file kept in the upload directory must equal the one sent byte for
   byte, with the description typed in FILES.BBS and its line in the log.
Loopback only; the board's system directory is a temporary one."""
import argparse
import filecmp
import os
import pwd
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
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
# The board's rz, named in BOARD.CFG for the same reason; a caller uploads with plain sz.
BOARD_RZ = ["rz", "--zmodem", "--binary"]
CALLER_SZ = PLAIN_SZ
# The most one caller may download in a day, less a margin.
MOST_PER_CALLER = 30
SSH_OPTIONS = ["-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
               "-o", "LogLevel=ERROR", "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes",
               # With a terminal asked for, ssh reads "~." after a newline in what it sends as
               # its own command: an upload's bytes must pass untouched.
               "-o", "EscapeChar=none"]
# The upload is timed this many times, each by a caller of its own (uma1, uma2...), beside as many
# runs of each anchor; the best of each is the figure.
UPLOAD_ROUNDS = 3
DESCRIPTION = "Random bytes for the upload bench"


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


def uploaders():
    return [f"uma{number}" for number in range(1, UPLOAD_ROUNDS + 1)]


def start_board(build, folder, parts, upload_megabytes):
    kestovar, board = board_paths(build)
    sysdir = os.path.join(folder, "board")
    subprocess.run([kestovar, "--sysdir", sysdir, "--init", "off"], check=True, capture_output=True)
    # Level 20's upload kilobytes, a file and a day, with room for the upload; no floor of free
    # space, which the bench checks for itself (see enough_room).
    upload_kilobytes = upload_megabytes * 1024 + 1024
    with open(os.path.join(sysdir, "BOARD.CFG"), "a") as cfg:
        cfg.write(f"\nLevel = 20, 600, {min(max(parts) * 1024 + 1024, 32767)}, "
                  f"{upload_kilobytes}, {upload_kilobytes}\n")
        cfg.write("MinFreeSpace = 0\n")
        cfg.write(f"ZmodemSend = {' '.join(BOARD_SZ)}\n")
        cfg.write(f"ZmodemReceive = {' '.join(BOARD_RZ)}\n")
    for number, megabytes in enumerate(parts, 1):
        with open(os.path.join(sysdir, "files", f"PART{number}.BIN"), "wb") as f:
            f.write(os.urandom(megabytes * 1024 * 1024))
    # Bob types over telnet; ann1, ann2... type over SSH and download a file each, a day's
    # kilobytes each; uma1, uma2... upload a file each over SSH.
    names = ["bob"] + [f"ann{number}" for number in range(1, len(parts) + 1)] + uploaders()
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


def ssh_upload(port, key, path, sysdir, user):
    """As a caller uploads: U at the menu, and once the board's rz sent its first header, sz on
    the client's pipes; then the description. Returns the seconds to the end of sz and to the
    board's description prompt."""
    client = subprocess.Popen(["ssh", *SSH_OPTIONS, "-tt", "-i", key, "-p", str(port),
                               f"{user}@127.0.0.1"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    read = lambda: os.read(client.stdout.fileno(), 1 << 16)
    write = lambda data: (client.stdin.write(data), client.stdin.flush())
    sz = None
    try:
        until(read, b"Your choice:")
        write(b"u")
        until(read, b"**\x18B01")
        start = time.perf_counter()
        sz = subprocess.Popen([*CALLER_SZ, os.path.basename(path)], cwd=os.path.dirname(path),
                              stdin=client.stdout, stdout=client.stdin, stderr=subprocess.DEVNULL)
        # A blocking wait, timed to its end: wait(timeout) polls, in steps of up to 50 ms.
        watchdog = threading.Timer(600, sz.kill)
        watchdog.start()
        status = sz.wait()
        sent = time.perf_counter() - start
        watchdog.cancel()
        assert status == 0, f"the caller's sz ended with {status}"
        until(read, b"Description: ", timeout=60)
        described = time.perf_counter() - start
        write(DESCRIPTION.encode() + b"\r")
        until(read, b"Press Enter")
    finally:
        if sz is not None and sz.poll() is None:
            sz.kill()
        client.kill()
        client.wait()
    check_upload(sysdir, path)
    return sent, described


def check_upload(sysdir, path):
    """The file kept whole under its own name, its description in FILES.BBS, the log's line."""
    name = os.path.basename(path)
    kept = os.path.join(sysdir, "files", "UPLOAD", name)
    assert os.path.exists(kept), f"no {name} in the upload directory"
    assert filecmp.cmp(kept, path, shallow=False), f"{name} did not arrive byte for byte"
    with open(os.path.join(sysdir, "files", "UPLOAD", "FILES.BBS"), "rb") as f:
        described = f.read()
    assert f"{name:12} {DESCRIPTION}\r\n".encode() in described, described
    with open(os.path.join(sysdir, "ACTIVITY.LOG"), "rb") as f:
        log = f.read().decode(errors="replace")
    size = os.path.getsize(path)
    assert re.search(rf"Upload received \S*{re.escape(name)}: {size} bytes, done", log), log[-2000:]
    # The next round's file takes the same name, and its description a line of its own.
    os.remove(kept)
    os.remove(os.path.join(sysdir, "files", "UPLOAD", "FILES.BBS"))


def direct_upload(receiver, path, folder, over_pipes=False):
    """Seconds of the caller's sz straight into `receiver` over a socket pair (or two pipes)."""
    uploads = tempfile.mkdtemp(dir=folder)
    if over_pipes:
        to_board, from_caller = os.pipe()
        to_caller, from_board = os.pipe()
        ends = [to_board, from_caller, to_caller, from_board]
    else:
        board_end, caller_end = socket.socketpair()
        ends = [board_end.detach(), caller_end.detach()]
        to_board = from_board = ends[0]
        to_caller = from_caller = ends[1]
    start = time.perf_counter()
    rz = subprocess.Popen(receiver, cwd=uploads, stdin=to_board, stdout=from_board,
                          stderr=subprocess.DEVNULL)
    sz = subprocess.Popen([*CALLER_SZ, os.path.basename(path)], cwd=os.path.dirname(path),
                          stdin=to_caller, stdout=from_caller, stderr=subprocess.DEVNULL)
    for end in ends:
        os.close(end)
    sz.wait()
    rz.wait()
    seconds = time.perf_counter() - start
    received = os.path.join(uploads, os.path.basename(path))
    assert filecmp.cmp(received, path, shallow=False), "the direct upload did not arrive whole"
    shutil.rmtree(uploads)
    return seconds


def enough_room(folder, megabytes):
    """The bench's files in the temporary folder: each download part four times (the board's, the
    SSH caller's, the two anchors'), the upload four times (the caller's, the call folder's, the
    upload directory's, the anchor's)."""
    needed = (8 * megabytes + 100) << 20
    free = shutil.disk_usage(folder).free
    if free < needed:
        sys.exit(f"ssh_bench: {free >> 20} MB free in {folder}, {needed >> 20} MB needed")


def figures(name, times):
    ordered = sorted(times)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    print(f"  {name:7} median {statistics.median(times) * 1000:7.2f} ms   p99 {p99 * 1000:7.2f} ms")
    return statistics.median(times)


def upload_figures(port, key, folder, sysdir, size):
    print(f"ZMODEM upload of {size >> 20} MB ({' '.join(CALLER_SZ)}, best of {UPLOAD_ROUNDS}, "
          "a caller each):")
    upload = os.path.join(folder, "caller", "UPLOAD.BIN")
    os.makedirs(os.path.dirname(upload))
    with open(upload, "wb") as f:
        f.write(os.urandom(size))
    sent, described, direct, piped = [], [], [], []
    for user in uploaders():
        took, asked = ssh_upload(port, key, upload, sysdir, user)
        sent.append(took)
        described.append(asked - took)
        direct.append(direct_upload(BOARD_RZ, upload, folder))
        piped.append(direct_upload(BOARD_RZ, upload, folder, over_pipes=True))
    rate = lambda times: size / min(times) / 1e6
    rounds = " ".join(f"{there / here:.2f}" for here, there in zip(sent, direct))
    print(f"  over ssh           {rate(sent):7.1f} MB/s (the description asked "
          f"{statistics.median(described):.2f} s after sz ended)")
    print(f"  sz | rz            {rate(direct):7.1f} MB/s (the board's rz, socket pair)")
    print(f"  ratio              {rate(sent) / rate(direct):7.2f}   (goal: at least 0.80; "
          f"round by round {rounds})")
    print(f"  sz | rz, pipes     {rate(piped):7.1f} MB/s (as the caller's sz talks to ssh; "
          f"ratio {rate(sent) / rate(piped):.2f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--keys", type=int, default=200)
    arguments = parser.parse_args()
    parts = part_sizes(arguments.megabytes)
    with tempfile.TemporaryDirectory(prefix="kestovar-ssh-bench-") as folder:
        enough_room(folder, arguments.megabytes)
        server, sysdir, key, telnet, ssh = start_board(arguments.build, folder, parts,
                                                       arguments.megabytes)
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
            upload_figures(ssh, key, folder, sysdir, size)
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)


if __name__ == "__main__":
    main()
