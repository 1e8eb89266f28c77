# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo behind a distant link, as over SSH to another continent: what
promo writes is read at once (as sshd reads it) and reaches the terminal
at the link's throughput, half a round trip later; the terminal answers
promo's queries, and its answers and the keys typed at it reach promo
half a round trip after they leave. Delay and throughput are the test's.
The terminal may split an answer, its Esc first and the rest a little
later, as a link that cuts packets does."""

import collections
import fcntl
import os
import pty
import select
import struct
import termios
import time

import terminal_reader

ATTRIBUTES_QUERY = b"\x1b[c"
STATUS_QUERY = b"\x1b[5n"


class Link:
    def __init__(self, promo, round_trip_s, bytes_per_second, rows=25, columns=80, args=(),
                 split_answers_s=None, term="xterm-256color"):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "TMUX", "STY")}
            env.update(TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8")
            os.execve(promo, [promo, *args], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.half_s = round_trip_s / 2
        self.rate = bytes_per_second
        self.split_s = split_answers_s
        # Read from promo and on their way: (when it reaches the terminal, bytes).
        self.on_the_way = collections.deque()
        self.link_free_at = time.monotonic()
        # What the terminal has shown, and what is on its way back.
        self.shown = b""
        self.scanned = 0
        self.back = collections.deque()
        self.read_total = 0
        self.largest_in_flight = 0
        self.exited_at = None
        self.exit_code = None
        self.answers_after_exit = 0

    def in_flight(self):
        return self.read_total - len(self.shown)

    def _read_promo(self, now):
        ready, _, _ = select.select([self.fd], [], [], 0.002)
        if not ready:
            return
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return
        if not chunk:
            return
        self.read_total += len(chunk)
        start = max(now, self.link_free_at)
        self.link_free_at = start + len(chunk) / self.rate
        self.on_the_way.append((self.link_free_at + self.half_s, chunk))
        self.largest_in_flight = max(self.largest_in_flight, self.in_flight())

    def _answer(self, now):
        while True:
            found = [(at, query) for query in (ATTRIBUTES_QUERY, STATUS_QUERY)
                     if (at := self.shown.find(query, self.scanned)) >= 0]
            if not found:
                self.scanned = max(self.scanned, len(self.shown) - 4)
                return
            at, query = min(found)
            answer = b"\x1b[?62;22c" if query == ATTRIBUTES_QUERY else b"\x1b[0n"
            if self.split_s is None:
                self.back.append((now + self.half_s, answer))
            else:
                self.back.append((now + self.half_s, answer[:1]))
                self.back.append((now + self.half_s + self.split_s, answer[1:]))
            self.scanned = at + len(query)

    def step(self):
        now = time.monotonic()
        self._read_promo(now)
        while self.on_the_way and self.on_the_way[0][0] <= now:
            self.shown += self.on_the_way.popleft()[1]
        self._answer(now)
        while self.back and self.back[0][0] <= now:
            due, data = self.back.popleft()
            if self.exited_at is not None:
                # promo has ended: the shell would read it.
                self.answers_after_exit += 1
                continue
            try:
                os.write(self.fd, data)
            except OSError:
                pass
        if self.exited_at is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.exited_at = time.monotonic()
                self.exit_code = os.waitstatus_to_exitcode(status)

    def run_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.step()

    def type(self, keys):
        """Keys typed at the terminal, on their way to promo."""
        self.back.append((time.monotonic() + self.half_s, keys))

    def last_byte_after(self, typed_at, timeout, first=b"\x1b[?1049l"):
        """Runs until promo has ended and everything it wrote has reached
        the terminal; the time from typed_at to that last byte, and to the
        arrival of the first bytes that hold first (the leaving sequence)."""
        end = time.monotonic() + timeout
        last = first_at = None
        while time.monotonic() < end:
            before = len(self.shown)
            self.step()
            if len(self.shown) > before:
                last = time.monotonic()
                if first_at is None and first in self.shown[max(0, before - len(first)):]:
                    first_at = last
            if self.exited_at is not None and not self.on_the_way and not self.back:
                break
        assert self.exited_at is not None, "promo did not end"
        last = last or self.exited_at
        return last - typed_at, (first_at or last) - typed_at

    def close(self):
        if self.exit_code is None:
            terminal_reader.kill_child(self.pid)
        os.close(self.fd)
