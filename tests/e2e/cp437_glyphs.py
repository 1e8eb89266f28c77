# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The glyph the PC shows for each byte of code page 437: Python's codec
for the upper half, and the VGA's pictures for the control codes."""

CONTROL_PICTURES = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
                    "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191"
                    "\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def glyph(byte):
    if byte < 32:
        return CONTROL_PICTURES[byte]
    if byte == 127:
        return "\u2302"
    if byte == 255:
        return "\u00a0"
    return bytes([byte]).decode("cp437")


def shown(data):
    return "".join(glyph(b) for b in data)
