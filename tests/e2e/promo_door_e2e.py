# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo as a BBS door, seen from the caller's side of a loopback telnet
connection: the final frame as the caller's screen shows it, cell by cell
beside the picture drawn from the kernel's own page; only code page 437
and ANSI-BBS on the line; a hang-up mid-show; a caller that never answers
the cursor query; a caller behind a 2,400 bps line.
Usage: promo_door_e2e.py PROMO DOOR_SHOW_FIXED CASE"""

import os
import select
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ansi_bbs_screen import screen_of  # noqa: E402
from bbs_stand_in import CPR_QUERY, BbsStandIn, start_stdio_pipe, start_stdio_pty  # noqa: E402
from door_caller import ATTRIBUTES_QUERY, DoorCaller, end_call, pump, xterm_calling  # noqa: E402
import e2e_case  # noqa: E402

PROMO, FIXED = sys.argv[1], sys.argv[2]
CLOSING_LINE = "Play Emberfall today on a BBS near you!"
# The glyphs the picture is made of: the shades, the full and the half blocks.
# The shape glyphs above 127: shades, line characters, blocks and half
# blocks, the middle dot. The words are ASCII.
PICTURE_BYTES = {176, 177, 178, 179, 191, 192, 193, 196, 197, 217, 218, 219, 220, 221, 222, 223, 250}
# The final word's colours: "DARNEL" in light magenta on magenta.
FINAL_COLOURS = {13, 5}


def screen_bytes(caller):
    return bytes(caller.data).replace(ATTRIBUTES_QUERY, b"")


def shows_final_word(caller):
    screen = caller.screen
    return any(screen.cell(column, row).fg in FINAL_COLOURS and screen.cell(column, row).char != " "
               for row in range(1, 26) for column in range(1, 81))


def show(door, folder, **options):
    """A stand-in BBS and one caller of the door on it."""
    stand_in = BbsStandIn()
    return stand_in, DoorCaller(stand_in, door, folder, **options)


def look_alike(a, b):
    """A blank shows no foreground, a full block no background."""
    if a.char != b.char:
        return False
    if a.char != " " and a.fg != b.fg:
        return False
    return a.char == "\u2588" or a.bg == b.bg


def wait_exit(caller, seconds):
    end = time.monotonic() + seconds
    while caller.process.poll() is None and time.monotonic() < end:
        pump([caller], 0.05)
    pump([caller], 0.2)
    return caller.process.poll()


def end_the_show(caller):
    """L lets the letters settle; once "DARNEL" is there, a key ends it."""
    caller.send(b"L")
    assert pump([caller], 20, lambda: shows_final_word(caller)), "the final frame never came"
    caller.send(b" ")


def end_after_settling(caller, settle_s=4.0):
    """L, and a key once the letters have had settle_s to settle (for a
    caller without the screen model); the exit code."""
    caller.send(b"L")
    pump([caller], settle_s)
    caller.send(b" ")
    return wait_exit(caller, 10)


def require_telnet():
    e2e_case.require_tools("telnet")


def case_final_frame():
    """The show with the fixed random source to its end, called with
    Debian's telnet client: the last picture the caller's screen shows
    before the closing line is, cell for cell, the one the encoder draws
    from the kernel's finished page; no telnet negotiation on the screen."""
    with tempfile.TemporaryDirectory() as folder:
        expected_path = os.path.join(folder, "expected.bin")
        require_telnet()
        stand_in, caller = show(FIXED, folder, extra_args=(f"--expected={expected_path}",), telnet_program=True)
        try:
            pump([caller], 1.0)
            end_the_show(caller)
            code = wait_exit(caller, 10)
            assert code == 0, f"exit code {code}: {caller.process.stderr.read().decode(errors='replace')}"
            pump([caller], 1.0, lambda: b"Connection closed" in caller.data)
        finally:
            caller.close()
            stand_in.close()
        data = screen_bytes(caller)
        # telnet's own lines come before the door's bytes, which start by
        # turning doorway mode on, and after them.
        data = data[data.index(b"\x1b[=255h"):data.rindex(b"\x1b[=255l") + len(b"\x1b[=255l")]
        # The closing line's clear is the last; the final frame is before it.
        final = data[:data.rindex(b"\x1b[2J")]
        shown = screen_of(final)
        expected = screen_of(open(expected_path, "rb").read())
        wrong = [(column, row, shown.cell(column, row), expected.cell(column, row))
                 for row in range(1, 26) for column in range(1, 81)
                 if not look_alike(shown.cell(column, row), expected.cell(column, row))]
        assert not wrong, f"{len(wrong)} cells differ, the first: {wrong[:3]}"
        drawn = sum(expected.cell(column, row).char != " " for row in range(1, 26) for column in range(1, 81))
        assert drawn > 100, f"only {drawn} cells drawn: no picture to compare"
        after = screen_of(data)
        assert after.text(1).startswith(CLOSING_LINE), after.lines()[:3]
        assert after.cell(1, 1).fg == 3, "the closing line is cyan"
        # What telnet shows is the door's bytes alone: negotiation is
        # telnet's, and none of its bytes (IAC and the verbs) is on screen.
        assert not set(data) & set(range(251, 256)), "telnet bytes on the screen"


def case_code_page_only():
    """Every byte the caller gets is ANSI-BBS or code page 437: the picture's
    glyphs and nothing else above 127, no telnet talk on the screen."""
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder)
        try:
            pump([caller], 2.0)
            end_the_show(caller)
            assert wait_exit(caller, 10) == 0
        finally:
            caller.close()
            stand_in.close()
        data = screen_bytes(caller)
        screen_of(data)  # raises on anything outside ANSI-BBS, or on UTF-8
        high = {byte for byte in data if byte > 127}
        assert high <= PICTURE_BYTES, f"bytes beyond the picture's glyphs: {sorted(high - PICTURE_BYTES)}"
        assert 255 not in data, "telnet's IAC reached the screen"
        assert caller.frames > 10, f"{caller.frames} frames"


def case_lost_connection():
    """The caller hangs up mid-show: promo ends at once, exit code 90."""
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder)
        try:
            pump([caller], 1.5)
            assert caller.frames > 5, f"{caller.frames} frames before the hang-up"
            caller.hang_up()
            start = time.monotonic()
            code = caller.process.wait(timeout=10)
            took = time.monotonic() - start
        finally:
            caller.close()
            stand_in.close()
        assert code == 90, f"exit code {code}"
        assert took < 1.0, f"{took:.2f} s to notice the hang-up"


def case_silent_caller():
    """A terminal that never answers the cursor query: a frame every 2.5 s,
    and the keys still end the show."""
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder, answer=False)
        try:
            pump([caller], 6.0)
            assert 2 <= caller.frames <= 4, f"{caller.frames} frames in 6 s"
            assert end_after_settling(caller, 6.0) == 0
        finally:
            caller.close()
            stand_in.close()
        assert screen_of(screen_bytes(caller)).text(1).startswith(CLOSING_LINE)


def case_slow_caller():
    """A caller at 2,400 bps (240 bytes a second): at most one frame is on
    its way at a time, so frames are dropped, never queued, and a key is
    answered within the time the line takes for what is on it."""
    rate = 240
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder, bytes_per_second=rate)
        try:
            pump([caller], 15.0)
            frames = caller.frames
            # The first frame draws everything; then each frame is a change.
            assert frames >= 3, f"{frames} frames in 15 s"
            assert caller.largest_in_flight <= caller.largest_frame, \
                f"{caller.largest_in_flight} bytes on the line, the largest frame {caller.largest_frame}"
            caller.send(b"L")
            start = time.monotonic()
            assert pump([caller], 60, lambda: shows_final_word(caller)), "the final frame never came"
            settled = time.monotonic() - start
            caller.send(b" ")
            code = wait_exit(caller, 30)
            assert code == 0, f"exit code {code}"
        finally:
            caller.close()
            stand_in.close()
        print(f"2,400 bps: {frames} frames in 15 s, at most {caller.largest_in_flight} bytes on the line,"
              f" the largest frame {caller.largest_frame} bytes, {settled:.1f} s from L to the final frame")
        # Between the key and the final frame stand the frame on the line,
        # one of the settling (which takes 1.5 s of the show) and the final.
        assert settled <= 3 * caller.largest_frame / rate + 3, \
            f"{settled:.1f} s to the final frame, the largest frame {caller.largest_frame} bytes"


def case_doorway_keys():
    """Keys as the PC gave them, in doorway mode: NUL and the scan code. An
    extended key whose scan code is 76 (the keypad's 5) ends the camera
    phase as 'L' does, so the show settles and ends without a letter."""
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder)
        try:
            pump([caller], 1.0)
            assert caller.screen.doorway, "doorway mode is on during the show"
            caller.send(b"\x00\x48")  # cursor up, as a scan code: the view moves, the show goes on
            pump([caller], 1.0)
            assert not shows_final_word(caller)
            caller.send(b"\x00\x4c")
            assert pump([caller], 20, lambda: shows_final_word(caller)), "the final frame never came"
            caller.send(b"\x00\x3b")  # F1, a key without a character, ends it too
            code = wait_exit(caller, 10)
        finally:
            caller.close()
            stand_in.close()
        assert code == 0, f"exit code {code}"
        assert caller.screen.doorway_switches == [True, False], caller.screen.doorway_switches


def case_ascii_caller():
    """A caller with plain ASCII (DOOR32.SYS emulation 0): whole screens of
    ASCII stand-ins, a form feed before each, every 3 s; no colour, no
    control sequence and no byte above 127 from the show; the words the
    show writes as text; the closing line as plain text."""
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder, emulation=0, screen=False)
        try:
            pump([caller], 7.0)
            code = end_after_settling(caller)
        finally:
            caller.close()
            stand_in.close()
        assert code == 0, f"exit code {code}"
        data = bytes(caller.data)
        show_bytes = data[data.index(b"\f"):data.index(CLOSING_LINE.encode()) + len(CLOSING_LINE)]
        assert b"\x1b" not in show_bytes and max(show_bytes) < 128, "colour or control sequences for ASCII"
        # Nor from the door's start and end: no doorway switch, size query or
        # resets, which a plain terminal would show as text.
        assert b"\x1b" not in data, f"control sequences for ASCII: {data[:60]!r} ... {data[-60:]!r}"
        screens = show_bytes.split(b"\f")[1:]
        assert 4 <= len(screens) <= 7, f"{len(screens)} screens in 11 s"
        drawn = [screen for screen in screens if screen.strip()]
        assert drawn, "no screen had anything drawn"
        for screen in screens[:-1]:
            lines = screen.split(b"\r\n")
            assert len(lines) <= 25 and max(len(line) for line in lines) <= 79, [len(line) for line in lines]
            assert all(32 <= byte < 127 for byte in screen.replace(b"\r\n", b"")), set(screen)
        assert any(b"This program by:" in screen for screen in screens[:-1]), screens
        assert screens[-1].startswith(CLOSING_LINE.encode())


def case_sixel_caller():
    """A terminal whose device attributes name sixels (4) gets each frame
    as a sixel image, still paced by the cursor position answers."""
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder, screen=False)
        try:
            assert pump([caller], 3.0, lambda: ATTRIBUTES_QUERY in caller.data), "no attributes query"
            caller.send(b"\x1b[?62;4;22c")
            pump([caller], 2.0)
            images = bytes(caller.data).count(b"\x1bP")
            assert images >= 20, f"{images} sixel images in 2 s"
            assert abs(images - caller.frames) <= 3, f"{images} images, {caller.frames} queries answered"
            code = end_after_settling(caller)
        finally:
            caller.close()
            stand_in.close()
        assert code == 0, f"exit code {code}"
        assert CLOSING_LINE.encode() in bytes(caller.data)


def read_answering(read_fd, write_fd, seconds, data):
    """Reads a door on standard I/O for seconds, answering its cursor
    position queries; False once its output has ended."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([read_fd], [], [], 0.02)
        if ready:
            try:
                chunk = os.read(read_fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                return False
            asked = data.count(CPR_QUERY)
            data += chunk
            os.write(write_fd, b"\x1b[25;80R" * (data.count(CPR_QUERY) - asked))
    return True


def case_standard_io():
    """promo --door without a drop file, on a pseudo-terminal and on pipes
    as its standard input and output: the show runs paced by the answers,
    ends with the closing line on a key, and a closed pipe is a lost
    connection (exit code 90)."""
    with tempfile.TemporaryDirectory() as folder:
        pid, fd = start_stdio_pty([os.path.abspath(PROMO)], folder)
        data = bytearray()
        try:
            read_answering(fd, fd, 2.0, data)
            frames = data.count(CPR_QUERY)
            os.write(fd, b"L")
            read_answering(fd, fd, 4.0, data)
            os.write(fd, b" ")
            read_answering(fd, fd, 5.0, data)
        finally:
            _, status = os.waitpid(pid, 0)
            os.close(fd)
        assert frames > 20, f"{frames} frames in 2 s on a pseudo-terminal"
        assert os.waitstatus_to_exitcode(status) == 0, status
        screen = screen_of(bytes(data).replace(ATTRIBUTES_QUERY, b""))
        assert screen.text(1).startswith(CLOSING_LINE), screen.lines()[:2]

        door = start_stdio_pipe([os.path.abspath(PROMO)], folder)
        data = bytearray()
        try:
            read_answering(door.stdout.fileno(), door.stdin.fileno(), 2.0, data)
            door.stdin.close()
            code = door.wait(5)
        finally:
            if door.poll() is None:
                door.kill()
                door.wait()
        assert data.count(CPR_QUERY) > 20, f"{data.count(CPR_QUERY)} frames in 2 s on pipes"
        assert code == 90, f"exit code {code} for a closed pipe"


def case_time_up():
    """A caller without minutes left: the door ends at once with the
    layer's notice, exit code 91."""
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder, minutes=0)
        try:
            code = wait_exit(caller, 10)
        finally:
            caller.close()
            stand_in.close()
        assert code == 91, f"exit code {code}"
        assert "used up" in caller.screen.text(1), caller.screen.lines()[:2]
        assert caller.screen.doorway_switches[-1] is False


def case_idle():
    """No key for --idle=2 minutes (of 2 s each here): the show ends with
    the layer's notice, exit code 92, while frames went on the whole time."""
    minute_ms = 2000
    with tempfile.TemporaryDirectory() as folder:
        stand_in, caller = show(PROMO, folder, extra_args=("--idle=2",), screen=False,
                                env={"EMBERFALL_DOOR_MINUTE_MS": str(minute_ms)})
        try:
            started = time.monotonic()
            code = wait_exit(caller, 20)
            took = time.monotonic() - started
        finally:
            caller.close()
            stand_in.close()
        assert code == 92, f"exit code {code}"
        # The idle time runs from the door's start, a little before
        # `started`; a loaded machine ends it a little late.
        assert 3.5 <= took <= 7, took
        # 30 frames a second at the most, for 4 s.
        assert caller.frames > 60, f"{caller.frames} frames in the idle time"
        assert b"No key for 2 minutes" in caller.data


def case_xterm_picture():
    """What a caller sees: xterm under Xvfb running Debian's telnet client
    through luit in code page 437, at the final frame of the fixed show:
    "DARNEL" in magenta blocks, the words as text, the stars as dots. With
    EMBERFALL_PICTURES the picture is kept there. Skipped without Debian's
    luit package, which the set-up leaves out (see scripts/setup.sh)."""
    e2e_case.require_tools("xterm", "telnet", "Xvfb", "xdotool", "xwd")
    from bbs_stand_in import require_luit_cp437
    require_luit_cp437()
    from xvfb_display import Display
    from terminal_colours import pc_colour_of
    with tempfile.TemporaryDirectory() as folder, Display("1024x768x24") as display, BbsStandIn() as stand_in:
        title = "promo-door"
        xterm = xterm_calling(display, stand_in.port, title)
        door = None
        try:
            connection = stand_in.accept(15)
            door = stand_in.start_door([os.path.abspath(FIXED)], folder, connection,
                                       extra_args=(f"--expected={os.path.join(folder, 'expected.bin')}",))
            connection.close()
            window = display.find_window(title)
            time.sleep(1.5)
            display.key(window, "l")
            time.sleep(4.0)
            picture = display.capture(window)
            pictures = os.environ.get("EMBERFALL_PICTURES")
            if pictures:
                picture.write_png(os.path.join(pictures, "promo-door.png"))
            colours = [pc_colour_of(pixel) for row in picture.rows for pixel in row]
            magenta = sum(1 for colour in colours if colour in FINAL_COLOURS)
            assert magenta > 500, f"{magenta} magenta pixels: no DARNEL"
            display.key(window, "space")
            assert door.wait(10) == 0
        finally:
            end_call(door, xterm)


if __name__ == "__main__":
    sys.exit(e2e_case.run_case(globals(), sys.argv[3]))
