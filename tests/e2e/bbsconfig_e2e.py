"""bbsconfig end to end, in a real terminal: usage: bbsconfig_e2e.py BINARY CASE"""

import os
import shlex
import sys
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import run_case  # noqa: E402
from tmux_terminal import Terminal  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit", "fixtures")

with open(os.path.join(FIXTURES, "default.cfg"), "rb") as f:
    DEFAULT_FILE = f.read()
COMMENT_BLOCK = DEFAULT_FILE[DEFAULT_FILE.index(b";Uncomment"):]
NOTICE = "Emberfall is copyright Erik Darnel. All rights reserved."

MAIN_SCREEN = [
    "Emberfall BBS configuration.", "", "", "", "",
    "(S)ysOp Name [Erik Darnel]",
    "(B)BS Name [Quiet Harbor BBS]",
    "(D)rop File [RBBS]",
    "(F)ossils",
    "Force (C)omport",
    "(L)ocked-Baud [not locked]",
    "[ ] Create (R)ip Bulletins",
    "", "", "", "",
    "(Q)uit without saving",
    "(E)xit and save",
] + [""] * 7


def start(term, work, binary, prelude=""):
    """Runs binary (bbsconfig) in work from the shell, noting the terminal's
    modes before and after and the exit code."""
    # A subshell, so that the lines after the program still run when it
    # was suspended and brought back with fg.
    term.run(f"(cd {shlex.quote(work)} && stty -a > ../stty.before; "
             f"({prelude}exec {shlex.quote(binary)}); "
             f"echo rc=$? > ../rc; stty -a > ../stty.after)")
    term.wait_text("Emberfall BBS configuration.")


def finish(term, work):
    """Waits for the program to end; returns its exit code."""
    shell_dir = Path(work).parent
    rc_file = shell_dir / "rc"
    deadline = time.monotonic() + 10
    while not rc_file.exists() or not rc_file.read_text().strip():
        if time.monotonic() > deadline:
            raise AssertionError("bbsconfig did not end; screen:\n" + term.screen())
        time.sleep(0.05)
    time.sleep(0.1)
    assert (shell_dir / "stty.before").read_text() == (shell_dir / "stty.after").read_text(), \
        "the terminal's modes were not restored"
    return int(rc_file.read_text().strip().split("=")[1])


def new_work(term, contents=None):
    work = os.path.join(term.dir, "bbs")
    os.makedirs(work, exist_ok=True)
    if contents is not None:
        with open(os.path.join(work, "EFLBBS.CFG"), "wb") as f:
            f.write(contents)
    return work


def read_file(work):
    return Path(work, "EFLBBS.CFG").read_bytes()


def assert_normal_screen(term, *texts):
    """The program's screen is gone and its last words are on the shell's."""
    screen = term.screen()
    assert "(E)xit and save" not in screen, screen
    assert "stty -a" in screen, screen  # the command line typed before
    for text in texts:
        assert text in screen, f"{text!r} not in\n{screen}"


def case_first_screen(binary):
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary)
        lines = term.wait_for(lambda s: "[ ] Create" in s).split("\n")[:25]
        assert lines == MAIN_SCREEN, "\n".join(lines)
        # Title cyan, body light grey, the mark green (tmux shows a colour
        # where it changes, and it carries over the line ends).
        coloured = term.screen(colours=True)
        assert coloured.startswith("\x1b[36mEmberfall BBS configuration.\x1b[37m\n"), coloured
        assert "\n[\x1b[32m \x1b[37m] Create (R)ip Bulletins\n" in coloured, repr(coloured)
        term.send("q")
        assert finish(term, work) == 0
        assert_normal_screen(term, NOTICE)
        assert not os.path.exists(os.path.join(work, "EFLBBS.CFG")), "Q must not write"


def case_full_session(binary):
    # An LF-only file as a Linux editor leaves it, with a PORT line uncommented.
    with Terminal() as term:
        work = new_work(term, b"BBSNAME Old Name\nPORT1 03F8 5\nBBSTYPE RBBS\n")
        start(term, work, binary)
        term.send("s", "f", "Caf\u00e9", "Enter")
        term.wait_text("(F)irst Name [Caf\u00e9]")
        term.send("l", "de Vries", "Enter", "Escape")
        term.wait_text("(S)ysOp Name [Caf\u00e9 de Vries]")
        term.send("b", "b", "Harbour Lights", "Enter", "Escape")
        term.wait_text("(B)BS Name [Harbour Lights]")
        term.send("d", "Down", "Down", "Up", "Escape")
        term.wait_text("(D)rop File [QUICK]")
        term.send("d")
        term.wait_text("[select drop-file type]")
        term.send("e", "Escape")
        term.wait_text("(D)rop File [PCB14]")
        term.send("f", "1", "2", "3", "2")
        term.wait_for(lambda s: s.split("\n")[5].startswith("[\u221a] (1)")
                      and s.split("\n")[6].startswith("[\u221a] (2)"))
        term.send("Escape", "l", "g", "Escape")
        term.wait_text("(L)ocked-Baud [9600]")
        term.send("c", "=", "=", "Escape")
        term.wait_text("Force (C)omport 2")
        term.send("r")
        term.wait_text("[\u221a] Create (R)ip Bulletins")
        term.send("e")
        assert finish(term, work) == 0
        assert_normal_screen(term, NOTICE)
        expected = (b"SYSOPFIRST Caf\x82\r\nSYSOPLAST de Vries\r\nBBSNAME Harbour Lights\r\n"
                    b"BBSTYPE PCB14\r\nCOMPORT 2\r\nDIGI\r\nFOSSIL\r\nLOCKBAUD 9600\r\n"
                    + COMMENT_BLOCK + b"PORT1 03F8 5\r\nPAUSECODE @PAUSE@\r\n")
        actual = read_file(work)
        assert actual == expected, actual
        assert sorted(os.listdir(work)) == ["EFLBBS.CFG"], os.listdir(work)


def case_ctrl_c(binary):
    for where in ("main screen", "typing a name"):
        with Terminal() as term:
            old = b"BBSNAME Keep Me\r\n"
            work = new_work(term, old)
            start(term, work, binary)
            term.send("r")
            if where == "typing a name":
                term.send("b", "b", "half a na")
                term.wait_text("half a na")
            term.send("C-c")
            assert finish(term, work) == 255, where
            assert_normal_screen(term, "^C")
            assert read_file(work) == old, where


def case_failed_save(binary):
    with Terminal() as term:
        old = b"BBSNAME Whole\r\nFOSSIL\r\n" * 20
        work = new_work(term, old)
        start(term, work, binary, prelude="ulimit -f 0; ")
        term.send("b", "b", "Changed", "Enter", "Escape", "e")
        assert finish(term, work) == 101
        assert_normal_screen(term, "Runtime error 101 at SaveConfig write.")
        assert read_file(work) == old
        assert os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)


def case_resize_and_suspend(binary):
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary)
        term.send("d")
        term.wait_text("[select drop-file type]")
        term.resize(40, 12)
        small = term.wait_text("Make the terminal")
        assert small.split("\n")[0] == "[select drop-file type]", small
        term.resize(80, 25)
        full = term.wait_for(lambda s: "Make the terminal" not in s and "(K) 2AM" in s)
        assert "- Jumper.dat" in full, full
        # The resize produced no key: the mark is still on RBBS.
        assert full.split("\n")[6].startswith("[\u221a] (B) RBBS"), full
        term.send("C-z")
        term.wait_text("Stopped")
        term.run("fg")
        again = term.wait_text("- Jumper.dat")
        assert again.split("\n")[6].startswith("[\u221a] (B) RBBS"), again
        term.send("Escape", "q")
        assert finish(term, work) == 0


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
