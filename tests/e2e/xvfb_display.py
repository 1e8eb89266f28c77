# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""A private X display for end-to-end tests: Xvfb on a free display number,
with xdotool to type and xwd to read a window's pixels."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd_image  # noqa: E402
from e2e_case import require_tools  # noqa: E402


class Display:
    def __init__(self, size="1024x768x24"):
        require_tools("Xvfb", "xdotool", "xwd")
        read_end, write_end = os.pipe()
        # Its complaints go to a file, which a pipe no one reads could not
        # hold for a whole run; they are shown when it fails to start.
        self.errors = tempfile.TemporaryFile()
        self.server = subprocess.Popen(
            # -noreset: the server stays up between clients; a reset after the
            # last one leaves went on while the next connected, and on a
            # loaded machine that connection then failed.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self.errors)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb", buffering=0) as display_number:
            while not number.endswith(b"\n"):
                chunk = display_number.read(16)
                if not chunk:
                    self.server.wait(timeout=10)
                    self.errors.seek(0)
                    raise AssertionError("Xvfb did not start: "
                                         + self.errors.read().decode(errors="replace"))
                number += chunk
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)

    def close(self):
        # Xvfb ends at SIGTERM once it has let its clients go, which on a
        # loaded machine has taken longer than 10 s; what the case checked
        # is done by now, so a server still there is killed.
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.errors.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def find_window(self, title, timeout=10.0, process=None):
        """The id of the first window named title; with process (a Popen),
        its exit and error output when it ends before the window shows.
        One xdotool waits on one connection: a new client every few
        milliseconds made Xvfb refuse the program's own connection now
        and then."""
        search = subprocess.Popen(["xdotool", "search", "--sync", "--name", title], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                if search.poll() is not None:
                    found = search.stdout.read().split()
                    if found:
                        return found[0]
                    raise AssertionError(f"xdotool search ended with {search.returncode}")
                if process is not None and process.poll() is not None:
                    _, err = process.communicate()
                    raise AssertionError(f"the program ended with {process.returncode} before its window "
                                         f"{title!r} showed: {err!r}")
                time.sleep(0.05)
            raise AssertionError(f"no window named {title!r} within {timeout} s")
        finally:
            if search.poll() is None:
                search.kill()
            search.wait()
            search.stdout.close()

    def key(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)

    def capture(self, window):
        data = subprocess.run(["xwd", "-id", window, "-silent"], env=self.env, check=True,
                              capture_output=True).stdout
        return xwd_image.parse(data)
