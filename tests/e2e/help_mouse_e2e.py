"""bbsconfig's help panel and mouse in a real terminal (tmux):
usage: help_mouse_e2e.py BINARY CASE"""

import os
import sys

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


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
