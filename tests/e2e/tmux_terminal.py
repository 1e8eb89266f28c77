# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""A real terminal for end-to-end tests: an interactive shell in tmux on a
private socket, driven with send-keys and read with capture-pane."""

import os
import re
import shutil
import subprocess
import tempfile
import time

from e2e_case import require_tools


class Terminal:
    def __init__(self, width=80, height=25, locale="C.UTF-8"):
        require_tools("tmux", "pgrep")
        self.dir = tempfile.mkdtemp(prefix="emberfall-e2e-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.screen_session = None
        config = os.path.join(self.dir, "tmux.conf")
        with open(config, "w") as f:
            f.write('set -g default-terminal "tmux-256color"\n')
            f.write("set -g escape-time 0\n")
            f.write("set -g status off\n")
            f.write("set -g history-limit 0\n")
        # An empty HISTFILE: the shell writes no history into the folder
        # as it ends, after the folder is gone.
        env = dict(os.environ, LANG=locale, LC_ALL=locale, PS1="$ ", HOME=self.dir, HISTFILE="")
        try:
            self._tmux("-f", config, "new-session", "-d", "-x", str(width), "-y", str(height),
                       "bash --norc --noprofile -i", env=env)
            self.wait_for(lambda screen: screen.strip() != "")
        except BaseException:
            self.close()
            raise

    def _tmux(self, *args, env=None, check=True):
        result = subprocess.run(["tmux", "-S", self.socket, *args], env=env,
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed with {result.returncode}: "
                                 f"{result.stderr.strip()}")
        return result

    def close(self):
        # GNU screen outlives the tmux it runs in, detached, with whatever
        # still runs inside: it is ended by the name it was given.
        if self.screen_session is not None:
            subprocess.run(["screen", "-S", self.screen_session, "-X", "quit"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, *keys):
        """tmux key names ("Enter", "Escape", "Down", "C-c") or literal text."""
        for key in keys:
            if key in ("Enter", "Escape", "Up", "Down", "Left", "Right", "Home", "End",
                       "PageUp", "PageDown", "PPage", "NPage", "IC", "DC", "BSpace",
                       "C-c", "C-z", "C-a", "F1", "F3", "F10") or key.startswith("M-"):
                self._tmux("send-keys", key)
            else:
                self._tmux("send-keys", "-l", key)
            # Keys a person types arrive one by one, not in one read; an Esc
            # and the key after it further apart than the program's Esc
            # wait (50 ms), or they read as Alt and that key.
            time.sleep(0.1 if key == "Escape" else 0.02)

    def enter_gnu_screen(self):
        """Starts GNU screen in the terminal, as it comes (no alternate
        screen), with a shell in it; the programs run from then on run
        inside it."""
        require_tools("screen")
        rc = os.path.join(self.dir, "screenrc")
        with open(rc, "w") as f:
            f.write("startup_message off\n")
        self.screen_session = "emberfall-" + os.path.basename(self.dir)
        self.run(f"PS1='$ ' screen -S {self.screen_session} -c {rc} bash --norc --noprofile -i")
        self.wait_for(lambda screen: screen.strip() == "$")
        self.run("echo INSIDE=$STY")
        self.wait_for(lambda screen: re.search(r"INSIDE=\d", screen))
        self.run("clear")

    def paste_file(self, path):
        """Pastes the file's text at once, as a terminal's paste does."""
        self._tmux("load-buffer", path)
        self._tmux("paste-buffer")

    def run(self, command):
        self.send(command, "Enter")

    def screen(self, colours=False):
        args = ["capture-pane", "-p"] + (["-e"] if colours else [])
        return self._tmux(*args).stdout

    def wait_for(self, condition, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if condition(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting; the screen was:\n" + screen)
            time.sleep(0.05)

    def wait_text(self, text, timeout=10.0):
        return self.wait_for(lambda screen: text in screen, timeout)

    def cursor(self):
        """The cursor's column and row, counted from 1, and whether it shows."""
        out = self._tmux("display", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}").stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1, out[2] == "1"

    def resize(self, width, height):
        self._tmux("resize-window", "-x", str(width), "-y", str(height))

    def shell_pid(self):
        return int(self._tmux("display", "-p", "#{pane_pid}").stdout.strip())

    def child_pid(self, name, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = subprocess.run(["pgrep", "-s", str(self.shell_pid()), "-x", name],
                                 capture_output=True, text=True).stdout.split()
            if out:
                return int(out[0])
            time.sleep(0.05)
        raise AssertionError(name + " is not running")
