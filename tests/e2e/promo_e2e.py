# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo end to end, in a real window.
Usage: promo_e2e.py BINARY CASE, or promo_e2e.py BINARY whole_show PICTURE_DIR
to keep the frames it checked as PNG files."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import run_case  # noqa: E402
from xvfb_display import Display  # noqa: E402

# The PC's default palette, by the numbers the show draws in.
GREEN, RED, MAGENTA = (0, 170, 0), (170, 0, 0), (170, 0, 170)
LIGHT_BLUE, LIGHT_GREEN = (85, 85, 255), (85, 255, 85)
LIGHT_RED, LIGHT_MAGENTA, WHITE = (255, 85, 85), (255, 85, 255), (255, 255, 255)
PALETTE = {(0, 0, 0), (0, 0, 170), GREEN, (0, 170, 170), RED, MAGENTA, (170, 85, 0),
           (170, 170, 170), (85, 85, 85), LIGHT_BLUE, LIGHT_GREEN, (85, 255, 255), LIGHT_RED,
           LIGHT_MAGENTA, (255, 255, 85), WHITE}
CLOSING = "Play Emberfall today on a BBS near you!\n"


def start(display, binary, *options, stdout=subprocess.PIPE):
    return subprocess.Popen([binary, *options], env=display.env, stdout=stdout,
                            stderr=subprocess.PIPE, text=True, cwd="/")


def camera_phase(colours):
    return {LIGHT_GREEN, GREEN, LIGHT_BLUE, WHITE} <= set(colours)


def final_frame(colours):
    return {LIGHT_MAGENTA, MAGENTA, LIGHT_RED, RED} <= set(colours) and LIGHT_GREEN not in colours


def settling(colours):
    return {LIGHT_RED, RED} <= set(colours) and LIGHT_GREEN not in colours


def prompt_shown(image, rect):
    """True when "Hit that key!" (light red, page rows 300 to 308 from the
    left) lies where the shown rectangle (x, y, width, height) puts it."""
    x, y, width, height = rect
    rows = image.rows[y + int(300 * height / 350):y + int(309 * height / 350)]
    return any(LIGHT_RED in row[x:x + int(110 * width / 640)] for row in rows)


def shown_rect(width, height):
    """The largest 4:3 rectangle in the window, centred."""
    if width * 3 >= height * 4:
        w, h = height * 4 // 3, height
    else:
        w, h = width, width * 3 // 4
    return ((width - w) // 2, (height - h) // 2, w, h)


def wait_for_picture(display, window, condition, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while True:
        image = display.capture(window)
        colours = image.colours()
        if condition(colours):
            return image
        if time.monotonic() > deadline:
            raise AssertionError(f"never saw {what}; colours were {sorted(colours.items())[:20]}")
        time.sleep(0.05)


def save(image, pictures, name):
    if pictures:
        image.write_png(os.path.join(pictures, name))


def case_whole_show(binary, pictures=None):
    with Display() as display:
        promo = start(display, binary)
        window = display.find_window("Emberfall")
        camera = wait_for_picture(display, window, camera_phase, "the camera phase")
        assert (camera.width, camera.height) == (640, 480), (camera.width, camera.height)
        # Sharp scaling: the rows between two source rows are blends.
        assert not set(camera.colours()) <= PALETTE, "no blended row at 350 to 480"
        save(camera, pictures, "camera.png")
        display.key(window, "l")
        final = wait_for_picture(display, window, final_frame, "the final frame")
        assert prompt_shown(final, (0, 0, 640, 480)), "no prompt at the bottom left"
        save(final, pictures, "final.png")
        assert promo.poll() is None, "promo ended before a key"
        display.key(window, "space")
        out, err = promo.communicate(timeout=10)
        assert promo.returncode == 0, (promo.returncode, err)
        assert out == CLOSING, repr(out)


def case_nearest(binary):
    with Display() as display:
        promo = start(display, binary, "--scale=nearest")
        window = display.find_window("Emberfall")
        camera = wait_for_picture(display, window, camera_phase, "the camera phase")
        # Nearest-neighbour scaling: only palette colours, never a blend.
        assert set(camera.colours()) <= PALETTE, set(camera.colours()) - PALETTE
        display.key(window, "ctrl+c")
        promo.communicate(timeout=10)
        assert promo.returncode == 255, promo.returncode
    result = subprocess.run([binary, "--scale=blurry"], capture_output=True, text=True, timeout=10)
    assert result.returncode == 2 and result.stderr.startswith("promo: unknown scale 'blurry'"), result


def row_weights(image):
    """Each source row's total weight in the picture read back: its own
    rows plus its share of the blended ones, from a page of alternating
    one-pixel rows that starts with a black one. A blended row is always
    between the row so far and the next one."""
    weights = [0.0]
    white = False  # the colour of the source row so far
    for row in image.rows:
        level = row[len(row) // 2][1] / 255.0  # green; the picture is grey
        if level in (0.0, 1.0):
            if (level == 1.0) != white:
                weights.append(0.0)
                white = not white
            weights[-1] += 1.0
        else:
            share = level if white else 1.0 - level
            weights[-1] += share
            weights.append(1.0 - share)
            white = not white
    return weights


def case_scaling(binary):
    """The alternating rows read back at 640 x 480 and 1920 x 1440: in
    sharp mode every source row weighs the same within 10 %; nearest gives
    some rows twice the weight of others."""
    pattern = os.path.join(os.path.dirname(binary), "window_pattern")
    for screen, size in (("1024x768x24", (640, 480)), ("2200x1650x24", (1920, 1440))):
        with Display(screen) as display:
            for mode in ("sharp", "nearest"):
                shown = subprocess.Popen([pattern, mode], env=display.env, stderr=subprocess.PIPE)
                window = display.find_window("Emberfall")
                image = wait_for_picture(display, window, lambda c: WHITE in c, "the pattern")
                assert (image.width, image.height) == size, (image.width, image.height)
                weights = row_weights(image)
                assert len(weights) == 350, (mode, size, len(weights))
                spread = max(weights) / min(weights)
                print(f"{mode} at {size[0]} x {size[1]}: row weights {min(weights):.3f} to "
                      f"{max(weights):.3f}, {spread:.2f} x")
                if mode == "sharp":
                    assert spread <= 1.1, (size, min(weights), max(weights))
                elif size == (640, 480):
                    assert spread >= 1.9, (size, min(weights), max(weights))
                shown.terminate()
                shown.wait(timeout=10)


def case_keypad_num_lock_off(binary):
    """A keypad key with Num Lock off steers as its grey twin and leaves
    no text to drop: the top-row 8 at "Hit that key!" still ends the wait."""
    with Display() as display:
        promo = start(display, binary)
        window = display.find_window("Emberfall")
        wait_for_picture(display, window, camera_phase, "the camera phase")
        display.key(window, "KP_Up", "KP_Delete", "l")
        wait_for_picture(display, window, final_frame, "the final frame")
        display.key(window, "8")
        out, err = promo.communicate(timeout=10)
        assert promo.returncode == 0, (promo.returncode, err)
        assert out == CLOSING, repr(out)


def case_key_burst(binary):
    """A thousand keys, then Esc: the 15-key buffer lets Esc act at once,
    not after a backlog of a thousand frames."""
    with Display() as display:
        promo = start(display, binary)
        window = display.find_window("Emberfall")
        wait_for_picture(display, window, camera_phase, "the camera phase")
        display.xdotool("windowfocus", "--sync", window)
        display.xdotool("type", "--delay", "0", "8" * 1000)
        display.xdotool("key", "Escape")
        sent = time.monotonic()
        wait_for_picture(display, window, settling, "the letters settling", timeout=5.0)
        print(f"Esc acted {time.monotonic() - sent:.2f} s after a burst of 1000 keys")
        display.key(window, "ctrl+c")
        promo.communicate(timeout=10)


def case_full_screen(binary):
    """F11 and Alt+Enter, and a window resized: the picture always fills
    the 4:3 rectangle of the window's actual size."""
    with Display() as display:
        promo = start(display, binary)
        window = display.find_window("Emberfall")
        wait_for_picture(display, window, camera_phase, "the camera phase")
        display.key(window, "l")
        wait_for_picture(display, window, final_frame, "the final frame")
        for keys in (("F11",), ("F11",), ("alt+Return",), ("alt+Return",)):
            display.key(window, *keys)
            time.sleep(0.3)
            image = display.capture(window)
            rect = shown_rect(image.width, image.height)
            assert prompt_shown(image, rect), (keys, image.width, image.height)
        # Wider than 4:3: black bars left and right of the picture.
        display.xdotool("windowsize", "--sync", window, "900", "500")
        deadline = time.monotonic() + 5
        while True:
            image = display.capture(window)
            rect = shown_rect(image.width, image.height)
            if image.width > 640 and prompt_shown(image, rect):
                break
            assert time.monotonic() < deadline, "the resized window never showed the picture in its rectangle"
            time.sleep(0.1)
        assert rect[0] > 0, (image.width, image.height)
        assert all(p == (0, 0, 0) for row in image.rows for p in row[:rect[0]]), "the bar is not black"
        display.key(window, "space")
        out, err = promo.communicate(timeout=10)
        assert promo.returncode == 0, (promo.returncode, err)


def case_closing_line_write(binary):
    """The closing line into a full disk, a closed pipe and a closed output:
    run-time error 101 on standard error, never a signal or a silent 0."""
    def run_to_the_end(display, stdout, close_pipe=False):
        promo = start(display, binary, stdout=stdout)
        if close_pipe:
            promo.stdout.close()
        window = display.find_window("Emberfall")
        wait_for_picture(display, window, camera_phase, "the camera phase")
        display.key(window, "l")
        wait_for_picture(display, window, final_frame, "the final frame")
        display.key(window, "space")
        _, err = promo.communicate(timeout=10)
        return promo.returncode, err

    with Display() as display:
        with open("/dev/full", "w") as full:
            code, err = run_to_the_end(display, full)
        assert code == 101 and "Runtime error 101 at console write.\n" in err, (code, err)
        code, err = run_to_the_end(display, subprocess.PIPE, close_pipe=True)
        assert code == 101 and "Runtime error 101 at console write.\n" in err, (code, err)
        # A closed standard output, as "promo >&-" leaves it.
        read_end, write_end = os.pipe()
        os.close(read_end)
        code, err = run_to_the_end(display, write_end)
        os.close(write_end)
        assert code == 101, (code, err)


def case_ctrl_c(binary):
    with Display() as display:
        promo = start(display, binary)
        window = display.find_window("Emberfall")
        wait_for_picture(display, window, lambda c: LIGHT_GREEN in c, "the camera phase")
        display.key(window, "ctrl+c")
        out, err = promo.communicate(timeout=10)
        assert promo.returncode == 255, (promo.returncode, err)
        assert out == "^C\n", repr(out)


def case_sigterm(binary):
    """SIGTERM ends the show as itself, 128 + 15, with no "^C": only
    Ctrl-C, SIGINT and closing the window are the break."""
    with Display() as display:
        promo = start(display, binary)
        window = display.find_window("Emberfall")
        wait_for_picture(display, window, lambda c: LIGHT_GREEN in c, "the camera phase")
        promo.send_signal(signal.SIGTERM)
        out, err = promo.communicate(timeout=10)
        assert promo.returncode == 143, (promo.returncode, err)
        assert out == "", repr(out)


def case_no_display(binary):
    """No display, a display that refuses, and video drivers that show
    nothing: the BGI line, exit code 1 at once, and one line saying why."""
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    cases = [
        ({}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
        ({"DISPLAY": ":9876"}, "the display :9876 refused the window"),
        # The user's control bytes are shown escaped, never sent as they are.
        ({"DISPLAY": "\x1b]0;x\x07:9876"}, "the display \\e]0;x\\x07:9876 refused the window"),
        ({"SDL_VIDEODRIVER": ""}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
    ] + [({"SDL_VIDEODRIVER": driver}, f'the video driver "{driver}" shows no window')
         for driver in ("dummy", "offscreen", "evdev")]
    for extra, why in cases:
        started = time.monotonic()
        result = subprocess.run([binary], env=dict(bare, **extra), capture_output=True, text=True,
                                timeout=20, cwd="/")
        assert result.returncode == 1, (extra, result.returncode, result.stderr)
        assert result.stdout == "BGI Error: Graphics not initialized (use InitGraph)\n", (extra, result.stdout)
        lines = result.stderr.splitlines()
        assert len(lines) == 1 and lines[0].startswith("promo: " + why), (extra, result.stderr)
        assert time.monotonic() - started < 5, (extra, "it must end at once")


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1]), *sys.argv[3:]))
