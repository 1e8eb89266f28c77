# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""bbsconfig's help panel and mouse in a real terminal (tmux):
usage: help_mouse_e2e.py BINARY CASE"""

import os
import shlex
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbsconfig_e2e import MAIN_SCREEN, finish, new_work, start  # noqa: E402
from e2e_case import run_case  # noqa: E402
from tmux_terminal import Terminal  # noqa: E402


def case_help_panel(binary):
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary)
        for keys, title, last_row, heading in (
                ((), "Emberfall BBS configuration.", "(E)xit and save", "Main screen"),
                (("d",), "[select drop-file type]", "(K) 2AM", "Drop-file type")):
            term.send(*keys)
            term.wait_for(lambda s: s.startswith(title) and last_row in s)
            before = term.screen(colours=True)
            # The terminal's own F1 sequence, as tmux sends it.
            term.send("F1")
            shown = term.wait_text("Help: " + heading).split("\n")
            assert shown[0] == title, shown
            assert all(line.startswith("\u2551 ") and line.endswith(" \u2551")
                       for line in shown[2:23]), "\n".join(shown)
            assert shown[23].startswith("\u255a\u2550\u2561 "), shown[23]
            term.send("PageDown")
            term.wait_text("lines 21-41 of")
            # A key the screen would act on closes the help instead.
            term.send("q" if heading == "Main screen" else "e")
            term.wait_for(lambda s: term.screen(colours=True) == before)
        term.send("Escape")
        term.wait_for(lambda s: s.split("\n")[:25] == MAIN_SCREEN[:7] + ["(D)rop File [RBBS]"]
                      + MAIN_SCREEN[8:])
        term.send("q")
        assert finish(term, work) == 0
        assert not os.path.exists(os.path.join(work, "EFLBBS.CFG"))


def mouse_modes(term):
    """The pane's mouse modes as tmux keeps them: any reporting, the
    X11 button mode 1000, the SGR encoding 1006."""
    flags = term._tmux("display", "-p", "#{mouse_any_flag} #{mouse_standard_flag} "
                       "#{mouse_sgr_flag}").stdout.split()
    return tuple(int(flag) for flag in flags)


def send_mouse(term, button, column, row):
    """The report a terminal sends for a press (SGR encoding, 1006)."""
    report = f"\x1b[<{button};{column};{row}M".encode()
    term._tmux("send-keys", "-H", *(f"{byte:02x}" for byte in report))
    time.sleep(0.05)


LEFT, WHEEL_UP, WHEEL_DOWN, RIGHT = 0, 64, 65, 2
ON, OFF = (1, 1, 1), (0, 0, 0)


def case_mouse_clicks(binary):
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary)
        term.wait_for(lambda s: mouse_modes(term) == ON)
        # A click on "(R)ip" toggles the mark; the release that follows
        # and a right click do nothing.
        send_mouse(term, LEFT, 15, 12)
        term.wait_text("[\u221a] Create (R)ip Bulletins")
        send_mouse(term, RIGHT, 15, 12)
        term._tmux("send-keys", "-H", *(f"{b:02x}" for b in b"\x1b[<0;15;12m"))
        time.sleep(0.3)
        assert "[\u221a] Create (R)ip Bulletins" in term.screen()
        # A click on "(D)rop File" opens the list, one on a row marks it.
        send_mouse(term, LEFT, 3, 8)
        term.wait_text("[select drop-file type]")
        send_mouse(term, LEFT, 40, 10)
        term.wait_for(lambda s: s.split("\n")[9].startswith("[\u221a] (E) PCB14"))
        # The wheel moves the mark, round the ends.
        for button, row in ((WHEEL_DOWN, 11), (WHEEL_DOWN, 12), (WHEEL_UP, 11)):
            send_mouse(term, button, 40, 12)
            term.wait_for(lambda s, row=row: s.split("\n")[row - 1].startswith("[\u221a]"))
        term.send("Escape")
        term.wait_text("(D)rop File [PCB15]")
        send_mouse(term, LEFT, 1, 18)  # (E)xit and save
        assert finish(term, work) == 0
        assert mouse_modes(term) == OFF
        saved = open(os.path.join(work, "EFLBBS.CFG"), "rb").read()
        assert b"BBSTYPE PCB15\r\n" in saved and b"PAUSECODE @PAUSE@\r\n" in saved, saved


def case_mouse_off_on_every_ending(binary):
    """Reporting is off after q, Ctrl-C and a signal, and while stopped."""
    for ending in ("q", "C-c", "SIGTERM", "C-z"):
        with Terminal() as term:
            work = new_work(term)
            start(term, work, binary)
            term.wait_for(lambda s: mouse_modes(term) == ON)
            if ending == "SIGTERM":
                os.kill(term.child_pid("bbsconfig"), signal.SIGTERM)
            elif ending == "C-z":
                term.send("C-z")
                term.wait_text("Stopped")
                assert mouse_modes(term) == OFF, "reporting on while stopped"
                term.run("fg")
                term.wait_for(lambda s: mouse_modes(term) == ON)
                term.send("q")
            else:
                term.send(ending)
            assert finish(term, work) in (0, 143, 255), ending
            assert mouse_modes(term) == OFF, ending


def case_no_mouse(binary):
    with Terminal() as term:
        work = new_work(term)
        wrapper = os.path.join(term.dir, "no-mouse")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nexec {shlex.quote(binary)} --no-mouse\n")
        os.chmod(wrapper, 0o755)
        start(term, work, wrapper)
        term.wait_text("(E)xit and save")
        time.sleep(0.2)
        assert mouse_modes(term) == OFF
        # A report that comes anyway is swallowed: no mark, no stray keys.
        send_mouse(term, LEFT, 15, 12)
        time.sleep(0.3)
        assert term.screen().split("\n")[:25] == MAIN_SCREEN, term.screen()
        term.send("q")
        assert finish(term, work) == 0


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
