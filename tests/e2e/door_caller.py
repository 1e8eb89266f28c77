# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The stand-in BBS's scripted caller (bbs_stand_in.Caller), for promo's
door tests and benchmarks, where a show sends frames without end: many
callers read side by side, each frame is counted by the cursor position
query behind it, and a caller may sit behind a line of a given speed (what
the door writes reaches the caller's screen at that rate, and a query is
answered only once the bytes before it have arrived) or never answer.
The screen model may be left out, where only the counts matter (64
callers at once)."""

import collections
import os
import select
import signal
import socket
import subprocess
import time

from bbs_stand_in import Caller, CPR_QUERY, luit_program, telnet_client

# promo asks for the device attributes once, to learn of sixels; the
# screen model knows no such query, and a BBS terminal may stay silent.
ATTRIBUTES_QUERY = b"\x1b[c"


class DoorCaller(Caller):
    """With telnet_program, the caller is Debian's telnet client on a
    pseudo-terminal, as a person would call: what it shows is read from the
    pseudo-terminal and answers are typed into it. Otherwise the caller
    speaks telnet on the socket itself."""

    def __init__(self, stand_in, door, folder, extra_args=(), minutes=60, emulation=1, answer=True,
                 bytes_per_second=None, screen=True, telnet_program=False, env=None):
        self.telnet_pid = None
        if telnet_program:
            self.telnet_pid, fd = telnet_client(stand_in.port)
            self.sock = None
        else:
            self.sock = socket.create_connection(("127.0.0.1", stand_in.port))
            self.sock.setblocking(False)
            fd = self.sock.fileno()
        accepted = stand_in.accept()
        self.process = stand_in.start_door([os.path.abspath(door)], folder, accepted, minutes=minutes, emulation=emulation,
                                           extra_args=extra_args, env=env)
        # The door holds the socket now: its end is the connection's end.
        accepted.close()
        super().__init__(fd, answer_cursor=answer, telnet=not telnet_program)
        os.set_blocking(fd, False)
        # Bytes gathered for a long show are added to, not copied anew.
        self.raw, self.data = bytearray(), bytearray()
        self.use_screen = screen
        self.rate = bytes_per_second
        # Frames count by the query behind each, once it has arrived; a
        # frame's bytes run from the query before it to its own, counted as
        # the door sent them (the last one may still be on the line).
        self.frames = 0
        self.largest_frame = 0
        self._sent = bytearray()
        self._frame_start = 0
        self._sent_scanned = 0
        self._scanned = 0
        # Behind a slow line: (when it arrives, bytes), and when the line is free.
        self._on_the_way = collections.deque()
        self._line_free_at = time.monotonic()
        self.largest_in_flight = 0

    def fileno(self):
        return self.read_fd

    def in_flight(self):
        return sum(len(chunk) for _, chunk in self._on_the_way)

    def send(self, data):
        while data and not self.closed:
            try:
                data = data[os.write(self.write_fd, data):]
            except BlockingIOError:
                select.select([], [self.write_fd], [], 1.0)

    def take(self):
        """Reads what the door sent, without waiting, and lets what is due
        arrive on the caller's screen."""
        now = time.monotonic()
        try:
            chunk = os.read(self.read_fd, 65536)
        except BlockingIOError:
            chunk = None
        except OSError:
            # A pseudo-terminal whose telnet has ended reads as an error.
            chunk = b""
        if chunk == b"":
            self.closed = True
        elif chunk:
            self.raw += chunk
            data = self._strip_telnet(chunk) if self.telnet else chunk
            self._measure_frames(data)
            if self.rate is None:
                self._arrive(data)
            else:
                start = max(now, self._line_free_at)
                self._line_free_at = start + len(data) / self.rate
                self._on_the_way.append((self._line_free_at, data))
                self.largest_in_flight = max(self.largest_in_flight, self.in_flight())
        while self._on_the_way and self._on_the_way[0][0] <= now:
            self._arrive(self._on_the_way.popleft()[1])

    def _measure_frames(self, data):
        self._sent += data
        while (at := self._sent.find(CPR_QUERY, self._sent_scanned)) >= 0:
            self._sent_scanned = at + len(CPR_QUERY)
            self.largest_frame = max(self.largest_frame, self._sent_scanned - self._frame_start)
            self._frame_start = self._sent_scanned
        self._sent_scanned = max(self._sent_scanned, len(self._sent) - len(CPR_QUERY) + 1)

    def _arrive(self, data):
        self.data += data
        if self.use_screen:
            self.screen.feed(data.replace(ATTRIBUTES_QUERY, b""))
        while (at := self.data.find(CPR_QUERY, self._scanned)) >= 0:
            self._scanned = at + len(CPR_QUERY)
            self.frames += 1
            if self.answer_cursor:
                self.send(b"\x1b[25;80R")
        self._scanned = max(self._scanned, len(self.data) - len(CPR_QUERY) + 1)

    def hang_up(self):
        """Ends the call: the telnet client killed, or the socket closed."""
        if self.telnet_pid is not None:
            try:
                os.kill(self.telnet_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.telnet_pid, 0)
            os.close(self.read_fd)
            self.telnet_pid = None
        elif self.sock is not None:
            self.sock.close()
            self.sock = None
        self.closed = True

    def close(self):
        self.hang_up()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def xterm_calling(display, port, title):
    """A caller as a person sees it: xterm (80 x 25, light grey on black)
    on the Xvfb display, running Debian's telnet client to the stand-in
    through luit in code page 437. The xterm process. The font is named:
    "Monospace" is whichever font fontconfig likes best on the machine, and
    some (Noto Sans Mono) draw the double line with a gap in every cell."""
    command = ["xterm", "-geometry", "80x25", "-fa", "DejaVu Sans Mono", "-fs", "10", "-bg", "black", "-fg", "#aaaaaa",
               "-T", title, "-e", luit_program(), "-encoding", "CP437", "--", "telnet", "127.0.0.1", str(port)]
    env = dict(display.env, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    return subprocess.Popen(command, env=env, stderr=subprocess.PIPE)


def end_call(door, xterm):
    """Ends what a picture case started, however it went: the door if it
    still runs, then the caller's xterm."""
    if door is not None and door.poll() is None:
        door.kill()
        door.wait()
    xterm.terminate()
    xterm.wait(timeout=10)


def pump(callers, seconds, until=None):
    """Lets the callers read for seconds, or until until() holds."""
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        if until is not None and until():
            return True
        open_callers = [c for c in callers if not c.closed]
        if not open_callers:
            time.sleep(min(left, 0.01))
            continue
        select.select(open_callers, [], [], min(left, 0.005))
        for caller in open_callers:
            caller.take()
    return until is not None and until()
