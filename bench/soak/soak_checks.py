"""What the soak checks on disk: the node activity file, the user database, a node's listing file
and the per-call folders. Each check returns a list of findings; an empty list is a pass."""
import re
import sqlite3
from pathlib import Path

RECORD = 31  # one node's record in VESPRA.ON: up to 30 characters, then zero bytes
LISTING_LINE = re.compile(r"^(\S+) +(?:<DIR>|\d+[bkMG]) \d\d/\d\d/\d{4} \d\d:\d\d$")
COUNT_LINE = re.compile(r"^(\d+) Entries Found\.$")


def activity_records(path, nodes):
    """VESPRA.ON as one text per node (None for a damaged record), and the findings."""
    data = Path(path).read_bytes()
    findings = []
    if len(data) < RECORD * nodes:
        findings.append(f"VESPRA.ON holds {len(data)} bytes, short of {nodes} records")
    texts = []
    for node in range(nodes):
        record = data[RECORD * node:RECORD * (node + 1)].ljust(RECORD, b"\0")
        text, _, rest = record.partition(b"\0")
        if rest.strip(b"\0") or len(text) > RECORD - 1 or any(b < 32 or b == 127 for b in text):
            findings.append(f"VESPRA.ON node {node + 1}: damaged record {record!r}")
            texts.append(None)
        else:
            texts.append(text.decode("cp437"))
    return texts, findings


def check_activity(path, nodes, expected):
    """Every record whole, and node n's text as `expected` (a dict node -> text) says."""
    texts, findings = activity_records(path, nodes)
    for node, text in expected.items():
        if texts[node - 1] is not None and texts[node - 1] != text:
            findings.append(f"VESPRA.ON node {node}: {texts[node - 1]!r}, not {text!r}")
    return findings


def check_users(path, expected):
    """USERS.DB opens, passes its integrity check, and each user in `expected` (name -> the
    kilobytes downloaded the soak gave it) has a sane row; no user is missing or added."""
    findings = []
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        verdict = db.execute("PRAGMA integrity_check").fetchone()[0]
        if verdict != "ok":
            findings.append(f"USERS.DB integrity check: {verdict}")
        rows = {row[0]: row[1:] for row in db.execute(
            "SELECT name, level, minutes_used, kilobytes_downloaded, day, password_hash"
            " FROM users")}
    finally:
        db.close()
    for name, kilobytes in expected.items():
        if name not in rows:
            findings.append(f"USERS.DB: no row for {name}")
            continue
        level, minutes, downloaded, day, password = rows[name]
        sane = (level == 100 and isinstance(minutes, int) and 0 <= minutes <= 1440 and
                downloaded == kilobytes and re.fullmatch(r"\d{4}-\d\d-\d\d", day or "") and
                (password or "").startswith("$y$"))
        if not sane:
            findings.append(f"USERS.DB {name}: level {level}, minutes {minutes}, kilobytes "
                            f"{downloaded} (expected {kilobytes}), day {day!r}")
    extra = set(rows) - set(expected) - {"Sysop"}
    if extra:
        findings.append(f"USERS.DB: users nobody made: {sorted(extra)}")
    return findings


def check_listing(path, folder):
    """The node's listing file holds exactly the listing of `folder`: its entries (with "." and
    ".."), each once, and the count line after them."""
    text = Path(path).read_bytes().decode("cp437")
    lines = text.split("\r\n")
    if len(lines) < 2 or lines[-2] != "" or not COUNT_LINE.match(lines[-1]):
        return [f"{path}: no closing count line: {text[-80:]!r}"]
    names = []
    for line in lines[:-2]:
        found = LISTING_LINE.match(line)
        if not found:
            return [f"{path}: not a listing line: {line!r}"]
        names.append(found.group(1))
    wanted = sorted([".", ".."] + [entry.name for entry in Path(folder).iterdir()])
    if sorted(names) != wanted:
        strange = sorted(set(names) - set(wanted))[:5]
        return [f"{path}: {len(names)} entries, not the {len(wanted)} of {folder}; "
                f"entries of elsewhere: {strange}"]
    if int(COUNT_LINE.match(lines[-1]).group(1)) != len(wanted):
        return [f"{path}: the count line says {lines[-1]!r} for {len(wanted)} entries"]
    return []


def check_call_folders(sysdir, nodes):
    """nodes/N/call, where a call keeps what it receives, is empty once the calls are over."""
    findings = []
    for node in range(1, nodes + 1):
        folder = Path(sysdir) / "nodes" / str(node) / "call"
        left = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
        if left:
            findings.append(f"nodes/{node}/call still holds {left[:5]}")
    return findings
