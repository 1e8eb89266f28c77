# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The colours of a terminal's cells as tmux captures them (capture-pane
-e), named by the nearest of the PC's 16 colours."""

import re

# The PC's palette by colour number.
PC_PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
              (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
              (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
# xterm's 16 ANSI colours, in ANSI order (red before blue).
ANSI_16 = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
           (0, 205, 205), (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
CUBE_LEVELS = [0, 95, 135, 175, 215, 255]
BLANK = " "
FULL_BLOCK = "\u2588"


def rgb_of_256(n):
    if n < 16:
        return ANSI_16[n]
    if n < 232:
        n -= 16
        return (CUBE_LEVELS[n // 36], CUBE_LEVELS[n // 6 % 6], CUBE_LEVELS[n % 6])
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


def pc_colour_of(rgb, exact=False):
    """The nearest PC colour; with exact, only one within 3 of each channel."""
    distances = [sum((a - b) ** 2 for a, b in zip(rgb, pc)) for pc in PC_PALETTE]
    best = min(range(16), key=lambda i: distances[i])
    if exact and any(abs(a - b) > 3 for a, b in zip(rgb, PC_PALETTE[best])):
        return None
    return best


def _apply_sgr(params, fg, bg):
    values = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            fg = bg = None
        elif 30 <= v <= 37:
            fg = ANSI_16[v - 30]
        elif 90 <= v <= 97:
            fg = ANSI_16[v - 90 + 8]
        elif 40 <= v <= 47:
            bg = ANSI_16[v - 40]
        elif 100 <= v <= 107:
            bg = ANSI_16[v - 100 + 8]
        elif v == 39:
            fg = None
        elif v == 49:
            bg = None
        elif v in (38, 48) and i + 1 < len(values):
            if values[i + 1] == 5 and i + 2 < len(values):
                colour, i = rgb_of_256(values[i + 2]), i + 2
            elif values[i + 1] == 2 and i + 4 < len(values):
                colour, i = tuple(values[i + 2:i + 5]), i + 4
            else:
                colour = None
            if v == 38:
                fg = colour
            else:
                bg = colour
        i += 1
    return fg, bg


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cell_colours(captured):
    """Per row, per cell, the PC colours the cell shows: a blank its
    background, a full block its foreground, other symbols both. The
    terminal's default colours count as black."""
    rows = []
    for row in cell_styles(captured):
        colours = []
        for char, fg, bg in row:
            shown = []
            if char != BLANK:
                shown.append(fg or (170, 170, 170))
            if char != FULL_BLOCK:
                shown.append(bg or (0, 0, 0))
            colours.append({pc_colour_of(c) for c in shown} - {0})
        rows.append(colours)
    return rows


def cell_styles(captured):
    """Per row, per cell, (character, foreground, background) as the
    terminal shows them: each colour xterm's RGB, or None for the
    terminal's own. Where tmux writes a colour change (before a line's end
    or after it, which its versions differ in) is not what anyone sees, so
    only the colour each cell ends up in counts; a colour carries over line
    ends, as in tmux's capture."""
    rows = []
    fg = bg = None
    for line in captured.split("\n"):
        row = []
        at = 0
        while at < len(line):
            match = SGR.match(line, at)
            if match:
                fg, bg = _apply_sgr(match.group(1), fg, bg)
                at = match.end()
                continue
            row.append((line[at], fg, bg))
            at += 1
        rows.append(row)
    return rows
