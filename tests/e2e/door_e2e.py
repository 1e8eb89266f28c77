# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""bbsconfig as a BBS door, as callers reach it: over an inherited telnet
socket from the stand-in BBS (with Debian's telnet client, or a scripted
caller), and on standard input and output through a pseudo-terminal and
through pipes. What the caller receives is read by the ANSI-BBS screen
model, which fails on anything a BBS terminal must not be sent."""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ansi_bbs_screen import ANSI_TO_PC, AnsiBbsScreen  # noqa: E402
from bbs_stand_in import (BbsStandIn, Caller, door32_lines, require_luit_cp437, start_stdio_pipe, start_stdio_pty,  # noqa: E402
                          telnet_client, write_drop_file)
from door_caller import end_call, xterm_calling  # noqa: E402
from e2e_case import require_tools, run_case  # noqa: E402

CONNECTION_LOST, TIME_UP, IDLE, DROP_FILE_FAULT = 90, 91, 92, 2
# The door's minute for the time rules' cases, which would otherwise wait
# real minutes.
SHORT_MINUTE_S = 3
SHORT_MINUTE = {"EMBERFALL_DOOR_MINUTE_MS": str(SHORT_MINUTE_S * 1000)}
OLD_FILE = b"SYSOPFIRST Ann\r\nSYSOPLAST Other\r\nBBSNAME Old Harbour\r\nBBSTYPE DOORSYS\r\n"
NOTICE = "Emberfall is copyright Erik Darnel. All rights reserved."
# bbsconfig's screens, each reached from the main screen by its keys and
# known by a text it shows; "" is the main screen itself.
SCREENS = [("main", b"", "(Q)uit without saving"), ("drop_file", b"d", "[select drop-file type]"),
           ("fossils", b"f", "(1)"), ("locked_baud", b"l", "[Locked Baud]"), ("com_port", b"c", "[com-port]"),
           ("sysop_name", b"s", "(F)irst Name"), ("bbs_name", b"b", "(B)BS Name"),
           ("help", b"?", "Help: Main screen")]


def new_work(old=OLD_FILE):
    work = tempfile.mkdtemp(prefix="emberfall-door-")
    if old is not None:
        with open(os.path.join(work, "EFLBBS.CFG"), "wb") as f:
            f.write(old)
    return work


def saved(work):
    with open(os.path.join(work, "EFLBBS.CFG"), "rb") as f:
        return f.read()


def only_the_file(work):
    """Nothing but the settings file is left in the folder: no temporary
    file of a save cut short."""
    left = sorted(name for name in os.listdir(work) if not name.upper().endswith(".SYS"))
    assert left == ["EFLBBS.CFG"], left


class SocketDoor:
    """The door started by the stand-in BBS, with a scripted caller on the
    other end of the socket."""

    def __init__(self, binary, work, answer_cursor=True, minutes=60, emulation=1, extra_args=(), env=None):
        self.bbs = BbsStandIn()
        self.client = socket.create_connection(("127.0.0.1", self.bbs.port))
        connection = self.bbs.accept()
        self.door = self.bbs.start_door([binary], work, connection, minutes=minutes, emulation=emulation,
                                        extra_args=extra_args, env=env)
        self.caller = Caller(self.client.fileno(), answer_cursor=answer_cursor)

    def finish(self, timeout=10):
        code = self.door.wait(timeout)
        self.caller.read_to_end(1)
        return code

    def close(self):
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        self.door.stdout.close()
        self.door.stderr.close()
        self.client.close()
        self.bbs.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def back_and_quit(run):
    """Esc back to the main screen, Q, and the door's end as a quit."""
    run.caller.send(b"\x1b")
    run.caller.wait_text("(Q)uit without saving")
    run.caller.send(b"q")
    run.caller.wait_text(NOTICE)
    assert run.finish() == 0


def wait_exit(process, timeout):
    """The exit code of a Popen, and how long it took to come."""
    started = time.monotonic()
    code = process.wait(timeout)
    return code, time.monotonic() - started


# The terminal version's cells, read from tmux.

def tmux_cells(captured, rows=25):
    """(character, PC foreground) for every cell of a tmux capture with its
    colours (capture-pane -e): the terminal's default colour is light grey."""
    import re
    sgr = re.compile(r"\x1b\[([0-9;]*)m")
    result = []
    fg = 7
    for line in captured.split("\n")[:rows]:
        row, at = [], 0
        while at < len(line):
            match = sgr.match(line, at)
            if match:
                for value in [int(v) if v else 0 for v in match.group(1).split(";")]:
                    if value in (0, 39):
                        fg = 7
                    elif 30 <= value <= 37:
                        fg = ANSI_TO_PC[value - 30]
                    elif 90 <= value <= 97:
                        fg = ANSI_TO_PC[value - 90] + 8
                at = match.end()
                continue
            row.append((line[at], fg))
            at += 1
        row += [(" ", 7)] * (80 - len(row))
        result.append(row[:80])
    while len(result) < rows:
        result.append([(" ", 7)] * 80)
    return result


def model_cells(screen):
    return [[(screen.cell(c, r).char, screen.cell(c, r).fg) for c in range(1, 81)] for r in range(1, 26)]


def differences(terminal, door):
    """The cells that differ, a blank's colour aside."""
    found = []
    for r, (t_row, d_row) in enumerate(zip(terminal, door), start=1):
        for c, (t, d) in enumerate(zip(t_row, d_row), start=1):
            if t[0] != d[0] or (t[0] != " " and t[1] != d[1]):
                found.append((c, r, t, d))
    return found


def terminal_screens(binary, work):
    """Each screen of SCREENS as bbsconfig shows it in a terminal (tmux)."""
    from tmux_terminal import Terminal
    shots = {}
    with Terminal() as term:
        term.run(f"cd {work} && {binary} --no-mouse")
        term.wait_text("(Q)uit without saving")
        term.send("r")
        term.wait_text("[\u221a] Create")
        for name, keys, known in SCREENS:
            if keys:
                term.send(keys.decode())
            term.wait_text(known)
            time.sleep(0.3)
            shots[name] = tmux_cells(term.screen(colours=True))
            term.send("Escape")
            term.wait_text("(Q)uit without saving")
            time.sleep(0.2)
        term.send("q")
        term.wait_text(NOTICE)
    return shots


def walk_door_screens(caller):
    """The same walk as terminal_screens, through the door: each screen's
    cells."""
    shots = {}
    caller.wait_text("(Q)uit without saving")
    caller.send(b"r")
    caller.wait_text("[\u221a] Create")
    for name, keys, known in SCREENS:
        caller.send(keys)
        caller.wait_text(known)
        caller.settle(0.3)
        shots[name] = model_cells(caller.screen)
        caller.send(b"\x1b")
        caller.wait_text("(Q)uit without saving")
        caller.settle(0.2)
    caller.send(b"q")
    caller.wait_text(NOTICE)
    return shots


def assert_same_screens(terminal, door):
    for name, _, _ in SCREENS:
        wrong = differences(terminal[name], door[name])
        shown = "\n".join("".join(ch for ch, _ in row).rstrip() for row in door[name])
        assert not wrong, f"{name}: {len(wrong)} cells differ, first {wrong[:4]}; the door showed:\n{shown}"


def high_bytes_are_glyphs(data, terminal):
    """Every byte over 127 the door sent is the code page's byte for a glyph
    the terminal version shows."""
    glyphs = {ch for shot in terminal.values() for row in shot for ch, _ in row if ord(ch) > 127}
    sent = {bytes([b]).decode("cp437") if b != 251 else "\u221a" for b in data if b > 127}
    assert sent <= glyphs, f"bytes for {sent - glyphs} that no screen shows"
    assert "\u221a" in sent and "\u2550" in sent, sent


def case_telnet_screens(binary):
    """Debian's telnet client reaches the door through the stand-in BBS:
    every screen matches the terminal version's cells, no telnet
    negotiation reaches the screen, and the bytes are code page 437."""
    require_tools("telnet", "tmux")
    terminal = terminal_screens(binary, new_work())
    work = new_work()
    with BbsStandIn() as bbs:
        pid, fd = telnet_client(bbs.port)
        try:
            connection = bbs.accept()
            door = bbs.start_door([binary], work, connection)
            caller = Caller(fd, telnet=False)
            shots = walk_door_screens(caller)
            assert door.wait(10) == 0
            caller.settle(0.3)
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    # Everything the client printed went through the screen model: none of
    # it was outside ANSI-BBS, UTF-8 or a telnet command (IAC is 255).
    assert b"\xff" not in caller.raw, "a telnet command reached the caller's screen"
    assert_same_screens(terminal, shots)
    high_bytes_are_glyphs(caller.data, terminal)
    assert caller.screen.doorway_switches == [True, False], caller.screen.doorway_switches
    assert caller.screen.cursor_visible
    assert saved(work) == OLD_FILE, "Q must not write"


def case_telnet_typing(binary):
    """Keys typed in Debian's telnet client reach the door as typed: a name
    in code page 437 ended with Enter (the client sends CR NUL or CR LF), a
    cursor key, and the save."""
    require_tools("telnet")
    work = new_work()
    with BbsStandIn() as bbs:
        pid, fd = telnet_client(bbs.port)
        try:
            door = bbs.start_door([binary], work, bbs.accept())
            caller = Caller(fd, telnet=False)
            caller.wait_text("(Q)uit without saving")
            caller.send(b"b")
            caller.wait_text("(B)BS Name")
            caller.send(b"b")
            caller.wait_text("[enter new BBS name]")
            caller.send(b"Caf\x82 Nord\r")
            caller.wait_text("(B)BS Name [Caf\u00e9 Nord]")
            caller.send(b"\x1b")
            caller.wait_text("(Q)uit without saving")
            caller.send(b"l")
            caller.wait_text("[Locked Baud]")
            caller.settle(0.2)
            caller.send(b"\x1b[A")  # up from "not locked" wraps to 57600
            caller.wait_for(lambda s: s.cell(2, 15).char == "\u221a", what="the mark on 57600")
            caller.send(b"\x1b")
            caller.wait_text("(L)ocked-Baud [57600]")
            caller.send(b"e")
            caller.wait_text(NOTICE)
            assert door.wait(10) == 0
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    content = saved(work)
    assert b"BBSNAME Caf\x82 Nord\r\n" in content and b"LOCKBAUD 57600\r\n" in content, content


def case_pty_stdio(binary):
    """The standard-I/O form on a pseudo-terminal: the same screens, keys
    split across reads (a doorway key and a cursor key a byte at a time),
    and the settings saved."""
    work = new_work()
    pid, fd = start_stdio_pty([binary], work)
    try:
        caller = Caller(fd, telnet=False)
        caller.wait_text("(Q)uit without saving")
        caller.send(b"l")
        caller.wait_text("[Locked Baud]")
        caller.settle(0.2)
        caller.send_slowly(b"\x1b[B")  # down: 300
        caller.send_slowly(b"\x00\x50")  # doorway down: 600
        caller.wait_for(lambda s: s.cell(2, 8).char == "\u221a", what="the mark on 600")
        caller.send(b"\x1b")
        caller.wait_text("(L)ocked-Baud [600]")
        caller.send_slowly(b"\x00\x3b")  # doorway F1
        caller.wait_text("Help: Main screen")
        caller.send(b"\x1b")
        caller.wait_text("(Q)uit without saving")
        caller.send(b"e")
        caller.wait_text(NOTICE)
        _, status = os.waitpid(pid, 0)
        pid = None
        assert os.waitstatus_to_exitcode(status) == 0
        # What the door wrote after the notice (doorway mode's end among
        # it) may still wait in the terminal: read it to the end.
        caller.read_to_end(2)
    finally:
        if pid:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
    assert b"LOCKBAUD 600\r\n" in saved(work), saved(work)
    assert caller.screen.doorway_switches == [True, False], caller.screen.doorway_switches


def case_pipe_stdio(binary):
    """The standard-I/O form on pipes (no terminal modes): a name typed in
    code page 437 (CR LF and CR NUL both Enter) is saved as typed."""
    work = new_work()
    door = start_stdio_pipe([binary], work)
    try:
        caller = Caller(door.stdout.fileno(), door.stdin.fileno(), telnet=False)
        caller.wait_text("(Q)uit without saving")
        caller.send(b"b")
        caller.wait_text("(B)BS Name")
        caller.send(b"b")
        caller.wait_text("[enter new BBS name]")
        caller.send(b"Caf\x82 \x94\r\n")
        caller.wait_text("(B)BS Name [Caf\u00e9 \u00f6]")
        caller.send(b"\x1b")
        caller.wait_text("(Q)uit without saving")
        caller.send(b"e")
        caller.wait_text(NOTICE)
        code, _ = wait_exit(door, 10)
        assert code == 0, (code, door.stderr.read())
    finally:
        if door.poll() is None:
            door.kill()
        door.wait()
    assert b"BBSNAME Caf\x82 \x94\r\n" in saved(work), saved(work)


def go_to(caller, name):
    for screen, keys, known in SCREENS:
        if screen == name:
            caller.send(keys)
            caller.wait_text(known)
            caller.settle(0.2)
            return
    if name == "typing_name":
        caller.send(b"s")
        caller.wait_text("(F)irst Name")
        caller.send(b"f")
        caller.wait_text("[enter new first name]")
        caller.send(b"Half a na")
        caller.settle(0.2)
        return
    raise AssertionError(name)


def case_lost_connection(binary):
    """At every screen, a caller who hangs up (the socket closed, or reset)
    ends the door at once with its own exit code and nothing saved; so does
    a pty hung up and a pipe closed."""
    names = [name for name, _, _ in SCREENS] + ["typing_name"]
    for name in names:
        for how in ("close", "reset"):
            work = new_work()
            with SocketDoor(binary, work) as run:
                run.caller.wait_text("(Q)uit without saving")
                run.caller.send(b"r")  # a change that must not be saved
                run.caller.wait_text("[\u221a] Create")
                go_to(run.caller, name)
                if how == "reset":
                    run.client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                run.client.close()
                code, took = wait_exit(run.door, 10)
                error = run.door.stderr.read()
            assert code == CONNECTION_LOST, (name, how, code, error)
            assert took < 2.0, (name, how, took)
            assert saved(work) == OLD_FILE, (name, how)
            only_the_file(work)
            shutil.rmtree(work)
    # The pty's other end closed: a hang-up.
    work = new_work()
    pid, fd = start_stdio_pty([binary], work)
    caller = Caller(fd, telnet=False)
    caller.wait_text("(Q)uit without saving")
    caller.send(b"r")
    caller.wait_text("[\u221a] Create")
    os.close(fd)
    started = time.monotonic()
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == CONNECTION_LOST, status
    assert time.monotonic() - started < 2.0
    assert saved(work) == OLD_FILE
    # The pipes closed: the end of input, and no reader for the output.
    work = new_work()
    door = start_stdio_pipe([binary], work)
    caller = Caller(door.stdout.fileno(), door.stdin.fileno(), telnet=False)
    caller.wait_text("(Q)uit without saving")
    caller.send(b"r")
    caller.wait_text("[\u221a] Create")
    door.stdin.close()
    door.stdout.close()
    code, took = wait_exit(door, 10)
    assert code == CONNECTION_LOST and took < 2.0, (code, took, door.stderr.read())
    assert saved(work) == OLD_FILE


def case_lost_mid_save(binary):
    """The caller saves and hangs up in the same moment, over the socket and
    over a pty: the file is then the old one or the new one, each whole,
    and no temporary file is left behind."""
    # The file a finished save writes, from a run that nobody cut short.
    reference = new_work()
    with SocketDoor(binary, reference) as run:
        run.caller.wait_text("(Q)uit without saving")
        run.caller.send(b"r")
        run.caller.wait_text("[\u221a] Create")
        run.caller.send(b"e")
        assert run.finish() == 0
    new_file = saved(reference)
    assert new_file != OLD_FILE
    shutil.rmtree(reference)
    for form in ("socket", "pty"):
        for _ in range(5):
            work = new_work()
            if form == "socket":
                with SocketDoor(binary, work) as run:
                    run.caller.wait_text("(Q)uit without saving")
                    run.caller.send(b"r")
                    run.caller.wait_text("[\u221a] Create")
                    run.client.send(b"e")
                    run.client.close()
                    code, _ = wait_exit(run.door, 10)
            else:
                pid, fd = start_stdio_pty([binary], work)
                caller = Caller(fd, telnet=False)
                caller.wait_text("(Q)uit without saving")
                caller.send(b"r")
                caller.wait_text("[\u221a] Create")
                os.write(fd, b"e")
                os.close(fd)
                _, status = os.waitpid(pid, 0)
                code = os.waitstatus_to_exitcode(status)
            content = saved(work)
            assert content in (OLD_FILE, new_file), (form, content)
            # A finished save ends as saved (0); one the hang-up came before
            # ends as lost.
            assert code in (0, CONNECTION_LOST), (form, code)
            assert (code == 0) == (content != OLD_FILE) or code == CONNECTION_LOST, (form, code, content)
            only_the_file(work)
            shutil.rmtree(work)


def case_time_up(binary):
    """The caller's time from the drop file: with none left the door ends at
    once with a one-line notice; with a minute left it ends after that
    minute, keys or not, and doorway mode is off again."""
    work = new_work()
    with SocketDoor(binary, work, minutes=0) as run:
        code, took = wait_exit(run.door, 10)
        run.caller.read_to_end(2)
        assert code == TIME_UP, code
        assert took < 3.0, took
        assert run.caller.screen.lines()[0] == "Your time on the BBS is used up: the door closes.", \
            run.caller.screen.lines()
        assert run.caller.screen.doorway_switches == [True, False]
    # A minute of 3 s here: the rule is the same, the wait shorter.
    work = new_work()
    with SocketDoor(binary, work, minutes=1, env=SHORT_MINUTE) as run:
        started = time.monotonic()
        run.caller.wait_text("(Q)uit without saving")
        run.caller.send(b"r")  # a change; time up saves nothing
        last_key = 0
        while run.door.poll() is None and time.monotonic() - started < 15:
            if time.monotonic() - last_key > 0.5:
                run.caller.send(b"x")  # a key the main screen ignores, so idle never ends it
                last_key = time.monotonic()
            run.caller.pump(0.05)
        took = time.monotonic() - started
        assert run.door.poll() == TIME_UP, run.door.poll()
        # The minute runs from the door's start, a little before `started`;
        # a loaded machine (the sanitizer build beside other tests) ends it
        # a little late, which is still the minute, not idle's five.
        assert SHORT_MINUTE_S - 0.5 <= took <= SHORT_MINUTE_S + 3, took
        run.caller.read_to_end(2)
        assert "used up" in run.caller.screen.text(1)
        assert run.caller.screen.doorway_switches == [True, False]
    assert saved(work) == OLD_FILE


def case_idle(binary):
    """No key for --idle minutes ends the door with a one-line notice and
    nothing saved; a key restarts the wait. (A minute of 3 s here.)"""
    work = new_work()
    with SocketDoor(binary, work, extra_args=("--idle=1",), env=SHORT_MINUTE) as run:
        started = time.monotonic()
        run.caller.wait_text("(Q)uit without saving")
        run.caller.send(b"r")
        run.caller.wait_text("[\u221a] Create")
        # Half a minute in, a key: the minute starts again from here.
        while time.monotonic() - started < SHORT_MINUTE_S / 2:
            run.caller.pump(0.05)
        run.caller.send(b"s")
        key_at = time.monotonic()
        run.caller.wait_text("(F)irst Name")
        while run.door.poll() is None and time.monotonic() - key_at < 15:
            run.caller.pump(0.05)
        took = time.monotonic() - key_at
        assert run.door.poll() == IDLE, run.door.poll()
        # From the key, not from the start; a loaded machine (the sanitizer
        # build beside other tests) ends it a little late.
        assert SHORT_MINUTE_S - 0.3 <= took <= SHORT_MINUTE_S + 3, took
        run.caller.read_to_end(2)
        assert run.caller.screen.lines()[0] == "No key for 1 minute: the door closes.", run.caller.screen.lines()
    assert saved(work) == OLD_FILE


def case_bad_drop_files(binary):
    """A drop file that is missing, too large, malformed or names a line a
    door cannot use ends the door at once: one line on standard error,
    nothing sent, exit code 2; a FIFO in its place does not hang it."""
    folder = tempfile.mkdtemp(prefix="emberfall-drop-")
    fifo = os.path.join(folder, "fifo", "DOOR.SYS")
    os.makedirs(os.path.dirname(fifo))
    os.mkfifo(fifo)
    cases = [
        ("missing", os.path.join(folder, "DOOR32.SYS"), None, "No such file"),
        ("too large", "DOOR32.SYS", b"0\r\n" * 10000, "larger than"),
        ("garbage", "DOOR32.SYS", b"\x00\x01binary", "NUL"),
        ("serial", "DOOR32.SYS", "\r\n".join(door32_lines(1, 1)).encode(), "serial line"),
        ("socket not inherited", "DOOR32.SYS", "\r\n".join(door32_lines(2, 77)).encode(), "not an open socket"),
        ("short DOOR.SYS", "door.sys", b"COM1:\r\n2400\r\n", "2 lines"),
        ("bad DORINFO1.DEF graphics", "DORINFO1.DEF",
         b"\r\n".join([b"B", b"S", b"O", b"COM1", b"2400 BAUD", b"0", b"A", b"B", b"C", b"9", b"1", b"5"]), "line 10"),
        ("unknown name", "CALLINFO.BBS", b"x\r\n", "not a drop file name"),
        ("a FIFO", fifo, None, "not a regular file"),
        ("a folder", os.path.join(folder, "fifo"), None, "not a drop file name"),
    ]
    try:
        for name, path, content, said in cases:
            if content is not None:
                path = os.path.join(folder, path)
                with open(path, "wb") as f:
                    f.write(content)
            started = time.monotonic()
            result = subprocess.run([binary, f"--door={path}"], cwd=folder, capture_output=True, timeout=10,
                                    stdin=subprocess.DEVNULL)
            took = time.monotonic() - started
            lines = result.stderr.decode(errors="replace").splitlines()
            assert result.returncode == DROP_FILE_FAULT, (name, result.returncode, lines)
            assert len(lines) == 1 and said in lines[0] and lines[0].startswith("bbsconfig: drop file "), (name, lines)
            assert result.stdout == b"", (name, result.stdout)
            assert took < 2.0, (name, took)
            if content is not None:
                os.remove(path)
    finally:
        shutil.rmtree(folder)


def case_never_answers(binary):
    """A caller whose terminal never answers the cursor position query gets
    the screen at once at 80 x 25, and its keys (Esc included) work."""
    work = new_work()
    with SocketDoor(binary, work, answer_cursor=False) as run:
        started = time.monotonic()
        run.caller.wait_text("(Q)uit without saving")
        assert time.monotonic() - started < 2.0
        assert run.caller.screen.position_queries == 1
        run.caller.send(b"f")
        run.caller.wait_text("(1)")
        run.caller.settle(0.2)
        back_and_quit(run)


def case_small_caller_screen(binary):
    """A caller's terminal that answers 24 rows (the size question) is drawn
    on its 24 rows: nothing is written on a 25th that would scroll it."""
    work = new_work()
    with SocketDoor(binary, work) as run:
        run.caller.screen = AnsiBbsScreen(24, 80)
        run.caller.wait_text("(Q)uit without saving")
        run.caller.send(b"?")
        run.caller.wait_text("Help: Main screen")
        run.caller.settle(0.3)
        assert run.caller.screen.text(1).startswith("Emberfall BBS configuration."), run.caller.screen.lines()
        back_and_quit(run)


def case_ascii_caller(binary):
    """An ASCII caller (emulation 0) gets the same screens in ASCII
    stand-ins and no colour: no byte over 127, no SGR colour."""
    work = new_work()
    with SocketDoor(binary, work, emulation=0) as run:
        run.caller.wait_text("(Q)uit without saving")
        run.caller.send(b"r")
        run.caller.wait_for(lambda s: s.text(12).startswith("[") and s.text(12)[1] != " ", what="the mark")
        run.caller.send(b"?")
        run.caller.wait_text("Help: Main screen")
        run.caller.settle(0.3)
        back_and_quit(run)
        data = run.caller.data
    assert all(b < 128 for b in data), sorted({b for b in data if b > 127})
    import re
    colours = re.findall(rb"\x1b\[[0-9;]*[34][0-7]m", data)
    assert not colours, colours[:5]


def case_endings(binary):
    """Doorway mode is turned off and the cursor shown on every ending: Q,
    Ctrl-C (exit 255), and a SIGTERM from the BBS (143)."""
    def quit(run):
        run.caller.send(b"\x1b")
        run.caller.wait_text("(Q)uit without saving")
        run.caller.send(b"q")

    for name, act, expected in (("quit", quit, 0),
                                ("ctrl_c", lambda run: run.caller.send(b"\x03"), 255),
                                ("sigterm", lambda run: run.door.send_signal(signal.SIGTERM), 143)):
        work = new_work()
        with SocketDoor(binary, work) as run:
            run.caller.wait_text("(Q)uit without saving")
            run.caller.send(b"f")
            run.caller.wait_text("(1)")
            run.caller.settle(0.2)
            act(run)
            code = run.finish()
            assert code == expected, (name, code)
            assert run.caller.screen.doorway_switches == [True, False], (name, run.caller.screen.doorway_switches)
            assert run.caller.screen.cursor_visible, name
        assert saved(work) == OLD_FILE


def case_xterm_picture(binary):
    """What a caller sees: xterm under Xvfb running Debian's telnet client
    through luit in code page 437, on the main screen with the RIP mark and
    on the help panel. The help frame's double line runs unbroken across
    the cells (the PC's line glyph, not a stand-in such as "="), and the
    mark is green. The pictures are kept with EMBERFALL_PICTURES."""
    require_tools("xterm", "telnet")
    require_luit_cp437()
    from xvfb_display import Display
    from terminal_colours import pc_colour_of
    work = new_work()
    with Display("1024x768x24") as display, BbsStandIn() as bbs:
        title = "bbsconfig-door"
        xterm = xterm_calling(display, bbs.port, title)
        door = None
        try:
            connection = bbs.accept(15)
            door = bbs.start_door([binary], work, connection)
            window = display.find_window(title)
            time.sleep(1.5)
            display.key(window, "r")
            time.sleep(1.0)
            main = display.capture(window)
            display.key(window, "question")
            time.sleep(1.0)
            help_panel = display.capture(window)
            pictures = os.environ.get("EMBERFALL_PICTURES")
            if pictures:
                main.write_png(os.path.join(pictures, "bbsconfig-door-main.png"))
                help_panel.write_png(os.path.join(pictures, "bbsconfig-door-help.png"))
            cell_width = cell_grid(help_panel)[0]
            assert longest_run(help_panel, 2) > 40 * cell_width, longest_run(help_panel, 2) / cell_width
            assert longest_run(main, 2) == 0
            mark = cell_pixels(main, 2, 12)
            assert sum(1 for p in mark if pc_colour_of(p) in (2, 10)) > 5, "no green mark"
            display.key(window, "Escape")
            time.sleep(0.5)
            display.key(window, "q")
            assert door.wait(10) == 0
        finally:
            end_call(door, xterm)
            warnings = xterm.stderr.read().decode(errors="replace")
            assert "couldn't find" not in warnings, warnings


def cell_grid(image):
    """The cell size in pixels and where the first cell starts: xterm's
    border lies evenly around the 80 x 25 cells."""
    width, height = image.width // 80, image.height // 25
    return width, height, (image.width - 80 * width) // 2, (image.height - 25 * height) // 2


def cell_pixels(image, column, row):
    width, height, left, top = cell_grid(image)
    return [image.rows[y][x] for y in range(top + (row - 1) * height, top + row * height)
            for x in range(left + (column - 1) * width, left + column * width)]


def longest_run(image, row):
    """The longest unbroken run of lit pixels along any pixel row of a text
    row."""
    _, height, _, top = cell_grid(image)
    best = 0
    for y in range(top + (row - 1) * height, top + row * height):
        run = 0
        for pixel in image.rows[y]:
            run = run + 1 if sum(pixel[:3]) > 200 else 0
            best = max(best, run)
    return best


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], sys.argv[1]))
