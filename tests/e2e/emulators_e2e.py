# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""Both programs in real terminal emulators under Xvfb, each in its own
default theme and with the environment an SSH login gives (no DISPLAY,
COLORTERM or VTE_VERSION), checked by screenshot: bbsconfig's help panel
drawn with its frame and readable body text, F1 and ? alike; promo in the
picture mode the terminal was found to have, its letters solid (no hollow
boxes), its pace kept, its closing line shown; and the shell given back
clean: the normal screen, autowrap on, no answer left over for the shell
to read as typing.

usage: emulators_e2e.py BBSCONFIG PROMO EMULATOR
With EMBERFALL_PICTURES set to a folder, the help panel and promo's last
frame are kept there for each emulator."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import require_tools, run_case  # noqa: E402

TITLE = "emberfall-emulator-trial"
# Software GL for the emulators that draw with OpenGL; Xvfb has no GPU.
SOFTWARE_GL = {"LIBGL_ALWAYS_SOFTWARE": "1"}


class Emulator:
    def __init__(self, program, command, mode, env=None, package=None):
        self.program = program
        # The Debian package the program comes in.
        self.package = package or program
        # The emulator's command line up to the program it runs.
        self.command = command
        # The picture mode promo is to find by asking the terminal.
        self.mode = mode
        self.env = env or {}


EMULATORS = {
    "xterm": Emulator("xterm", ["xterm", "-T", TITLE, "-geometry", "80x25", "-e"], "symbols"),
    "urxvt": Emulator("urxvt", ["urxvt", "-title", TITLE, "-geometry", "80x25", "-e"], "symbols",
                      package="rxvt-unicode"),
    "st": Emulator("st", ["st", "-t", TITLE, "-g", "80x25", "-e"], "symbols", package="stterm"),
    "mlterm": Emulator("mlterm", ["mlterm", "-T", TITLE, "-g", "80x25", "-e"], "sixel"),
    "alacritty": Emulator("alacritty", ["alacritty", "-t", TITLE, "-o", "window.dimensions.columns=80",
                                        "-o", "window.dimensions.lines=25", "-e"], "symbols", SOFTWARE_GL),
    "kitty": Emulator("kitty", ["kitty", "--config", "NONE", "-T", TITLE, "-o", "initial_window_width=80c",
                                "-o", "initial_window_height=25c", "-o", "remember_window_size=no"],
                      "kitty", SOFTWARE_GL),
}

# Colours told apart by which channels lead, as each emulator has a
# palette of its own (Alacritty's green is a yellowish (181, 189, 104),
# its cyan (138, 190, 183)).
def is_yellow(p):
    return p[0] > p[2] + 60 and p[1] > p[2] + 60


def of_frame_hue(p):
    """Yellow, or the frame's yellow blended into the paper at a glyph's
    smoothed edge: a font that smooths its line characters makes many
    such pixels, more than the labels have."""
    return p[0] > p[2] + 20 and p[1] > p[2] + 20 and abs(p[0] - p[1]) < 30


def is_cyan(p):
    return p[1] > p[0] + 20 and p[2] > p[0] + 20


def is_green(p):
    return p[1] > p[2] + 30 and p[1] >= p[0] - 10


def is_red_or_magenta(p):
    return p[0] > p[1] + 60


def luminance(p):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in p)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def count(image, test, box=None):
    left, top, right, bottom = box or (0, 0, image.width, image.height)
    return sum(1 for row in image.rows[top:bottom] for p in row[left:right] if test(p))


def bounds(image, test):
    points = [(x, y) for y, row in enumerate(image.rows) for x, p in enumerate(row) if test(p)]
    if not points:
        return None
    return (min(x for x, _ in points), min(y for _, y in points),
            max(x for x, _ in points) + 1, max(y for _, y in points) + 1)


def filled(row, paper, left, right):
    """The share of the pixels from left to right that are not paper."""
    part = row[left:right]
    return sum(1 for p in part if p != paper) / max(1, len(part))


def check_shell_screen(image):
    """From the top: bbsconfig's green notice from before promo, promo's
    closing line in cyan, then the long line on its own background, which
    fills a row and, with autowrap on, goes on at the start of the next.
    The sides (scroll bars, the window's border) are left out."""
    paper = background(image)
    left, right = image.width // 10, image.width * 9 // 10
    quarter = image.width // 5
    border = 3
    full = [y for y, row in enumerate(image.rows[border:-border], border) if filled(row, paper, left, right) > 0.9]
    assert full, "the long line is not shown"
    # Its first row only.
    full = [y for n, y in enumerate(full) if y == full[0] + n]
    wrapped = [y for y, row in enumerate(image.rows[full[-1] + 1:], full[-1] + 1)
               if filled(row, paper, left, quarter) > 0.9 and filled(row, paper, image.width // 2, right) < 0.1]
    row_height = image.height / 25
    assert len(wrapped) > row_height / 2, ("the long line did not wrap", full[0], full[-1], len(wrapped))
    above = (left, 0, right, full[0])
    greens, cyans = count(image, is_green, above), count(image, is_cyan, above)
    assert greens > 50, f"bbsconfig's notice is gone ({greens} green pixels): still on the alternate screen?"
    assert cyans > 50, f"no closing line ({cyans} cyan pixels)"


def background(image):
    colours = image.colours()
    return max(colours, key=colours.get)


def shell_script(work, bbsconfig, promo):
    """What the emulator runs: bbsconfig, then promo under script(1) (which
    keeps what promo sent), with a look after each for input nobody read;
    then a line too long for one row, in a colour of its own."""
    quoted = {name: shlex.quote(os.path.join(work, name))
              for name in ("typescript", "promo-exit", "bbsconfig-exit", "left-1", "left-2", "done")}
    unread = ("stty -icanon -echo min 0 time 5; dd bs=4096 count=1 of={} 2>/dev/null; stty icanon echo")
    long_line = "w" * 100
    return "; ".join([
        f"cd {shlex.quote(work)}",
        f"{shlex.quote(bbsconfig)}; echo $? > {quoted['bbsconfig-exit']}",
        unread.format(quoted["left-1"]),
        "unset DISPLAY WAYLAND_DISPLAY COLORTERM VTE_VERSION KITTY_WINDOW_ID TERM_PROGRAM",
        f"script -qfec {shlex.quote(promo)} {quoted['typescript']}; echo $? > {quoted['promo-exit']}",
        unread.format(quoted["left-2"]),
        f"printf '\\033[30;43m{long_line}\\033[0m\\n'",
        f"echo done > {quoted['done']}",
        "sleep 60",
    ])


def wait_image(display, window, condition, what, timeout=15.0, png=None):
    deadline = time.monotonic() + timeout
    while True:
        try:
            image = display.capture(window)
        except subprocess.CalledProcessError:
            image = None
        if image is not None and condition(image):
            return image
        if time.monotonic() > deadline:
            if image is not None and png:
                image.write_png(png)
            raise AssertionError(f"{what} did not show within {timeout} s"
                                 + (f"; the last screenshot is {png}" if png else ""))
        time.sleep(0.1)


def wait_file(path, timeout=15.0):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path) or not open(path).read().strip():
        assert time.monotonic() < deadline, f"{os.path.basename(path)} was not written within {timeout} s"
        time.sleep(0.05)
    return open(path).read().strip()


def check_help(display, window, key, work, name):
    """The panel: a yellow frame around body text that reads well on the
    theme's own background."""
    display.key(window, key)
    panel = wait_image(display, window, lambda image: count(image, is_yellow) > 1500,
                       f"the help panel after {key}", png=os.path.join(work, f"help-{key}.png"))
    frame = bounds(panel, is_yellow)
    assert frame[2] - frame[0] > panel.width * 0.8 and frame[3] - frame[1] > panel.height * 0.8, frame
    inside = (frame[0] + 10, frame[1] + 10, frame[2] - 10, frame[3] - 10)
    paper = background(panel)
    ink = {}
    for row in panel.rows[inside[1]:inside[3]]:
        for p in row[inside[0]:inside[2]]:
            if p != paper and not is_yellow(p) and not is_cyan(p):
                ink[p] = ink.get(p, 0) + 1
    text = max(ink, key=ink.get)
    ratio = contrast(text, paper)
    # The labels (each paragraph's row or key) are in a colour of their
    # own: the commonest clearly coloured ink that is not the frame's.
    coloured = {}
    for row in panel.rows[inside[1]:inside[3]]:
        for p in row[inside[0]:inside[2]]:
            if p != paper and not of_frame_hue(p) and max(p) - min(p) > 30:
                coloured[p] = coloured.get(p, 0) + 1
    label = max(coloured, key=coloured.get)
    label_ratio = contrast(label, paper)
    print(f"{name}: help after {key}: body text {text} on {paper}, contrast {ratio:.1f}, {ink[text]} pixels; "
          f"labels {label}, contrast {label_ratio:.1f}")
    assert ink[text] > 400 and ratio >= 4.5, (text, paper, ratio, ink[text])
    assert coloured[label] > 30 and label_ratio >= 3.0, (label, paper, label_ratio, coloured[label])
    return panel


def trial(bbsconfig, promo, name):
    from xvfb_display import Display
    emulator = EMULATORS[name]
    require_tools(emulator.program, "script", "stty", packages={emulator.program: emulator.package})
    pictures = os.environ.get("EMBERFALL_PICTURES")
    work = tempfile.mkdtemp(prefix="emberfall-e2e-")
    with Display("1024x768x24") as display:
        env = dict(display.env, LANG="C.UTF-8", LC_ALL="C.UTF-8", **emulator.env)
        for variable in ("TERM", "COLORTERM", "VTE_VERSION", "TMUX", "STY"):
            env.pop(variable, None)
        command = emulator.command + ["sh", "-c", shell_script(work, bbsconfig, promo)]
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = display.find_window(TITLE, timeout=20, process=process)
            # bbsconfig's title is in cyan.
            wait_image(display, window, lambda image: count(image, is_cyan) > 100, "bbsconfig's main screen",
                       png=os.path.join(work, "main.png"))
            panel = check_help(display, window, "F1", work, name)
            display.key(window, "space")
            wait_image(display, window, lambda image: count(image, is_yellow) == 0, "the main screen again")
            check_help(display, window, "question", work, name)
            display.key(window, "space")
            wait_image(display, window, lambda image: count(image, is_yellow) == 0, "the main screen again")
            display.key(window, "e")
            assert wait_file(os.path.join(work, "bbsconfig-exit")) == "0"
            # The camera phase (green), then the letters settled (red and
            # magenta) once L is pressed.
            wait_image(display, window, lambda image: count(image, is_green) > 200, "promo's camera phase",
                       png=os.path.join(work, "camera.png"))
            # The show takes keys once its first phase is under way.
            time.sleep(1.0)
            display.key(window, "l")
            time.sleep(3.0)
            final = wait_image(display, window, lambda image: count(image, is_red_or_magenta) > 1500,
                               "promo's last frame", png=os.path.join(work, "final.png"))
            letters = count(final, is_red_or_magenta)
            display.key(window, "x")
            assert wait_file(os.path.join(work, "promo-exit")) == "0"
            wait_file(os.path.join(work, "done"))
            time.sleep(0.3)
            shell = display.capture(window)
            shell.write_png(os.path.join(work, "shell.png"))
            if pictures:
                panel.write_png(os.path.join(pictures, f"bbsconfig-help-{name}.png"))
                final.write_png(os.path.join(pictures, f"promo-{name}.png"))

            with open(os.path.join(work, "typescript"), "rb") as f:
                sent = f.read()
            sixels = len(re.findall(rb"\x1bP[0-9;]*q", sent))
            kitty_images = sent.count(b"\x1b_Ga=T")
            sextants = len(re.findall(rb"\xf0\x9f\xac[\x80-\xbb]", sent))
            mode = "sixel" if sixels else "kitty" if kitty_images else "symbols"
            # Each frame stands behind a query the terminal answers.
            fences = len(re.findall(rb"\x1b\[5n|\x1b\[c", sent))
            print(f"{name}: promo in {mode} ({sixels} sixel images, {kitty_images} kitty images, "
                  f"{sextants} sextants), {fences} frames, {letters} pixels of the letters' colours")
            assert mode == emulator.mode, (mode, emulator.mode)
            # No terminal here draws sextants itself, and no font has them.
            assert sextants == 0, sextants
            assert fences >= 40, fences
            # Solid letters: hollow boxes would leave a small part of this.
            assert letters > 4000, letters
            tail = sent[-600:]
            leave = tail.rfind(b"\x1b[?1049l")
            assert leave >= 0 and b"\x1b[?25h" in tail and b"\x1b[?7h" in tail, tail

            left = {n: open(os.path.join(work, n), "rb").read() for n in ("left-1", "left-2")}
            assert left == {"left-1": b"", "left-2": b""}, f"answers left for the shell: {left}"
            check_shell_screen(shell)
        except BaseException:
            print("screenshots kept in", work)
            raise
        else:
            shutil.rmtree(work)
        finally:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


if __name__ == "__main__":
    bbsconfig, promo, name = (os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3])
    sys.exit(run_case({"case_" + n: (lambda n=n: trial(bbsconfig, promo, n)) for n in EMULATORS}, name))
