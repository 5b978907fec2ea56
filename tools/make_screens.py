#!/usr/bin/env python3
"""Draws the board's ANSI screens into sysdir/: the sysop screen's background (KESTOVAR.ANS), the
text viewer (TVVIEW.ANS), the directory viewer (DIRVIEW.ANS), the catalogue (MFVIEW.ANS), the
DOS shell (DOSSHELL.ANS), and for callers the welcome before the login (WELCOME.ANS), the
caller menu's heading (CALLMENU.ANS) and the goodbye (GOODBYE.ANS). The screens are PC bytes (code page 437) with ANSI-BBS colour
and cursor sequences, each ended by a Ctrl-Z and a SAUCE record. The callers' three screens flow:
lines in colour, no clear and no cursor position, since the board prints them where its cursor
is. Each screen has its plain form beside it, NAME.ASC, for a terminal without ANSI: the text
alone in ASCII, lines of boxes drawn with + - = |, the background left blank. Run it again after
changing a screen here:
  tools/make_screens.py sysdir
"""
import sys

W, H = 80, 25
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


# The plain form of the PC glyphs the screens use: box lines, arrows, the background shade.
PLAIN = {0xC9: "+", 0xBB: "+", 0xC8: "+", 0xBC: "+", 0xDA: "+", 0xBF: "+", 0xC0: "+", 0xD9: "+",
         0xCD: "=", 0xC4: "-", 0xBA: "|", 0xB3: "|", 0xB0: " ", 0x18: "^", 0x19: "v", 0x11: "<",
         0x10: ">"}
PLAIN = {pc: ord(text) for pc, text in PLAIN.items()}


def sgr(a):
    """The colour of PC attribute `a` from a reset: bright as bold, a bright background blinking."""
    fg, bg = a & 7, (a >> 4) & 7
    parts = ["0"]
    if a & 0x08:
        parts.append("1")
    if a & 0x80:
        parts.append("5")
    parts += ["3%d" % PC_TO_ANSI[fg], "4%d" % PC_TO_ANSI[bg]]
    return ("\x1b[" + ";".join(parts) + "m").encode()


def paint(out, cells, pen):
    """Appends `cells` to `out`, changing the colour where it changes from `pen`; the last one."""
    for b, a in cells:
        if a != pen:
            out += sgr(a)
            pen = a
        out.append(b)
    return pen


class Canvas:
    def __init__(self):
        self.cells = [[(0x20, 0x07) for _ in range(W)] for _ in range(H)]

    def put(self, x, y, text, attr):
        for i, ch in enumerate(text):
            if 1 <= x + i <= W and 1 <= y <= H:
                b = ch if isinstance(ch, int) else ord(ch)
                self.cells[y - 1][x + i - 1] = (b, attr)

    def fill(self, x1, y1, x2, y2, ch, attr):
        for y in range(y1, y2 + 1):
            self.put(x1, y, [ch] * (x2 - x1 + 1), attr)

    def box(self, x1, y1, x2, y2, attr, fill_attr=None, double=True):
        h, v, tl, tr, bl, br = (0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC) if double else \
            (0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9)
        if fill_attr is not None:
            self.fill(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 0x20, fill_attr)
        self.put(x1, y1, [tl] + [h] * (x2 - x1 - 1) + [tr], attr)
        self.put(x1, y2, [bl] + [h] * (x2 - x1 - 1) + [br], attr)
        for y in range(y1 + 1, y2):
            self.put(x1, y, [v], attr)
            self.put(x2, y, [v], attr)

    def shadow(self, x1, y1, x2, y2):
        for y in range(y1 + 1, y2 + 2):
            for x in (x2 + 1, x2 + 2):
                if x <= W and y <= H:
                    b, _ = self.cells[y - 1][x - 1]
                    self.cells[y - 1][x - 1] = (b, 0x08)
        for x in range(x1 + 2, x2 + 3):
            if x <= W and y2 + 1 <= H:
                b, _ = self.cells[y2][x - 1]
                self.cells[y2][x - 1] = (b, 0x08)

    def ansi(self):
        # ESC would start a sequence and Ctrl-Z end the file: neither can stand as a glyph.
        for row in self.cells:
            assert all(b not in (0x1A, 0x1B) for b, _ in row), "ESC or Ctrl-Z used as a glyph"
        out = bytearray(b"\x1b[0m\x1b[2J")
        pen = None
        for y in range(1, H + 1):
            out += b"\x1b[%d;1H" % y
            pen = paint(out, self.cells[y - 1], pen)
        out += b"\x1b[0m\x1b[1;1H"
        return bytes(out)

    def rows_in_use(self):
        last = max((y for y in range(H) if any(cell != (0x20, 0x07) for cell in self.cells[y])),
                   default=-1)
        return self.cells[:last + 1]

    def flowing_ansi(self):
        out = bytearray()
        for row in self.rows_in_use():
            end = len(row)
            while end > 0 and row[end - 1] == (0x20, 0x07):
                end -= 1
            paint(out, row[:end], None)
            out += b"\x1b[0m\r\n"
        return bytes(out)

    def plain(self):
        out = bytearray()
        for row in self.rows_in_use():
            out += bytes(PLAIN.get(b, b if b < 0x80 else ord("?")) for b, _ in row).rstrip()
            out += b"\r\n"
        return bytes(out)


def sauce(title, ansi=True):
    record = bytearray(b"SAUCE00")
    record += title.encode().ljust(35)[:35]
    record += b"Kestovar".ljust(20) + b"Kestovar".ljust(20)
    record += b"20260101"
    record += bytes(4)          # file size (left 0)
    record += bytes([1, 1 if ansi else 0])  # character, ANSi or ASCII
    record += (80).to_bytes(2, "little") + (25).to_bytes(2, "little") + bytes(4)
    record += bytes([0, 0])     # comments, flags
    record += bytes(22)
    assert len(record) == 128
    return b"\x1a" + bytes(record)


def title_bar(c, text, right):
    c.fill(1, 1, W, 1, 0x20, 0x1F)
    c.put(2, 1, text, 0x1F)
    c.put(W - len(right), 1, right, 0x1E)


def help_bar(c, pairs, y=25):
    c.fill(1, y, W, y, 0x20, 0x70)
    x = 2
    for key, what in pairs:
        c.put(x, y, key, 0x74)
        c.put(x + len(key) + 1, y, what, 0x70)
        x += len(key) + len(what) + 4


def background(c):
    for y in range(2, H):
        c.fill(1, y, W, y, 0xB0, 0x01)


def sysop_screen():
    c = Canvas()
    background(c)
    title_bar(c, "Kestovar \xc4 the sysop's toolkit".encode("latin-1"), "Sysop screen ")
    c.box(20, 5, 61, 15, 0x1B, 0x10)
    c.shadow(20, 5, 61, 15)
    c.put(33, 5, " Sysop menu ".encode("latin-1"), 0x1E)
    c.put(23, 14, "\xc4" * 36, 0x13)
    help_bar(c, [("\x18\x19", "move"), ("Enter", "start"), ("letter", "hot key"),
                 ("Esc", "leave")])
    c.box(20, 18, 61, 21, 0x13, 0x10, double=False)
    c.put(23, 19, "Alt-X opens this screen at any time;", 0x17)
    c.put(23, 20, "the caller stays on line meanwhile.", 0x17)
    return c


def viewer_screen(name):
    c = Canvas()
    title_bar(c, ("Kestovar \xc4 " + name).encode("latin-1"), "")
    c.fill(1, 2, W, 2, 0xC4, 0x08)
    c.fill(1, 23, W, 23, 0xC4, 0x08)
    c.fill(1, 24, W, 24, 0x20, 0x07)
    help_bar(c, [("\x18\x19 \x11\x10", "page"), ("8 2 4 6", "page"), ("D", "download"),
                 ("Esc Q -", "leave")])
    return c


def catalogue_screen():
    # The list's keys are on line 1, and KESTOVAR.INI puts the prompts where they take that line
    # away once the list is left: the typed number on line 1 (MFManualLine), which the module
    # clears first, and the data line on line 25 (MFDataLineLine), whose line break scrolls
    # line 1 off the screen. So no prompt shows keys that do nothing there.
    c = Canvas()
    background(c)
    help_bar(c, [("\x18\x19", "move"), ("Enter", "take"), ("M", "type a number"),
                 ("Esc", "cancel")], y=1)
    c.box(16, 4, 65, 16, 0x1B, 0x10)
    c.shadow(16, 4, 65, 16)
    c.put(27, 4, " This board's menu functions ".encode("latin-1"), 0x1E)
    c.fill(1, 24, W, 25, 0x20, 0x07)
    return c


def shell_screen():
    c = Canvas()
    c.box(18, 9, 62, 15, 0x1F, 0x10)
    c.shadow(18, 9, 62, 15)
    c.put(34, 9, " DOS shell ", 0x1E)
    c.put(22, 11, "The sysop is in the shell for a moment.", 0x1F)
    c.put(22, 13, "Please hold on; you stay on line.", 0x17)
    return c


def caller_box(right, lines):
    """A double box from column 3 to `right` around lines of (text, colour), for the callers."""
    c = Canvas()
    c.box(3, 1, right, len(lines) + 2, 0x1B, 0x10)
    for y, (text, colour) in enumerate(lines, start=2):
        c.put(6, y, text, colour)
    return c


def welcome_screen():
    return caller_box(60, [("Welcome, caller.", 0x1E),
                           ("Log in with your name and password; the menu follows.", 0x17)])


def caller_menu_screen():
    c = Canvas()
    c.box(1, 1, 44, 3, 0x03, double=False)
    c.put(3, 2, "Type the letter of an item:", 0x0B)
    return c


def goodbye_screen():
    return caller_box(44, [("Good night, and call again soon.", 0x1E)])


SCREENS = {
    "KESTOVAR.ANS": (sysop_screen, "Kestovar sysop screen"),
    "TVVIEW.ANS": (lambda: viewer_screen("text file"), "Kestovar text viewer"),
    "DIRVIEW.ANS": (lambda: viewer_screen("directory"), "Kestovar directory viewer"),
    "MFVIEW.ANS": (catalogue_screen, "Kestovar menu functions"),
    "DOSSHELL.ANS": (shell_screen, "Kestovar DOS shell"),
    "WELCOME.ANS": (welcome_screen, "Kestovar welcome"),
    "CALLMENU.ANS": (caller_menu_screen, "Kestovar caller menu"),
    "GOODBYE.ANS": (goodbye_screen, "Kestovar goodbye"),
}
FLOWING = {"WELCOME.ANS", "CALLMENU.ANS", "GOODBYE.ANS"}

if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "sysdir"
    for name, (draw, title) in SCREENS.items():
        canvas = draw()
        with open("%s/%s" % (target, name), "wb") as f:
            f.write((canvas.flowing_ansi() if name in FLOWING else canvas.ansi()) + sauce(title))
        with open("%s/%s.ASC" % (target, name[:-4]), "wb") as f:
            f.write(canvas.plain() + sauce(title, ansi=False))
