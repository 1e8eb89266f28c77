# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""A caller of a door on the far end of a loopback telnet connection, for
the tests and the benchmarks that need many callers or a caller that does
something a real telnet client would not (never answer, read slowly):
the door is started as a Linux BBS starts it, with DOOR32.SYS naming the
accepted socket it inherits; the caller answers telnet's options as
Debian's telnet does, and the door's cursor position queries when told
to, optionally behind a line of a given speed (what the door writes
reaches the caller's screen at that rate, and the caller answers a query
only once the bytes before it have arrived)."""

import collections
import os
import socket
import subprocess
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3
POSITION_QUERY = b"\x1b[6n"


def write_door32(folder, handle, node=1, ansi=True, minutes_left=60):
    """DOOR32.SYS for a telnet caller (comm type 2) on socket handle."""
    path = os.path.join(folder, "DOOR32.SYS")
    lines = ["2", str(handle), "38400", "Emberfall test BBS", str(node), f"Caller {node}", f"caller{node}",
             "100", str(minutes_left), "1" if ansi else "0", str(node)]
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return path


class TelnetCaller:
    def __init__(self, door, folder, args=(), node=1, ansi=True, minutes_left=60, answer=True,
                 bytes_per_second=None, listener=None, stderr=subprocess.PIPE):
        own_listener = listener is None
        if own_listener:
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
        self.sock = socket.create_connection(listener.getsockname())
        accepted, _ = listener.accept()
        if own_listener:
            listener.close()
        path = write_door32(folder, accepted.fileno(), node, ansi, minutes_left)
        self.process = subprocess.Popen([os.path.abspath(door), f"--door={path}", *args], pass_fds=(accepted.fileno(),),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr,
                                        cwd=folder)
        accepted.close()
        self.sock.setblocking(False)
        self.answer = answer
        self.rate = bytes_per_second
        # What has reached the caller's screen, telnet taken out.
        self.screen = bytearray()
        # Frames count by the query behind each; a frame's bytes run from
        # the query before it to its own.
        self.frames = 0
        self.largest_frame = 0
        self._frame_start = 0
        self.negotiation = bytearray()
        self._telnet = b""
        self._scanned = 0
        # Behind a slow line: (when it arrives, bytes), and when the line is free.
        self._on_the_way = collections.deque()
        self._line_free_at = time.monotonic()
        self.read_total = 0
        self.largest_in_flight = 0
        self.closed = False

    def fileno(self):
        return self.sock.fileno()

    def in_flight(self):
        return sum(len(chunk) for _, chunk in self._on_the_way)

    def send(self, data):
        if not self.closed:
            self.sock.sendall(data)

    def take(self):
        """Reads what the door sent and lets it arrive; answers queries."""
        now = time.monotonic()
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            data = None
        except ConnectionError:
            data = b""
        if data == b"":
            self.closed = True
        elif data:
            self.read_total += len(data)
            screen, replies = self._strip_telnet(self._telnet + data)
            if replies:
                self.send(replies)
            if self.rate is None:
                self._arrive(screen)
            else:
                start = max(now, self._line_free_at)
                self._line_free_at = start + len(screen) / self.rate
                self._on_the_way.append((self._line_free_at, screen))
                self.largest_in_flight = max(self.largest_in_flight, self.in_flight())
        while self._on_the_way and self._on_the_way[0][0] <= now:
            self._arrive(self._on_the_way.popleft()[1])

    def _arrive(self, screen):
        self.screen += screen
        while (at := self.screen.find(POSITION_QUERY, self._scanned)) >= 0:
            self._scanned = at + len(POSITION_QUERY)
            self.frames += 1
            self.largest_frame = max(self.largest_frame, self._scanned - self._frame_start)
            self._frame_start = self._scanned
            if self.answer:
                self.send(b"\x1b[25;80R")
        self._scanned = max(self._scanned, len(self.screen) - len(POSITION_QUERY) + 1)

    def _strip_telnet(self, data):
        screen, replies, i = bytearray(), bytearray(), 0
        while i < len(data):
            byte = data[i]
            if byte != IAC:
                screen.append(byte)
                i += 1
                continue
            if i + 1 >= len(data):
                break
            command = data[i + 1]
            if command == IAC:
                screen.append(IAC)
                i += 2
            elif command in (DO, DONT, WILL, WONT):
                if i + 2 >= len(data):
                    break
                option = data[i + 2]
                self.negotiation += data[i:i + 3]
                if command == WILL:
                    replies += bytes([IAC, DO if option in (BINARY, ECHO, SGA) else DONT, option])
                elif command == DO:
                    replies += bytes([IAC, WILL if option in (BINARY, SGA) else WONT, option])
                i += 3
            elif command == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                i = end + 2
            else:
                i += 2
        self._telnet = data[i:]
        return bytes(screen), bytes(replies)

    def hang_up(self):
        if not self.closed:
            self.sock.close()
            self.closed = True

    def close(self):
        self.hang_up()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def pump(callers, seconds, until=None):
    """Lets the callers read for seconds, or until until() holds."""
    import select
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        if until is not None and until():
            return True
        open_callers = [c for c in callers if not c.closed]
        if not open_callers:
            time.sleep(min(left, 0.01))
            continue
        ready, _, _ = select.select(open_callers, [], [], min(left, 0.005))
        for caller in open_callers:
            caller.take()
    return until is not None and until()
