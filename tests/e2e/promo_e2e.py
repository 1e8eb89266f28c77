"""promo end to end, in a real window.
Usage: promo_e2e.py BINARY CASE, or promo_e2e.py BINARY whole_show PICTURE_DIR
to keep the frames it checked as PNG files."""

import os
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


def start(display, binary):
    return subprocess.Popen([binary], env=display.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd="/")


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
        camera = wait_for_picture(
            display, window,
            lambda c: {LIGHT_GREEN, GREEN, LIGHT_BLUE, WHITE} <= set(c), "the camera phase")
        assert (camera.width, camera.height) == (640, 480), (camera.width, camera.height)
        # Nearest-neighbour scaling: only palette colours, never a blend.
        assert set(camera.colours()) <= PALETTE, set(camera.colours()) - PALETTE
        save(camera, pictures, "camera.png")
        display.key(window, "l")
        final = wait_for_picture(
            display, window,
            lambda c: {LIGHT_MAGENTA, MAGENTA, LIGHT_RED, RED} <= set(c) and LIGHT_GREEN not in c,
            "the final frame")
        assert set(final.colours()) <= PALETTE
        # "Hit that key!" in light red, left, near the bottom of the page.
        bottom = [p for row in final.rows[int(300 * 480 / 350):int(309 * 480 / 350)]
                  for p in row[:110]]
        assert LIGHT_RED in bottom, "no prompt at the bottom left"
        save(final, pictures, "final.png")
        assert promo.poll() is None, "promo ended before a key"
        display.key(window, "space")
        out, err = promo.communicate(timeout=10)
        assert promo.returncode == 0, (promo.returncode, err)
        assert out == CLOSING, repr(out)


def case_ctrl_c(binary):
    with Display() as display:
        promo = start(display, binary)
        window = display.find_window("Emberfall")
        wait_for_picture(display, window, lambda c: LIGHT_GREEN in c, "the camera phase")
        display.key(window, "ctrl+c")
        out, err = promo.communicate(timeout=10)
        assert promo.returncode == 255, (promo.returncode, err)
        assert out == "^C\n", repr(out)


def case_no_display(binary):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    started = time.monotonic()
    result = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=20)
    assert result.returncode == 1, (result.returncode, result.stderr)
    assert result.stdout == "BGI Error: Graphics not initialized (use InitGraph)\n", result.stdout
    assert time.monotonic() - started < 5, "it must end at once"


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1]), *sys.argv[3:]))
