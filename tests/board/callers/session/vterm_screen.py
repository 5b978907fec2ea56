"""A caller's screen as libvterm, a terminal emulator used as an oracle, draws it from the bytes
the board sent (apt-get install libvterm-dev)."""
import ctypes
import ctypes.util


class Rect(ctypes.Structure):
    _fields_ = [("start_row", ctypes.c_int), ("end_row", ctypes.c_int),
                ("start_col", ctypes.c_int), ("end_col", ctypes.c_int)]


def load():
    name = ctypes.util.find_library("vterm") or "libvterm.so.0"
    try:
        lib = ctypes.CDLL(name)
    except OSError:
        return None
    lib.vterm_new.restype = ctypes.c_void_p
    lib.vterm_new.argtypes = [ctypes.c_int, ctypes.c_int]
    lib.vterm_free.argtypes = [ctypes.c_void_p]
    lib.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.vterm_input_write.restype = ctypes.c_size_t
    lib.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.vterm_obtain_screen.restype = ctypes.c_void_p
    lib.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
    lib.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.vterm_screen_get_text.restype = ctypes.c_size_t
    lib.vterm_screen_get_text.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                          Rect]
    return lib


LIB = load()


class VTermScreen:
    """An 80 by 25 terminal fed everything the caller received; rows() reads it cell by cell."""

    def __init__(self, data, rows=25, columns=80, utf8=False):
        self.rows_count, self.columns = rows, columns
        self.vt = LIB.vterm_new(rows, columns)
        LIB.vterm_set_utf8(self.vt, 1 if utf8 else 0)
        self.screen = LIB.vterm_obtain_screen(self.vt)
        LIB.vterm_screen_reset(self.screen, 1)
        LIB.vterm_input_write(self.vt, data, len(data))

    def rows(self):
        lines = []
        buffer = ctypes.create_string_buffer(self.columns * 4 + 1)
        for row in range(self.rows_count):
            size = LIB.vterm_screen_get_text(self.screen, buffer, len(buffer),
                                             Rect(row, row + 1, 0, self.columns))
            lines.append(buffer.raw[:size].decode("utf-8", "replace").ljust(self.columns))
        return lines

    def text(self):
        return "\n".join(self.rows())

    def close(self):
        LIB.vterm_free(self.vt)
