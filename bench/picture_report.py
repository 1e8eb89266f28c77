# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""How close the character pictures look to the page, beside chafa's
command line on the same frames (the fixed show's final frame and three
of its camera frames).

Each picture's cells are drawn back into pixels with the console font (8 x
14 for the door, as a VGA shows it; 8 x 16 for a terminal), and set
beside the page scaled to the same size (each pixel the mean of the page
pixels it covers, so that a one-pixel star is there, dimmed, at any
size). The figure is SSIM, the mean over 8 x 8 blocks of the red, green
and blue channels: it scores structure (the strokes of letters and words,
a star where a star is) and not only colour in bulk, which a mean error
per cell would let a blur of the right colour win. 1 is the page itself.

The door's picture is set beside chafa with its symbols limited to the
code page 437 glyphs the door has, and beside the door with libchafa's
choice of glyphs where the door makes its own (the words and stars the
same); promo's symbols in an 80 x 25 terminal beside chafa's own
`chafa -f symbols --size 80x25`, both in direct colour. Whether the
show's words read is looked for in each picture's cells as text.
Usage: picture_report.py PICTURE_CELLS"""

import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xwd_image import Image  # noqa: E402

PICTURE_CELLS = sys.argv[1]
FONT_DIR = "/usr/share/consolefonts"
FRAMES = ["camera5", "camera20", "camera35", "final"]
WORDS = {"final": ["This program by:", "Hit that key!"],
         "camera": ["Hold the camera steady!", "This program by:"]}
PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
# The shape glyphs the door chooses among, which chafa is limited to for
# the door's peer.
CP437_SHAPES = [0x20, 0x2588, 0x2580, 0x2584, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2500, 0x2502,
                0x250C, 0x2510, 0x2514, 0x2518, 0x2534, 0x253C, 0xB7]
BLOCK = 8


def rgb(value):
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def load_font(name):
    """A PSF1 console font: its glyph rows by code point."""
    data = gzip.open(os.path.join(FONT_DIR, name)).read()
    assert data[:2] == b"\x36\x04", name
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    table = data[4 + count * height:]
    by_code_point, glyph, values = {}, 0, struct.unpack(f"<{len(table) // 2}H", table)
    for value in values:
        if value == 0xFFFF:
            glyph += 1
        elif value != 0xFFFE:
            by_code_point.setdefault(value, glyphs[glyph])
    return height, by_code_point


def block_element(code_point, height):
    """The rows of a block element (U+2580 to U+259F) as terminals draw
    them themselves, by their geometry: the 8 x 16 console font has only
    the full block and two shades of them."""
    n = code_point - 0x2580
    def rows(top, bottom, bits):
        return bytes(bits if top <= y < bottom else 0 for y in range(height))
    def eighths(k):
        return height * k // 8
    half = height // 2
    if n == 0:
        return rows(0, half, 0xFF)
    if 1 <= n <= 8:  # the lower eighths up to the full block
        return rows(height - eighths(n), height, 0xFF)
    if 9 <= n <= 15:  # the left seven eighths down to one
        return rows(0, height, (0xFF << (n - 8)) & 0xFF)
    if n == 16:
        return rows(0, height, 0x0F)
    if 17 <= n <= 19:  # the shades
        patterns = {17: (0x88, 0x22), 18: (0x55, 0xAA), 19: (0x77, 0xDD)}[n]
        return bytes(patterns[y % 2] for y in range(height))
    if n == 20:
        return rows(0, eighths(1), 0xFF)
    if n == 21:
        return rows(0, height, 0x01)
    # The quadrants: upper left, upper right, lower left, lower right.
    quadrants = {22: "..x.", 23: "...x", 24: "x...", 25: "x.xx", 26: "x..x", 27: "xxx.", 28: "xx.x",
                 29: ".x..", 30: ".xx.", 31: ".xxx"}[n]
    upper = (0xF0 if quadrants[0] == "x" else 0) | (0x0F if quadrants[1] == "x" else 0)
    lower = (0xF0 if quadrants[2] == "x" else 0) | (0x0F if quadrants[3] == "x" else 0)
    return bytes(upper if y < half else lower for y in range(height))


def render(cells, columns, rows, font):
    """Cells of (code point, (r, g, b) foreground, background) drawn in the
    font: rows of pixels. Block elements the font lacks are drawn by their
    geometry, as terminals do; another code point it lacks is a box
    outline, as terminals draw a missing glyph."""
    height, glyphs = font
    missing = bytes([0xFF] + [0x81] * (height - 2) + [0xFF])
    out = []
    for row in range(rows):
        lines = [[] for _ in range(height)]
        for column in range(columns):
            code_point, foreground, background = cells[row * columns + column]
            if code_point in glyphs:
                glyph = glyphs[code_point]
            elif 0x2580 <= code_point <= 0x259F:
                glyph = block_element(code_point, height)
            else:
                glyph = missing
            for y in range(height):
                bits = glyph[y]
                lines[y].extend(foreground if bits & (0x80 >> x) else background for x in range(8))
        out.extend(lines)
    return out


def scaled_page(page, width, height):
    """The page at width x height: each pixel the mean of the page pixels
    whose centres fall in it, the nearest where it grows."""
    def spans(target, source):
        if target >= source:
            return [[i * source // target] for i in range(target)]
        groups = [[] for _ in range(target)]
        for s in range(source):
            groups[s * target // source].append(s)
        return groups
    xs, ys = spans(width, 640), spans(height, 350)
    out = []
    for group_y in ys:
        row = []
        for group_x in xs:
            r = g = b = 0
            for y in group_y:
                for x in group_x:
                    pr, pg, pb = page[y][x]
                    r, g, b = r + pr, g + pg, b + pb
            n = len(group_x) * len(group_y)
            row.append((r / n, g / n, b / n))
        out.append(row)
    return out


def ssim(a, b):
    """The mean SSIM of 8 x 8 blocks over the three channels."""
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    height, width = len(a), len(a[0])
    total, count = 0.0, 0
    for top in range(0, height - BLOCK + 1, BLOCK):
        for left in range(0, width - BLOCK + 1, BLOCK):
            for channel in range(3):
                xs = [a[y][x][channel] for y in range(top, top + BLOCK) for x in range(left, left + BLOCK)]
                ys = [b[y][x][channel] for y in range(top, top + BLOCK) for x in range(left, left + BLOCK)]
                n = len(xs)
                mx, my = sum(xs) / n, sum(ys) / n
                vx = sum((v - mx) ** 2 for v in xs) / n
                vy = sum((v - my) ** 2 for v in ys) / n
                cov = sum((u - mx) * (v - my) for u, v in zip(xs, ys)) / n
                total += ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))
                count += 1
    return total / count


def door_cells(path):
    cells = []
    for line in open(path):
        glyph, foreground, background = (int(v) for v in line.split())
        code_point = ord(bytes([glyph]).decode("cp437")) if glyph >= 32 else 0x20
        cells.append((code_point, rgb(PALETTE[foreground]), rgb(PALETTE[background])))
    return cells, 80, len(cells) // 80


def symbol_cells(path):
    lines = open(path).read().split("\n")
    columns, rows = (int(v) for v in lines[0].split())
    cells = []
    for line in lines[1:1 + columns * rows]:
        code_point, foreground, background = (int(v) for v in line.split())
        cells.append((code_point, rgb(foreground), rgb(background)))
    return cells, columns, rows


SGR = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])")


def chafa_cells(png, extra):
    """chafa's output read as a terminal would: its rows of cells."""
    text = subprocess.run(["chafa", "-f", "symbols", "--size", "80x25", "-c", "full", "--animate", "off",
                           *extra, png], check=True, capture_output=True).stdout.decode()
    rows, row = [], []
    foreground, background, inverse = (170, 170, 170), (0, 0, 0), False
    at = 0
    while at < len(text):
        match = SGR.match(text, at)
        if match:
            at = match.end()
            if match.group(2) != "m" or match.group(1).startswith("?"):
                continue
            params = [int(p) if p else 0 for p in match.group(1).split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    foreground, background, inverse = (170, 170, 170), (0, 0, 0), False
                elif p == 7:
                    inverse = True
                elif p == 27:
                    inverse = False
                elif p in (38, 48) and i + 4 < len(params) and params[i + 1] == 2:
                    colour = tuple(params[i + 2:i + 5])
                    if p == 38:
                        foreground = colour
                    else:
                        background = colour
                    i += 4
                elif p == 39:
                    foreground = (170, 170, 170)
                elif p == 49:
                    background = (0, 0, 0)
                i += 1
            continue
        char = text[at]
        at += 1
        if char == "\n":
            rows.append(row)
            row = []
        elif char >= " ":
            row.append((ord(char), background if inverse else foreground, foreground if inverse else background))
    if row:
        rows.append(row)
    columns = max(len(r) for r in rows)
    cells = [cell for r in rows for cell in r + [(0x20, (0, 0, 0), (0, 0, 0))] * (columns - len(r))]
    return cells, columns, len(rows)


def words_read(cells, columns, rows, words):
    """How many of the lines read whole in the cells' rows."""
    lines = ["".join(chr(cells[r * columns + c][0]) for c in range(columns)) for r in range(rows)]
    return sum(1 for word in words if any(word in line for line in lines))


def main():
    door_font, terminal_font = load_font("Uni2-VGA14.psf.gz"), load_font("Uni2-VGA16.psf.gz")
    shapes = "+".join(f"u{c:04x}..u{c:04x}" for c in CP437_SHAPES)
    with tempfile.TemporaryDirectory() as folder:
        times = {}
        for line in subprocess.run([PICTURE_CELLS, folder], check=True, capture_output=True,
                                   text=True).stdout.splitlines():
            name, own, libchafa = line.split()
            times[name] = (int(own), int(libchafa))
        print("picture quality: SSIM of 8x8 blocks (RGB) against the page scaled alike; 1 is the page;"
              " beside each, the show's lines that read as text. Target: ours ahead of chafa on every frame,"
              " and the words read where chafa's don't.")
        print(f"  {'frame':9} {'door':>13} {'door, libchafa':>14} {'chafa CP437':>13}"
              f" {'symbols':>13} {'chafa':>13}")
        ahead = True
        for frame in FRAMES:
            raw = open(os.path.join(folder, frame + ".page"), "rb").read()
            page = [[rgb(PALETTE[raw[y * 640 + x] & 15]) for x in range(640)] for y in range(350)]
            png = os.path.join(folder, frame + ".png")
            Image(640, 350, page).write_png(png)
            words = WORDS["final" if frame == "final" else "camera"]
            pictures = [
                (door_cells(os.path.join(folder, frame + ".door")), door_font),
                (door_cells(os.path.join(folder, frame + ".door-libchafa")), door_font),
                (chafa_cells(png, ["--symbols", shapes]), door_font),
                (symbol_cells(os.path.join(folder, frame + ".symbols")), terminal_font),
                (chafa_cells(png, []), terminal_font),
            ]
            scores = []
            for (cells, columns, rows), font in pictures:
                pixels = render(cells, columns, rows, font)
                reference = scaled_page(page, len(pixels[0]), len(pixels))
                scores.append((ssim(pixels, reference), words_read(cells, columns, rows, words)))
            print(f"  {frame:9}" + "".join(f" {score:7.4f} {read}/{len(words)}  " for score, read in scores))
            door, _, chafa_door, symbols, chafa = (s for s, _ in scores)
            ahead &= door > chafa_door and symbols > chafa
        print(f"  ours ahead of chafa on every frame: {'yes' if ahead else 'NO'}")
        print("  the door's cells of a frame, microseconds (best of 20): own glyphs beside libchafa's")
        for frame in FRAMES:
            own, libchafa = times[frame]
            print(f"  {frame:9} {own:8} {libchafa:8}")


if __name__ == "__main__":
    main()
