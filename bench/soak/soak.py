#!/usr/bin/env python3
"""The soak of kestovar-board serve: many callers at once over loopback for a while, each logging
in, listing directories and reading text files page by page, with the time from each key to the
first byte of the board's answer; one node killed outright in the middle; then the records on
disk checked. A lone caller first is the anchor the latencies are set beside.

    soak.py BUILD_DIR [--callers 32] [--seconds 60] [--workers 4] [--transfers] [--keep]
"""
import argparse
import asyncio
import multiprocessing
import os
import re
import signal
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import soak_checks  # noqa: E402
import soak_transfers  # noqa: E402
from soak_board import (BIG_ENTRIES, OWN_ENTRIES, PASSWORD, TEXT_FILES,  # noqa: E402
                        TEXT_LINES, SoakBoard, node_of, own_folder_name, soak_user,
                        text_line)
from telnet_caller import CallFailed, connect, on_menu  # noqa: E402

TERMINALS = (b"ansi-bbs", b"xterm")
PAGE_KEYS = (b"6", b"2", b"\x1b[B")  # the cursor key as a real client sends it, in one piece
BIG_PAGES = 8  # pages of the big directory a caller looks at per listing
VIEW_LINES = 20  # the viewers' window on the shipped screens
TEXT_LINE = re.compile(r"T(\d) line (\d{4})")


class Session:
    """One caller's session against the board; `failures` and `checks` collect what went wrong
    beside the session's own end."""

    def __init__(self, port, sysdir, nodes, index, latencies, failures):
        self.port, self.sysdir, self.nodes, self.index = port, Path(sysdir), nodes, index
        self.user = soak_user(index)
        self.latencies = latencies
        self.failures = failures
        self.node = self.process = None
        self.rounds = 0

    def note(self, finding):
        self.failures.append(f"{self.user} (node {self.node}): {finding}")

    async def log_in(self):
        terminal = TERMINALS[self.index % len(TERMINALS)]
        self.caller = await connect(self.port, terminal, self.latencies)
        await self.caller.wait_for(b"Name")
        await self.caller.type_line(self.user, lambda t: "Password" in t, "name")
        # Not echoed: sent at once, timed to the menu's first byte.
        await self.caller.key(PASSWORD.encode() + b"\r", "password", on_menu)
        self.node, self.process = node_of(self.sysdir, self.user, self.nodes)
        if self.node is None:
            raise CallFailed("on the menu, but on no node's ONLINE.TXT")

    async def sysop_screen(self):
        """Opens the sysop screen, which writes the node's VESPRA.ON record, and leaves it."""
        await self.caller.key(b"s", "menu", lambda t: "View a text file" in t)
        await self.caller.key(b"\x1b", "escape", on_menu)

    async def list_folder(self, typed, folder, pages, what):
        """Lists a folder in the directory viewer, pages through it and back a page, checking
        that each screen shows entries of this folder only, then the node's listing file."""
        wanted = {".", ".."} | {entry.name for entry in folder.iterdir()}
        tail = typed.rsplit("\\", 1)[-1].upper() + "\\*.*"
        c = self.caller
        await c.key(b"d", "menu", lambda t: "(such as" in t)
        text = await c.type_line(
            typed, lambda t: tail in t and soak_checks.LISTING_LINE.match(window(t)[0]), what)
        self.check_shown(text, wanted)
        paged = 0
        while paged < pages and "Entries Found" not in text:
            before = window(text)
            text = await c.key(PAGE_KEYS[paged % len(PAGE_KEYS)], "page",
                               lambda t, b=before: window(t) != b)
            self.check_shown(text, wanted)
            paged += 1
        if paged:
            before = window(text)
            text = await c.key(b"8", "page", lambda t, b=before: window(t) != b)
            self.check_shown(text, wanted)
        await c.key(b"q", "leave", on_menu)
        listing = self.sysdir / "nodes" / str(self.node) / "DIRLIST.TMP"
        for finding in soak_checks.check_listing(listing, folder):
            self.note(finding)

    def check_shown(self, text, wanted):
        for line in window(text):
            found = soak_checks.LISTING_LINE.match(line)
            if found and found.group(1) not in wanted:
                self.note(f"the directory viewer showed {found.group(1)!r}, not in the folder")

    async def read_text(self, number):
        """Reads a text file page by page to its end, then one page back."""
        c = self.caller
        await c.key(b"r", "menu", lambda t: "(such as" in t)
        first = 1
        text = await c.type_line(f"D:\\TEXT\\T{number}.TXT",
                                 lambda t: text_line(number, 1) in t, "a text file")
        while first + VIEW_LINES <= TEXT_LINES:
            first += VIEW_LINES
            text = await c.key(PAGE_KEYS[first % len(PAGE_KEYS)], "page",
                               lambda t, f=first: text_line(number, f) in window(t)[0])
            self.check_text(text, number, first)
        text = await c.key(b"4", "page",
                           lambda t, f=first - VIEW_LINES: text_line(number, f) in window(t)[0])
        await c.key(b"q", "leave", on_menu)

    def check_text(self, text, number, first):
        shown = [(int(f), int(n)) for f, n in TEXT_LINE.findall("\n".join(window(text)))]
        if shown != [(number, n) for n in range(first, first + len(shown))]:
            self.note(f"text page from line {first} of T{number}: shows {shown[:3]}...")

    async def goodbye(self):
        await self.caller.key(b"g", "menu", lambda t: "Goodbye" in t)
        if not await self.caller.hung_up():
            raise CallFailed("the line stayed open after goodbye")

    async def soak(self, deadline, transfers):
        """The whole session: log in, the sysop screen once, then rounds of a listing and a text
        file until the deadline, then goodbye."""
        await self.log_in()
        await self.sysop_screen()
        if transfers:
            for finding in await soak_transfers.download_and_upload(self):
                self.note(finding)
        own = self.sysdir / "files" / "OWN" / own_folder_name(self.user)
        while time.time() < deadline:
            if self.rounds % 2:
                await self.list_folder(f"D:\\OWN\\{own.name}", own, 3, f"{OWN_ENTRIES} entries")
            else:
                await self.list_folder("D:\\BIG", self.sysdir / "files" / "BIG", BIG_PAGES,
                                       f"{BIG_ENTRIES} entries")
            await self.read_text(1 + (self.index + self.rounds) % TEXT_FILES)
            self.rounds += 1
        await self.goodbye()


def window(text):
    """The viewers' window: the lines between the two rules of the shipped screens."""
    return [line.rstrip() for line in text.split("\n")[2:2 + VIEW_LINES]]


async def run_sessions(port, sysdir, nodes, indexes, deadline, transfers):
    latencies, failures, ended = {}, [], []

    async def one(index):
        session = Session(port, sysdir, nodes, index, latencies, failures)
        try:
            await session.soak(deadline, transfers and index <= soak_transfers.CALLERS)
            ended.append((session.user, session.rounds))
        except (CallFailed, OSError) as error:
            failures.append(f"{session.user} (node {session.node}): session failed: {error}")
        except Exception as error:  # a fault of the driver: said, and the other sessions go on
            failures.append(f"{session.user}: the driver failed: {error!r}")
        finally:
            if hasattr(session, "caller"):
                session.caller.transport.close()

    lag = []
    probe = asyncio.create_task(loop_lag(lag))
    await asyncio.gather(*(one(index) for index in indexes))
    probe.cancel()
    return {"latencies": latencies, "failures": failures, "ended": ended, "lag": lag}


async def loop_lag(lag, interval=0.005):
    """How late the client's own loop wakes: a short sleep's overshoot, again and again. What
    it shows is in every latency of the loop's callers too."""
    while True:
        asleep = time.perf_counter()
        await asyncio.sleep(interval)
        lag.append(time.perf_counter() - asleep - interval)


def worker(port, sysdir, nodes, indexes, deadline, transfers, results):
    results.put(asyncio.run(run_sessions(port, sysdir, nodes, indexes, deadline, transfers)))


async def kill_one_node(board, nodes, start_after, failures):
    """A caller on the spare node is killed outright (SIGKILL) while it lists a folder: its node
    must be free for the next caller, no other node's record may change, and with every node
    taken again a further caller is turned away."""
    await asyncio.sleep(start_after)
    latencies = {}
    victim = Session(board.port, board.sysdir, nodes, nodes, latencies, failures)
    report = {}
    try:
        await victim.log_in()
        await victim.sysop_screen()
        table = await asyncio.to_thread(board.nodes_table)
        if not re.search(rf"^\s*{victim.node}\s+{victim.user}\s", table, re.M):
            failures.append(f"kill: kestovar-board nodes does not show {victim.user}:\n{table}")
        parent = Path(f"/proc/{victim.process}/stat").read_text().rsplit(")", 1)[1].split()[1]
        if int(parent) != board.server.pid:
            raise CallFailed(f"process {victim.process} is no call of this board's server")
        await victim.caller.key(b"d", "menu", lambda t: "(such as" in t)
        await victim.caller.type_line("D:\\BIG", lambda t: "BIG\\*.*" in t,
                                      f"{BIG_ENTRIES} entries")
        path = board.sysdir / "VESPRA.ON"
        before, _ = soak_checks.activity_records(path, nodes)
        os.kill(victim.process, signal.SIGKILL)
        report["killed"] = f"node {victim.node}, process {victim.process}"
        if not await victim.caller.hung_up():
            failures.append("kill: the killed node's caller was not hung up")
        table = await asyncio.to_thread(board.nodes_table)
        if not re.search(rf"^\s*{victim.node}\s+waiting for a caller", table, re.M):
            failures.append(f"kill: node {victim.node} not shown free:\n{table}")
        after_kill = Session(board.port, board.sysdir, nodes, nodes + 1, latencies, failures)
        for _ in range(50):  # the board frees the node once it has reaped the process
            try:
                await after_kill.log_in()
                break
            except CallFailed as error:
                if "All nodes are busy" not in str(error):
                    raise
                await asyncio.sleep(0.1)
        report["next caller"] = f"node {after_kill.node}"
        if after_kill.node != victim.node:
            failures.append(f"kill: the next caller got node {after_kill.node}, "
                            f"not the freed node {victim.node}")
        after, findings = soak_checks.activity_records(path, nodes)
        failures.extend(f"kill: {finding}" for finding in findings)
        for node in range(1, nodes + 1):
            if node != victim.node and before[node - 1] != after[node - 1]:
                failures.append(f"kill: node {node}'s record went from {before[node - 1]!r} "
                                f"to {after[node - 1]!r}")
        # A node is given only once its caller has logged in: the caller beyond the nodes logs
        # in (as a user on no node) and is then turned away.
        busy = await connect(board.port, b"xterm", {})
        await busy.wait_for(b"Name")
        busy.write_data(soak_user(nodes + 2).encode() + b"\r")
        await busy.wait_for(b"Password")
        busy.write_data(PASSWORD.encode() + b"\r")
        await busy.wait_for(b"All nodes are busy")
        report["busy check"] = "turned away" if await busy.hung_up() else "not hung up"
        await after_kill.sysop_screen()
        own = board.sysdir / "files" / "OWN" / own_folder_name(after_kill.user)
        await after_kill.list_folder(f"D:\\OWN\\{own.name}", own, 1, f"{OWN_ENTRIES} entries")
        await after_kill.goodbye()
    except (CallFailed, OSError) as error:
        failures.append(f"kill: {error}")
    return report


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def figures(samples):
    if not samples:
        return "no samples"
    ms = [s * 1000 for s in samples]
    return (f"n {len(ms):6d}  p50 {statistics.median(ms):6.2f}  p99 {percentile(ms, 0.99):6.2f}"
            f"  max {max(ms):7.2f} ms")


def print_latencies(title, latencies):
    print(title)
    every = [s for kind, values in latencies.items()
             if kind != "escape" and not kind.startswith(soak_transfers.ZMODEM_KIND)
             for s in values]
    print(f"  {'all keys but Esc':22s} {figures(every)}")
    # Enter starts the work a line asks for (a listing is written before its first screen).
    plain = [s for kind, values in latencies.items()
             if kind not in ("escape", "password", "transfer")
             and not kind.startswith(("enter", soak_transfers.ZMODEM_KIND))
             for s in values]
    print(f"  {'keys that start no work':22s} {figures(plain)}")
    for kind in sorted(latencies):
        print(f"  {kind:22s} {figures(latencies[kind])}")
    return every


def anchor(board, nodes, seconds):
    """A lone caller's latencies before the soak: what the board answers with nobody else on."""
    if seconds <= 0:
        return {}
    result = asyncio.run(run_sessions(board.port, board.sysdir, nodes, [nodes + 2],
                                      time.time() + seconds, False))
    if result["failures"]:
        print("anchor failed:", *result["failures"], sep="\n  ")
    return result["latencies"]


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # so that the board is closed
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build directory (build/release)")
    parser.add_argument("--callers", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--workers", type=int, default=16,
                        help="client processes, each one asyncio loop over its share of callers")
    parser.add_argument("--anchor-seconds", type=float, default=10)
    parser.add_argument("--kill-after", type=float, default=15)
    parser.add_argument("--transfers", action="store_true",
                        help=f"the first {soak_transfers.CALLERS} callers also download and "
                             "upload a file by ZMODEM")
    parser.add_argument("--keep", action="store_true", help="keep the system directory")
    args = parser.parse_args()
    app = Path(args.build) / "board" / "app"
    nodes = args.callers + 1  # the spare node takes the caller killed and the one after it
    users = [soak_user(n) for n in range(1, nodes + 3)]
    print(f"nproc {os.cpu_count()}, load average {os.getloadavg()[0]:.1f}; {args.callers} "
          f"callers for {args.seconds:.0f} s on {nodes} nodes; {args.workers} client processes")
    board = SoakBoard(str(app / "kestovar"), str(app / "kestovar-board"), nodes, users,
                      keep=args.keep)
    failures = []
    try:
        downloads = soak_transfers.prepare(board, args.callers) if args.transfers else {}
        board.start()
        anchor_latencies = anchor(board, nodes, args.anchor_seconds)
        deadline = time.time() + args.seconds
        context = multiprocessing.get_context("spawn")
        results = context.Queue()
        shares = [list(range(1 + w, args.callers + 1, args.workers)) for w in range(args.workers)]
        workers = [context.Process(target=worker, args=(board.port, str(board.sysdir), nodes,
                                                        share, deadline, args.transfers, results))
                   for share in shares if share]
        for process in workers:
            process.start()
        kill = asyncio.run(kill_one_node(board, nodes, args.kill_after, failures))
        latencies, ended, lag = {}, [], []
        for _ in workers:
            result = results.get(timeout=args.seconds + 240)
            lag.extend(result["lag"])
            for kind, values in result["latencies"].items():
                latencies.setdefault(kind, []).extend(values)
            failures.extend(result["failures"])
            ended.extend(result["ended"])
        for process in workers:
            process.join()
        code, said = board.stop()
        if code != 0:
            failures.append(f"kestovar-board serve ended with {code}: {said[-500:]}")
        report(args, board, nodes, users, anchor_latencies, latencies, lag, ended, kill,
               downloads, failures)
    finally:
        board.close()
    return 1 if failures else 0


def report(args, board, nodes, users, anchor_latencies, latencies, lag, ended, kill,
           downloads, failures):
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    print(f"\nsessions: {len(ended)} of {args.callers} completed, "
          f"{sum(rounds for _, rounds in ended)} rounds (a listing and a text file each)")
    alone = print_latencies("\nkey to first byte, one caller alone (the anchor):",
                            anchor_latencies)
    every = print_latencies(f"\nkey to first byte, {args.callers} callers at once:", latencies)
    if alone and every:
        print(f"  p99 ratio to the anchor: "
              f"{percentile(every, 0.99) / percentile(alone, 0.99):.2f}")
    print(f"  {'client loop lag':22s} {figures(lag)}  (a 5 ms sleep's overshoot)")
    print("\nkill:", ", ".join(f"{k}: {v}" for k, v in kill.items()) or "not done")
    expected_kb = {user: downloads.get(user, 0) for user in users[:args.callers]}
    expected_kb.update({user: 0 for user in users[args.callers:]})
    log = board.log()
    integrity = {
        "VESPRA.ON": soak_checks.check_activity(
            board.sysdir / "VESPRA.ON", nodes, {n: "Using Kestovar" for n in range(1, nodes + 1)}),
        "USERS.DB": soak_checks.check_users(board.sysdir / "USERS.DB", expected_kb),
        "per-call folders": soak_checks.check_call_folders(board.sysdir, nodes),
        "activity log": [f"{user}: no goodbye in ACTIVITY.LOG" for user, _ in ended
                         if f'"{user}" off line: the caller said goodbye' not in log] +
                        (["a record was not saved"] if "not saved" in log else []),
    }
    if args.transfers:
        integrity["transfers"] = soak_transfers.check_uploads(board, downloads)
    for name, findings in integrity.items():
        print(f"{name}: {'intact' if not findings else 'FAULTS'}")
        failures.extend(f"{name}: {finding}" for finding in findings)
    print(f"\nfailures: {len(failures)}")
    for failure in failures:
        print("  " + failure.replace("\n", "\n    "))


if __name__ == "__main__":
    sys.exit(main())
