# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo in a terminal, end to end: usage: promo_terminal_e2e.py PROMO CASE

The show in symbols inside tmux, in sixels inside xterm under Xvfb, and
on pseudo-terminals of our own that read fast, slowly, answer queries or
stay silent."""

import fcntl
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_colours import SGR, cell_colours, pc_colour_of, _apply_sgr as apply_sgr  # noqa: E402
from tmux_terminal import Terminal  # noqa: E402
import link_model  # noqa: E402
import terminal_reader  # noqa: E402

PROMO = os.path.abspath(sys.argv[1])
CASE = sys.argv[2]
CLOSING_LINE = "Play Emberfall today on a BBS near you!"
# No desktop: the terminal is where the show goes.
NO_DESKTOP = "env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM"
GREEN, RED, MAGENTA, LIGHT_GREEN, LIGHT_RED, LIGHT_MAGENTA = 2, 4, 5, 10, 12, 13


def direct_colour(*colours, within=3):
    """A pattern of a direct-colour foreground or background within a few
    steps of any of the colours: libchafa's averaging rounds differently
    between its versions (1.14 gives 254;84;84 for 255;85;85), which no
    one sees."""
    def channel(value):
        near = range(max(0, value - within), min(255, value + within) + 1)
        return b"(?:" + b"|".join(str(v).encode() for v in near) + b")"
    return re.compile(b"|".join(b"[34]8;2;" + b";".join(channel(v) for v in rgb) + b"(?=[;m])"
                                for rgb in colours))


# The settle phase's light red and red ERIK.
SETTLING = direct_colour((255, 85, 85), (170, 0, 0))


def colours_on(term):
    """How many cells show each PC colour."""
    counts = {}
    for row in cell_colours(term.screen(colours=True)):
        for colours in row:
            for colour in colours:
                counts[colour] = counts.get(colour, 0) + 1
    return counts


def wait_colours(term, wanted, absent=(), timeout=10.0, least=4):
    deadline = time.monotonic() + timeout
    while True:
        counts = colours_on(term)
        if all(counts.get(c, 0) >= least for c in wanted) and not any(counts.get(c, 0) for c in absent):
            return counts
        if time.monotonic() > deadline:
            raise AssertionError(f"wanted colours {wanted} without {absent}; saw {counts}\n" + term.screen())
        time.sleep(0.05)


def assert_terminal_given_back(term):
    """Normal screen, cursor shown, and the modes a shell expects."""
    state = term._tmux("display", "-p", "#{alternate_on} #{cursor_flag} #{wrap_flag}").stdout.split()
    assert state == ["0", "1", "1"], f"alternate screen, cursor and autowrap: {state}"
    term.run("stty -a | tr -s ' ;\\n' '\\n\\n\\n' | grep -E '^-?(icanon|echo|isig|icrnl|ixon|opost)$' | "
             "tr '\\n' ' '; echo STTY_DONE")
    screen = term.wait_text("STTY_DONE")
    line = [x for x in screen.split("\n") if "STTY_DONE" in x and "grep" not in x][-1]
    flags = line.replace("STTY_DONE", "").split()
    assert sorted(flags) == sorted(["icanon", "echo", "isig", "icrnl", "ixon", "opost"]), flags


def wait_exit_line(term, timeout=10.0):
    return term.wait_for(lambda screen: re.search(r"^EXIT=\d+", screen, re.M), timeout)


def start_show(term):
    term.run(f"{NO_DESKTOP} {PROMO}; echo EXIT=$?")
    # The camera phase: the word green and light green.
    return wait_colours(term, [GREEN, LIGHT_GREEN])


def cells_in_default_background(term, columns, rows):
    """How many cells show the terminal's own background: those with no
    background colour set, and those tmux leaves out at the end of a row.
    -N keeps the blanks at the ends of rows, each with its colours."""
    captured = term._tmux("capture-pane", "-p", "-e", "-N").stdout.split("\n")[:rows]
    default = 0
    background = None
    for line in captured:
        cells = 0
        at = 0
        while at < len(line):
            match = SGR.match(line, at)
            if match:
                _, background = apply_sgr(match.group(1), None, background)
                at = match.end()
                continue
            cells += 1
            at += 1
            if background is None:
                default += 1
        default += max(0, columns - cells)
    return default + columns * max(0, rows - len(captured))


def closing_line_in_cyan(term):
    coloured = term.screen(colours=True)
    assert re.search(r"\x1b\[36m" + re.escape(CLOSING_LINE), coloured), coloured


# The small marks a star is written as, by where it sits in its cell.
STAR_MARKS = "\u00b7.'"


def final_frame_text(term, width):
    """Where a cell is as wide as the font's characters (80 columns take a
    picture of 67), the show's words are text in the terminal's cells;
    wider, the picture shows the font itself. The stars are small marks
    either way, never blocks."""
    words = ["This program by:", "Hit that key!"]
    as_text = width <= 80
    if as_text:
        screen = term.wait_for(lambda screen: all(word in screen for word in words), timeout=10)
    else:
        time.sleep(1.0)
        screen = term.screen()
    for word in words:
        assert (word in screen) == as_text, (word, screen)
    stars = sum(screen.count(mark) for mark in STAR_MARKS)
    assert stars >= 20, f"{stars} star marks\n{screen}"


def whole_show(width, height):
    with Terminal(width, height) as term:
        counts = start_show(term)
        assert counts.get(RED, 0) == 0 and counts.get(MAGENTA, 0) == 0, counts
        term.send("l")
        wait_colours(term, [RED, LIGHT_RED], absent=[GREEN, LIGHT_GREEN])
        # The final frame: DARNEL in magenta beside the red ERIK.
        wait_colours(term, [MAGENTA, LIGHT_MAGENTA, RED, LIGHT_RED], timeout=15)
        final_frame_text(term, width)
        term.send("x")
        screen = wait_exit_line(term)
        assert "EXIT=0" in screen, screen
        assert CLOSING_LINE in screen
        closing_line_in_cyan(term)
        assert_terminal_given_back(term)


def ctrl_c():
    with Terminal(80, 25) as term:
        start_show(term)
        term.send("C-c")
        screen = wait_exit_line(term)
        assert "EXIT=255" in screen and "^C" in screen, screen
        assert CLOSING_LINE not in screen
        assert_terminal_given_back(term)


def signals():
    for number, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGQUIT, 131)):
        with Terminal(80, 25) as term:
            start_show(term)
            os.kill(term.child_pid("promo"), number)
            screen = wait_exit_line(term)
            assert f"EXIT={code}" in screen, screen
            assert_terminal_given_back(term)


def endings():
    """Every other signal whose default ends a program, and abort (which a
    CPU limit's SIGXCPU or a failed check may bring), ends the show with
    128 + the signal and the terminal given back: normal screen, cursor
    shown, autowrap on, the shell's modes."""
    with Terminal(80, 25) as term:
        for number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM,
                       signal.SIGPROF, signal.SIGABRT, signal.SIGQUIT):
            term.run("clear")
            start_show(term)
            os.kill(term.child_pid("promo"), number)
            screen = wait_exit_line(term)
            assert f"EXIT={128 + number}" in screen, (number, screen)
            assert_terminal_given_back(term)


def fresh_terminal_modes():
    """The modes a new pseudo-terminal starts with, as promo's does."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


def terminal_left_as_found(session, fresh_modes, label):
    """After promo ended on our pseudo-terminal: the modes it started with,
    and the last of each screen switch promo sent the one that puts back
    the normal screen, shows the cursor and turns autowrap on."""
    assert termios.tcgetattr(session.fd) == fresh_modes, (label, "the modes were not given back")
    data = bytes(session.data)
    for set_, reset, what in ((b"\x1b[?1049h", b"\x1b[?1049l", "normal screen"),
                              (b"\x1b[?25l", b"\x1b[?25h", "cursor shown"), (b"\x1b[?7l", b"\x1b[?7h", "autowrap")):
        assert data.rfind(set_) < data.rfind(reset), (label, what, data[-300:])


def early_signals():
    """A resize, a Ctrl-Z and continue, and a stop and continue from
    outside, each in promo's first 20 ms, while it still waits for the
    terminal's answers (40 ms away here) and has no picture yet: the show
    goes on, in the new size after a resize, SIGTERM then ends it with 143,
    and the terminal is given back. Each is tried 20 times, 1 ms apart.
    Before: SIGSEGV in most runs once promo was started, the terminal left
    raw, on the alternate screen, cursor hidden."""
    fresh_modes = fresh_terminal_modes()
    position_past_row_25 = re.compile(rb"\x1b\[(2[6-9]|[3-9]\d);\d+H")

    def resize(session):
        # The kernel sends SIGWINCH itself.
        fcntl.ioctl(session.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 0, 0))

    def suspend(session):
        os.kill(session.pid, signal.SIGTSTP)
        os.kill(session.pid, signal.SIGCONT)

    def stop(session):
        os.kill(session.pid, signal.SIGSTOP)
        os.kill(session.pid, signal.SIGCONT)

    for name, act in (("resize", resize), ("Ctrl-Z", suspend), ("stop", stop)):
        for attempt in range(20):
            label = f"{name}, {attempt} ms"
            session = terminal_reader.Session(PROMO)
            started = time.monotonic()
            try:
                time.sleep(attempt * 0.001)
                act(session)
                # Answered as over a link with a round trip of 40 ms: the
                # signal comes while promo waits for the answers.
                time.sleep(max(0.0, started + 0.04 - time.monotonic()))
                # The show goes on: frames worth tens of kilobytes come. (A
                # Ctrl-Z that took the answers along may leave promo taking
                # the terminal for one that never answers, which then draws
                # after its patience, unpaced: status queries are no count.)
                deadline = time.monotonic() + 10
                while session.received < 50_000 and time.monotonic() < deadline:
                    session.step()
                    pid, status = os.waitpid(session.pid, os.WNOHANG)
                    if pid:
                        session.exit_code = os.waitstatus_to_exitcode(status)
                        raise AssertionError(f"{label}: promo ended with {session.exit_code}")
                assert session.received >= 50_000, (label, "no show", bytes(session.data[-200:]))
                if name == "resize":
                    # Rows past the old 25 are drawn on.
                    assert position_past_row_25.search(session.data) or \
                        session.run_until(position_past_row_25, 5) is not None, label
                os.kill(session.pid, signal.SIGTERM)
                code = session.wait_exit()
                assert code == 143, (label, code)
                terminal_left_as_found(session, fresh_modes, label)
            finally:
                session.close()


def last_signals():
    """Every signal whose default ends a program and that promo does not
    ignore, sent once promo has taken the terminal or later in the show,
    ends it and gives the terminal back: 128 + n from an ending signal,
    the signal itself (with its core) from a fault's. Before: SIGPWR,
    SIGSTKFLT, SIGSYS, SIGTRAP and the real-time signals left the terminal
    raw, on the alternate screen, with the cursor hidden."""
    fresh_modes = fresh_terminal_modes()
    # A fault's core would land in the folder the test runs in.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    # Under the sanitizers their report would answer a fault's signal where
    # the default does otherwise; the default is what is checked.
    no_sanitizer_handlers = {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "handle_segv=0",
                                                                     "handle_sigbus=0", "handle_sigfpe=0"]))}
    faults = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS}
    numbers = [signal.SIGPWR, signal.SIGSTKFLT, signal.SIGXFSZ, signal.SIGIO, *sorted(faults),
               signal.SIGRTMIN, signal.SIGRTMIN + 1, (signal.SIGRTMIN + signal.SIGRTMAX) // 2, signal.SIGRTMAX]
    for number in numbers:
        for when_s in (0.0, 0.3):
            label = f"signal {number} at {when_s} s"
            session = terminal_reader.Session(PROMO, env=no_sanitizer_handlers)
            try:
                # Its first bytes come once its handlers are in place.
                assert session.run_until(re.compile(rb"\x1b"), 5) is not None, label
                session.run_for(when_s)
                os.kill(session.pid, number)
                code = session.wait_exit()
                assert code == (-number if number in faults else 128 + number), (label, code)
                terminal_left_as_found(session, fresh_modes, label)
            finally:
                session.close()


def help_into_full_device():
    """--help and --version that cannot be written are a write error, 101,
    as in bbsconfig, with one line saying so."""
    for option in ("--help", "--version"):
        with open("/dev/full", "w") as full:
            run = subprocess.run([PROMO, option], stdout=full, stderr=subprocess.PIPE, text=True, timeout=10)
        assert run.returncode == 101, (option, run)
        assert run.stderr.startswith("promo: the output could not be written"), (option, run.stderr)
    run = subprocess.run([PROMO, "--version"], capture_output=True, text=True, timeout=10)
    assert run.returncode == 0 and run.stdout.startswith("promo"), run


def resize():
    with Terminal(80, 25) as term:
        start_show(term)
        term.send("l")
        wait_colours(term, [MAGENTA, LIGHT_MAGENTA], timeout=15)

        def rightmost_magenta():
            rows = cell_colours(term.screen(colours=True))
            return max((x for row in rows for x, c in enumerate(row) if MAGENTA in c or LIGHT_MAGENTA in c),
                       default=-1)
        narrow = rightmost_magenta()
        # The final frame waits for a key and draws nothing new: only the
        # resize itself can bring the larger picture.
        term.resize(140, 45)
        deadline = time.monotonic() + 5
        while rightmost_magenta() < narrow * 1.5 and time.monotonic() < deadline:
            time.sleep(0.05)
        wide = rightmost_magenta()
        assert wide >= narrow * 1.5, (narrow, wide)
        # Too small: the hint, wrapped to the width with its size whole, in
        # light grey on black, which reads on a light theme as on a dark.
        term.resize(15, 6)
        term.wait_text("least 20 x 8 to")
        assert re.search(r"\x1b\[37m\x1b\[40m|\x1b\[37;40m|\x1b\[40;37m", term.screen(colours=True)), \
            term.screen(colours=True)
        term.resize(8, 6)
        term.wait_text("20 x 8")
        term.resize(80, 25)
        wait_colours(term, [MAGENTA, LIGHT_MAGENTA])
        assert "Make the" not in term.screen()
        term.send("x")
        screen = wait_exit_line(term)
        assert "EXIT=0" in screen, screen
        assert_terminal_given_back(term)


def no_terminal():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for args in ([], ["--terminal"], ["--terminal=sixel"]):
        run = subprocess.run([PROMO, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=10)
        assert run.returncode == 1, (args, run)
        assert "BGI Error: Graphics not initialized (use InitGraph)" in run.stdout, (args, run.stdout)
    run = subprocess.run([PROMO, "--terminal=ascii"], env=env, capture_output=True, text=True, timeout=10)
    assert run.returncode == 2 and "ascii" in run.stderr and "--help" in run.stderr, run
    # --window over SSH: no window to be had, so the BGI error as before.
    with Terminal(80, 25) as term:
        term.run(f"{NO_DESKTOP} {PROMO} --window; echo EXIT=$?")
        screen = wait_exit_line(term)
        assert "EXIT=1" in screen and "BGI Error" in screen, screen


def fast_reader():
    """A terminal that keeps up: 60 frames a second, few bytes a frame."""
    session = terminal_reader.Session(PROMO, rows=25, columns=80)
    try:
        session.run_for(1.0)
        start_bytes, start_frames = session.received, session.frames
        session.run_for(3.0)
        frames = session.frames - start_frames
        per_frame = (session.received - start_bytes) / max(frames, 1)
        fps = frames / 3.0
        print(f"symbols at 80 x 25: {per_frame:.0f} bytes a frame (target 6144 at most), {fps:.1f} frames/s")
        assert per_frame <= 6144, per_frame
        # 60 where the machine keeps up; a loaded one may lose a few.
        assert fps >= 45, fps
        session.end_show()
    finally:
        session.close()


def slow_reader():
    """A terminal read at 20 KB/s: frames are dropped, never queued."""
    session = terminal_reader.Session(PROMO, rows=25, columns=80, bytes_per_second=20_000)
    try:
        session.run_for(2.0)
        start = session.frames
        session.run_for(2.0)
        fps = (session.frames - start) / 2.0
        sent_at = time.monotonic()
        session.type(b"l")
        seen = session.run_until(SETTLING, timeout=3.0)
        assert seen is not None, "the settle phase never showed"
        latency = seen - sent_at
        largest = max(session.frame_sizes)
        print(f"over 20 KB/s: {fps:.1f} frames/s, the key acted in {latency * 1000:.0f} ms, "
              f"largest backlog {session.largest_backlog} bytes, largest frame {largest} bytes")
        assert latency <= 0.3, latency
        assert session.largest_backlog <= 2 * largest, (session.largest_backlog, largest)
        session.end_show()
    finally:
        session.close()


def silent_terminal():
    """A terminal that answers no query: the show starts at once, and an
    answer that comes late is not taken for keys (its Esc would end the
    camera phase)."""
    session = terminal_reader.Session(PROMO, rows=25, columns=80, answers=False)
    try:
        asked = session.run_until(re.compile(rb"\x1b\[c"), timeout=3.0)
        drawn = session.run_until(re.compile(rb"\x1b\[2J"), timeout=3.0)
        assert asked is not None and drawn is not None
        assert drawn - asked <= 0.3, drawn - asked
        session.run_for(0.5)
        session.type(b"\x1b[?62;4;22c\x1b[0n")
        assert session.run_until(SETTLING, timeout=1.0) is None, "a late answer was taken as Esc"
        session.type(b"l")
        assert session.run_until(SETTLING, timeout=3.0) is not None
        session.end_show()
    finally:
        session.close()


def status_unanswered():
    """A terminal that answers the attributes query but never the status
    query (st): the attributes query stands behind each frame instead, so
    the show keeps its pace rather than waiting out the patience for each
    frame, and it ends at once."""
    session = terminal_reader.Session(PROMO, rows=25, columns=80, status_reports=False)
    try:
        session.run_for(3.0)
        fences = session.data.count(b"\x1b[c") - 1
        late_status = session.data.count(b"\x1b[5n", session.data.find(b"\x1b[c") + 1)
        print(f"frames behind an attributes query in 3 s: {fences}; status queries after the first: {late_status}")
        assert fences >= 60, fences
        assert late_status == 0, late_status
        started = time.monotonic()
        session.end_show()
        assert time.monotonic() - started < 4.5, time.monotonic() - started
    finally:
        session.close()


def distant_link():
    """A 300 ms round trip at 20 KB/s: promo paces to the answers, so little
    is ever in flight; Ctrl-C's end reaches the terminal within a second;
    and no answer is still on its way once promo has ended, where the
    shell would read it as typing."""
    link = link_model.Link(PROMO, round_trip_s=0.3, bytes_per_second=20_000)
    try:
        link.run_for(5.0)
        written, in_flight = link.read_total, link.largest_in_flight
        typed = time.monotonic()
        link.type(b"\x03")
        took, _ = link.last_byte_after(typed, timeout=15)
        print(f"300 ms round trip, 20 KB/s: {written} bytes in 5 s, at most {in_flight} in flight; "
              f"Ctrl-C to the last byte {took * 1000:.0f} ms (target 1000 at most)")
        assert link.exit_code == 255, link.exit_code
        assert took <= 1.0, took
        assert in_flight <= 16 * 1024, in_flight
        assert link.answers_after_exit == 0, link.answers_after_exit
        assert b"\x1b[?1049l" in link.shown[-300:], link.shown[-300:]
    finally:
        link.close()


def split_answers():
    """Each answer split across two reads, its Esc 80 ms before the rest:
    no answer is taken for the Esc key, which would end the camera phase;
    typed keys still act."""
    link = link_model.Link(PROMO, round_trip_s=0.02, bytes_per_second=2_000_000, split_answers_s=0.08)
    try:
        link.run_for(3.0)
        assert link.exit_code is None and not SETTLING.search(link.shown), "an answer was taken as Esc"
        start = len(link.shown)
        link.type(b"l")
        link.run_for(1.5)
        assert SETTLING.search(link.shown, start), "the key did not act"
        link.type(b"\x03")
        link.last_byte_after(time.monotonic(), timeout=10)
        assert link.exit_code == 255 and link.answers_after_exit == 0, (link.exit_code, link.answers_after_exit)
    finally:
        link.close()


def kitty():
    session = terminal_reader.Session(PROMO, rows=25, columns=80, args=["--terminal=kitty"],
                                      pixels=(800, 500))
    try:
        session.run_for(1.0)
        assert b"\x1b_Ga=T,i=1,p=1,q=2,C=1,f=24,o=z,s=603,v=475,c=67,r=25" in session.data, session.data[:200]
        session.end_show()
        tail = session.data[-200:]
        delete, leave = tail.rfind(b"\x1b_Ga=d,d=I,i=1,q=2\x1b\\"), tail.rfind(b"\x1b[?1049l")
        assert 0 <= delete < leave, tail
    finally:
        session.close()


def gnu_screen():
    """GNU screen has no alternate screen: the picture is cleared before
    the closing words, which stand on the last line."""
    with Terminal(80, 25) as term:
        term.enter_gnu_screen()
        # TERM is screen, whose terminfo has 8 colours: the show goes in the
        # 16 ANSI colours, the word green.
        term.run(f"{NO_DESKTOP} {PROMO}; echo EXIT=$?")
        wait_colours(term, [GREEN])
        # screen erases in the terminal's own background (its terminfo has
        # no bce), white on a light theme: every cell of the show is black
        # all the same, the picture's empty cells and the letterbox.
        unpainted = cells_in_default_background(term, 80, 25)
        assert unpainted == 0, (unpainted, term.screen(colours=True))
        term.send("C-c")
        screen = wait_exit_line(term)
        assert "EXIT=255" in screen, screen
        counts = colours_on(term)
        assert not counts.get(GREEN) and not counts.get(LIGHT_GREEN), counts


def multiplexer_titles():
    """tmux and GNU screen take an ESC _ string for a title (tmux's pane
    title, screen's hardstatus, which screen passes on as the window's
    title): the kitty graphics query, were it sent inside them, would
    stand in their status line and the window's title after the show."""
    for inside_screen in (False, True):
        with Terminal(80, 25) as term:
            if inside_screen:
                term.enter_gnu_screen()
            before = term._tmux("display", "-p", "#{pane_title}").stdout
            # screen's terminfo has 8 colours: the word is only green.
            term.run(f"{NO_DESKTOP} {PROMO}; echo EXIT=$?")
            wait_colours(term, [GREEN])
            term.send("C-c")
            wait_exit_line(term)
            after = term._tmux("display", "-p", "#{pane_title}").stdout
            assert after == before, ("GNU screen" if inside_screen else "tmux", before, after)


def kitty_by_query():
    """Over SSH TERM names no kitty: the protocol's own query finds it, and
    a terminal that does not answer it gets symbols."""
    for answers_kitty in (True, False):
        session = terminal_reader.Session(PROMO, rows=25, columns=80, pixels=(800, 500), kitty=answers_kitty)
        try:
            session.run_for(1.0)
            assert terminal_reader.KITTY_QUERY in session.data, session.data[:200]
            images = b"\x1b_Ga=T,i=1" in session.data
            assert images == answers_kitty, (answers_kitty, session.data[:300])
            session.end_show()
        finally:
            session.close()


def pictures_it_cannot_show():
    """tmux drops sixels: asked for them, the show goes in symbols (green on
    the screen, not black) and says so at the end. A terminal that can
    hold no picture ends as without a display: the BGI error, exit 1 and
    one line saying why."""
    with Terminal(80, 25) as term:
        term.run(f"{NO_DESKTOP} {PROMO} --terminal=sixel; echo EXIT=$?")
        wait_colours(term, [GREEN, LIGHT_GREEN])
        term.send("C-c")
        screen = wait_exit_line(term)
        assert "EXIT=255" in screen, screen
        assert "promo: tmux does not pass sixels on; the show was in symbols." in screen, screen
    # vt100 has no colours, as terminfo says whatever libchafa guesses: the
    # show goes in the terminal's own two.
    session = terminal_reader.Session(PROMO, rows=25, columns=80, term="vt100")
    try:
        session.run_for(1.5)
        colour = re.compile(rb"\x1b\[[0-9;]*(?:[34]8;|\b[349][0-7]\b)[0-9;]*m")
        assert session.frames > 0 and not colour.search(session.data), colour.search(session.data)
        session.end_show()
    finally:
        session.close()
    for term_type in ("dumb", ""):
        session = terminal_reader.Session(PROMO, rows=25, columns=80, term=term_type)
        try:
            code = session.wait_exit()
            text = session.data.decode(errors="replace")
            assert code == 1, (term_type, code, text)
            assert "BGI Error: Graphics not initialized (use InitGraph)" in text, text
            assert "cannot hold a picture" in text, text
            assert "\x1b[?1049h" not in text, text
        finally:
            session.close()


def lost_terminal():
    session = terminal_reader.Session(PROMO, rows=25, columns=80)
    session.run_for(1.0)
    os.close(session.fd)
    session.fd = None
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        pid, status = os.waitpid(session.pid, os.WNOHANG)
        if pid:
            assert os.waitstatus_to_exitcode(status) == 129, status
            return
        time.sleep(0.05)
    os.kill(session.pid, signal.SIGKILL)
    raise AssertionError("promo kept running without its terminal")


def xterm_sixel():
    from xvfb_display import Display
    with Display("1024x768x24") as display:
        env = dict(display.env, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        work = terminal_reader.scratch_folder()
        size_file, exit_file = os.path.join(work, "size"), os.path.join(work, "exit")
        # The window's size in pixels as promo sees it, then the show; the
        # mode is found by asking xterm, as a VT340 it names sixels.
        script = (f"python3 -c \"import fcntl,termios,struct;print(*struct.unpack('4H', fcntl.ioctl(0, "
                  f"termios.TIOCGWINSZ, bytes(8))))\" > {size_file}; unset DISPLAY; {PROMO}; "
                  f"echo $? > {exit_file}; sleep 30")
        command = ["xterm", "-ti", "vt340", "-geometry", "80x25", "-fa", "Monospace", "-fs", "10",
                   "-T", "promo-sixel", "-e", "sh", "-c", script]
        xterm = subprocess.Popen(command, env=env)
        # On a loaded machine xterm now and then fails to reach a server
        # that has only just started; it is started again then.
        for _ in range(3):
            time.sleep(0.5)
            if xterm.poll() is None:
                break
            xterm = subprocess.Popen(command, env=env)
        try:
            window = display.find_window("promo-sixel")
            camera = wait_picture(display, window, [GREEN, LIGHT_GREEN], os.path.join(work, "camera.png"))
            assert not any(camera.get(c) for c in (RED, MAGENTA)), camera
            display.key(window, "l")
            final = wait_picture(display, window, [MAGENTA, LIGHT_MAGENTA, RED, LIGHT_RED],
                                 os.path.join(work, "final.png"), timeout=15)
            assert not any(final.get(c) for c in (GREEN, LIGHT_GREEN)), final
            rows, columns, width_px, height_px = map(int, open(size_file).read().split())
            check_unscrolled(display.capture(window), rows, columns, width_px, height_px)
            display.key(window, "x")
            deadline = time.monotonic() + 5
            while not os.path.exists(exit_file) or not open(exit_file).read().strip():
                assert time.monotonic() < deadline, "promo did not end"
                time.sleep(0.05)
            assert open(exit_file).read().strip() == "0"
        except BaseException:
            # The screenshots stay behind for a look at what went wrong.
            print("pictures kept in", work)
            raise
        else:
            shutil.rmtree(work)
        finally:
            xterm.terminate()
            xterm.wait(timeout=10)


# U+1FB00 to U+1FB3B in UTF-8.
SEXTANT = re.compile(rb"\xf0\x9f\xac[\x80-\xbb]")


def xterm_glyphs():
    """xterm draws no sextants and no font on the desktop has them: the show
    there goes in the block elements its font has (none of what promo
    sends to it is a sextant), and the letters show solid. A terminal that
    says it is VTE gets sextants, as it draws them itself. The screenshots
    are kept with EMBERFALL_PICTURES set."""
    from xvfb_display import Display
    areas, sent = {}, {}
    with Display("1024x768x24") as display:
        for name, extra in (("blocks", ""), ("sextants", "VTE_VERSION=7006 ")):
            work = terminal_reader.scratch_folder()
            # script(1) keeps what promo sent to xterm, on a terminal of its own.
            typescript = os.path.join(work, "typescript")
            script = f"unset DISPLAY COLORTERM; {extra}script -qfc {PROMO} {typescript}; sleep 30"
            env = dict(display.env, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
            title = "promo-glyphs-" + name
            xterm = subprocess.Popen(["xterm", "-geometry", "80x25", "-fa", "Monospace", "-fs", "10",
                                      "-T", title, "-e", "sh", "-c", script], env=env)
            try:
                window = display.find_window(title)
                time.sleep(1.0)
                display.key(window, "l")
                # xterm shows 24-bit colours in its nearest of 256: the
                # letters' colour is the nearest PC colour.
                deadline = time.monotonic() + 15
                while True:
                    image = display.capture(window)
                    magenta = sum(n for rgb, n in image.colours().items()
                                  if pc_colour_of(rgb) in (MAGENTA, LIGHT_MAGENTA))
                    if magenta > 200 or time.monotonic() > deadline:
                        break
                    time.sleep(0.2)
                # The final frame stands still: one more look, once it is whole.
                time.sleep(1.0)
                image = display.capture(window)
                image.write_png(os.path.join(work, name + ".png"))
                pictures = os.environ.get("EMBERFALL_PICTURES")
                if pictures:
                    image.write_png(os.path.join(pictures, f"promo-{name}-xterm.png"))
                areas[name] = sum(n for rgb, n in image.colours().items()
                                  if pc_colour_of(rgb) in (MAGENTA, LIGHT_MAGENTA))
                with open(typescript, "rb") as f:
                    sent[name] = len(SEXTANT.findall(f.read()))
            except BaseException:
                print("pictures kept in", work)
                raise
            else:
                shutil.rmtree(work, ignore_errors=True)
            finally:
                xterm.terminate()
                xterm.wait(timeout=10)
    print(f"final frame in xterm: magenta pixels {areas}; sextants sent {sent}")
    assert sent["blocks"] == 0 and sent["sextants"] > 0, sent
    assert areas["blocks"] > 2000, areas


def wait_picture(display, window, wanted, png, timeout=10.0, least=40):
    deadline = time.monotonic() + timeout
    while True:
        try:
            image = display.capture(window)
        except subprocess.CalledProcessError:
            # Not mapped yet.
            assert time.monotonic() < deadline, "the window never showed"
            time.sleep(0.1)
            continue
        counts = {}
        for (r, g, b), n in image.colours().items():
            pc = pc_colour_of((r, g, b), exact=True)
            if pc is not None:
                counts[pc] = counts.get(pc, 0) + n
        if all(counts.get(c, 0) >= least for c in wanted):
            image.write_png(png)
            return counts
        if time.monotonic() > deadline:
            image.write_png(png)
            raise AssertionError(f"wanted {wanted}, saw {counts}; picture in {png}")
        time.sleep(0.1)


def check_unscrolled(image, rows, columns, width_px, height_px):
    """"Hit that key!" stands where the page puts it (its top at y = 300 of
    350) in a picture laid out as promo lays it out; had a sixel scrolled
    the screen, it would stand a row (17 pixels here) or more higher."""
    cell_width, cell_height = width_px // columns, height_px // rows
    usable_rows = rows - 1
    picture_width = min(columns * cell_width, usable_rows * cell_height * 4 / 3)
    picture_height = int(picture_width * 3 / 4)
    picture_rows = -(-picture_height // cell_height)
    # The window's own border, then xterm's inner border of 2 pixels.
    origin = (image.height - height_px) // 2 + 2
    expected = origin + (usable_rows - picture_rows) // 2 * cell_height + 300 * picture_height / 350
    # The prompt is the only light red in the lower left; the letters of
    # ERIK stand higher.
    light_red = [y for y, row in enumerate(image.rows) if y > image.height * 0.7
                 and any(pc_colour_of(p, exact=True) == LIGHT_RED for p in row[: image.width // 4])]
    assert light_red, "no prompt found"
    assert abs(min(light_red) - expected) <= 4, (min(light_red), expected)


CASES = {
    "symbols_80x25": lambda: whole_show(80, 25),
    "symbols_200x60": lambda: whole_show(200, 60),
    "ctrl_c": ctrl_c,
    "signals": signals,
    "resize": resize,
    "endings": endings,
    "early_signals": early_signals,
    "last_signals": last_signals,
    "help_into_full_device": help_into_full_device,
    "no_terminal": no_terminal,
    "fast_reader": fast_reader,
    "slow_reader": slow_reader,
    "silent_terminal": silent_terminal,
    "kitty": kitty,
    "distant_link": distant_link,
    "split_answers": split_answers,
    "status_unanswered": status_unanswered,
    "kitty_by_query": kitty_by_query,
    "gnu_screen": gnu_screen,
    "multiplexer_titles": multiplexer_titles,
    "pictures_it_cannot_show": pictures_it_cannot_show,
    "lost_terminal": lost_terminal,
    "xterm_sixel": xterm_sixel,
    "xterm_glyphs": xterm_glyphs,
}

CASES[CASE]()
print("ok", CASE)
