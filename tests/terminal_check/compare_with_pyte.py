#!/usr/bin/python3
"""Feeds the same byte streams to pyte (an independently written VT100/ANSI emulator, Debian's
python3-pyte) at 80 x 25 and to our terminal through terminal_feed, in ANSI and in VT100
emulation, each stream whole and cut into pieces of 1, 2 and 7 bytes, and compares the screens:
the text, the cursor and every cell's colours.

Only what both emulators implement alike is fed. Left out on purpose, because our terminal does
what its design asks and not what a VT100 does:
  - ESC E, H, J, K, Y, A..D, b, c, p, q: the VT52 sequences of our design (a VT100 reads ESC E as
    next line, ESC H as a tab stop, ESC D as index, ESC c as reset);
  - TAB over text: ours writes blanks up to the stop, a VT100 only moves (compared on blank cells);
  - control characters other than BS, HT, LF, CR, BEL, NUL, and DEL: ours shows them as
    characters;
  - bytes above 0x7F: ours stores bytes, pyte decodes UTF-8;
  - unknown escape sequences: ours shows "<ESC>";
  - more than five SGR parameters, bright (90..97, 100..107) and 256-colour SGR: ours reads five
    parameters and has no bright or extended colours;
  - private CSI sequences (ESC [ ? ...): ours ignores them, pyte switches modes (autowrap,
    origin, ...);
  - the scroll region, insert/delete line and character, tab stops, character sets, and the
    colour of lines scrolled in while a background colour is set (ours fills them with it, as
    ANSI terminals do; pyte leaves them in the default colours);
  - erasing while inverse video is on (pyte marks the blanks reversed), and erasing the display
    in a background colour (pyte's screen keeps only the cells once written, and only those take
    the colour; ours, like ANSI terminals, colours every erased cell);
  - LF or an erase right after a character in the last column: pyte keeps its cursor beyond the
    right edge there, where a VT100 and ours keep it in the last column.
"""
import subprocess
import sys

try:
    import pyte
except ImportError:
    print("SKIP: python3-pyte is not installed (apt-get install python3-pyte)")
    sys.exit(77)

COLUMNS, LINES = 80, 25
ESC = b"\x1b"
CSI = ESC + b"["

# pyte's colour names as our colour indices (the ANSI colours 0..7 map to 0, 4, 2, 6, 1, 5, 3, 7).
INDEX = {"black": 0, "red": 4, "green": 2, "brown": 6, "blue": 1, "magenta": 5, "cyan": 3, "white": 7}


def csi(text):
    return CSI + text.encode()


def sgr(*params):
    return csi(";".join(str(p) for p in params) + "m")


def cup(line, column):
    return csi("%d;%dH" % (line, column))


def lines(n, width=10):
    return b"".join(b"line %02d %s\r\n" % (i, b"." * width) for i in range(n))


CASES = {
    "text, CR and LF": b"Hello\r\nworld\rW\n  x",
    "LF keeps the column": b"abc\ndef\n\nghi",
    "backspace": b"abcd\b\bX\b\b\b\b\b\bY",
    "bell and NUL": b"a\x07b\x00c",
    "tab on blank cells": b"a\tb\tc\r\n\t\tx\r\n" + b"y" * 70 + b"\tz",
    "tab to the last column": b"w" * 75 + b"\t\tQ",
    "cursor position": cup(3, 7) + b"*" + cup(25, 80) + b"#" + cup(1, 1) + b"@",
    "cursor position clamped and defaulted": cup(99, 200) + b"A" + csi("H") + b"B" + csi(";5H") + b"C"
    + csi("0;0f") + b"D",
    "cursor moves": cup(10, 10) + csi("3A") + b"u" + csi("5B") + b"d" + csi("4C") + b"r" + csi("20D") + b"l"
    + csi("A") + csi("0B") + b"1",
    "cursor moves stop at the edges": cup(2, 2) + csi("99A") + csi("99D") + b"o" + csi("99B") + csi("99C")
    + b"e",
    "erase in line": lines(3) + cup(1, 5) + csi("K") + cup(2, 5) + csi("1K") + cup(3, 5) + csi("2K") + b"+",
    "erase in display below": lines(6) + cup(3, 4) + csi("J") + b"!",
    "erase in display above": lines(6) + cup(3, 4) + csi("1J") + b"!",
    "erase in display all": lines(6) + cup(3, 4) + csi("2J") + b"!",
    "SGR colours": sgr(31) + b"r" + sgr(32) + b"g" + sgr(33) + b"y" + sgr(34) + b"b" + sgr(35) + b"m"
    + sgr(36) + b"c" + sgr(37) + b"w" + sgr(30, 47) + b"k" + sgr(41) + b"R" + sgr(42) + b"G" + sgr(43)
    + b"Y" + sgr(44) + b"B" + sgr(45) + b"M" + sgr(46) + b"C" + sgr(40) + b"K",
    "SGR reset and defaults": sgr(31, 42) + b"a" + sgr(0) + b"b" + sgr(35, 44) + b"c" + csi("m") + b"d"
    + sgr(36, 41) + b"e" + sgr(39) + b"f" + sgr(49) + b"g",
    "SGR inverse": sgr(34, 43) + b"n" + sgr(7) + b"i" + sgr(27) + b"n" + sgr(7) + b"j" + sgr(0) + b"z",
    "SGR bold is no colour": sgr(1, 32) + b"b" + sgr(22) + b"c",
    "erase takes the background": sgr(44) + b"ab" + csi("K") + b"\r\n" + sgr(41) + b"cd" + csi("1K") + sgr(0)
    + b"x",
    "wrap at the right edge": b"x" * 80 + b"y" + b"\r\n" + b"a" * 160 + b"b",
    "exactly 80 then CR LF": b"z" * 80 + b"\r\nnext",
    "exactly 80 then backspace": b"q" * 80 + b"\bW",
    "exactly 80 then a move": b"m" * 80 + cup(5, 5) + b"M",
    "scrolling": lines(30),
    "scrolling by wrap on the bottom line": cup(25, 1) + b"s" * 85,
    "80 on the bottom line do not scroll": lines(24) + b"b" * 80,
    "scroll keeps text colours": sgr(33) + lines(27) + sgr(0) + b"end",
}


def pyte_screen(data):
    screen = pyte.Screen(COLUMNS, LINES)
    pyte.ByteStream(screen).feed(data)
    text = [screen.display[y] for y in range(LINES)]
    colours = []
    for y in range(LINES):
        row = []
        for x in range(COLUMNS):
            ch = screen.buffer[y][x]
            fg = 7 if ch.fg == "default" else INDEX[ch.fg]
            bg = 0 if ch.bg == "default" else INDEX[ch.bg]
            if ch.reverse:
                fg, bg = bg, fg
            row.append((fg, bg))
        colours.append(row)
    # A character in the last column leaves pyte's cursor beyond the edge; the cursor is in the
    # last column there, with the wrap pending.
    return text, (screen.cursor.y, min(screen.cursor.x, COLUMNS - 1)), colours


def our_screen(feed, data, mode, piece):
    out = subprocess.run([feed, str(mode), str(piece)], input=data, stdout=subprocess.PIPE, check=True).stdout
    rows = out.decode("utf-8").split("\n")
    text = rows[:LINES]
    cursor = rows[LINES].split()
    assert cursor[0] == "cursor", rows[LINES]
    colours = []
    for hexes in rows[LINES + 1:LINES + 1 + LINES]:
        colours.append([(int(hexes[2 * x], 16), int(hexes[2 * x + 1], 16)) for x in range(COLUMNS)])
    return text, (int(cursor[1]), int(cursor[2])), colours


def differences(expected, actual):
    (etext, ecur, ecol), (atext, acur, acol) = expected, actual
    found = []
    for y in range(LINES):
        if etext[y] != atext[y]:
            found.append("line %d: pyte %r, ours %r" % (y, etext[y].rstrip(), atext[y].rstrip()))
    if ecur != acur:
        found.append("cursor: pyte %s, ours %s" % (ecur, acur))
    for y in range(LINES):
        for x in range(COLUMNS):
            # A blank shows only its background.
            blank = etext[y][x] == " " and atext[y][x] == " "
            if (ecol[y][x][1] != acol[y][x][1]) if blank else (ecol[y][x] != acol[y][x]):
                found.append("colours at %d,%d: pyte %s, ours %s" % (y, x, ecol[y][x], acol[y][x]))
                break
    return found


def main():
    feed = sys.argv[1]
    failed = 0
    for name, data in CASES.items():
        expected = pyte_screen(data)
        for mode, piece in [(m, p) for m in (4, 2) for p in (0, 1, 2, 7)]:
            found = differences(expected, our_screen(feed, data, mode, piece))
            if found:
                failed += 1
                print("FAIL %s (%s, pieces of %s):" % (name, "ANSI" if mode == 4 else "VT100", piece or "all"))
                for line in found[:8]:
                    print("    " + line)
                break
        else:
            print("ok   %s" % name)
    print("%d of %d streams differ" % (failed, len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
