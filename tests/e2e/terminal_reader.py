# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo on a pseudo-terminal of our own that reads at a chosen pace and,
like a real terminal, answers the queries promo sends: the device
attributes (ESC [ c) and the status report behind each frame (ESC [ 5 n).
It counts frames and bytes, and the backlog: what promo has written that
the terminal has not yet read."""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import tempfile
import termios
import time

ATTRIBUTES_QUERY = b"\x1b[c"
KITTY_QUERY = b"\x1b_Gi=31,"
STATUS_QUERY = b"\x1b[5n"
CLOSING_LINE = b"Play Emberfall today on a BBS near you!"
TICK_S = 0.01


def scratch_folder():
    return tempfile.mkdtemp(prefix="emberfall-e2e-")


class Session:
    def __init__(self, promo, rows=25, columns=80, bytes_per_second=None, answers=True, args=(),
                 pixels=(0, 0), term="xterm-256color", kitty=False, env=None, status_reports=True):
        extra_env = env or {}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # As a shell starts it: Python ignores these two for itself.
            for number in (signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(number, signal.SIG_DFL)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM")}
            env.update(TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8")
            env.update(extra_env)
            os.execve(promo, [promo, *args], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, *pixels))
        self.rate = bytes_per_second
        self.answers = answers
        # Answers the kitty graphics query as kitty does.
        self.kitty = kitty
        # False: answers the attributes query but never the status query,
        # as st does.
        self.status_reports = status_reports
        # Grown in place: a bytes object copied whole for every read made
        # the reader itself the slow terminal once megabytes had come (at
        # kitty images' 1.2 MB/s it took 80 % of a core and fell behind).
        self.data = bytearray()
        self.scanned = 0
        self.frames = 0
        self.frame_sizes = []
        self.last_frame_end = 0
        self.largest_backlog = 0
        self.exit_code = None

    @property
    def received(self):
        return len(self.data)

    def written(self):
        try:
            with open(f"/proc/{self.pid}/io") as f:
                return int(next(line for line in f if line.startswith("wchar")).split()[1])
        except (OSError, StopIteration):
            return len(self.data)

    def _answer(self):
        if self.kitty and KITTY_QUERY in self.data[self.scanned:]:
            os.write(self.fd, b"\x1b_Gi=31;OK\x1b\\")
            self.kitty = False
        while True:
            at_attributes = self.data.find(ATTRIBUTES_QUERY, self.scanned)
            at_status = self.data.find(STATUS_QUERY, self.scanned)
            found = [x for x in (at_attributes, at_status) if x >= 0]
            if not found:
                self.scanned = max(self.scanned, len(self.data) - 4)
                return
            at = min(found)
            if at == at_status:
                self.frames += 1
                self.frame_sizes.append(at + len(STATUS_QUERY) - self.last_frame_end)
                self.last_frame_end = at + len(STATUS_QUERY)
                if self.answers and self.status_reports:
                    os.write(self.fd, b"\x1b[0n")
                self.scanned = at + len(STATUS_QUERY)
            else:
                if self.answers:
                    os.write(self.fd, b"\x1b[?62;22c")
                self.scanned = at + len(ATTRIBUTES_QUERY)

    def step(self):
        """Reads for one tick: as much as there is, or the tick's share."""
        ready, _, _ = select.select([self.fd], [], [], TICK_S)
        chunk = b""
        if ready:
            limit = 65536 if self.rate is None else max(1, int(self.rate * TICK_S))
            try:
                chunk = os.read(self.fd, limit)
            except OSError:
                chunk = b""
            if chunk:
                self.data += chunk
                self._answer()
        if self.rate is not None and ready:
            time.sleep(TICK_S)
        self.largest_backlog = max(self.largest_backlog, self.written() - len(self.data))
        return bool(chunk)

    def run_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.step()

    def run_until(self, pattern, timeout):
        """When pattern first appears in what is read from now on, or None."""
        start = len(self.data)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.step()
            if pattern.search(self.data, max(0, start - 32)):
                return time.monotonic()
        return None

    def type(self, keys):
        os.write(self.fd, keys)

    def wait_exit(self, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.exit_code = os.waitstatus_to_exitcode(status)
                while self.step():
                    pass
                return self.exit_code
            self.step()
        raise AssertionError("promo did not end")

    def end_show(self):
        """Esc, the settle phase, a key at the final frame: exit 0, the
        screen given back, then the closing line."""
        self.type(b"\x1b")
        self.run_for(3.0)
        self.type(b"x")
        code = self.wait_exit()
        assert code == 0, code
        tail = self.data[-400:]
        assert tail.rfind(b"\x1b[?1049l") < tail.rfind(CLOSING_LINE), tail
        assert b"\x1b[?25h" in tail, tail

    def close(self):
        if self.exit_code is None:
            kill_child(self.pid)
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def kill_child(pid):
    """Ends a promo that is still running, and reaps it."""
    try:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    except OSError:
        pass
