# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""What bbsconfig sends to an 80 x 25 terminal at each step of a short
session: the benchmark prints these figures, the end-to-end test holds the
small steps under their ceilings."""

import os

from pty_session import read_until_quiet, spawn

LAST_LINE = "(E)xit and save".encode()

# Each step's name and the keys that make it, after the first screen.
STEPS = [("mark toggle (R)", b"r"),
         ("open drop-file screen (D)", b"d"),
         ("cursor move there (Down)", b"\x1b[B"),
         ("back to main screen (Esc)", b"\x1b"),
         ("open sysop name screen (S)", b"s"),
         ("open first-name line (F)", b"f"),
         ("typed character (x)", b"x")]

# Bytes a step may take at most: what the terminal code sends today (a step
# back, the mark's colour and glyph; the character alone), so that a change
# which sends more fails.
CEILINGS = {"mark toggle (R)": 9, "typed character (x)": 1}

# What the older terminal types cost when curses drew the screen, which
# they stay at or below.
OLDER_TERMINALS = {"vt100": {"first screen": 293, "mark toggle (R)": 9, "typed character (x)": 1},
                   "linux": {"first screen": 484, "mark toggle (R)": 18, "typed character (x)": 15}}

# What each step should cost at most, measured against whiptail and a
# floor that draws the same glyphs and colours (for the two screens: 1.3
# times the floor's 626 and 253 bytes).
TARGETS = {"first screen": 330, "mark toggle (R)": 14, "cursor move there (Down)": 20,
           "open drop-file screen (D)": 814, "back to main screen (Esc)": 329,
           "typed character (x)": 3}


def bytes_per_step(binary, work, env=None):
    """Runs binary in work (with env over the usual terminal settings) and
    returns [(step, bytes sent)], the first screen first, and the program's
    peak memory in KiB."""
    pid, fd = spawn(binary, work, env=env)
    try:
        first, _ = read_until_quiet(fd, until=LAST_LINE)
        steps = [("first screen", len(first))]
        for name, keys in STEPS:
            os.write(fd, keys)
            out, _ = read_until_quiet(fd)
            steps.append((name, len(out)))
        # The child's own high-water mark; the rusage of a forked child
        # also counts what the parent held before exec.
        with open(f"/proc/{pid}/status") as status_file:
            peak_kib = next(int(line.split()[1]) for line in status_file
                            if line.startswith("VmHWM"))
        # Enter ends the line, Esc leaves the screen, Q quits unsaved.
        for keys in (b"\r", b"\x1b", b"q"):
            os.write(fd, keys)
            read_until_quiet(fd)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, status
    finally:
        os.close(fd)
    return steps, peak_kib
