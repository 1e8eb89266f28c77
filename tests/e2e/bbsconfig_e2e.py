# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""bbsconfig end to end, in a real terminal: usage: bbsconfig_e2e.py BINARY CASE"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import require_tools, run_case  # noqa: E402
from pty_session import end, read_until_quiet, spawn  # noqa: E402
from terminal_colours import ANSI_16, cell_styles  # noqa: E402
from tmux_terminal import Terminal  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit", "fixtures")

with open(os.path.join(FIXTURES, "default.cfg"), "rb") as f:
    DEFAULT_FILE = f.read()
COMMENT_BLOCK = DEFAULT_FILE[DEFAULT_FILE.index(b";Uncomment"):]
NOTICE = "Emberfall is copyright Erik Darnel. All rights reserved."
# The colours tmux captures as xterm's palette: the title's, and the RIP mark's.
CYAN = ANSI_16[6]
GREEN = ANSI_16[2]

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


def start_at(term, binary, key, title, contents=None):
    """Starts bbsconfig in a new folder (with contents as EFLBBS.CFG) and
    opens the screen of key; returns the folder."""
    work = new_work(term, contents)
    start(term, work, binary)
    term.send(key)
    term.wait_text(title)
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
        # Title cyan; the body, light grey on black, in the terminal's own
        # colours (never an explicit white, which a light theme would lose);
        # the mark green, its brackets in the body's colour.
        coloured = term.screen(colours=True)
        cells = cell_styles(coloured)[:25]
        title = "Emberfall BBS configuration."
        assert "".join(char for char, _, _ in cells[0]).startswith(title), repr(coloured)
        assert {fg for _, fg, _ in cells[0][:len(title)]} == {CYAN}, repr(coloured)
        body = {fg for row in cells[1:] for char, fg, _ in row if char != " "}
        assert body == {None}, (body, repr(coloured))
        assert {bg for row in cells for _, _, bg in row} <= {None}, repr(coloured)
        term.send("r")
        term.wait_text("[\u221a] Create")
        coloured = term.screen(colours=True)
        rip = [row for row in cell_styles(coloured)
               if "".join(char for char, _, _ in row).startswith("[\u221a] Create (R)ip Bulletins")]
        assert len(rip) == 1, repr(coloured)
        shown = [(char, fg) for char, fg, _ in rip[0] if char != " "]
        assert shown[1] == ("\u221a", GREEN), repr(coloured)
        assert {fg for i, (_, fg) in enumerate(shown) if i != 1} == {None}, repr(coloured)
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
        # A name typed in a small terminal: the cursor stays where the next
        # character goes, not on the size hint below.
        term.send("Escape", "b", "b", "Net")
        term.resize(40, 12)
        term.wait_text("Make the terminal")
        term.send("s")
        term.wait_text("[enter new BBS name] Nets")
        assert term.cursor() == (26, 6, True), term.cursor()
        term.resize(80, 25)
        term.wait_for(lambda s: "Make the terminal" not in s)
        term.send("Enter", "Escape", "q")
        assert finish(term, work) == 0


# Each editor: its key on the main screen and its title.
EDITORS = [("s", "[SysOp Name]"), ("b", "[BBS Name]"), ("d", "[select drop-file type]"),
           ("f", "Fossil Support"), ("l", "[Locked Baud]"), ("c", "[com-port]")]


def case_alt_keys(binary):
    # Terminals send Alt+Q and Alt+E as Esc and the letter: in no editor do
    # they leave it, and nothing changes.
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary)
        term.wait_text("(E)xit and save")
        for key, title in EDITORS:
            term.send(key)
            term.wait_text(title)
            term.send("M-q", "M-e", "M-Q", "M-E")
            time.sleep(0.2)
            assert term.screen().split("\n")[0] == title, term.screen()
            term.send("Escape")
            term.wait_for(lambda s: s.split("\n")[:25] == MAIN_SCREEN)
        # Inside a name being typed, too.
        term.send("s", "f", "M-q", "M-e", "Enter", "Escape")
        term.wait_for(lambda s: s.split("\n")[:25] == MAIN_SCREEN)
        term.send("M-q", "M-e")
        time.sleep(0.2)
        term.send("q")
        assert finish(term, work) == 0
        assert not os.path.exists(os.path.join(work, "EFLBBS.CFG"))


def case_paste(binary):
    # 10,000 keys pasted at once all arrive; Ctrl-C behind such a paste
    # still ends the program at once.
    with Terminal() as term:
        work = start_at(term, binary, "c", "[com-port]")
        term.send("=" * 10_000)
        term.wait_text("Comport 10000 ", timeout=30)
        term.send("Escape", "e")
        assert finish(term, work) == 0
        assert b"COMPORT 10000\r\n" in read_file(work)
    with Terminal() as term:
        work = start_at(term, binary, "c", "[com-port]")
        term.send("=" * 10_000, "C-c")
        assert finish(term, work) == 255
        assert_normal_screen(term, "^C")


def case_no_color(binary):
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary, prelude="NO_COLOR=1 ")
        term.send("r")
        term.wait_text("[\u221a] Create (R)ip Bulletins")
        coloured = term.screen(colours=True)
        assert "\x1b[3" not in coloured, repr(coloured)
        term.send("q")
        assert finish(term, work) == 0
        assert_normal_screen(term, NOTICE)
        assert "\x1b[32m" + NOTICE not in term.screen(colours=True)
    # With colours, the notice comes again in the mark's colour it had.
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary)
        term.send("q")
        assert finish(term, work) == 0
        assert "\x1b[32m" + NOTICE in term.screen(colours=True), term.screen(colours=True)


def case_terminal_types(binary):
    # A type this machine lacks is drawn as xterm-256color, said once the
    # program has ended.
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary, prelude="TERM=foot-direct-nowhere ")
        lines = term.wait_for(lambda s: "(E)xit and save" in s).split("\n")[:25]
        assert lines == MAIN_SCREEN, "\n".join(lines)
        term.send("q")
        assert finish(term, work) == 0
        assert_normal_screen(term, NOTICE)
        said = term.screen().replace("\n", "")
        assert ('bbsconfig: the terminal type "foot-direct-nowhere" is not in this machine\'s '
                "terminfo database; drew for xterm-256color instead.") in said, said
    # The type is the user's own text: shown with its control bytes
    # escaped, never sent to the terminal as they are (here a title).
    with Terminal() as term:
        work = new_work(term)
        start(term, work, binary, prelude="TERM=\"$(printf 'foot\\033]2;stolen\\007')\" ")
        term.send("q")
        assert finish(term, work) == 0
        said = term.screen().replace("\n", "")
        assert 'the terminal type "foot\\e]2;stolen\\x07" is not in' in said, said
    # Unset or dumb: the console cannot start.
    for prelude in ("unset TERM; ", "TERM=dumb "):
        with Terminal() as term:
            work = new_work(term)
            term.run(f"(cd {shlex.quote(work)} && {prelude}{shlex.quote(binary)}; echo rc=$?)")
            screen = term.wait_text("\nrc=")
            assert "Runtime error 105 at console start" in screen and "rc=105" in screen, screen


def case_stop_and_continue(binary):
    # Stopped from outside, then continued: by the shell (fg) or by a
    # signal alone; it comes back raw, redrawn, and its keys work.
    with Terminal() as term:
        work = start_at(term, binary, "d", "(K) 2AM")
        pid = term.child_pid("bbsconfig")
        os.killpg(os.getpgid(pid), signal.SIGSTOP)
        term.wait_text("Stopped")
        term.run("fg")
        term.wait_for(lambda s: s.startswith("[select drop-file type]") and "(K) 2AM" in s)
        os.kill(pid, signal.SIGSTOP)
        time.sleep(0.2)
        os.kill(pid, signal.SIGCONT)
        term.send("c", "Escape")
        term.wait_for(lambda s: "(D)rop File [QUICK]" in s)
        assert "c" not in term.screen().split("\n")[24], term.screen()  # no echo
        term.send("q")
        assert finish(term, work) == 0


def case_blocked_output(binary):
    # A terminal that stops reading leaves the program blocked in a write;
    # a signal still ends it within a second, Ctrl-C (SIGINT) as a break.
    for signal_number, exit_code in ((signal.SIGTERM, 128 + signal.SIGTERM), (signal.SIGINT, 255)):
        work = tempfile.mkdtemp(prefix="emberfall-e2e-")
        pid, fd = spawn(binary, work)
        try:
            read_until_quiet(fd, until=b"(E)xit and save")
            # Screens drawn again and again fill what the terminal buffers,
            # until the program sleeps in a write rather than in its key wait.
            # The keys come further apart than the Esc wait, so that no Esc
            # and letter read as Alt and the letter.
            blocked = False
            for i in range(400):
                os.write(fd, b"d" if i % 2 == 0 else b"\x1b")
                time.sleep(0.06)
                with open(f"/proc/{pid}/wchan") as f:
                    blocked = "poll" not in f.read()
                if blocked and i > 20:
                    break
            time.sleep(0.3)
            with open(f"/proc/{pid}/wchan") as f:
                wchan = f.read()
            assert "poll" not in wchan, "bbsconfig is not blocked in a write: " + wchan
            sent = time.monotonic()
            os.kill(pid, signal_number)
            while True:
                ended, status = os.waitpid(pid, os.WNOHANG)
                if ended:
                    break
                assert time.monotonic() - sent < 1.0, f"signal {signal_number}: not ended within a second"
                time.sleep(0.01)
            assert os.waitstatus_to_exitcode(status) == exit_code, (signal_number, status)
        finally:
            end(pid, fd)
            shutil.rmtree(work)


def case_c_locale_typing(binary):
    """A name typed in a UTF-8 terminal while the locale is C (none asked
    for, POSIX, or one that is not generated here, so that C is what the
    program gets) is saved in code page 437: "Zoë" as Zo and 0x89. A byte
    that is no UTF-8 is still taken as Latin-1 there. Before: ë came as
    0xAE, the Latin-1 reading of its second byte («)."""
    no_locale = {"LC_ALL": None, "LC_CTYPE": None, "LANG": None}
    cases = [({}, "Zoë".encode()), ({"LC_ALL": "POSIX"}, "Zoë".encode()),
             ({"LANG": "xx_XX.UTF-8"}, "Zoë".encode()), ({"LC_ALL": "C"}, b"Zo\xeb")]
    for locale, typed in cases:
        environment = {**no_locale, **locale}
        work = tempfile.mkdtemp(prefix="emberfall-e2e-")
        pid, fd = spawn(binary, work, env=environment)
        try:
            read_until_quiet(fd, until=b"(E)xit and save")
            # The name's screen, the name, back (after the Esc wait), save.
            for keys in (b"b", b"b", typed + b"\r", b"\x1b", b"e"):
                os.write(fd, keys)
                read_until_quiet(fd)
            _, status = os.waitpid(pid, 0)
            assert os.waitstatus_to_exitcode(status) == 0, (environment, status)
            saved = Path(work, "EFLBBS.CFG").read_bytes()
            assert b"BBSNAME Zo\x89\r\n" in saved, (locale, typed, saved[:80])
        finally:
            end(pid, fd)
            shutil.rmtree(work)


# xterm's own colours for light grey (colour 7) and green (colour 2).
XTERM_GREY = (229, 229, 229)
XTERM_GREEN = (0, 205, 0)
XTERM_YELLOW = (255, 255, 0)


def case_gnu_screen(binary):
    """Inside GNU screen no mouse reports are asked for, so Esc is a key and
    leaves a screen; and as screen has no alternate screen, the menu is
    cleared before the last words."""
    with Terminal() as term:
        term.enter_gnu_screen()
        work = new_work(term)
        start(term, work, binary)
        term.send("s")
        term.wait_text("(F)irst Name")
        term.send("Escape")
        term.wait_text("(E)xit and save")
        term.send("e")
        assert finish(term, work) == 0
        screen = term.screen()
        assert "(E)xit and save" not in screen and "(S)ysOp" not in screen, screen
        assert NOTICE in screen, screen


def case_themes(binary):
    # In a dark and a light xterm the body text is drawn in the theme's own
    # foreground, never xterm's light grey, which a white background would
    # all but hide; the title and the mark keep their colours. With
    # EMBERFALL_PICTURES set to a folder, the two screenshots go there.
    from xvfb_display import Display  # noqa: E402 (needs Xvfb)
    require_tools("xterm")
    themes = [("dark", ["-bg", "black", "-fg", "white"], (255, 255, 255), (0, 0, 0)),
              ("light", ["-bg", "white", "-fg", "black"], (0, 0, 0), (255, 255, 255))]
    with Display() as display:
        for theme, options, foreground, background in themes:
            work = tempfile.mkdtemp(prefix="emberfall-e2e-")
            title = "bbsconfig-" + theme
            xterm = subprocess.Popen(
                ["xterm", "-T", title, "-geometry", "80x25", *options, "-e", "sh", "-c",
                 f"cd {shlex.quote(work)} && exec {shlex.quote(binary)}"],
                env=dict(display.env, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
            try:
                window = display.find_window(title)
                time.sleep(1.0)
                display.key(window, "r")
                time.sleep(0.5)
                image = display.capture(window)
                colours = image.colours()
                assert colours.get(background, 0) > image.width * image.height // 2, colours
                assert colours.get(foreground, 0) > 1000, (theme, colours)
                assert XTERM_GREEN in colours and XTERM_GREY not in colours, (theme, colours)
                # The help panel: inside its yellow frame the paragraphs are
                # in the theme's own foreground too.
                display.key(window, "F1")
                time.sleep(0.5)
                panel = display.capture(window)
                framed = [(x, y) for y, row in enumerate(panel.rows) for x, p in enumerate(row) if p == XTERM_YELLOW]
                assert framed, (theme, "no help frame")
                left, right = min(x for x, _ in framed), max(x for x, _ in framed)
                top, bottom = min(y for _, y in framed), max(y for _, y in framed)
                inside = sum(1 for row in panel.rows[top + 20:bottom - 20] for p in row[left + 20:right - 20]
                             if p == foreground)
                assert inside > 2000, (theme, inside)
                pictures = os.environ.get("EMBERFALL_PICTURES")
                if pictures:
                    image.write_png(os.path.join(pictures, f"bbsconfig-{theme}-xterm.png"))
                    panel.write_png(os.path.join(pictures, f"bbsconfig-help-{theme}-xterm.png"))
            finally:
                xterm.terminate()
                xterm.wait(timeout=10)
                shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
