#!/usr/bin/env python3
"""Writes the door's display screens in their three kinds, and the screen
each of them should leave behind.

Each screen is drawn once, as a list of drawing steps (clear, colour, cursor
position, text, repeated character, cursor right, clear to the end of the
row, line end, save and restore of the cursor). The steps are written out as

  NAME.ANS  ANSI: ESC [ codes, colours as select-graphic-rendition changes
            from the colours in force (so bold and blink carry over),
  NAME.AVT  AVATAR/0: Ctrl-V codes, Ctrl-Y for repeated characters,
  NAME.ASC  plain text: the finished screen's characters, row by row,

and each step is also applied to a model of the 80 x 25 text screen. The
model is written as NAME.CEL: 2000 cells of a character byte and an
attribute byte, row by row, then the cursor's column and row (2 bytes).
The tests show each file and compare the local screen with it.

Characters are code page 437 bytes. The screens keep to rows 1-22 and
columns 1-79, so they fit the window above a status line on row 25 and no
row wraps or scrolls.

Run from anywhere: python3 make_screens.py writes next to itself.
"""

import os

ESC = b"\x1b"
COLUMNS, ROWS = 80, 25

# Code page 437 box and shade characters.
DH, DV, DTL, DTR, DBL, DBR = 0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC
SH, SV, STL, STR, SBL, SBR = 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9
SHADES = [0xB0, 0xB1, 0xB2, 0xDB]
MARK, BULLET = 0xFE, 0xF9

# PC colour to ANSI colour number, and back (the map is its own inverse).
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


LINE_LIMIT = 250


def _line_length(data, avatar):
    """Bytes after the last line end of data, as the door finds line ends."""
    return len(_door_lines(data, avatar)[-1])


def _door_lines(data, avatar):
    """The lines of data as the door cuts a file at its line ends: CR LF or
    LF CR, except in an AVATAR file where they are the operands of a Ctrl-V
    code (the fourth-last byte of the line being 22)."""
    lines, line = [], bytearray()
    for byte in data:
        line.append(byte)
        if line[-2:] in (b"\r\n", b"\n\r") and not (avatar and len(line) >= 4 and line[-4] == 22):
            lines.append(line[:-2])
            line = bytearray()
    lines.append(line)
    return lines


class Screen:
    def __init__(self):
        self.cells = [(0x20, 7)] * (COLUMNS * ROWS)
        self.column, self.row = 1, 1
        self.attribute = 7
        self.saved = (1, 1)
        self.ansi = bytearray()
        self.avatar = bytearray()
        # What the caller's ANSI terminal has in force: PC colours 0-7.
        self.sgr = {"fg": 7, "bg": 0, "bold": False, "blink": False}

    # --- the model ---
    def _put(self, character):
        assert 1 <= self.column <= 79 and 1 <= self.row <= 22, (self.column, self.row)
        self.cells[(self.row - 1) * COLUMNS + self.column - 1] = (character, self.attribute)
        self.column += 1

    # --- drawing steps ---
    def clear(self):
        # ANSI: a full reset to cyan on black, whatever an earlier screen
        # left, then clear and home; AVATAR: form feed does all three.
        self._ansi_out(ESC + b"[0;36m" + ESC + b"[2J" + ESC + b"[H")
        self.sgr = {"fg": 3, "bg": 0, "bold": False, "blink": False}
        self._avatar_out(b"\x0c")
        self.attribute = 3
        self.cells = [(0x20, 3)] * (COLUMNS * ROWS)
        self.column, self.row = 1, 1

    def colour(self, attribute):
        self._ansi_colour(attribute)
        self._avatar_out(bytes([22, 1, attribute & 0x7F]))
        if attribute & 0x80:
            self._avatar_out(bytes([22, 2]))
        self.attribute = attribute

    def goto(self, row, column):
        self._ansi_out(ESC + b"[%d;%dH" % (row, column))
        self._avatar_out(bytes([22, 8, row, column]))
        self.row, self.column = row, column

    def text(self, data):
        if isinstance(data, str):
            data = data.encode("ascii")
        self._ansi_out(data)
        self._avatar_out(data)
        for character in data:
            self._put(character)

    def repeat(self, character, count):
        self._ansi_out(bytes([character]) * count)
        self._avatar_out(bytes([25, character, count]))
        for _ in range(count):
            self._put(character)

    def right(self, count):
        self._ansi_out(ESC + b"[%dC" % count)
        self._avatar_out(bytes([22, 6]) * count)
        self.column += count

    def clear_to_end(self):
        self._ansi_out(ESC + b"[K")
        self._avatar_out(bytes([22, 7]))
        for column in range(self.column, COLUMNS + 1):
            self.cells[(self.row - 1) * COLUMNS + column - 1] = (0x20, self.attribute)

    def line_end(self):
        self.ansi += b"\r\n"
        self.avatar += b"\r\n"
        self.column = 1
        self.row += 1
        assert self.row <= 23

    def save(self):
        self._ansi_out(ESC + b"[s")
        self.saved = (self.column, self.row)

    def restore(self):
        # AVATAR/0 keeps no saved position: the same place by its numbers.
        column, row = self.saved
        self._ansi_out(ESC + b"[u")
        self._avatar_out(bytes([22, 8, row, column]))
        self.column, self.row = column, row

    # The door shows a file in pieces of at most 255 bytes cut at its line
    # ends; a longer line is cut by length, and a code that falls on such a
    # cut can lose its meaning on the door's local screen. So no line grows
    # past LINE_LIMIT: before a step that would pass it, a line end and a
    # cursor position to the same place go in.
    def _ansi_out(self, data):
        if _line_length(self.ansi, False) + len(data) > LINE_LIMIT:
            self.ansi += b"\r\n" + ESC + b"[%d;%dH" % (self.row, self.column)
        self.ansi += data

    def _avatar_out(self, data):
        if _line_length(self.avatar, True) + len(data) > LINE_LIMIT:
            self.avatar += b"\r\n" + bytes([22, 8, self.row, self.column])
        self.avatar += data

    def _ansi_colour(self, attribute):
        fg, bg = attribute & 7, (attribute >> 4) & 7
        bold, blink = bool(attribute & 8), bool(attribute & 0x80)
        codes = []
        state = self.sgr
        if (state["bold"] and not bold) or (state["blink"] and not blink):
            codes.append("0")
            state = {"fg": 7, "bg": 0, "bold": False, "blink": False}
        if bold and not state["bold"]:
            codes.append("1")
        if blink and not state["blink"]:
            codes.append("5")
        if fg != state["fg"]:
            codes.append("3%d" % PC_TO_ANSI[fg])
        if bg != state["bg"]:
            codes.append("4%d" % PC_TO_ANSI[bg])
        if codes:
            self._ansi_out(ESC + b"[" + ";".join(codes).encode() + b"m")
        self.sgr = {"fg": fg, "bg": bg, "bold": bold, "blink": blink}

    # --- output ---
    def plain(self):
        rows = []
        for row in range(ROWS):
            cells = self.cells[row * COLUMNS:(row + 1) * COLUMNS]
            rows.append(bytes(c for c, _ in cells).rstrip(b" "))
        while rows and not rows[-1]:
            rows.pop()
        return b"".join(r + b"\r\n" for r in rows)

    def model(self):
        data = bytearray()
        for character, attribute in self.cells:
            data += bytes([character, attribute])
        data += bytes([self.column, self.row])
        return bytes(data)


def centred(screen, row, text, left=1, right=80):
    screen.goto(row, (left + right + 1 - len(text)) // 2)
    screen.text(text)


def double_box(screen, top, left, bottom, right, border, inside):
    width = right - left - 1
    screen.goto(top, left)
    screen.colour(border)
    screen.text(bytes([DTL]))
    screen.repeat(DH, width)
    screen.text(bytes([DTR]))
    for row in range(top + 1, bottom):
        screen.goto(row, left)
        screen.colour(border)
        screen.text(bytes([DV]))
        screen.colour(inside)
        screen.repeat(0x20, width)
        screen.colour(border)
        screen.text(bytes([DV]))
    screen.goto(bottom, left)
    screen.text(bytes([DBL]))
    screen.repeat(DH, width)
    screen.text(bytes([DBR]))


def single_box(screen, top, left, bottom, right, border):
    width = right - left - 1
    screen.colour(border)
    screen.goto(top, left)
    screen.text(bytes([STL]))
    screen.repeat(SH, width)
    screen.text(bytes([STR]))
    for row in range(top + 1, bottom):
        screen.goto(row, left)
        screen.text(bytes([SV]))
        screen.goto(row, right)
        screen.text(bytes([SV]))
    screen.goto(bottom, left)
    screen.text(bytes([SBL]))
    screen.repeat(SH, width)
    screen.text(bytes([SBR]))


def title():
    s = Screen()
    s.clear()
    double_box(s, 2, 10, 8, 70, 0x1F, 0x10)
    s.colour(0x1E)
    centred(s, 4, "M  O  R  V  E  N")
    s.colour(0x1B)
    centred(s, 6, "Subscription Validation")
    # A band of shades, each cell in colours of its own: one long line of codes.
    s.goto(10, 2)
    for i in range(78):
        s.colour(((i // 10) % 8) << 4 | (i % 15 + 1))
        s.text(bytes([SHADES[i % 4]]))
    # Row 10, column 13: the AVATAR position bytes read 10, 13 (LF CR).
    s.goto(10, 13)
    s.colour(0x8F)
    s.text(bytes([MARK]))
    s.colour(7)
    s.line_end()
    s.right(20)
    s.colour(0x0A)
    s.text("Redeem a paid subscription ID here.")
    single_box(s, 12, 5, 18, 75, 0x07)
    # Row 13, column 10: the AVATAR position bytes read 13, 10 (CR LF).
    s.goto(13, 10)
    s.colour(0x0E)
    s.text("$10")
    s.colour(0x07)
    s.text(" subscription ")
    s.colour(0x08)
    s.repeat(0xFA, 20)
    s.colour(0x0F)
    s.text(" one month")
    s.goto(14, 10)
    s.colour(0x0E)
    s.text("$25")
    s.colour(0x07)
    s.text(" subscription ")
    s.colour(0x08)
    s.repeat(0xFA, 20)
    s.colour(0x0F)
    s.text(" three months")
    s.goto(16, 7)
    s.right(3)
    s.colour(0x03)
    s.text("IDs are 7 characters; ")
    s.save()
    s.goto(17, 66)
    s.colour(0x05)
    s.text("v1.0")
    s.restore()
    s.colour(0x03)
    s.text("each one serves once.")
    s.goto(20, 1)
    s.colour(0x40)
    s.clear_to_end()
    s.colour(0x4F)
    centred(s, 20, " Continue to enter your ID ")
    s.goto(21, 1)
    s.colour(7)
    s.line_end()
    return s


def valid(amount, border, inside, heading, months):
    s = Screen()
    s.clear()
    double_box(s, 3, 15, 9, 65, border, inside)
    s.colour(heading)
    centred(s, 5, "ACCOUNT UPGRADED", 15, 65)
    s.colour(border)
    centred(s, 7, "Your %s subscription has been applied." % amount, 15, 65)
    s.goto(11, 1)
    s.colour(0x0A)
    s.text("  ")
    s.text(bytes([BULLET]))
    s.text(" Thank you for supporting this board.")
    s.line_end()
    s.colour(0x07)
    s.text("  ")
    s.text(bytes([BULLET]))
    s.text(" Your new access level is in force from your next call,")
    s.line_end()
    s.text("    for %s." % months)
    s.line_end()
    s.line_end()
    s.colour(0x09)
    s.repeat(SH, 30)
    s.colour(0x8E)
    s.text(bytes([MARK]))
    s.colour(0x09)
    s.repeat(SH, 30)
    s.line_end()
    s.colour(7)
    return s


def invalid():
    s = Screen()
    s.clear()
    double_box(s, 4, 20, 8, 60, 0x4F, 0x40)
    s.colour(0xCE)
    centred(s, 6, "ID NOT FOUND", 20, 60)
    s.goto(10, 1)
    s.colour(0x0C)
    s.text("  That subscription ID is not in the lists of IDs still to redeem.")
    s.line_end()
    s.colour(0x07)
    s.text("  Check it for typing errors, or ask the sysop.")
    s.line_end()
    s.line_end()
    s.colour(0x08)
    s.text("  ")
    s.repeat(SHADES[0], 10)
    s.colour(0x07)
    s.repeat(SHADES[1], 10)
    s.colour(0x0F)
    s.repeat(SHADES[2], 10)
    # The last line has no line end.
    return s


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    screens = {
        "TITLE": title(),
        "VALID10": valid("$10", 0x2F, 0x20, 0x2E, "one month"),
        "VALID25": valid("$25", 0x5F, 0x50, 0x5E, "three months"),
        "INVALID": invalid(),
    }
    for name, screen in screens.items():
        # No line as long as a piece: every code reaches the door whole.
        for data, avatar in ((screen.ansi, False), (screen.avatar, True)):
            assert max(len(line) for line in _door_lines(data, avatar)) < 255, name
        for extension, data in (("ANS", bytes(screen.ansi)), ("AVT", bytes(screen.avatar)),
                                ("ASC", screen.plain()), ("CEL", screen.model())):
            with open(os.path.join(here, "%s.%s" % (name, extension)), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
