# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""A BBS caller's screen, as a SyncTERM-like ANSI-BBS terminal shows what a
door sends: bytes are code page 437 glyphs, and only the control sequences
a door may rely on are understood. Anything else fails loudly, so a test
that feeds a door's output through it proves the door kept to that set.

The set: CSI row ; column H (and f), CSI J and CSI K (0, 1, 2), the SGR
parameters of tests/ansi_bbs_sgr.txt (bright foregrounds through bold), CSI ? 25 h / l
(cursor shown / hidden), CSI 5 n and CSI 6 n (device status; counted so
a test can answer them), CSI = 255 h / l (doorway mode); and the control
bytes CR, LF, BS and BEL. A character written to the last column moves the
cursor to the next row at once, as CTerm does; at the bottom the screen
scrolls.

UTF-8 is refused: a byte from 0xE0 up followed by the continuation bytes of
a three- or four-byte character, or 0xC2 or 0xC3 followed by one (the
Latin-1 letters of UTF-8 text). Code page 437 text almost never holds those
pairs; box lines such as 0xCD 0xBB (a double line and its corner) do, and
are allowed, since they are the code page's own glyphs.
"""

import os
import re

from cp437_glyphs import glyph

ESC = 0x1B
SGR_RULES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ansi_bbs_sgr.txt")
SGR_EFFECTS = ("reset", "bold", "blink", "reverse", "foreground", "background")


def _sgr_rules(path=SGR_RULES_FILE):
    """Each SGR parameter a door may send and its effect, from the table
    the C++ screen model reads too; of a colour, its ANSI number 0 to 7."""
    rules = {}
    with open(path, encoding="ascii") as table:
        for line in table:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            numbers, effect = line.split()
            if effect not in SGR_EFFECTS:
                raise ValueError(f"{path}: unknown SGR effect {effect!r}")
            first, _, last = numbers.partition("-")
            for number in range(int(first), int(last or first) + 1):
                rules[number] = (effect, number - int(first))
    return rules


SGR_RULES = _sgr_rules()
# CSI parameters, optional "?" or "=" first, then the final byte.
CSI_PATTERN = re.compile(rb"\x1b\[([?=]?)([0-9;]*)([\x40-\x7e])")


class ProtocolError(AssertionError):
    """The door sent something a BBS terminal must not be sent."""


class Cell:
    __slots__ = ("char", "fg", "bg", "blink")

    def __init__(self, char=" ", fg=7, bg=0, blink=False):
        self.char, self.fg, self.bg, self.blink = char, fg, bg, blink

    def __eq__(self, other):
        return (self.char, self.fg, self.bg, self.blink) == (other.char, other.fg, other.bg, other.blink)

    def __repr__(self):
        return f"Cell({self.char!r}, fg={self.fg}, bg={self.bg}{', blink' if self.blink else ''})"


# ANSI colour order (red before blue) to the PC's (blue before red).
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class AnsiBbsScreen:
    def __init__(self, rows=25, columns=80):
        self.rows, self.columns = rows, columns
        self.cells = [[Cell() for _ in range(columns)] for _ in range(rows)]
        self.row, self.column = 1, 1
        self.cursor_visible = True
        self.doorway = False
        # Every doorway switch in order, True for on.
        self.doorway_switches = []
        self.status_queries = 0
        self.position_queries = 0
        # Where the cursor was at each position query, as a terminal would
        # answer it.
        self.queried_positions = []
        self._fg, self._bold, self._blink, self._reverse, self._bg = 7, False, False, False, 0
        self._pending = b""

    # What a test reads.
    def cell(self, column, row):
        return self.cells[row - 1][column - 1]

    def text(self, row):
        return "".join(cell.char for cell in self.cells[row - 1])

    def lines(self):
        return [self.text(row).rstrip() for row in range(1, self.rows + 1)]

    # What the door sends.
    def feed(self, data):
        data = self._pending + bytes(data)
        self._pending = b""
        i = 0
        while i < len(data):
            byte = data[i]
            if byte == ESC:
                if i + 1 >= len(data) or (data[i + 1] == ord("[") and not CSI_PATTERN.match(data, i)
                                          and _may_still_grow(data[i:])):
                    self._pending = data[i:]  # the rest comes with the next read
                    return
                match = CSI_PATTERN.match(data, i)
                if match is None:
                    raise ProtocolError(f"escape sequence outside the allowed set at byte {i}: {data[i:i + 12]!r}")
                self._control(match.group(1).decode(), match.group(2).decode(), chr(match.group(3)[0]),
                              data[i:match.end()])
                i = match.end()
                continue
            utf8 = _utf8_length(data, i)
            if utf8:
                raise ProtocolError(f"UTF-8 sent at byte {i}: {data[i:i + utf8]!r}")
            if 0xC2 <= byte <= 0xF4 and i + 1 == len(data):
                self._pending = data[i:]  # may be the start of UTF-8 cut by a read
                return
            self._byte(byte)
            i += 1

    def finish(self):
        """Settles bytes held back at the end of the stream as the glyphs
        they are (a lone lead byte) or fails on a cut-off sequence."""
        pending, self._pending = self._pending, b""
        if pending.startswith(b"\x1b"):
            raise ProtocolError(f"cut-off escape sequence at the end: {pending!r}")
        for byte in pending:
            self._byte(byte)

    def _byte(self, byte):
        if byte == 0x0D:
            self.column = 1
        elif byte == 0x0A:
            self._line_feed()
        elif byte == 0x08:
            self.column = max(1, self.column - 1)
        elif byte == 0x07:
            pass
        elif byte < 0x20 or byte == 0x7F:
            raise ProtocolError(f"control byte {byte:#04x} sent")
        else:
            self._put(glyph(byte))

    def _put(self, char):
        fg = self._fg + (8 if self._bold else 0)
        bg = self._bg
        if self._reverse:
            fg, bg = bg, fg & 7
        self.cells[self.row - 1][self.column - 1] = Cell(char, fg, bg, self._blink)
        if self.column < self.columns:
            self.column += 1
        else:
            self.column = 1
            self._line_feed()

    def _line_feed(self):
        if self.row < self.rows:
            self.row += 1
            return
        self.cells.pop(0)
        self.cells.append([Cell(bg=self._bg) for _ in range(self.columns)])

    def _control(self, private, parameters, final, raw):
        numbers = [int(p) if p else 0 for p in parameters.split(";")] if parameters else []
        if private == "?":
            if parameters == "25" and final in "hl":
                self.cursor_visible = final == "h"
                return
        elif private == "=":
            if parameters == "255" and final in "hl":
                self.doorway = final == "h"
                self.doorway_switches.append(self.doorway)
                return
        elif final in "Hf" and len(numbers) <= 2:
            row = numbers[0] if numbers and numbers[0] > 0 else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] > 0 else 1
            self.row, self.column = min(row, self.rows), min(column, self.columns)
            return
        elif final == "J" and len(numbers) <= 1:
            self._erase_display(numbers[0] if numbers else 0)
            return
        elif final == "K" and len(numbers) <= 1:
            self._erase_line(numbers[0] if numbers else 0)
            return
        elif final == "m":
            for number in numbers or [0]:
                self._sgr(number, raw)
            return
        elif final == "n" and parameters in ("5", "6"):
            if parameters == "5":
                self.status_queries += 1
            else:
                self.position_queries += 1
                self.queried_positions.append((self.row, self.column))
            return
        raise ProtocolError(f"control sequence outside the allowed set: {raw!r}")

    def _sgr(self, number, raw):
        if number not in SGR_RULES:
            raise ProtocolError(f"SGR {number} outside the allowed set: {raw!r}")
        effect, colour = SGR_RULES[number]
        if effect == "reset":
            self._fg, self._bold, self._blink, self._reverse, self._bg = 7, False, False, False, 0
        elif effect == "bold":
            self._bold = True
        elif effect == "blink":
            self._blink = True
        elif effect == "reverse":
            self._reverse = True
        elif effect == "foreground":
            self._fg = ANSI_TO_PC[colour]
        else:
            self._bg = ANSI_TO_PC[colour]

    def _blank_cells(self, row, first, last):
        for column in range(first, last + 1):
            self.cells[row - 1][column - 1] = Cell(bg=self._bg)

    def _erase_line(self, mode):
        first, last = {0: (self.column, self.columns), 1: (1, self.column), 2: (1, self.columns)}.get(mode, (0, -1))
        if last < 0:
            raise ProtocolError(f"CSI {mode} K outside the allowed set")
        self._blank_cells(self.row, first, last)

    def _erase_display(self, mode):
        if mode == 2:
            for row in range(1, self.rows + 1):
                self._blank_cells(row, 1, self.columns)
            # ANSI.SYS, and CTerm after it, home the cursor on a whole clear.
            self.row, self.column = 1, 1
        elif mode == 0:
            self._erase_line(0)
            for row in range(self.row + 1, self.rows + 1):
                self._blank_cells(row, 1, self.columns)
        elif mode == 1:
            self._erase_line(1)
            for row in range(1, self.row):
                self._blank_cells(row, 1, self.columns)
        else:
            raise ProtocolError(f"CSI {mode} J outside the allowed set")


def _may_still_grow(data):
    """True when data, an unfinished "ESC [", could become a sequence."""
    return re.fullmatch(rb"\x1b\[[?=]?[0-9;]*", data) is not None


def _utf8_length(data, i):
    """The length of a UTF-8 character starting at i that rules out code
    page 437 text, or 0."""
    lead = data[i]
    if lead in (0xC2, 0xC3):
        need = 1
    elif 0xE0 <= lead <= 0xEF:
        need = 2
    elif 0xF0 <= lead <= 0xF4:
        need = 3
    else:
        return 0
    following = data[i + 1:i + 1 + need]
    if len(following) == need and all(0x80 <= b <= 0xBF for b in following):
        return need + 1
    return 0


def screen_of(data, rows=25, columns=80):
    """The screen after all of data."""
    screen = AnsiBbsScreen(rows, columns)
    screen.feed(data)
    screen.finish()
    return screen


if __name__ == "__main__":
    # A quick self-check of the model's own rules.
    s = screen_of(b"\x1b[2J\x1b[1;1H\x1b[0;36mTitle\x1b[3;2H\x1b[32m\xfb\x1b[?25l")
    assert s.text(1).startswith("Title") and s.cell(1, 1).fg == 3, s.lines()
    assert s.cell(2, 3).char == "\u221a" and s.cell(2, 3).fg == 2
    assert not s.cursor_visible
    s = screen_of(b"\x1b[1m\x1b[31mX")
    assert s.cell(1, 1).fg == 12
    # Blink and reverse, as the C++ model reads them from the same table.
    s = screen_of(b"\x1b[0;5;34;42mB\x1b[0;7;1;33;44mR\x1b[0mN")
    assert (s.cell(1, 1).blink, s.cell(1, 1).fg, s.cell(1, 1).bg) == (True, 1, 2), s.cell(1, 1)
    assert (s.cell(2, 1).blink, s.cell(2, 1).fg, s.cell(2, 1).bg) == (False, 1, 6), s.cell(2, 1)
    assert (s.cell(3, 1).blink, s.cell(3, 1).fg, s.cell(3, 1).bg) == (False, 7, 0), s.cell(3, 1)
    for bad in (b"\x1b[?1049h", b"\x1b[38;5;1m", b"\x1b[4m", b"\x1b[38m", b"\xe2\x9c\x93", b"\x1b[?1000h", b"\x1bc", b"\x01",
                b"\xc3\xa9"):
        try:
            screen_of(bad)
        except ProtocolError:
            continue
        raise AssertionError(f"{bad!r} was taken")
    s = AnsiBbsScreen()
    for byte in b"\x1b[2;3Hab":
        s.feed(bytes([byte]))
    assert s.text(2).startswith("  ab"), s.lines()
    s = screen_of(b"\xcd\xbb")
    assert s.text(1).startswith("\u2550\u2557")
    print("ansi_bbs_screen: self-check passed")
