# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""What bbsconfig sends to an 80 x 25 terminal: bytes per step, time to the
first full screen, and peak memory. Usage: terminal_bytes.py BINARY"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pty_session import read_until_quiet, spawn  # noqa: E402
from terminal_steps import (CEILINGS, LAST_LINE, OLDER_TERMINALS, TARGETS,  # noqa: E402
                            bytes_per_step)

# The main screen's glyphs as UTF-8: no terminal program can draw it in
# fewer bytes, whatever it does with colours and the cursor.
MAIN_SCREEN_GLYPHS = ("Emberfall BBS configuration.", "(S)ysOp Name [Erik Darnel]",
                      "(B)BS Name [Quiet Harbor BBS]", "(D)rop File [RBBS]", "(F)ossils",
                      "Force (C)omport", "(L)ocked-Baud [not locked]",
                      "[ ] Create (R)ip Bulletins", "(Q)uit without saving", "(E)xit and save")


def start_up_ms(binary, work, runs=15):
    """The median time from fork to the last line of the first screen."""
    times = []
    for _ in range(runs):
        started = time.monotonic()
        pid, fd = spawn(binary, work)
        _, seen_at = read_until_quiet(fd, until=LAST_LINE)
        times.append((seen_at - started) * 1000)
        os.write(fd, b"q")
        read_until_quiet(fd)
        os.waitpid(pid, 0)
        os.close(fd)
    return sorted(times)[len(times) // 2]


def main(binary):
    work = tempfile.mkdtemp(prefix="bbsconfig-bench-")
    try:
        first_screen_ms = start_up_ms(binary, work)
        steps, peak_kib = bytes_per_step(binary, work)
    finally:
        shutil.rmtree(work)
    print("bbsconfig on an 80 x 25 pseudo-terminal (TERM=xterm-256color, UTF-8)")
    for name, count in steps:
        notes = []
        if name in TARGETS:
            verdict = "met" if count <= TARGETS[name] else "MISSED"
            notes.append(f"target <= {TARGETS[name]}: {verdict}")
        if name in CEILINGS:
            notes.append(f"test ceiling {CEILINGS[name]}")
        if name == "first screen":
            floor = sum(len(line.encode()) for line in MAIN_SCREEN_GLYPHS)
            notes.append(f"its glyphs alone {floor}")
        note = f"  ({'; '.join(notes or ['no target'])})"
        print(f"  {name:<32} {count:6d} bytes{note}")
    print(f"  {'start to first full screen':<32} {first_screen_ms:9.1f} ms (median of 15; no target)")
    print(f"  {'peak memory (VmHWM)':<32} {peak_kib / 1024:9.2f} MiB (no target)")
    # The older terminal types stay at or below what they cost before.
    for term, targets in OLDER_TERMINALS.items():
        work = tempfile.mkdtemp(prefix="bbsconfig-bench-")
        try:
            sent = dict(bytes_per_step(binary, work, env={"TERM": term})[0])
        finally:
            shutil.rmtree(work)
        print(f"TERM={term}: " + ", ".join(
            f"{name} {sent[name]} bytes (target <= {target}: {'met' if sent[name] <= target else 'MISSED'})"
            for name, target in targets.items()))


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
